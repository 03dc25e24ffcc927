// Escapers for the report formats: HTML text and attribute values, CSV
// fields, file URLs and the path part of a relative link. Bytes in, bytes out: nothing
// here decodes a character set.
#pragma once

#include <string>
#include <string_view>

namespace escape {

// `s` with & < > " ' replaced by their HTML character references, so it is
// safe as element text and inside a quoted attribute value.
std::string html(std::string_view s);

// A CSV field. A field holding a comma, a semicolon (the separator of
// spreadsheets set to split on it), a double quote, CR or LF would break
// its row's columns, so it is quoted with inner quotes doubled (RFC 4180);
// every other field is returned as it is.
std::string csv_field(std::string_view s);

// Appends csv_field(s) to `out`.
void append_csv_field(std::string& out, std::string_view s);

// A CSV field of text that a spreadsheet must never take for a formula:
// csv_field() of `s` with a single quote put before every piece (the
// whole text, and each part after a semicolon) that begins with = + - @
// or a single quote. The last makes the rule undoable (csv_text_undone). A
// whole number (digits after an optional minus) is never a formula, and
// stays as it is.
std::string csv_text(std::string_view s);

// Appends csv_text(s) to `out`.
void append_csv_text(std::string& out, std::string_view s);

// The text that csv_text() wrote as `s` (its quoting already removed):
// the single quote before each piece's = + - @ or single quote taken out.
std::string csv_text_undone(std::string_view s);

// The file URL of `path`, made absolute against the working directory when
// it is relative: every byte outside the URL's unreserved set (letters,
// digits, - . _ ~) percent-encoded, each platform separator written as a
// slash, and a drive letter's colon kept, so that a browser opens exactly
// this file whatever bytes its name holds.
std::string file_url(std::string_view path);

// `s` with every byte other than an ASCII letter, digit, "-._~" or "/"
// written as %XX (upper-case hex), for the path of a link.
std::string url_path(std::string_view s);

}  // namespace escape
