#include "scan/formats/office_xml.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <optional>

#include "scan/formats/whole_number.h"

namespace formats {

namespace {

// The local name of a name "prefix:local" (or of a name without a
// prefix). The readers go by local names alone, so the parser resolves no
// namespaces: that costs a third of its time, in building every
// element's "namespace|local" name.
std::string_view local_name(const XML_Char* name) {
  std::string_view whole(name);
  std::size_t colon = whole.rfind(':');
  return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

// The value of the attribute whose local name is `local`, or "" (a
// namespace declaration is no attribute).
std::string_view attribute(const XML_Char** attributes, std::string_view local) {
  for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
    std::string_view name(attributes[i]);
    if (name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':'))
      continue;
    if (local_name(attributes[i]) == local)
      return attributes[i + 1];
  }
  return {};
}

// Holds at most `cap` bytes of a value being gathered.
void append_capped(std::string& to, std::string_view from, std::size_t cap) {
  if (to.size() < cap)
    to.append(from.substr(0, cap - to.size()));
}

void append_digits(std::string& to, std::string_view from, std::size_t cap) {
  for (char c : from) {
    if (c >= '0' && c <= '9' && to.size() < cap)
      to += c;
  }
}

constexpr std::size_t value_cap = 96;

}  // namespace

struct office_xml::state {
  state(package_kind k, text_out& o) : kind(k), out(o) {}

  package_kind kind;
  text_out& out;
  XML_Parser parser = nullptr;
  // Set when the budget ran out inside a handler, which cannot throw
  // through expat.
  std::optional<budget_spent> spent;
  int text_depth = 0;  // open elements whose character data is text
  // The cell being read: its number value and type, and the digits of
  // what it shows.
  bool in_cell = false;
  bool in_value = false;
  std::string cell_type;
  std::string value;
  std::string shown_digits;

  void add(std::string_view text) {
    if (spent)
      return;
    try {
      out.add(text);
    } catch (const budget_spent& e) {
      spent = e;
      XML_StopParser(parser, XML_FALSE);
    }
  }
  void line() {
    if (spent)
      return;
    try {
      out.line();
    } catch (const budget_spent& e) {
      spent = e;
      XML_StopParser(parser, XML_FALSE);
    }
  }

  void end_cell() {
    if (!value.empty()) {
      std::optional<std::string> digits = whole_digits(value);
      if (digits && shown_digits.find(*digits) == std::string::npos) {
        line();
        add(*digits);
      }
    }
    in_cell = false;
    value.clear();
    shown_digits.clear();
    line();
  }

  void start_ooxml(std::string_view name, const XML_Char** attributes) {
    if (name == "t" || name == "delText" || name == "instrText") {
      ++text_depth;
    } else if (name == "tab") {
      if (text_depth == 0)
        add("\t");
    } else if (name == "br" || name == "cr") {
      line();
    } else if (name == "c") {
      in_cell = true;
      cell_type = attribute(attributes, "t");
      value.clear();
      shown_digits.clear();
    } else if (name == "v" && in_cell) {
      in_value = true;
    }
  }

  void end_ooxml(std::string_view name) {
    if (name == "t" || name == "delText" || name == "instrText") {
      if (text_depth > 0)
        --text_depth;
    } else if (name == "v") {
      in_value = false;
    } else if (name == "c" && in_cell) {
      end_cell();
    } else if (name == "p" || name == "si" || name == "row" || name == "tr") {
      line();
    }
  }

  void start_odf(std::string_view name, const XML_Char** attributes) {
    if (name == "p" || name == "h") {
      ++text_depth;
    } else if (name == "s") {
      add(" ");
    } else if (name == "tab") {
      add("\t");
    } else if (name == "line-break") {
      line();
    } else if (name == "table-cell" || name == "covered-table-cell") {
      in_cell = true;
      std::string_view type = attribute(attributes, "value-type");
      value.clear();
      shown_digits.clear();
      if (type == "float" || type == "currency" || type == "percentage")
        append_capped(value, attribute(attributes, "value"), value_cap);
    }
  }

  void end_odf(std::string_view name) {
    if (name == "p" || name == "h") {
      if (text_depth > 0)
        --text_depth;
      line();
    } else if ((name == "table-cell" || name == "covered-table-cell") && in_cell) {
      end_cell();
    } else if (name == "table-row" || name == "page" || name == "frame") {
      line();
    }
  }

  void text(std::string_view data) {
    if (kind == package_kind::ooxml && in_value) {
      // A shared-string index, boolean or error is no number of the cell;
      // a formula's string result is text.
      if (cell_type.empty() || cell_type == "n")
        append_capped(value, data, value_cap);
      else if (cell_type == "str")
        add(data);
      return;
    }
    if (text_depth > 0) {
      add(data);
      if (in_cell)
        append_digits(shown_digits, data, value_cap);
    }
  }
};

namespace {

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<office_xml::state*>(data);
  if (s->kind == package_kind::ooxml)
    s->start_ooxml(local_name(name), attributes);
  else
    s->start_odf(local_name(name), attributes);
}

void on_end(void* data, const XML_Char* name) {
  auto* s = static_cast<office_xml::state*>(data);
  if (s->kind == package_kind::ooxml)
    s->end_ooxml(local_name(name));
  else
    s->end_odf(local_name(name));
}

void on_text(void* data, const XML_Char* text, int length) {
  static_cast<office_xml::state*>(data)->text(
      std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

office_xml::office_xml(package_kind kind, text_out& out)
    : state_(std::make_unique<state>(kind, out)) {
  state_->parser = XML_ParserCreate(nullptr);
  if (state_->parser == nullptr)
    throw std::bad_alloc();
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, on_start, on_end);
  XML_SetCharacterDataHandler(state_->parser, on_text);
}

office_xml::~office_xml() {
  XML_ParserFree(state_->parser);
}

bool office_xml::feed(std::string_view bytes, bool last) {
  if (!error_.empty())
    return false;
  while (true) {
    std::size_t take = bytes.size() < INT_MAX ? bytes.size() : INT_MAX;
    bool ends = last && take == bytes.size();
    XML_Status status =
        XML_Parse(state_->parser, bytes.data(), static_cast<int>(take), ends ? 1 : 0);
    if (state_->spent)
      throw *state_->spent;
    if (status != XML_STATUS_OK) {
      error_ = "XML error at line " + std::to_string(XML_GetCurrentLineNumber(state_->parser)) +
               ": " + XML_ErrorString(XML_GetErrorCode(state_->parser));
      return false;
    }
    bytes.remove_prefix(take);
    if (bytes.empty())
      return true;
  }
}

}  // namespace formats
