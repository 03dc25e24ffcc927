#include "scan/formats/pdf.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <bit>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scan/formats/pdf_attachments.h"
#include "scan/formats/text_out.h"
#include "scan/formats/utf16.h"

namespace formats {

namespace {

// A one-page PDF with nothing on its page (poppler rebuilds its missing
// cross-reference table).
constexpr std::string_view empty_page_pdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

// Readies poppler, once, before any PDF is read. poppler writes what it
// finds wrong in a document to the standard error unless given a function
// of its own; the scan reports damage itself. And the first page poppler
// lays out makes state that every later page shares (its sRGB colour
// profile) without a lock: two threads laying out their first pages at
// once freed it twice. A page laid out here makes it before any other.
void prepare_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        empty_page_pdf.data(), static_cast<int>(empty_page_pdf.size())));
    if (!document)
      return;
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (page)
      page->text(poppler::rectf(), poppler::page::raw_order_layout);
  });
}

// A PDF opened by poppler, or why it is not: the problem's text.
struct opened_pdf {
  std::unique_ptr<poppler::document> document;
  const char* refusal = nullptr;
};

opened_pdf open_pdf(std::string_view bytes) {
  prepare_poppler();
  if (bytes.size() > INT_MAX)
    return {nullptr, "not read: larger than the PDF library reads from memory"};
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document)
    return {nullptr, "damaged: not a PDF the PDF library can open"};
  if (document->is_locked())
    return {nullptr, "encrypted: the PDF needs a password to open"};
  return {std::move(document), nullptr};
}

// Sets `text` to the text of page `i` in UTF-8. Returns false when the
// page cannot be read. poppler gives the text in UTF-16 units of the
// host's order; they are decoded here rather than by poppler's own
// conversion, which opens a converter for every page.
bool page_text(poppler::document& document, int i, std::string& text) {
  std::unique_ptr<poppler::page> page(document.create_page(i));
  if (!page)
    return false;
  const poppler::ustring units = page->text(poppler::rectf(), poppler::page::raw_order_layout);
  text.clear();
  utf16_decoder decoder(std::endian::native == std::endian::little ? byte_order::little
                                                                   : byte_order::big);
  decoder.decode(std::string_view(reinterpret_cast<const char*>(units.data()),
                                  units.size() * sizeof(units[0])),
                 text);
  return true;
}

// Hands on page `i`'s text `text`, or its problem when it could not be
// read.
void hand_on_page(nest& n, const part& p, int i, bool read, std::string_view text, text_out& out) {
  if (!read) {
    n.out->problem(inner_name(p.name, "page " + std::to_string(i + 1)),
                   "damaged: the page cannot be read");
    return;
  }
  out.add(text);
  out.line();
}

// The first page of the share of a PDF of `pages` pages that begins at
// byte `offset` of `size`.
int page_at(int pages, std::uint64_t offset, std::uint64_t size) {
  if (offset >= size)
    return pages;
  return static_cast<int>(static_cast<double>(pages) * static_cast<double>(offset) /
                          static_cast<double>(size));
}

}  // namespace

void read_pdf(nest& n, const part& p) {
  opened_pdf pdf = open_pdf(p.bytes);
  if (!pdf.document) {
    n.out->problem(p.name, pdf.refusal);
    return;
  }
  const int pages = pdf.document->pages();
  text_out::gather(n, p.name, [&](text_out& out) {
    std::string text;
    for (int i = 0; i < pages; ++i) {
      const bool read = page_text(*pdf.document, i, text);
      hand_on_page(n, p, i, read, text, out);
    }
  });
  pdf.document.reset();
  read_pdf_attachments(n, p);
}

page_carry read_pdf_share(nest& n, std::shared_ptr<const std::string> bytes,
                          const page_share& share, const std::function<page_carry()>& before) {
  const part p{*bytes, "", 1};
  opened_pdf pdf = open_pdf(*bytes);
  const int pages = pdf.document ? pdf.document->pages() : 0;
  int next = page_at(pages, share.begin, share.size);
  const int end = share.last() ? pages : page_at(pages, share.end, share.size);
  // A later share's pages read ahead, while the shares before it are read.
  struct page_read {
    int page;
    bool read;
    std::string text;
  };
  std::vector<page_read> ahead;
  std::string held;
  if (share.begin > 0) {
    std::size_t ahead_bytes = 0;
    for (; pdf.document && next < end && ahead_bytes < ahead_size; ++next) {
      page_read r{next, false, {}};
      r.read = page_text(*pdf.document, next, r.text);
      ahead_bytes += r.text.size();
      ahead.push_back(std::move(r));
    }
    // A share read ahead whole, but the last, needs the PDF no more while
    // it waits.
    if (next == end && !share.last()) {
      pdf.document.reset();
      bytes.reset();
    }
    page_carry from = before();
    if (from.ended)
      return from;
    n.budget = from.budget;
    held = std::move(from.held);
  }
  if (!pdf.document && pdf.refusal != nullptr) {
    n.out->problem(p.name, pdf.refusal);
    return {};
  }
  text_out out(n, p.name, std::move(held));
  try {
    for (page_read& r : ahead) {
      hand_on_page(n, p, r.page, r.read, r.text, out);
      std::string().swap(r.text);
    }
    std::string text;
    for (; next < end; ++next) {
      const bool read = page_text(*pdf.document, next, text);
      hand_on_page(n, p, next, read, text, out);
    }
  } catch (...) {
    out.flush();
    throw;
  }
  if (!share.last())
    return {.budget = n.budget, .held = out.release(), .ended = false};
  out.flush();
  pdf.document.reset();
  read_pdf_attachments(n, p);
  return {};
}

}  // namespace formats
