// The matcher's match lists on the texts that decide what is found, the
// patterns' texts, and the labels and names of the run's enums.
#include "scan/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run.h"
#include "pcre2_reference.h"

namespace {

using texts = std::vector<std::string>;

texts in_text(const std::string& text, const std::vector<matcher::match>& found) {
  texts out;
  for (const auto& m : found) {
    out.push_back(text.substr(m.offset, m.length));
  }
  return out;
}

texts matched(run::search search, const std::string& text) {
  std::vector<matcher::match> found;
  matcher::find(search, text, found);
  return in_text(text, found);
}

TEST(Find, MatchListsPerMode) {
  struct row {
    std::string text;
    texts ssns;  // mode 0
    texts ccns;  // mode 1
    texts both;  // mode 2
  };
  const std::string nul(1, '\0');
  const row rows[] = {
      {"123-45-6789", {"123-45-6789"}, {}, {"123-45-6789"}},
      {"id 123 45 6789.", {"123 45 6789"}, {}, {"123 45 6789"}},
      {"123456789", {}, {}, {"123456789"}},
      {"\t123456789\t", {}, {}, {"123456789"}},
      {"123-45 6789", {}, {}, {}},
      {"123--45-6789", {}, {}, {}},
      {"1234-56-7890", {}, {}, {}},
      {"123-45-67890", {}, {}, {}},
      // Glued to a word byte on either side.
      {"x123-45-6789", {}, {}, {}},
      {"_123456789", {}, {}, {}},
      {"123-45-6789_", {}, {}, {}},
      {"123456789a", {}, {}, {}},
      // A byte above 127 or a zero byte is no word byte.
      {"\xe9"
       "123-45-6789",
       {"123-45-6789"},
       {},
       {"123-45-6789"}},
      {"\x80"
       "123456789\xff",
       {},
       {},
       {"123456789"}},
      {nul + "123 45 6789" + nul, {"123 45 6789"}, {}, {"123 45 6789"}},
      // 3-2-4-4: the SSN alternative comes first in mode 2; mode 1 takes all.
      {"123-45-6789-1234", {"123-45-6789"}, {"123-45-6789-1234"}, {"123-45-6789"}},
      {"123 45 6789 1234", {"123 45 6789"}, {"123 45 6789 1234"}, {"123 45 6789"}},
      {"123 45 6789 123", {"123 45 6789"}, {}, {"123 45 6789"}},
      // Sixteen digits in four groups, then a space and a letter, a full
      // stop, a fifth group, or a letter.
      {"4111 1111 1111 1111 x", {}, {"4111 1111 1111 1111 "}, {"4111 1111 1111 1111 "}},
      {"4111 1111 1111 1111.", {}, {"4111 1111 1111 1111"}, {"4111 1111 1111 1111"}},
      {"4111 1111 1111 1111 2222", {}, {"4111 1111 1111 1111 "}, {"4111 1111 1111 1111 "}},
      {"4111 1111 1111 1111x", {}, {}, {}},
      {"4111 1111 1111 1111 ", {}, {"4111 1111 1111 1111"}, {"4111 1111 1111 1111"}},
      {"-4111-1111-1111-1111-", {}, {"4111-1111-1111-1111"}, {"4111-1111-1111-1111"}},
      // Any mix of spaces and hyphens, several in a row, joins card digits.
      {"4111 -- 1111--1111  1111", {}, {"4111 -- 1111--1111  1111"}, {"4111 -- 1111--1111  1111"}},
      {"12 3456 7890 12345 end", {}, {"12 3456 7890 12345 "}, {"12 3456 7890 12345 "}},
      {"4111111111111", {}, {"4111111111111"}, {"4111111111111"}},
      {"411111111111", {}, {}, {}},
      // Seventeen or more digits in a row give nothing.
      {"41111111111111111", {}, {}, {}},
      {"12345678901234567890", {}, {}, {}},
      // Tabs and full stops do not join card digits.
      {"4111\t1111\t1111\t1111", {}, {}, {}},
      {"4111.1111.1111.1111", {}, {}, {}},
      // Two SSNs in a row; as one card candidate the greedy repetition gives
      // back to the last hyphen that a digit follows.
      {"123-45-6789 987-65-4321",
       {"123-45-6789", "987-65-4321"},
       {"123-45-6789 987-65-"},
       {"123-45-6789", "987-65-4321"}},
      {"a 123456789 b 4111-1111-1111-1111 c",
       {},
       {"4111-1111-1111-1111 "},
       {"123456789", "4111-1111-1111-1111 "}},
      // Text stored with a zero byte after every byte.
      {std::string("1\0002\0003\000-\0004\0005\000-\0006\0007\0008\0009\000", 22), {}, {}, {}},
      {"", {}, {}, {}},
  };
  // PCRE2 on the pattern text confirms each expected list.
  const reference::regex regexes[] = {
      {run::search::ssns, false}, {run::search::cards, false}, {run::search::both, false}};
  for (const row& r : rows) {
    const texts* expected[] = {&r.ssns, &r.ccns, &r.both};
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(matched(run::every_search[m], r.text), *expected[m])
          << "mode " << m << ", text " << r.text;
      EXPECT_EQ(in_text(r.text, regexes[m].find(r.text)), *expected[m])
          << "PCRE2, mode " << m << ", text " << r.text;
    }
  }
}

TEST(Find, AppendsWithOffsets) {
  std::vector<matcher::match> found{{7, 7}};
  matcher::find(run::search::both, "ab 123-45-6789 123456789", found);
  EXPECT_EQ(found, (std::vector<matcher::match>{{7, 7}, {3, 11}, {15, 9}}));
}

TEST(Patterns, TextsLabelsAndNames) {
  EXPECT_STREQ(matcher::pattern_text(run::search::ssns),
               R"(\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b)");
  EXPECT_STREQ(matcher::pattern_text(run::search::cards), R"(\b(?:\d[ -]*){13,16}\b)");
  EXPECT_STREQ(matcher::pattern_text(run::search::both),
               R"(\b\d{9}\b|\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b|\b(?:\d[ -]*){13,16}\b)");
  EXPECT_STREQ(run::label(run::search::ssns), "SSNs");
  EXPECT_STREQ(run::label(run::search::cards), "CCNs");
  EXPECT_STREQ(run::label(run::search::both), "SSNs + CCNs");
  EXPECT_STREQ(run::name(run::report_type::web_page), "html");
  EXPECT_STREQ(run::name(run::report_type::spreadsheet), "csv");
}

}  // namespace
