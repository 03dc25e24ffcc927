/*
 * Tells a content's kind by trying one mark after another, the first match deciding, so the order
 * of the tests is part of the result. sniff() sees only the head; sniff_part() cuts that head and,
 * when it shows nothing, tries the checks that are given the whole part.
 */
#include "scan/formats/sniff.h"

#include "scan/formats/compressed_rtf.h"
#include "scan/formats/utf16.h"
// The contents of readers that a build lacks (KIVRANE_READ_<FORMAT>) are
// not told apart.
#ifdef KIVRANE_READ_ARCHIVE
#include "scan/formats/archive.h"
#endif
#ifdef KIVRANE_READ_MAIL
#include "scan/formats/mail.h"
#endif
#ifdef KIVRANE_READ_PST
#include "scan/formats/pst.h"
#endif

namespace formats {

content_kind sniff(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv))
    return content_kind::zip;
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv))
    return content_kind::ole;
  // The mark may start at offset 1024 at the latest, hence the 5 bytes more. Zip is tested before
  // this, or a PDF stored uncompressed near the start of one would decide its kind.
  std::size_t pdf = head.substr(0, 1024 + 5).find("%PDF-");
  if (pdf != std::string_view::npos)
    return content_kind::pdf;
#ifdef KIVRANE_READ_ARCHIVE
  if (archive_content(head))
    return content_kind::archive;
#endif
#ifdef KIVRANE_READ_PST
  if (pst_content(head))
    return content_kind::pst;
#endif
  if (utf16_start(head))
    return content_kind::utf16_text;
#ifdef KIVRANE_READ_MAIL
  if (mail_content(head))
    return content_kind::mail;
#endif
  return content_kind::other;
}

content_kind sniff_part(std::string_view bytes) {
  content_kind kind = sniff(bytes.substr(0, sniff_size));
#ifdef KIVRANE_READ_ARCHIVE
  if (kind == content_kind::other && archive_content(bytes))
    return content_kind::archive;
#endif
  if (kind == content_kind::other && compressed_rtf_content(bytes, bytes.size()))
    return content_kind::compressed_rtf;
  return kind;
}

}  // namespace formats
