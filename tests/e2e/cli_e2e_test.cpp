// Runs the built kivrane through its command line: the refusals, their
// messages and statuses, and the orderly end of a run that meets a file it
// cannot do without.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/command.h"
#include "hostile/runner.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// What a run prints on stderr when it cannot fetch the area table. The Run fixture below starts a
// server so that its runs get past this point.
const std::string area_error =
    "Error - Cannot load SSA areas to groups information. Are you connected to the Internet?\n";

// Runs kivrane as an unprivileged user when the tests run as root, so that
// permissions really apply.
using hostile::run;

// A missing path makes fs::is_empty throw, so a folder that has vanished fails the test instead of
// passing as empty.
bool empty_folder(const std::string& path) {
  return fs::is_empty(path);
}

TEST(CommandLine, RefusalsPrintTheirMessageAndEndWithStatus1) {
  support::scratch dir;
  const std::string s = dir / "search";
  const std::string o = dir / "out";
  fs::create_directories(s);
  fs::create_directories(o);
  const std::string usage = command::usage() + "\n";
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  // The padded search path passes its check, so that row's message is about the report folder; a
  // padded type is refused as it stands. The 'csv' row passes every argument check and ends only
  // at the area table.
  const row rows[] = {
      {{"-x"}, usage},
      {{"-p"}, usage},
      {{"-p", s, "-o", o, "-t", "html"}, usage},
      {{"-o", o, "-p", s, "-t", "html", "-a"}, usage},
      {{"-p", s, "-o", o, "-t", "html", "-s", "-c"}, usage},
      {{"-p", s + "/nope", "-o", o, "-t", "html", "-a"}, "'" + s + "/nope' is not a valid path.\n"},
      {{"-p", " " + s + " ", "-o", o + "/nope", "-t", "html", "-a"},
       "'" + o + "/nope' is not a valid path.\n"},
      {{"-p", s, "-o", o, "-t", " html", "-a"},
       "-t may only be 'html' or 'cvs' you entered ' html'\n"},
      {{"-p", s, "-o", o, "-t", "xls", "-a"}, "-t may only be 'html' or 'cvs' you entered 'xls'\n"},
      // No server answers on the build's loopback port here.
      {{"-p", s, "-o", o, "-t", "csv", "-c"}, area_error},
  };
  for (const row& r : rows) {
    support::result got = support::run_kivrane(r.args, dir.path);
    std::string shown;
    for (const auto& a : r.args)
      shown += a + " ";
    EXPECT_EQ(got.status, 1) << shown;
    EXPECT_EQ(got.err, r.err) << shown;
    // The rows share one report folder, so a file left by one refusal would fail the rows after it
    // too.
    EXPECT_TRUE(empty_folder(o)) << shown;
  }
}

// The scratch folder is opened to 0755 so that the unprivileged user can reach both folders, and
// only their own modes decide the outcome.
TEST(CommandLine, FoldersWithoutRightsAreRefused) {
  support::scratch dir;
  ::chmod(dir.path.c_str(), 0755);
  const std::string open = dir / "open";
  const std::string locked = dir / "locked";
  fs::create_directories(open);
  fs::create_directories(locked);
  ::chmod(open.c_str(), 0777);
  ::chmod(locked.c_str(), 0);
  // The runs work in the scratch folder, where a test may put its files.
  support::result read = run({"-p", locked, "-o", open, "-t", "html", "-a"}, dir.path);
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err, "You cannot read '" + locked + "'\n");
  ::chmod(locked.c_str(), 0555);
  // Mode 0555 lets the folder be listed and entered but not written to, so this refusal can only
  // come from the write check.
  support::result write = run({"-p", open, "-o", locked, "-t", "html", "-a"}, dir.path);
  EXPECT_EQ(write.status, 1);
  EXPECT_EQ(write.err, "You cannot write to '" + locked + "'\n");
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(search);
    fs::create_directories(out);
  }
  // Must stay the first member: search and out are built from it, and members are initialised in
  // order of declaration.
  support::scratch dir;
  std::string search = dir / "search";
  std::string out = dir / "out";
  support::web_server server{support::standard_areas()};
};

// The options and the type are in upper case here, and are taken like the lower-case ones.
TEST_F(Run, ExtraArgumentsAfterTheFourthOptionAreIgnored) {
  support::result got =
      support::run_kivrane({"-P", search, "-O", out, "-T", "HTML", "-A", "extra", "-x"}, dir.path);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  for (const char* name :
       {".Vantrel_exceptions.txt", ".Vantrel_skip.txt", "Vantrel.txt", "Vantrel.html"}) {
    EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
  }
  EXPECT_FALSE(fs::exists(out + "/Vantrel.csv"));
}

TEST_F(Run, ARunFileThatCannotBeCreatedEndsTheRun) {
  // A folder that bears the run file's name blocks its creation even for root, whom permission
  // bits would not stop.
  fs::create_directories(out + "/Vantrel.txt");
  support::result got =
      support::run_kivrane({"-p", search, "-o", out, "-t", "csv", "-a"}, dir.path);
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find(out + "/Vantrel.txt"), std::string::npos) << got.err;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

TEST_F(Run, AnUnreadableCustomisationFileEndsTheRun) {
  ::chmod(dir.path.c_str(), 0777);
  ::chmod(search.c_str(), 0777);
  ::chmod(out.c_str(), 0777);
  support::write_file(dir / "skip_extensions.txt", "doc\n");
  ::chmod((dir / "skip_extensions.txt").c_str(), 0);
  // Root passes this check but is not skipped, because run() then uses an unprivileged user. Any
  // other user runs as itself, and may hold rights that override mode 0.
  if (::geteuid() != 0 && ::access((dir / "skip_extensions.txt").c_str(), R_OK) == 0) {
    GTEST_SKIP() << "this user can read any file";
  }
  support::result got = run({"-p", search, "-o", out, "-t", "csv", "-a"}, dir.path);
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("skip_extensions.txt"), std::string::npos) << got.err;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

}  // namespace
