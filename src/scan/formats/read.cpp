/*
 * Picks a reader for a content by the kind its bytes show and runs it within a text budget.
 * has_reader() and read_part() search the same table, by kind and by the formats that are on; the
 * share and in-place paths call their readers directly. The functions for a whole target start
 * n.budget and turn a budget_spent thrown at any depth into one problem, whereas read_part() lets
 * it through, so that the reading of the whole nest ends.
 */
#include "scan/formats/read.h"

#include <string>
#include <utility>

#include "scan/formats/compressed_rtf.h"
#include "scan/formats/sniff.h"
#include "scan/formats/text_out.h"
#include "scan/formats/utf16.h"
// A build has the readers whose libraries it was built with (the Windows
// build lacks some); KIVRANE_READ_<FORMAT> names them.
#ifdef KIVRANE_READ_ARCHIVE
#include "scan/formats/archive.h"
#endif
#ifdef KIVRANE_READ_MAIL
#include "scan/formats/mail.h"
#endif
#ifdef KIVRANE_READ_OLE
#include "scan/formats/ole.h"
#endif
#ifdef KIVRANE_READ_PDF
#include "scan/formats/pdf.h"
#endif
#ifdef KIVRANE_READ_PST
#include "scan/formats/pst.h"
#endif
#ifdef KIVRANE_READ_ZIP
#include "scan/formats/zip_package.h"
#endif

namespace formats {

namespace {

// One reader: the content it reads, whether the formats on call for it,
// whether it opens a container (and so obeys the depth rule), and the
// function that reads. Later formats add their lines here.
struct reader_entry {
  content_kind kind;
  bool (*wanted)(const format_set&);
  bool container;
  void (*read)(nest&, const part&);
};

// Relies on sniff() having found a UTF-16 start in the part's head, which is what the table picks
// this reader by.
void read_utf16(nest& n, const part& p) {
  std::optional<utf16_text_start> start = utf16_start(p.bytes);
  utf16_decoder decoder(start->order);
  text_out::gather(n, p.name, [&](text_out& out) {
    std::string decoded;
    std::string_view rest = p.bytes.substr(start->skip);
    // A slice is cut by byte count, wherever that falls in the text, so one decoder goes through
    // all of them in order.
    while (!rest.empty()) {
      std::size_t take = rest.size() < text_out::piece_size ? rest.size() : text_out::piece_size;
      decoded.clear();
      decoder.decode(rest.substr(0, take), decoded);
      out.add(decoded);
      rest.remove_prefix(take);
    }
  });
}

// Each kind has at most one entry, so the order does not matter. An entry that is no container
// escapes the depth rule: at level 5 a UTF-16 text is still read, a zip is not.
const reader_entry readers[] = {
    {content_kind::utf16_text, [](const format_set& on) { return on.utf16; }, false, read_utf16},
#ifdef KIVRANE_READ_ZIP
    {content_kind::zip, [](const format_set& on) { return on.office || on.archives; }, true,
     read_zip},
#endif
#ifdef KIVRANE_READ_OLE
    {content_kind::ole, [](const format_set& on) { return on.office || on.mail; }, true, read_ole},
#endif
#ifdef KIVRANE_READ_PDF
    {content_kind::pdf, [](const format_set& on) { return on.pdf; }, true, read_pdf},
#endif
#ifdef KIVRANE_READ_ARCHIVE
    {content_kind::archive, [](const format_set& on) { return on.archives; }, true, read_archive},
#endif
#ifdef KIVRANE_READ_MAIL
    {content_kind::mail, [](const format_set& on) { return on.mail; }, true, read_mail},
#endif
#ifdef KIVRANE_READ_PST
    {content_kind::pst, [](const format_set& on) { return on.mail; }, true, read_pst},
#endif
    {content_kind::compressed_rtf, [](const format_set& on) { return on.mail; }, false,
     read_compressed_rtf},
};

void spent_problem(nest& n, const budget_spent& spent) {
  n.out->problem(spent.part, "the file's parts reached the budget of " +
                                 std::to_string(n.budget_limit) +
                                 " bytes of extracted text; the rest is not read");
}

}  // namespace

bool reads_in_shares(std::string_view head, const format_set& on) {
#ifdef KIVRANE_READ_PDF
  return on.pdf && sniff_part(head) == content_kind::pdf;
#else
  (void)head;
  (void)on;
  return false;
#endif
}

page_carry read_target_share(nest& n, std::shared_ptr<const std::string> bytes,
                             const page_share& share, const std::function<page_carry()>& before) {
#ifdef KIVRANE_READ_PDF
  // A later share leaves n.budget as it finds it: starting it afresh each time would let a PDF
  // read in three shares use three times the limit.
  if (share.begin == 0)
    n.budget = n.budget_limit;
  try {
    return read_pdf_share(n, std::move(bytes), share, before);
  } catch (const budget_spent& spent) {
    spent_problem(n, spent);
  }
#else
  (void)n;
  (void)bytes;
  (void)share;
  (void)before;
#endif
  // Reached when the budget ran out or the build has no PDF reader: the next share then gets an
  // empty carry.
  return {};
}

bool has_reader(std::string_view head, const format_set& on) {
  content_kind kind = sniff_part(head);
  for (const reader_entry& r : readers) {
    if (r.kind == kind && r.wanted(on))
      return true;
  }
  return false;
}

bool read_part(nest& n, const part& p) {
  content_kind kind = sniff_part(p.bytes);
  for (const reader_entry& r : readers) {
    if (r.kind != kind || !r.wanted(n.on))
      continue;
    // A zip at level 4 is opened; a zip among its parts, at level 5, gives this problem instead.
    // The result is false here too, although a problem has been handed on.
    if (r.container && p.level > deepest_container) {
      n.out->problem(p.name, "not opened: a container at level " + std::to_string(p.level) +
                                 ", deeper than " + std::to_string(deepest_container));
      return false;
    }
    r.read(n, p);
    return true;
  }
  return false;
}

void read_target(nest& n, std::string_view bytes) {
  n.budget = n.budget_limit;
  try {
    read_part(n, part{bytes, "", 1});
  } catch (const budget_spent& spent) {
    spent_problem(n, spent);
  }
}

bool reads_in_place(std::string_view head, const format_set& on) {
  const content_kind kind = sniff_part(head);
  // No build switch is needed here, since sniff() gives these two kinds only in a build that has
  // their readers.
  return (on.archives && kind == content_kind::archive) || (on.mail && kind == content_kind::pst);
}

void read_target_in_place(nest& n, target_bytes& target) {
  n.budget = n.budget_limit;
  try {
#ifdef KIVRANE_READ_PST
    // The store is told apart first, and everything else, a failed or empty read included, goes to
    // the archive reader. n.on is not looked at here, so reads_in_place() has to be asked
    // beforehand.
    char head[sniff_size];
    const long long got = target.read_at(0, head, sizeof head);
    if (got > 0 && pst_content(std::string_view(head, static_cast<std::size_t>(got)))) {
      read_pst_in_place(n, target, "", 1);
      return;
    }
#endif
#ifdef KIVRANE_READ_ARCHIVE
    read_archive_stream(n, target);
#endif
  } catch (const budget_spent& spent) {
    spent_problem(n, spent);
  }
}

}  // namespace formats
