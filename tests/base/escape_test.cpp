#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each name as the run files write it, and back: ordinary names unchanged,
// control bytes and invisible characters shown, and text that already
// reads as an escape kept apart from the escape itself.
TEST(EscapeName, NamesAreShownUnambiguously) {
  struct row {
    std::string name;
    std::string shown;
  };
  const row rows[] = {
      {"plain name.txt", "plain name.txt"},
      {"C:\\Users\\x64\\Pay roll\\100%.txt", "C:\\Users\\x64\\Pay roll\\100%.txt"},
      {"caf\xc3\xa9 'q\" \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt",
       "caf\xc3\xa9 'q\" \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt"},
      {"bad\xff\xfe\xc2.txt\xe2\x80", "bad\xff\xfe\xc2.txt\xe2\x80"},
      {"staff list\n078-05-1120", "staff list\\x0A078-05-1120"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"del\x7f\x1b[2J", "del\\x7F\\x1B[2J"},
      {"report\xe2\x80\xae"
       "fdp.txt",
       "report\\u202Efdp.txt"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
       "\\u200E\\u200F\\u202A\\u2066\\u2069\\u061C"},
      {"nel\xc2\x85ls\xe2\x80\xa8zw\xe2\x80\x8b\xef\xbb\xbf",
       "nel\\u0085ls\\u2028zw\\u200B\\uFEFF"},
      // Kept: not what the escape writes (lower case, a printable byte, a
      // character left visible, cut short).
      {"\\x0a \\x41 \\u202e \\u0041 \\x0 \\u20", "\\x0a \\x41 \\u202e \\u0041 \\x0 \\u20"},
      {"zwj\xe2\x80\x8d \xc2\xa0nbsp", "zwj\xe2\x80\x8d \xc2\xa0nbsp"},
      // Text that reads as an escape gets its backslash escaped.
      {"lit\\x0A", "lit\\x5Cx0A"},
      {"lit\\x5C", "lit\\x5Cx5C"},
      {"lit\\u202E", "lit\\x5Cu202E"},
      {"C:\\x1F\\\n", "C:\\x5Cx1F\\\\x0A"},
      {"\\\\x7F\\", "\\\\x5Cx7F\\"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(escape::name(r.name), r.shown) << r.shown;
    EXPECT_EQ(escape::name_undone(r.shown), r.name) << r.shown;
    std::string in_place = r.name;
    escape::name_in_place(in_place);
    EXPECT_EQ(in_place, r.shown) << r.shown;
  }
}

// Every name of two bytes from a set that holds each part of the escape
// comes back as it was, and shows no byte that could break a line.
TEST(EscapeName, EveryShortNameComesBack) {
  const std::string parts[] = {"\\",       "x",        "u",  "0",  "A",    "5C",
                               "7F",       "202E",     "\n", "\r", "\x7f", "\xe2\x80\xae",
                               "\xc2\x85", "\xe2\x80", "a"};
  for (const std::string& a : parts) {
    for (const std::string& b : parts) {
      for (const std::string& c : parts) {
        const std::string n = a + b + c;
        const std::string shown = escape::name(n);
        EXPECT_EQ(escape::name_undone(shown), n) << shown;
        EXPECT_EQ(shown.find_first_of("\n\r\x7f"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos) << shown;
      }
    }
  }
}

}  // namespace
