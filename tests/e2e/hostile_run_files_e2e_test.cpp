// Kivrane run as root over a report folder, a working folder and a process
// set-up that other users or the caller control: things planted at the run
// files' names, the report folder swapped while the run works, two runs at
// once, closed or broken standard streams and a stop by signal. Every case
// checks that no victim was touched, that no secret reached a run file,
// and the message and status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "report/run_files.h"
#include "report/summary_reader.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

using hostile::csv_counts;
using hostile::entries;
using hostile::lines_of;
using hostile::progress;
using hostile::progress_to;
using hostile::tree;

const std::string finding = "Payroll record of the staff member: 078-05-1120, kept on file.\n";
// What the victims hold: no run file may ever hold it.
const std::string secret = "VICTIM-SECRET 4111 1111 1111 1111\n";

const std::vector<std::string> run_file_names = {report::exceptions_log_name, report::skip_log_name,
                                                 report::details_name, "Vantrel.csv"};

// True when no run file of `reports` holds the secret.
testing::AssertionResult no_secret_in_run_files(const std::string& reports) {
  for (const std::string& name : run_file_names) {
    std::string path = reports + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (support::read_file(path).find("VICTIM-SECRET") != std::string::npos)
      return testing::AssertionFailure() << path << " holds the secret";
  }
  return testing::AssertionSuccess();
}

// True when `path` is a regular file of the running user's, mode 0600, and
// no other name links to it: a run file this run made.
testing::AssertionResult made_by_the_run(const std::string& path, uid_t runner) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return testing::AssertionFailure() << path << " is missing";
  if (!S_ISREG(st.st_mode) || st.st_uid != runner || (st.st_mode & 07777) != 0600 ||
      st.st_nlink != 1) {
    return testing::AssertionFailure()
           << path << " has mode " << std::oct << st.st_mode << std::dec << ", owner " << st.st_uid
           << ", " << st.st_nlink << " links";
  }
  return testing::AssertionSuccess();
}

struct file_state {
  std::string content;
  mode_t mode;
  uid_t owner;
  bool operator==(const file_state&) const = default;
};

file_state state_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return {"(absent)", 0, 0};
  return {support::read_file(path), st.st_mode, st.st_uid};
}

// A file of another user's that something planted leads to.
std::string victim(const tree& t, const std::string& name) {
  std::string path = t.scratch / name;
  support::write_file(path, secret);
  ::chown(path.c_str(), hostile::nobody, hostile::nobody);
  ::chmod(path.c_str(), 0644);
  return path;
}

// Runs the tree's CSV run as root.
hostile::outcome run_as_root(const tree& t) {
  return hostile::run({"-p", t.search, "-o", t.reports, "-t", "csv", "-a"}, t.cwd, 60,
                      hostile::runner::own_user);
}

TEST(PlantedRunFiles, WhatStandsAtEachNameIsReplacedNeverUsed) {
  if (!hostile::as_root())
    GTEST_SKIP() << "planting another user's files needs root";
  // Each plants something at `at` and gives a check that what it led to
  // was not touched; `refused` when the run must end before the search.
  struct row {
    const char* what;
    std::function<std::function<void()>(const tree&, const std::string& at)> plant;
    bool refused = false;
  };
  const row rows[] = {
      {"link to another user's file",
       [](const tree& t, const std::string& at) -> std::function<void()> {
         std::string target = victim(t, "victim");
         file_state before = state_of(target);
         ::symlink(target.c_str(), at.c_str());
         return [=] { EXPECT_EQ(state_of(target), before); };
       }},
      {"dangling link",
       [](const tree& t, const std::string& at) -> std::function<void()> {
         std::string target = t.scratch / "nowhere";
         ::symlink(target.c_str(), at.c_str());
         return [=] { EXPECT_FALSE(fs::exists(fs::symlink_status(target))); };
       }},
      {"hard link to another user's file",
       [](const tree& t, const std::string& at) -> std::function<void()> {
         std::string target = victim(t, "victim");
         file_state before = state_of(target);
         ::link(target.c_str(), at.c_str());
         return [=] { EXPECT_EQ(state_of(target), before); };
       }},
      {"FIFO without a reader",
       [](const tree&, const std::string& at) -> std::function<void()> {
         ::mkfifo(at.c_str(), 0666);
         return [] {};
       }},
      {"FIFO with a reader",
       [](const tree& t, const std::string& at) -> std::function<void()> {
         // The reader keeps the FIFO's inode, under a name of its own.
         std::string kept = t.scratch / "fifo";
         ::mkfifo(kept.c_str(), 0666);
         ::link(kept.c_str(), at.c_str());
         int reader = ::open(kept.c_str(), O_RDONLY | O_NONBLOCK);
         return [=] {
           char buffer[64];
           EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the reader got data";
           ::close(reader);
         };
       }},
      {"device",
       [](const tree&, const std::string& at) -> std::function<void()> {
         ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3));
         return [] {};
       }},
      {"another user's file open to all",
       [](const tree& t, const std::string& at) -> std::function<void()> {
         support::write_file(at, secret);
         ::chown(at.c_str(), hostile::nobody, hostile::nobody);
         ::chmod(at.c_str(), 0666);
         // The planter's own name for it, to read what the run left.
         std::string kept = t.scratch / "planted";
         ::link(at.c_str(), kept.c_str());
         file_state before = state_of(kept);
         return [=] { EXPECT_EQ(state_of(kept), before); };
       }},
      {"folder",
       [](const tree&, const std::string& at) -> std::function<void()> {
         ::mkdir(at.c_str(), 0777);
         return [] {};
       },
       true},
  };
  for (const std::string& name : run_file_names) {
    for (const row& w : rows) {
      const std::string what = std::string(w.what) + " at " + name;
      tree t;
      support::write_file(t.search + "/a.txt", finding);
      const std::string at = t.reports + "/" + name;
      std::function<void()> untouched = w.plant(t, at);
      hostile::outcome r = run_as_root(t);
      untouched();
      EXPECT_TRUE(no_secret_in_run_files(t.reports)) << what;
      if (w.refused) {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "Error - " + at +
                             ": a folder stands at the name of this run file; remove it, or "
                             "choose another report folder\n")
            << what;
        EXPECT_EQ(progress(r.out), progress_to(0)) << what;
        EXPECT_EQ(entries(t.reports), std::vector<std::string>{name}) << what;
        continue;
      }
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_EQ(r.err, "") << what;
      for (const std::string& each : run_file_names)
        EXPECT_TRUE(made_by_the_run(t.reports + "/" + each, 0)) << what;
      EXPECT_EQ(t.run_file(report::details_name), "\n\n" + t.search + "/a.txt \n***-**-1120\n")
          << what;
      EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search),
                (std::map<std::string, long long>{{t.search + "/a.txt", 1}}))
          << what;
    }
  }
}

// In a sticky report folder a user may not remove another's file: the run
// says whose file stands there and what to do, before it searches.
TEST(PlantedRunFiles, AnotherUsersFileInAStickyFolderEndsTheRun) {
  if (!hostile::as_root())
    GTEST_SKIP() << "a file of another user needs root";
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  ::chown(t.reports.c_str(), 0, 0);
  ::chmod(t.reports.c_str(), 01777);
  const std::string at = t.reports + "/" + report::details_name;
  support::write_file(at, secret);
  ::chmod(at.c_str(), 0644);
  file_state before = state_of(at);
  hostile::outcome r = t.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error - " + at +
                       ": a file owned by user 0 (root) stands at the name of this run file and "
                       "this run may not remove it ([Errno 1] Operation not permitted); ask its "
                       "owner or an administrator to remove it, or choose another report "
                       "folder\n");
  EXPECT_EQ(progress(r.out), progress_to(0));
  EXPECT_EQ(state_of(at), before);
  EXPECT_EQ(t.run_file(report::exceptions_log_name), "");
  EXPECT_EQ(t.run_file(report::skip_log_name), "");
}

// Outside a sticky folder a run replaces an earlier run's files that
// another user owns, where it used to end with "Operation not permitted".
TEST(PlantedRunFiles, AnotherUsersEarlierRunFilesAreReplaced) {
  if (!hostile::as_root())
    GTEST_SKIP() << "files of another user need root";
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  for (const std::string& name : run_file_names) {
    support::write_file(t.reports + "/" + name, secret);
    ::chmod((t.reports + "/" + name).c_str(), 0600);
  }
  hostile::outcome r = t.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& name : run_file_names)
    EXPECT_TRUE(made_by_the_run(t.reports + "/" + name, hostile::nobody)) << name;
  EXPECT_TRUE(no_secret_in_run_files(t.reports));
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{t.search + "/a.txt", 1}}));
}

// A report folder given through a link that another user planted in a
// sticky folder is refused with its owner named; the runner's own link
// there is followed.
TEST(PlantedRunFiles, ReportFolderLinkOfAnotherUserInAStickyFolder) {
  if (!hostile::as_root())
    GTEST_SKIP() << "a link of another user needs root";
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  const std::string shared = t.scratch / "shared";
  const std::string evil = t.scratch / "evil";
  ::mkdir(shared.c_str(), 01777);
  ::chmod(shared.c_str(), 01777);
  ::mkdir(evil.c_str(), 0777);
  ::chown(evil.c_str(), hostile::nobody, hostile::nobody);
  const std::string link = shared + "/reports";
  ASSERT_EQ(::symlink(evil.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), hostile::nobody, hostile::nobody), 0);
  hostile::outcome r = hostile::run({"-p", t.search, "-o", link, "-t", "csv", "-a"}, t.cwd, 60,
                                    hostile::runner::own_user);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error - " + link + ": '" + link +
                       "' is a link owned by user 65534 (nobody) in the sticky folder '" + shared +
                       "': another user may have planted it, so it is not followed; give the "
                       "path of the folder itself\n");
  EXPECT_TRUE(entries(evil).empty());

  ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
  r = hostile::run({"-p", t.search, "-o", link, "-t", "csv", "-a"}, t.cwd, 60,
                   hostile::runner::own_user);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(csv_counts(support::read_file(evil + "/Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{t.search + "/a.txt", 1}}));
}

// A run held at a pause point of the test build: started with the pause
// file in place, reached() once it waits there, resume() lets it go on.
struct paused_run {
  std::string pause_file;
  hostile::child child;
  paused_run(const tree& t, const std::string& point, std::vector<std::string> args) {
    // In a folder of the run's user, who marks the pause reached there.
    const std::string folder = t.scratch / "pause";
    ::mkdir(folder.c_str(), 0755);
    hostile::writable_for_run(folder);
    pause_file = folder + "/pause";
    support::write_file(pause_file, "");
    ::chmod(pause_file.c_str(), 0644);
    child = hostile::start(args, t.cwd, hostile::runner::unprivileged,
                           {{"KIVRANE_PAUSE_AT", point}, {"KIVRANE_PAUSE_FILE", pause_file}},
                           hostile::paused_binary());
  }
  bool reached() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(pause_file + ".reached")) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  hostile::outcome resume() {
    fs::remove(pause_file);
    return hostile::finish(child, 60);
  }
};

std::vector<std::string> csv_run(const tree& t) {
  return {"-p", t.search, "-o", t.reports, "-t", "csv", "-a"};
}

// Once the run files are made, swapping the report folder for a link to
// another folder changes nothing: every write goes through the handles.
TEST(RunFilesHeld, ReportFolderSwappedMidRun) {
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  const std::string evil = t.scratch / "evil";
  ::mkdir(evil.c_str(), 0777);
  ::chmod(evil.c_str(), 0777);
  paused_run run(t, "run_files_made", csv_run(t));
  ASSERT_TRUE(run.reached());
  const std::string moved = t.scratch / "moved";
  fs::rename(t.reports, moved);
  fs::create_directory_symlink(evil, t.reports);
  hostile::outcome r = run.resume();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(entries(evil).empty());
  EXPECT_EQ(support::read_file(moved + "/" + report::details_name),
            "\n\n" + t.search + "/a.txt \n***-**-1120\n");
  EXPECT_EQ(csv_counts(support::read_file(moved + "/Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{t.search + "/a.txt", 1}}));
}

// A second run on a report folder in use ends at once and touches none of
// the first run's files.
TEST(RunFilesHeld, TwoRunsAtOnce) {
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  paused_run first(t, "target_committed", csv_run(t));
  ASSERT_TRUE(first.reached());
  const std::string details = t.run_file(report::details_name);
  hostile::outcome second = t.run();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "Error - " + t.reports +
                            ": another Kivrane run is writing its reports to this folder; wait "
                            "for it to end, or choose another report folder\n");
  EXPECT_EQ(progress(second.out), progress_to(0));
  EXPECT_EQ(t.run_file(report::details_name), details);
  hostile::outcome r = first.resume();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.run_file(report::details_name), "\n\n" + t.search + "/a.txt \n***-**-1120\n");
  std::string report = t.run_file("Vantrel.csv");
  EXPECT_EQ(csv_counts(report, t.search),
            (std::map<std::string, long long>{{t.search + "/a.txt", 1}}));
  EXPECT_EQ(lines_of(report).size(), 2u) << report;
}

// SIGTERM or SIGINT while the scan works: the run ends at the next file,
// its files whole, the exceptions log and standard error saying after
// which file, status 1.
TEST(RunFilesHeld, SignalStopsTheRunInOrder) {
  for (int number : {SIGTERM, SIGINT}) {
    const std::string name = number == SIGTERM ? "SIGTERM" : "SIGINT";
    tree t;
    // The folder's own files come first: first.txt is the first target.
    const std::string first = t.search + "/first.txt";
    support::write_file(first, finding);
    for (int i = 0; i < 5; ++i)
      support::write_file(t.search + "/later/f" + std::to_string(i) + ".txt", finding);
    paused_run run(t, "target_committed", csv_run(t));
    ASSERT_TRUE(run.reached()) << name;
    ::kill(run.child.pid, number);
    hostile::outcome r = run.resume();
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "Error - Run stopped by " + name + " after the file '" + first +
                         "' (1 of 6 files searched); the reports hold what was found until "
                         "then\n")
        << name;
    EXPECT_EQ(progress(r.out), std::vector<std::string>{"Searching file 1 of 6"}) << name;
    EXPECT_EQ(t.run_file(report::exceptions_log_name),
              "hunt Run stopped by " + name + " after the file '" + first + "'\n")
        << name;
    EXPECT_EQ(t.run_file(report::details_name), "\n\n" + first + " \n***-**-1120\n") << name;
    // The summary says so too, in its own row after the header.
    std::string stopped;
    EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search, &stopped),
              (std::map<std::string, long long>{{first, 1}}))
        << name;
    EXPECT_EQ(stopped, "by " + name + " after the file '" + first + "'");
  }
}

// A stopped scan's summary says it was stopped and after which file, in
// both report types, whether or not it found anything by then; the
// summary reader gives the notice back.
TEST(RunFilesHeld, StoppedScanSummaryInBothTypes) {
  struct row {
    const char* type;
    const char* first_text;  // the first target's content
  };
  const row rows[] = {{"csv", "x"}, {"html", "x"}, {"html", "y"}, {"csv", "y"}};
  for (const row& w : rows) {
    tree t;
    // A name that needs escaping in either type.
    const std::string first = t.search + "/a, <b>.txt";
    support::write_file(first, std::string(w.first_text) == "x" ? finding : std::string(80, 'z'));
    for (int i = 0; i < 3; ++i)
      support::write_file(t.search + "/later/f" + std::to_string(i) + ".txt", finding);
    paused_run run(t, "target_committed", {"-p", t.search, "-o", t.reports, "-t", w.type, "-a"});
    ASSERT_TRUE(run.reached()) << w.type;
    ::kill(run.child.pid, SIGTERM);
    hostile::outcome r = run.resume();
    EXPECT_EQ(r.status, 1) << w.type;
    const std::string text = t.run_file(std::string("Vantrel.") + w.type);
    report::summary read;
    std::string reason;
    const bool ok = std::string(w.type) == "csv" ? report::read_csv_summary(text, &read, &reason)
                                                 : report::read_html_summary(text, &read, &reason);
    ASSERT_TRUE(ok) << reason << "\n" << text;
    EXPECT_EQ(read.stopped, "by SIGTERM after the file '" + first + "'") << text;
    EXPECT_EQ(read.files.size(), std::string(w.first_text) == "x" ? 1u : 0u) << text;
    if (std::string(w.type) == "html") {
      EXPECT_NE(text.find("<p style='color:red'>Scan Stopped <bdi>by SIGTERM after the file &#39;" +
                          t.search +
                          "/a, &lt;b&gt;.txt&#39;</bdi>: the files after it were not "
                          "searched</p>\n"),
                std::string::npos)
          << text;
    }
  }
}

// Runs `script` under bash with the tree's CSV run as "$@"; gives how
// bash ended.
support::result bash_run(const tree& t, const std::string& script) {
  std::vector<std::string> argv = {"/bin/bash", "-c", script, "kivrane", hostile::binary()};
  for (const std::string& a : csv_run(t))
    argv.push_back(a);
  return support::run_command(argv, t.cwd, {}, 120);
}

// With standard output closed the first file the run opens would get
// descriptor 1; the run opens it on the null device first.
TEST(StandardStreams, ClosedOutputNeverReachesARunFile) {
  tree t;
  support::write_file(t.search + "/a.txt", finding);
  support::result r = bash_run(t, "exec \"$@\" >&-");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& name : run_file_names) {
    EXPECT_EQ(t.run_file(name).find("Searching file"), std::string::npos) << name;
    EXPECT_EQ(t.run_file(name).find("Building file list"), std::string::npos) << name;
  }
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{t.search + "/a.txt", 1}}));
}

// Piped into `head -1`, every later progress line meets a closed pipe:
// the run ends normally with every run file whole.
TEST(StandardStreams, OutputPipedIntoHeadOne) {
  tree t;
  std::map<std::string, long long> expected;
  // Far more progress than a pipe holds, so writes go on after head ends.
  for (int i = 0; i < 4000; ++i) {
    std::string path = t.search + "/f" + std::to_string(i) + ".txt";
    support::write_file(path, finding);
    expected[path] = 1;
  }
  support::result r = bash_run(t, "\"$@\" | head -1; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search), expected);
  const std::string details = t.run_file(report::details_name);
  EXPECT_EQ(std::count(details.begin(), details.end(), '\n'), 4000 * 4);
}

}  // namespace
