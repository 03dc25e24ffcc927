// What a part's content is, told by its bytes alone, never by its name.
#pragma once

#include <string_view>

namespace formats {

enum class content_kind {
  other,           // nothing a reader opens
  utf16_text,      // UTF-16 text (see utf16_start)
  zip,             // a zip archive: an office package or a plain archive
  ole,             // an OLE compound file (.doc, .xls, .ppt, .msg, ...)
  pdf,             // a PDF document
  archive,         // a compressed stream or an archive other than zip
  mail,            // Internet mail: a message or an mbox
  compressed_rtf,  // an Outlook message's compressed RTF body
  pst,             // an Outlook personal or offline store
};

// The kind of a content whose first bytes are `head` (the first 4 KiB or
// all of a shorter content). A PDF's "%PDF-" may follow up to 1024 bytes
// of other bytes, as PDF readers accept.
content_kind sniff(std::string_view head);

// The kind of a whole part `bytes`: sniff() of its head, and an archive
// whose mark lies further in (an ISO 9660 volume's at 32 KiB).
content_kind sniff_part(std::string_view bytes);

// How many first bytes sniff() looks at.
inline constexpr std::size_t sniff_size = 4096;

}  // namespace formats
