/*
 * Checks that text::without_controls writes control bytes, 7F included, as \x and two uppercase
 * hex digits, and leaves UTF-8 bytes and an escape already in the name unchanged.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WithoutControls, ControlBytesAreWrittenAsHex) {
  struct row {
    std::string name;
    std::string shown;
  };
  const row rows[] = {
      {"plain name.txt", "plain name.txt"},
      {"staff list\n078-05-1120", "staff list\\x0A078-05-1120"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r", "tab\\x09here\\x0D"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9 \\x0A", "caf\xc3\xa9 \\x0A"},
  };
  for (const row& r : rows)
    EXPECT_EQ(text::without_controls(r.name), r.shown) << r.shown;
}

}  // namespace
