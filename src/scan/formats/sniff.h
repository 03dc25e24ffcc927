// What a part's content is, told by its bytes alone, never by its name.
#pragma once

#include <string_view>

namespace formats {

enum class content_kind {
  other,       // nothing a reader opens
  utf16_text,  // UTF-16 text (see utf16_start)
  zip,         // a zip archive: an office package or a plain archive
  ole,         // an OLE compound file (.doc, .xls, .ppt, .msg, ...)
  pdf,         // a PDF document
};

// The kind of a content whose first bytes are `head` (the first 4 KiB or
// all of a shorter content). A PDF's "%PDF-" may follow up to 1024 bytes
// of other bytes, as PDF readers accept.
content_kind sniff(std::string_view head);

// How many first bytes sniff() looks at.
inline constexpr std::size_t sniff_size = 4096;

}  // namespace formats
