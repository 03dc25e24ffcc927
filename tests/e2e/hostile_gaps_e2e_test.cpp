// Kivrane where a run could miss part of the tree without a word, or where
// a planted name or file could forge what the run files say: every case
// runs the built program and checks that each entry is searched or has its
// line, and that no line or cell says more than the run met.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/escape.h"
#include "base/text.h"
#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "hostile/zips.h"
#include "report/run_files.h"
#include "report/summary_reader.h"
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

// A customisation file that is a symbolic link is trusted only when every
// link on the way is the runner's or root's (and the file it leads to
// passes as any file does); a whole number's file is read only up to
// 4096 bytes. Root runs, in a working folder every user may write to.
TEST(CustomisationFiles, JudgedThroughTheirLinksAndBounded) {
  if (!hostile::as_root())
    GTEST_SKIP() << "planting links of another user needs root";
  struct row {
    const char* name;
    const char* target;  // nullptr: a regular file of `size` bytes
    uid_t link_owner;
    const char* why;  // nullptr: trusted, the run goes on
    off_t size = 0;
  };
  const row rows[] = {
      {"threshold.txt", "/proc/sys/kernel/pid_max", hostile::nobody,
       "reached through the symbolic link 'threshold.txt' owned by user 65534"},
      {"end_message.txt", "@secret", hostile::nobody, "owned by user 65534"},
      {"wait_message.txt", "@secret", hostile::nobody, "owned by user 65534"},
      {"threads.txt", "@planted", 0, "symbolic link '@planted' owned by user 65534"},
      {"threshold.txt", "@secret", 0, nullptr},
      {"threads.txt", nullptr, 0, "longer than 4096 bytes", off_t{1} << 30},
      {"maxsize.txt", nullptr, 0, "longer than 4096 bytes", 4097},
      {"threshold.txt", nullptr, 0, nullptr, 4096},
  };
  for (const row& w : rows) {
    tree t;
    ::chmod(t.cwd.c_str(), 01777);
    support::write_file(t.search + "/a.txt", finding);
    // A root-only file, and a link of another user's leading to it.
    const std::string secret = t.scratch / "secret";
    const std::string planted = t.scratch / "planted";
    support::write_file(secret, "1\n");
    ::chmod(secret.c_str(), 0600);
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), hostile::nobody, hostile::nobody), 0);
    const std::string at = t.cwd + "/" + w.name;
    std::string target = w.target != nullptr ? w.target : "";
    if (target == "@secret")
      target = secret;
    if (target == "@planted")
      target = planted;
    if (w.target == nullptr) {
      support::write_file(at, "1");
      ASSERT_EQ(::truncate(at.c_str(), w.size), 0);
    } else {
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
      ASSERT_EQ(::lchown(at.c_str(), w.link_owner, w.link_owner), 0);
    }
    std::string why = w.why != nullptr ? w.why : "";
    if (const auto p = why.find("@planted"); p != std::string::npos)
      why.replace(p, 8, planted);
    const std::string what = std::string(w.name) + " -> " + target;
    hostile::outcome r = hostile::run({"-p", t.search, "-o", t.reports, "-t", "csv", "-a"}, t.cwd,
                                      120, hostile::runner::own_user);
    if (w.why == nullptr) {
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_EQ(hostile::progress(r.out), hostile::progress_to(1)) << what;
      continue;
    }
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind(std::string("Error - ") + w.name + ": ", 0), 0) << what << ": " << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.err.find("pid_max"), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(hostile::progress(r.out), hostile::progress_to(0)) << what << ": " << r.out;
    EXPECT_TRUE(hostile::entries(t.reports).empty()) << what;
    EXPECT_LT(r.peak_rss_kib, 64 * 1024) << what;
  }
}

// Under a limit of processes, a run asked for 16 threads goes on with the
// threads the system lets it start, or on its own thread alone: every file
// is searched, one exceptions-log line says how many threads there were,
// and the run ends as usual. The limit counts every thread of the run's
// user, so the run has a user of its own.
TEST(Threads, ThatCannotStartLeaveOneLine) {
  if (!hostile::as_root())
    GTEST_SKIP() << "a user of its own for the process limit needs root";
  const uid_t alone = 64999;
  for (int processes : {1, 4, 8}) {
    tree t;
    ASSERT_EQ(::chown(t.reports.c_str(), alone, alone), 0);
    support::write_file(t.cwd + "/threads.txt", "16\n");
    std::map<std::string, long long> expected;
    for (int i = 0; i < 40; ++i) {
      const std::string path = t.search + "/f" + std::to_string(i) + "/a.txt";
      support::write_file(path, finding);
      expected[path] = 1;
    }
    const std::string what = "nproc " + std::to_string(processes);
    hostile::outcome r = hostile::finish(hostile::start(
        {"--reuid=" + std::to_string(alone), "--regid=" + std::to_string(alone), "--clear-groups",
         "--", "/usr/bin/prlimit", "--nproc=" + std::to_string(processes), "--", hostile::binary(),
         "-p", t.search, "-o", t.reports, "-t", "csv", "-a"},
        t.cwd, hostile::runner::own_user,
        // LeakSanitizer's own thread cannot start under the limit either.
        {{"ASAN_OPTIONS", "detect_leaks=0"}}, "/usr/bin/setpriv"));
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(hostile::progress(r.out), hostile::progress_to(40)) << what;
    std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
    ASSERT_EQ(log.size(), 1u) << what << "\n" << show(log);
    const std::string started = processes == 1 ? "0" : std::to_string(processes - 1);
    EXPECT_EQ(log[0].rfind("targets Only " + started + " of 16 threads could be started (", 0), 0)
        << what << ": " << log[0];
    EXPECT_NE(log[0].find(std::strerror(EAGAIN)), std::string::npos) << what << ": " << log[0];
    EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search), expected) << what;
  }
}

// Whether `cell` or a part of it after a semicolon begins with = + - @:
// a formula to a spreadsheet that splits on commas or on semicolons.
bool holds_formula(const std::string& cell) {
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const bool start = i == 0 || cell[i - 1] == ';';
    if (start && std::string("=+-@").find(cell[i]) != std::string::npos)
      return true;
  }
  return false;
}

// Names that a spreadsheet would take for formulas, read with either
// separator, are written with a single quote before each such piece, in
// the summary and in kivrane-merge's fleet.csv; the summary reader gives
// the names back as they are, so the merge has the true paths.
TEST(FormulaCells, NeutralisedInTheSummaryAndTheFleet) {
  tree t;
  const std::vector<std::string> names = {
      "a;=HYPERLINK(\"x\").txt", "b;+1.txt",     "c;-1;@SUM(1).txt",
      "d;'=quoted.txt",          "e,=comma.txt", "plain-name=1.txt"};
  std::map<std::string, long long> expected;
  for (const std::string& name : names) {
    support::write_file(t.search + "/" + name, finding);
    expected[t.search + "/" + name] = 1;
  }
  hostile::outcome r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = t.run_file("Vantrel.csv");
  std::map<std::string, std::string> shown;
  for (const auto& row : hostile::csv_rows(report)) {
    for (const std::string& cell : row)
      EXPECT_FALSE(holds_formula(cell)) << cell;
    if (row.size() > 2)
      shown[row[2]] = row[2];
  }
  // Read with a semicolon as the separator, too: no field begins a formula.
  for (const std::string& line : lines_of(report)) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] != ';')
        continue;
      std::string piece = line.substr(start, i - start);
      if (!piece.empty() && piece[0] == '"')
        piece.erase(0, 1);
      EXPECT_FALSE(!piece.empty() && std::string("=+-@").find(piece[0]) != std::string::npos)
          << line;
      start = i + 1;
    }
  }
  EXPECT_EQ(shown.count(t.search + "/a;'=HYPERLINK(\"x\").txt"), 1u) << report;
  EXPECT_EQ(shown.count(t.search + "/c;'-1;'@SUM(1).txt"), 1u) << report;
  EXPECT_EQ(shown.count(t.search + "/d;''=quoted.txt"), 1u) << report;
  EXPECT_EQ(shown.count(t.search + "/plain-name=1.txt"), 1u) << report;
  report::summary read;
  std::string reason;
  ASSERT_TRUE(report::read_csv_summary(report, &read, &reason)) << reason;
  std::map<std::string, long long> back;
  for (const report::reported_file& f : read.files)
    back[f.path] = std::stoll(f.count);
  EXPECT_EQ(back, expected);

  const std::string fleet = t.scratch / "fleet";
  support::result merged =
      support::run_command({KIVRANE_MERGE_BINARY, "-o", fleet, t.reports}, t.scratch.path);
  ASSERT_EQ(merged.status, 0) << merged.err << merged.out;
  const std::string fleet_csv = support::read_file(fleet + "/fleet.csv");
  std::size_t rows = 0;
  for (const auto& row : hostile::csv_rows(fleet_csv)) {
    ++rows;
    for (const std::string& cell : row)
      EXPECT_FALSE(holds_formula(cell)) << cell;
  }
  EXPECT_EQ(rows, names.size() + 1) << fleet_csv;
  EXPECT_NE(fleet_csv.find(t.search + "/b;'+1.txt"), std::string::npos) << fleet_csv;
}

// Hostile names, each with how every run file shows it: control bytes as
// \xHH, characters that hide or reorder text as \uHHHH, text that already
// reads as an escape with its backslash escaped; ordinary names as they
// are. libzip takes no member name holding a control byte other than tab,
// LF and CR: a zip then names its member "bad.txt".
struct shown_name {
  std::string name;
  std::string shown;
  bool member_name = true;
};

const std::vector<shown_name>& hostile_names() {
  static const std::vector<shown_name> names = {
      {"lf\nhunt forged 4111111111111111", "lf\\x0Ahunt forged 4111111111111111"},
      {"cr\rname", "cr\\x0Dname"},
      {"crlf\r\n\tParticular File", "crlf\\x0D\\x0A\\x09Particular File"},
      {"ctl\x01\x1b[2J", "ctl\\x01\\x1B[2J", false},
      {"tab\tname", "tab\\x09name"},
      {"del\x7f", "del\\x7F"},
      {"report\xe2\x80\xae"
       "fdp.txt",
       "report\\u202Efdp.txt"},
      {"iso\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "iso\\u2066x\\u2069\\u200F\\u061C"},
      {"looks\\x0Aescaped", "looks\\x5Cx0Aescaped"},
      {"win\\dir\\x64\\name", "win\\dir\\x64\\name"},
      {"pct%41%0A", "pct%41%0A"},
      {"caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
       "caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
      {"sp ace, 'q\" <b>", "sp ace, 'q\" <b>"},
  };
  return names;
}

std::string member(const shown_name& n) {
  return n.member_name ? n.name : "bad.txt";
}

std::string member_shown(const shown_name& n) {
  return n.member_name ? n.shown : "bad.txt";
}

// A tree holding, for each hostile name, a file with a card and a skipped
// number, a zip whose first member has the name and cannot be read, a file
// too small and one of a skipped extension, and a folder the run cannot
// open: every run file gets its lines for each name, and no more.
struct named_tree {
  tree t;
  const std::string card =
      "Card on file 4111 1111 1111 1111, and the test card 4012 8888 8888 1881.\n";
  named_tree() {
    support::write_file(t.cwd + "/skip_numbers.txt", "4012888888881881\n");
    for (const shown_name& n : hostile_names()) {
      const std::string base = t.search + "/" + n.name;
      support::write_file(base, card);
      hostile::write_zip(base + ".zip", {{member(n), card}, {"good.txt", card, false}});
      hostile::set_encrypted(base + ".zip", 0);
      support::write_file(base + ".png", card);
      support::write_file(base + ".s", "tiny");
      ::mkdir((base + ".d").c_str(), 0);
    }
  }
  ~named_tree() {
    for (const shown_name& n : hostile_names())
      ::chmod((t.search + "/" + n.name + ".d").c_str(), 0755);
  }
};

// Every run file, every line of it: no name breaks or adds a line, each
// shows as the escape writes it, and the summary reader and kivrane-merge
// read the true names back.
TEST(Names, CannotForgeALineInAnyRunFile) {
  named_tree n;
  const tree& t = n.t;
  const std::string masked = "4111 11** **** 1111";
  const std::vector<shown_name>& names = hostile_names();
  for (const char* type : {"csv", "html"}) {
    SCOPED_TRACE(type);
    hostile::outcome r =
        hostile::run({"-p", t.search, "-o", t.reports, "-t", type, "-a"}, t.cwd, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> details = lines_of(t.run_file(report::details_name));
    const std::vector<std::string> skip = lines_of(t.run_file(report::skip_log_name));
    const std::vector<std::string> exceptions = lines_of(t.run_file(report::exceptions_log_name));
    EXPECT_EQ(details.size(), 8 * names.size()) << show(details);
    EXPECT_EQ(skip.size(), 4 * names.size()) << show(skip);
    EXPECT_EQ(exceptions.size(), 2 * names.size()) << show(exceptions);
    auto count = [](const std::vector<std::string>& lines, const std::string& line) {
      return std::count(lines.begin(), lines.end(), line);
    };
    for (const shown_name& name : names) {
      SCOPED_TRACE(name.shown);
      const std::string shown = t.search + "/" + name.shown;
      EXPECT_EQ(count(details, shown + " "), 1) << show(details);
      EXPECT_EQ(count(details, shown + ".zip "), 1) << show(details);
      EXPECT_EQ(count(skip, shown + " 4012888888881881 \tSkipped Number"), 1) << show(skip);
      EXPECT_EQ(count(skip, shown + ".zip 4012888888881881 \tSkipped Number"), 1) << show(skip);
      EXPECT_EQ(count(skip, shown + ".png \tExtension Skipped"), 1) << show(skip);
      EXPECT_EQ(count(skip, shown + ".s \tToo Small"), 1) << show(skip);
      EXPECT_EQ(
          count(exceptions, "targets [Errno 13] " + std::string(std::strerror(EACCES)) + ": '" +
                                shown + ".d' while attempting to remove folders from the search"),
          1)
          << show(exceptions);
      EXPECT_EQ(std::count_if(exceptions.begin(), exceptions.end(),
                              [&](const std::string& line) {
                                return line.rfind("hunt ", 0) == 0 &&
                                       hostile::ends_with(line, ": '" + member_shown(name) + "' " +
                                                                    shown + ".zip is_zipfile");
                              }),
                1)
          << show(exceptions);
    }
    EXPECT_EQ(count(details, masked), static_cast<long>(2 * names.size())) << show(details);

    const std::string text = t.run_file(std::string("Vantrel.") + type);
    const std::vector<std::string> summary_lines = lines_of(text);
    report::summary read;
    std::string reason;
    if (std::string(type) == "csv") {
      EXPECT_EQ(summary_lines.size(), 1 + 2 * names.size()) << text;
      ASSERT_TRUE(report::read_csv_summary(text, &read, &reason)) << reason;
    } else {
      ASSERT_TRUE(report::read_html_summary(text, &read, &reason)) << reason;
      for (const shown_name& name : names) {
        const std::string html = "<bdi>" + escape::html(t.search + "/" + name.shown) + "</bdi>";
        EXPECT_NE(text.find(html + "</a></td></tr>\n"), std::string::npos) << html << "\n" << text;
      }
    }
    std::map<std::string, std::string> back;
    for (const report::reported_file& f : read.files)
      back[f.path] = f.count;
    std::map<std::string, std::string> expected;
    for (const shown_name& name : names) {
      expected[t.search + "/" + name.name] = "1";
      expected[t.search + "/" + name.name + ".zip"] = "1";
    }
    EXPECT_EQ(back, expected);

    const std::string fleet = t.scratch / (std::string("fleet_") + type);
    support::result merged =
        support::run_command({KIVRANE_MERGE_BINARY, "-o", fleet, t.reports}, t.scratch.path);
    ASSERT_EQ(merged.status, 0) << merged.err << merged.out;
    const std::string fleet_csv = support::read_file(fleet + "/fleet.csv");
    const std::string fleet_html = support::read_file(fleet + "/fleet.html");
    EXPECT_EQ(hostile::csv_rows(fleet_csv).size(), 1 + 2 * names.size()) << fleet_csv;
    EXPECT_EQ(std::count(fleet_csv.begin(), fleet_csv.end(), '\n'), 1 + 2 * names.size())
        << fleet_csv;
    for (const shown_name& name : names) {
      const std::string shown = t.search + "/" + name.shown;
      EXPECT_NE(fleet_csv.find(escape::csv_text(shown + ".zip")), std::string::npos) << fleet_csv;
      EXPECT_NE(fleet_html.find("<bdi>" + escape::html(shown) + "</bdi>"), std::string::npos)
          << shown;
    }
    // A second merge against the first finds every file still there.
    support::result again = support::run_command(
        {KIVRANE_MERGE_BINARY, "-o", fleet + "_again", "--since", fleet, t.reports},
        t.scratch.path);
    ASSERT_EQ(again.status, 0) << again.err << again.out;
    const std::string again_csv = support::read_file(fleet + "_again/fleet.csv");
    EXPECT_EQ(std::count(again_csv.begin(), again_csv.end(), '\n'), 1 + 2 * names.size());
    EXPECT_EQ(again_csv.find(",new,"), std::string::npos) << again_csv;
    std::remove(text::join(t.reports, std::string("Vantrel.") + type).c_str());
  }
}

// A tree 200 folders deep with 6 leaf folders a level under a limit of
// open files, at one thread and at 16: every file is found and the
// exceptions log is empty, the walk holding no more folders open than the
// limit allows however deep it goes, and the run ends with status 0. With
// a soft limit below the hard one, the run raises it.
TEST(EveryFolder, SearchedUnderAnOpenFileLimit) {
  struct row {
    const char* limit;  // prlimit's soft:hard
    const char* threads;
  };
  const row rows[] = {
      {"64:64", "1"}, {"64:64", "16"}, {"40:40", "16"}, {"64:4096", "1"}, {"64:4096", "16"},
  };
  tree t;
  std::string folder = t.search;
  std::vector<std::string> files;
  for (int level = 0; level < 200; ++level) {
    for (int leaf = 0; leaf < 6; ++leaf) {
      files.push_back(folder + "/l" + std::to_string(leaf) + "/a.txt");
      support::write_file(files.back(), finding);
    }
    folder += "/d";
  }
  for (const row& w : rows) {
    const std::string what = std::string(w.limit) + ", " + w.threads + " threads";
    support::write_file(t.cwd + "/threads.txt", std::string(w.threads) + "\n");
    hostile::outcome r = hostile::finish(
        hostile::start({"--nofile=" + std::string(w.limit), "--", hostile::binary(), "-p", t.search,
                        "-o", t.reports, "-t", "csv", "-a"},
                       t.cwd, hostile::runner::unprivileged, {}, "/usr/bin/prlimit"),
        300);
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    std::map<std::string, long long> found = csv_counts(t.run_file("Vantrel.csv"), t.search);
    for (const std::string& file : files)
      EXPECT_EQ(found.count(file), 1u) << what << ": " << file << " not found";
    EXPECT_EQ(t.run_file(report::exceptions_log_name), "") << what;
  }
}

}  // namespace
