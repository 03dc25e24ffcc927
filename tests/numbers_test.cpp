// The search patterns' match lists on the texts that decide what is found,
// the patterns and labels of numbs, and the shape of the card table.
#include "numbers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pcre2_reference.h"

namespace {

using texts = std::vector<std::string>;

texts in_text(const std::string& text, const std::vector<numbers::match>& found) {
  texts out;
  for (const auto& m : found) {
    out.push_back(text.substr(m.offset, m.length));
  }
  return out;
}

texts matched(int search_for, const std::string& text) {
  std::vector<numbers::match> found;
  numbers::find(numbers::pattern{search_for}, text, found);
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
  const reference::regex regexes[] = {{0, false}, {1, false}, {2, false}};
  for (const row& r : rows) {
    const texts* expected[] = {&r.ssns, &r.ccns, &r.both};
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(matched(m, r.text), *expected[m]) << "mode " << m << ", text " << r.text;
      EXPECT_EQ(in_text(r.text, regexes[m].find(r.text)), *expected[m])
          << "PCRE2, mode " << m << ", text " << r.text;
    }
  }
}

TEST(Find, AppendsWithOffsets) {
  std::vector<numbers::match> found{{7, 7}};
  numbers::find(numbers::pattern{2}, "ab 123-45-6789 123456789", found);
  EXPECT_EQ(found, (std::vector<numbers::match>{{7, 7}, {3, 11}, {15, 9}}));
}

TEST(Numbs, PatternsAndLabels) {
  EXPECT_STREQ(numbers::pattern_text(0), R"(\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b)");
  EXPECT_STREQ(numbers::pattern_text(1), R"(\b(?:\d[ -]*){13,16}\b)");
  EXPECT_STREQ(numbers::pattern_text(2),
               R"(\b\d{9}\b|\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b|\b(?:\d[ -]*){13,16}\b)");
  const char* const labels[] = {"SSNs", "CCNs", "SSNs + CCNs"};
  for (int m = 0; m < 3; ++m) {
    auto [reg_exp, label] = numbers::numbs(m);
    EXPECT_EQ(reg_exp.search_for, m);
    EXPECT_EQ(label, labels[m]);
  }
  EXPECT_THROW(numbers::numbs(3), std::invalid_argument);
  EXPECT_THROW(numbers::numbs(-1), std::invalid_argument);
}

// The card table's shape: 21 keys of 1 to 4 digits, none the beginning of
// another (so the first key found is the only one), "4" allowing 13 and 16
// digits and every other key one length from 13 to 16.
TEST(Ccns, TableShape) {
  const numbers::card_table table = numbers::ccns();
  EXPECT_EQ(table.size(), 21u);
  for (const auto& [key, entry] : table) {
    EXPECT_GE(key.size(), 1u) << key;
    EXPECT_LE(key.size(), 4u) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
    for (const auto& [other, unused] : table) {
      EXPECT_TRUE(other == key || other.rfind(key, 0) != 0) << key << " begins " << other;
    }
    if (key == "4") {
      EXPECT_EQ(entry.lengths, (std::vector<int>{13, 16}));
    } else {
      ASSERT_EQ(entry.lengths.size(), 1u) << key;
      EXPECT_GE(entry.lengths[0], 13) << key;
      EXPECT_LE(entry.lengths[0], 16) << key;
    }
    EXPECT_FALSE(entry.label.empty()) << key;
  }
  const std::pair<const char*, int> some[] = {
      {"1800", 15}, {"2131", 15}, {"300", 14}, {"305", 14}, {"34", 15},   {"35", 16}, {"36", 14},
      {"37", 15},   {"385", 14},  {"51", 16},  {"55", 16},  {"6011", 16}, {"65", 16}};
  for (const auto& [key, length] : some) {
    ASSERT_TRUE(table.count(key)) << key;
    EXPECT_EQ(table.at(key).lengths, std::vector<int>{length}) << key;
  }
  EXPECT_FALSE(table.count("306"));
  EXPECT_FALSE(table.count("56"));
}

}  // namespace
