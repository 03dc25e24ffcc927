// Escapers for the report formats: names as every run file writes them,
// HTML text and attribute values, CSV fields, file URLs and the path part
// of a relative link. Bytes in, bytes out: nothing here converts a
// character set.
#pragma once

#include <string>
#include <string_view>

namespace escape {

// A file, folder or archive member name as the run files, the reports and
// the messages write it, so that it can neither break or add a line nor
// show as another name. Each control byte (0x00 to 0x1F, 0x7F) is written
// as \xHH; each character that is invisible and moves, hides or breaks text
// (in UTF-8: the C1 controls U+0080 to U+009F, U+061C, U+200B, U+200E,
// U+200F, U+2028 to U+202E, U+2060, U+2066 to U+2069, U+FEFF) as \uHHHH;
// hex digits upper-case. A backslash that begins text reading as one of
// these escapes, or as \x5C, is itself written as \x5C, so that
// name_undone() gives back every name. Every other byte is kept as it is
// (backslashes of Windows paths, %, quotes, UTF-8 and bytes that are no
// UTF-8): a name without those characters is written unchanged.
std::string name(std::string_view s);

// Rewrites `s` as name(s); a name that needs no escape is left untouched,
// without an allocation.
void name_in_place(std::string& s);

// The name that name() wrote as `s`: each escape it writes turned back into
// its character; any other text, a backslash included, stays as it is.
std::string name_undone(std::string_view s);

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
