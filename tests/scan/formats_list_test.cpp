// formats.txt's parsing: names in any case and with blanks at the ends,
// empty lines, "all", and the message a bad line ends the run with; and
// how a target's numbers count when the raw search and the readers both
// find them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "scan/formats/count_once.h"
#include "scan/formats/format_list.h"

namespace {

using formats::format_set;

struct list_case {
  const char* content;
  format_set on;
  const char* error;  // nullptr when the list is good
};

const format_set none{};
const format_set every{true, true, true, true, true};

TEST(FormatList, NamesAndErrors) {
  const std::string names = "; the names are utf16, office, pdf, mail, archives and all";
  const list_case cases[] = {
      {"", none, nullptr},
      {"\n\n  \r\n", none, nullptr},
      {"utf16\n", {true, false, false, false, false}, nullptr},
      {"  Office \t\r\nPDF", {false, true, true, false, false}, nullptr},
      {"mail\narchives\n", {false, false, false, true, true}, nullptr},
      {"pdf\nALL\n", every, nullptr},
      {"utf16\n\npfd\noffice\n", none, "formats.txt, line 3: 'pfd' is not a format name"},
      {"office pdf\n", none, "formats.txt, line 1: 'office pdf' is not a format name"},
      {"# pdf\n", none, "formats.txt, line 1: '# pdf' is not a format name"},
      {"utf-16\n", none, "formats.txt, line 1: 'utf-16' is not a format name"},
      {"\x01pdf\n", none, "formats.txt, line 1: '?pdf' is not a format name"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.content);
    formats::format_list list = formats::parse_format_list(c.content, "formats.txt");
    EXPECT_EQ(list.on, c.on);
    if (c.error == nullptr)
      EXPECT_FALSE(list.error);
    else
      EXPECT_EQ(list.error.value_or(""), c.error + names);
  }
}

TEST(FormatList, LongBadLineIsShortened) {
  std::string line(100, 'x');
  formats::format_list list = formats::parse_format_list("pdf\n" + line, "formats.txt");
  EXPECT_EQ(list.error.value_or(""), "formats.txt, line 2: '" + std::string(64, 'x') +
                                         "...' is not a format name; the names are utf16, "
                                         "office, pdf, mail, archives and all");
}

TEST(CountOnce, EachNumberAsOftenAsItsBestView) {
  // Raw search: A twice, B once. Readers: A three times, B and C twice.
  formats::count_once counts;
  for (const char* digits : {"A", "A", "B"})
    counts.raw(digits);
  const std::pair<const char*, bool> readers[] = {
      {"A", false}, {"B", false}, {"A", false}, {"A", true}, {"C", true}, {"C", true}, {"B", true},
  };
  for (const auto& [digits, counted] : readers) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(counts.from_reader(digits), counted);
  }
  counts.clear();
  EXPECT_TRUE(counts.from_reader("A"));
}

}  // namespace
