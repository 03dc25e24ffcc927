// The text of one XML part of an office package, read with expat as the
// part streams in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scan/formats/text_out.h"

namespace formats {

enum class package_kind {
  ooxml,  // Office Open XML: .docx, .xlsx, .pptx
  odf,    // OpenDocument: .odt, .ods, .odp
};

// Hands the text of an XML part to `out` as a reader of the document sees
// it: the runs of a paragraph joined, and a line break after every
// paragraph, shared string, cell, row and slide. A cell kept as a number
// (OOXML <v> of a numeric cell, ODF office:value of a float, currency or
// percentage cell) gives the digits of its whole-number value, unless the
// cell's shown text holds the same digits (so it counts once). Formulas,
// attributes, styles and shared-string indexes give nothing.
class office_xml {
 public:
  office_xml(package_kind kind, text_out& out);
  ~office_xml();
  office_xml(const office_xml&) = delete;
  office_xml& operator=(const office_xml&) = delete;

  // Parses the next bytes of the part, `last` with its end. Returns false
  // once the XML is damaged; error() then says where and why. Throws
  // budget_spent from out.
  bool feed(std::string_view bytes, bool last);
  const std::string& error() const { return error_; }

  struct state;

 private:
  std::unique_ptr<state> state_;
  std::string error_;
};

}  // namespace formats
