#include "scan/formats/pdf.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>

#include "scan/formats/pdf_attachments.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

// poppler writes what it finds wrong in a document to the standard error
// unless given a function of its own; the scan reports damage itself.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

void read_pdf(nest& n, const part& p) {
  quiet_poppler();
  if (p.bytes.size() > INT_MAX) {
    n.out->problem(p.name, "not read: larger than the PDF library reads from memory");
    return;
  }
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(p.bytes.data(), static_cast<int>(p.bytes.size())));
  if (!document) {
    n.out->problem(p.name, "damaged: not a PDF the PDF library can open");
    return;
  }
  if (document->is_locked()) {
    n.out->problem(p.name, "encrypted: the PDF needs a password to open");
    return;
  }
  int pages = document->pages();
  text_out::gather(n, p.name, [&](text_out& out) {
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(document->create_page(i));
      if (!page) {
        n.out->problem(inner_name(p.name, "page " + std::to_string(i + 1)),
                       "damaged: the page cannot be read");
        continue;
      }
      poppler::byte_array text =
          page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      out.add(std::string_view(text.data(), text.size()));
      out.line();
    }
  });
  document.reset();
  read_pdf_attachments(n, p);
}

}  // namespace formats
