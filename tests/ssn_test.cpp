#include <gtest/gtest.h>

#include <string>

#include "hunt.h"

namespace {

// The issue order of groups within an area, case by case: the area 123 has
// the highest group `highest`, the candidate the group `group`.
TEST(ValidSsn, IssueOrder) {
  struct row {
    const char* highest;
    const char* group;
    bool valid;
  };
  const row rows[] = {
      {"07", "05", true},  {"07", "09", false}, {"07", "10", false}, {"10", "09", true},
      {"10", "12", false}, {"98", "02", false}, {"04", "98", true},  {"04", "02", true},
      {"04", "06", false}, {"04", "11", false}, {"13", "08", true},  {"13", "15", false},
      {"01", "01", true},  {"01", "03", false}, {"7", "05", true},   {"7", "09", false},
      {"007", "07", true}, {"98", "98", true},  {"08", "98", true},  {"09", "10", false},
      {"99", "98", true},  {"11", "99", false}, {"00", "01", false}, {"100", "01", false},
      {"-7", "01", false}, {"x7", "01", false}, {"", "01", false},   {"7.0", "01", false},
  };
  for (const row& r : rows) {
    numbers::area_table ag = {{"123", r.highest}};
    EXPECT_EQ(hunt::valid_ssn(ag, "123", r.group, "4567"), r.valid)
        << "highest " << r.highest << " group " << r.group;
  }
}

TEST(ValidSsn, HighestNinetyNineAcceptsEveryGroup) {
  numbers::area_table ag = {{"123", "99"}};
  for (int g = 1; g <= 99; ++g) {
    std::string group = (g < 10 ? "0" : "") + std::to_string(g);
    EXPECT_TRUE(hunt::valid_ssn(ag, "123", group, "4567")) << group;
  }
}

TEST(ValidSsn, RefusedWhateverTheTable) {
  numbers::area_table ag = {{"123", "99"}, {"000", "99"}, {"666", "99"}, {"1", "99"}};
  struct row {
    const char* area;
    const char* group;
    const char* serial;
    bool valid;
  };
  const row rows[] = {
      {"123", "00", "4567", false},  // group 00 is never issued
      {"123", "01", "0000", false},  // nor serial 0000
      {"124", "01", "4567", false},  // an area not in the table
      {"001", "01", "4567", false},  // "1" in the table is not area 001
      {"000", "01", "4567", true},   // only the table refuses an area
      {"666", "01", "4567", true},  {"123", "01", "0001", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(hunt::valid_ssn(ag, r.area, r.group, r.serial), r.valid)
        << r.area << "-" << r.group << "-" << r.serial;
  }
}

TEST(ValidSsn, EmptyTableRefusesEverything) {
  EXPECT_FALSE(hunt::valid_ssn({}, "123", "45", "6789"));
}

}  // namespace
