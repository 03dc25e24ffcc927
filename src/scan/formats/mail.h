// Internet mail read through GMime: a message (.eml, .mht, or any content
// that parses as RFC 5322 mail) or an mbox of them.
#pragma once

#include <string_view>

#include "scan/formats/reader.h"

namespace formats {

// Whether `head` (a part's first bytes) starts as mail: an mbox's "From "
// line, or a header block whose every whole line is a header field or its
// continuation, with at least one of the fields every message has.
bool mail_content(std::string_view head);

// Reads the message or mbox `p`. Each message's header values are handed
// on decoded (RFC 2047 words in their charsets), and each MIME part is
// decoded from its transfer encoding as it streams: a text part from its
// charset into UTF-8 and handed on as text, any other part (an
// attachment) read by its format as a member at one level more (see
// read_member); a message attached inside one is a container of its own.
// An encrypted part, a truncated or malformed message give one problem
// each, naming the message or part; the rest goes on. Parts are named by
// their file names, or "part N" ("message N/..." in an mbox). Throws
// budget_spent.
void read_mail(nest& n, const part& p);

}  // namespace formats
