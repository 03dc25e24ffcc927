// The shape of the card table.
#include "scan/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The card table's shape: 21 keys of 1 to 4 digits, none the beginning of
// another (so the first key found is the only one), "4" allowing 13 and 16
// digits and every other key one length from 13 to 16.
TEST(Ccns, TableShape) {
  const numbers::card_table table = numbers::make_card_table();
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
