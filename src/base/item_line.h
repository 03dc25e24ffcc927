// The item line through which every log, the details file and the HTML
// report write their lines: items joined by one spacing rule and ended by
// the platform's line ending. Keeping it in one place keeps those bytes
// the same everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lines {

// One item of an item line. Texts suppress the space after them when they
// end in tab, LF, CR, VT or FF; numbers and error descriptions never do.
struct item {
  enum class kind { text, number, error };
  kind what;
  std::string value;
};
item text(std::string value);
item number(long long value);
item error(std::string value);

// Appends `value` to `out` with every LF written as the platform's line
// ending.
void append_converted(std::string& out, std::string_view value);

// The bytes of one item line: the items joined by the spacing rule, then
// the platform's line ending. Every LF inside an item is written as the
// platform's line ending too.
std::string item_line(const std::vector<item>& items);

}  // namespace lines
