#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "scan/checks.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "support.h"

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
    EXPECT_EQ(scan::valid_ssn(ag, "123", r.group, "4567"), r.valid)
        << "highest " << r.highest << " group " << r.group;
  }
}

TEST(ValidSsn, HighestNinetyNineAcceptsEveryGroup) {
  numbers::area_table ag = {{"123", "99"}};
  for (int g = 1; g <= 99; ++g) {
    std::string group = (g < 10 ? "0" : "") + std::to_string(g);
    EXPECT_TRUE(scan::valid_ssn(ag, "123", group, "4567")) << group;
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
    EXPECT_EQ(scan::valid_ssn(ag, r.area, r.group, r.serial), r.valid)
        << r.area << "-" << r.group << "-" << r.serial;
  }
}

TEST(ValidSsn, EmptyTableRefusesEverything) {
  EXPECT_FALSE(scan::valid_ssn({}, "123", "45", "6789"));
}

// The scan answers nine digits from a table of area keys built once; it
// must agree with valid_ssn() on every area, group and kind of serial, for
// the current table, the 2011 one and a table of odd entries.
TEST(ValidSsn, ScanTableAgreesWithTheCheck) {
  const std::string site = std::string(KIVRANE_SOURCE_DIR) + "/site/Kivrane/";
  std::optional<numbers::area_table> standard = numbers::parse_areas(support::standard_areas());
  std::optional<numbers::area_table> older =
      numbers::parse_areas(support::read_file(site + "areas_groups-2011-06-24.txt"));
  ASSERT_TRUE(standard && older);
  const numbers::area_table odd = {
      {"001", "07"},  {"002", "7"},  {"003", " 08 "}, {"004", "+10"}, {"005", "-3"},
      {"006", "100"}, {"007", "0"},  {"008", "x"},    {"009", ""},    {"010", "0099"},
      {"011", "98"},  {"012", "02"}, {"013", "11"},   {"1", "99"},    {"0140", "99"},
      {"01a", "99"},  {"999", "99"}, {"000", "09"},   {"666", "04"},
  };
  const std::vector<std::string> skipped;
  const char* const serials[] = {"0000", "0001", "4567", "9999"};
  const numbers::area_table* const area_tables[] = {&*standard, &*older, &odd};
  for (const numbers::area_table* ag : area_tables) {
    const numbers::tables tables{.areas = *ag, .cards = numbers::make_card_table()};
    scan::detail::scan_state state =
        scan::detail::start_scan(tables, skipped, run::search::both, nullptr, 0);
    for (int n = 0; n < 100000; ++n) {
      char digits[6];
      std::snprintf(digits, sizeof digits, "%05d", n);
      const std::string area(digits, 3);
      const std::string group(digits + 3, 2);
      for (const char* serial : serials) {
        const std::string ssn = area + group + serial;
        ASSERT_EQ(scan::detail::valid_ssn_in_scan(state, ssn),
                  scan::valid_ssn(*ag, area, group, serial))
            << ssn << " in a table of " << ag->size() << " areas";
      }
    }
    for (const char* other : {"", "12", "1234567890", "12345678x", "001 07 1234"}) {
      const std::string_view s(other);
      auto part = [s](std::size_t pos, std::size_t n) {
        return pos < s.size() ? s.substr(pos, n) : std::string_view();
      };
      EXPECT_EQ(scan::detail::valid_ssn_in_scan(state, s),
                scan::valid_ssn(*ag, part(0, 3), part(3, 2), part(5, 4)))
          << other;
    }
  }
}

}  // namespace
