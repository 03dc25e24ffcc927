// Kivrane where a run could miss part of the tree without a word, or where
// a planted name or file could forge what the run files say: every case
// runs the built program and checks that each entry is searched or has its
// line, and that no line or cell says more than the run met.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "hostile/zips.h"
#include "report/run_files.h"
#include "support.h"

namespace {

using hostile::csv_counts;
using hostile::is_error_line;
using hostile::lines_of;
using hostile::show;
using hostile::tree;

// A valid SSN (area 078 is issued up to group 99) in a file above the
// 48-byte floor.
const std::string finding = "Payroll record of the staff member: 078-05-1120, kept on file.\n";

// An archive whose first member cannot be read, for each way a member can
// fail, is still searched from its second member on: one is_zipfile line
// names the bad member and the stored finding after it is counted.
TEST(EveryMember, SearchedAfterAnUnreadableOne) {
  struct row {
    const char* name;
    void (*spoil)(const std::string& path);
  };
  const row rows[] = {
      {"encrypted.zip", [](const std::string& p) { hostile::set_encrypted(p, 0); }},
      {"deflate64.zip", [](const std::string& p) { hostile::set_method(p, 0, 9); }},
      {"lzma.zip", [](const std::string& p) { hostile::set_method(p, 0, 14); }},
      {"zstandard.zip", [](const std::string& p) { hostile::set_method(p, 0, 93); }},
      {"implode.zip", [](const std::string& p) { hostile::set_method(p, 0, 6); }},
      {"damaged.zip", [](const std::string& p) { hostile::spoil_data(p, 0); }},
  };
  tree t;
  std::map<std::string, long long> expected;
  for (const row& w : rows) {
    const std::string path = t.search + "/" + w.name;
    hostile::write_zip(path, {{"bad.txt", finding + finding}, {"good.txt", finding, false}});
    w.spoil(path);
    expected[path] = 1;
  }
  hostile::outcome r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
  for (const row& w : rows) {
    const std::string path = t.search + "/" + w.name;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return is_error_line(line, "hunt", 0, path,
                                                   "'bad.txt' " + path + " is_zipfile") == true;
                            }),
              1)
        << w.name << "\n"
        << show(log);
  }
  EXPECT_EQ(log.size(), std::size(rows)) << show(log);
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search), expected);
}

}  // namespace
