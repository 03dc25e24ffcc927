// The progress line on a terminal, driven by a clock and a width of the
// test's own: what it draws, how often, and how it ends.
#include "ui/terminal_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A terminal line whose clock, width and output the test holds.
struct screen {
  double now = 100;
  std::size_t columns = 200;
  std::string out;
  progress::terminal_line line{{.seconds = [this] { return now; },
                                .columns = [this] { return columns; },
                                .write = [this](std::string_view s) { out += s; }}};

  // The texts drawn so far, one for each carriage return.
  std::vector<std::string> draws() const {
    std::vector<std::string> texts;
    for (std::size_t at = out.find('\r'); at != std::string::npos;) {
      std::size_t next = out.find_first_of("\r\n", at + 1);
      texts.push_back(out.substr(at + 1, next == std::string::npos ? next : next - at - 1));
      at = next == std::string::npos ? next : out.find('\r', next);
    }
    return texts;
  }
};

TEST(TerminalLine, Texts) {
  struct row {
    std::size_t number, total;
    double elapsed;
    const char* text;
  };
  const row rows[] = {
      {1, 12, 0, "Searching file 1 of 12  8.3%  0:00 elapsed"},
      {1234, 300000, 2.5,
       "Searching file 1234 of 300000  0.4%  494 files/s  0:02 elapsed  10:05 left"},
      {299999, 300000, 3,
       "Searching file 299999 of 300000  99.9%  100000 files/s  0:03 elapsed  0:00 left"},
      {12, 12, 61, "Searching file 12 of 12  100.0%  0 files/s  1:01 elapsed  0:00 left"},
      {500, 1000, 3600 + 125,
       "Searching file 500 of 1000  50.0%  0 files/s  1:02:05 elapsed  1:02:05 left"},
  };
  for (const row& r : rows)
    EXPECT_EQ(progress::terminal_line::scan_text(r.number, r.total, r.elapsed), r.text);
  EXPECT_EQ(progress::terminal_line::walk_text(0, 0),
            "Building file list... please wait. 0 files listed, 0:00 elapsed");
  EXPECT_EQ(progress::terminal_line::walk_text(4000, 2),
            "Building file list... please wait. 4000 files listed, 2000 files/s, 0:02 elapsed");
}

TEST(TerminalLine, RedrawsAtMostTenTimesASecondAndKeepsTheLastCount) {
  screen s;
  s.line.listed(0);
  for (std::size_t n = 1; n <= 1000; ++n) {
    s.now += 0.001;
    s.line.listed(n);
  }
  const std::size_t total = 5000;
  for (std::size_t n = 1; n <= total; ++n) {
    s.now += 0.001;
    s.line.file(n, total);
  }
  s.line.finish();
  // One second of walk and five of scan: a draw at each start, one every
  // tenth of a second, and the last state of each.
  std::vector<std::string> draws = s.draws();
  EXPECT_LE(draws.size(), 2u + 10 + 50 + 2);
  EXPECT_GE(draws.size(), 2u + 9 + 49);
  EXPECT_EQ(draws.front(), "Building file list... please wait. 0 files listed, 0:00 elapsed");
  // Each stage's line ends with its last state, then a line break.
  std::size_t walk_end = s.out.find('\n');
  ASSERT_NE(walk_end, std::string::npos);
  std::string walk_last = s.out.substr(s.out.rfind('\r', walk_end) + 1);
  EXPECT_TRUE(walk_last.starts_with("Building file list... please wait. 1000 files listed"))
      << walk_last;
  std::string scan_last = s.out.substr(s.out.rfind('\r') + 1);
  EXPECT_TRUE(scan_last.starts_with("Searching file 5000 of 5000  100.0%")) << scan_last;
  EXPECT_EQ(scan_last.back(), '\n');
  EXPECT_EQ(std::count(s.out.begin(), s.out.end(), '\n'), 2);
}

TEST(TerminalLine, CutToTheWidthAndClearsWhatALongerTextLeft) {
  screen s;
  s.columns = 30;
  s.line.file(1, 100000);
  s.now += 1;
  s.line.file(100000, 100000);
  s.columns = 0;  // unknown: 80 columns
  s.now += 1;
  s.line.file(100000, 100000);
  s.columns = 10;  // narrowed: no more than fits is ever written
  s.now += 1;
  s.line.file(100000, 100000);
  std::vector<std::string> draws = s.draws();
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0], "Searching file 1 of 100000  0");
  EXPECT_EQ(draws[1], "Searching file 100000 of 1000");
  EXPECT_EQ(draws[2].size(), 79u);
  EXPECT_EQ(draws[3], "Searching");
  // A shorter text is followed by spaces over the rest of the longer one.
  screen slower;
  slower.line.file(1, 4000);
  slower.now += 0.2;
  slower.line.file(2000, 4000);
  slower.now += 99.8;
  slower.line.file(2001, 4000);
  draws = slower.draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[1], "Searching file 2000 of 4000  50.0%  10000 files/s  0:00 elapsed  0:00 left");
  EXPECT_EQ(draws[2], "Searching file 2001 of 4000  50.0%  20 files/s  1:40 elapsed  1:39 left   ");
}

TEST(TerminalLine, FinishWithoutALineWritesNothing) {
  screen s;
  s.line.finish();
  EXPECT_EQ(s.out, "");
  s.line.file(1, 1);
  s.line.finish();
  s.line.finish();
  EXPECT_EQ(s.out, "\rSearching file 1 of 1  100.0%  0:00 elapsed\n");
}

}  // namespace
