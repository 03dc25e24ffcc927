#include "scan/formats/pdf_attachments.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/formats/member.h"

namespace formats {

namespace {

// Gathers a stream's decoded bytes up to one past `limit` and drops the
// rest, so a stream that inflates without end holds no more than that.
// (qpdf catches what a pipeline throws and goes on decoding, so the
// pipeline stops holding rather than throwing.)
class held_pipeline : public Pipeline {
 public:
  held_pipeline(std::string& held, std::uint64_t limit)
      : Pipeline("attachment", nullptr), held_(held), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (held_.size() > limit_)
      return;
    std::uint64_t room = limit_ + 1 - held_.size();
    held_.append(reinterpret_cast<const char*>(data), len < room ? len : room);
  }
  void finish() override {}

 private:
  std::string& held_;
  std::uint64_t limit_;
};

// Hands on one attachment's decoded bytes as a single block.
class held_source : public block_source {
 public:
  explicit held_source(const std::string& bytes) : bytes_(bytes) {}
  bool next(std::string_view& block, std::string&) override {
    if (done_)
      return false;
    done_ = true;
    block = bytes_;
    return !block.empty();
  }

 private:
  const std::string& bytes_;
  bool done_ = false;
};

struct attachment {
  std::string name;
  QPDFObjectHandle stream;
};

// The attached files of `pdf`: the name tree's, then the annotations' in
// page order, each stream once.
std::vector<attachment> attachments(QPDF& pdf) {
  std::vector<attachment> found;
  std::set<QPDFObjGen> seen;
  auto add = [&](QPDFFileSpecObjectHelper spec, const std::string& fallback) {
    QPDFObjectHandle stream = spec.getEmbeddedFileStream();
    if (!stream.isStream() || !seen.insert(stream.getObjGen()).second)
      return;
    std::string name = spec.getFilename();
    found.push_back({name.empty() ? fallback : name, stream});
  };
  QPDFEmbeddedFileDocumentHelper names(pdf);
  for (auto& [key, spec] : names.getEmbeddedFiles())
    add(*spec, key);
  int page_number = 0;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    ++page_number;
    for (QPDFAnnotationObjectHelper& note : page.getAnnotations("/FileAttachment")) {
      QPDFObjectHandle spec = note.getObjectHandle().getKey("/FS");
      if (spec.isDictionary())
        add(QPDFFileSpecObjectHelper(spec), "page " + std::to_string(page_number) + " attachment");
    }
  }
  return found;
}

}  // namespace

void read_pdf_attachments(nest& n, const part& p) {
  QPDF pdf;
  std::vector<attachment> files;
  try {
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(p.name.c_str(), p.bytes.data(), p.bytes.size());
    files = attachments(pdf);
  } catch (const std::exception&) {
    n.out->problem(p.name, "damaged: its attached files cannot be listed");
    return;
  }
  for (attachment& file : files) {
    std::string name = inner_name(p.name, file.name);
    std::string held;
    held_pipeline into(held, n.member_limit);
    bool whole = false;
    try {
      whole = file.stream.pipeStreamData(&into, nullptr, 0, qpdf_dl_all, true);
    } catch (const std::exception&) {
      whole = false;
    }
    if (held.size() > n.member_limit) {
      n.out->problem(
          name, "not read: larger than the limit of " + std::to_string(n.member_limit) + " bytes");
      continue;
    }
    held_source source(held);
    read_member(n, name, p.level + 1, source);
    if (!whole)
      n.out->problem(name, "damaged: the attached file cannot be decoded whole");
  }
}

}  // namespace formats
