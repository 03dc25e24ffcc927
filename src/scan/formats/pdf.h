// PDF documents, read through poppler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scan/formats/reader.h"

namespace formats {

// Hands on the text of every page of the PDF `p` in the order its content
// draws it (no layout analysis: twice as fast, and a number drawn in two
// pieces stays whole), a line break after each page. poppler rebuilds a lost or damaged
// cross-reference table as PDF readers do; a PDF it cannot open at all, or a page it cannot read,
// gives one problem; a PDF that needs a password to open gives one problem and no text. Then
// the files attached to it are read (read_pdf_attachments). Throws budget_spent.
void read_pdf(nest& n, const part& p);

// One share of a PDF target's pages, for reading a long PDF on several
// threads: the share of the bytes [begin, end) of a target of `size` bytes
// takes its pages from pages * begin / size up to pages * end / size, the
// last share (end at or past size) every page left and then the attached
// files. Consecutive shares take every page once, in order.
struct page_share {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size = 0;
  bool last() const { return end >= size; }
};

// What the reading of one share hands on to the share after it, so that
// reading on goes as one reading of the whole PDF would: the budget left,
// the text gathered but not yet handed on as a piece (text_out cuts pieces
// where one reading cuts them), and whether the reading has ended (the PDF
// cannot be opened, or the budget is spent).
struct page_carry {
  std::uint64_t budget = 0;
  std::string held;
  bool ended = true;
};

// Reads the pages of `share` of the PDF target `*bytes` (level 1) into n.out
// as read_pdf() reads them, going on from what the share before hands on:
// `before` is called once, before anything is handed on, and may wait for
// it; the first share (begin 0) starts the target's reading instead. A
// later share's pages are read ahead first, up to ahead_size bytes of
// text, so that the shares of one PDF are read side by side; one read
// ahead whole gives up the PDF and its bytes before it waits. Returns what
// the share after it takes (ended once the last share is read). Throws
// budget_spent, and what the sink throws.
inline constexpr std::size_t ahead_size = std::size_t{2} << 20;
page_carry read_pdf_share(nest& n, std::shared_ptr<const std::string> bytes,
                          const page_share& share, const std::function<page_carry()>& before);

}  // namespace formats
