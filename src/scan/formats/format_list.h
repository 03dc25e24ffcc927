// formats.txt: which document formats a run opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/formats/reader.h"

namespace formats {

// What formats.txt's content gives: the formats it names, or the message
// that ends the run for its first bad line.
struct format_list {
  format_set on;
  std::optional<std::string> error;
};

// Reads `content`, the file `file_name`: one name a line (utf16, office,
// pdf, mail, archives, or all for every one), in any case, blanks and tabs
// at the ends and a carriage return before the line feed ignored, empty
// lines skipped. A line with anything else gives an error naming the
// file, the line's number and text, and the names allowed.
format_list parse_format_list(std::string_view content, std::string_view file_name);

// The extensions (without their dot) that the formats `on` read, which
// leave the built-in extension skip list: "pdf" for pdf, "pst" for mail,
// "gz", "iso" and "tar" for archives.
std::vector<std::string> read_extensions(const format_set& on);

}  // namespace formats
