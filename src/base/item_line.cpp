/*
 * Walks the items once, putting a space between neighbours unless the earlier one is a text ending
 * in a tab or line break, then adds the line ending.
 */
#include "base/item_line.h"

#include "platform/platform.h"

namespace lines {
namespace {

bool ends_line(const std::string& s) {
  if (s.empty())
    return false;
  char c = s.back();
  return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

item text(std::string value) {
  return {item::kind::text, std::move(value)};
}
item number(long long value) {
  return {item::kind::number, std::to_string(value)};
}
item error(std::string value) {
  return {item::kind::error, std::move(value)};
}

void append_converted(std::string& out, std::string_view value) {
  std::string_view eol = platform::line_ending();
  if (eol == "\n") {
    out += value;
    return;
  }
  for (char c : value) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
}

std::string item_line(const std::vector<item>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      const item& before = items[i - 1];
      // The test reads the item's own value, not `out`, so it does not depend on what conversion
      // made of a final LF. An empty text still gets its space: "" then "a" gives " a".
      if (before.what != item::kind::text || !ends_line(before.value))
        out += ' ';
    }
    append_converted(out, items[i].value);
  }
  out += platform::line_ending();
  return out;
}

}  // namespace lines
