/*
 * Checks how output lines are spaced and paths joined, then how a report folder's run files are
 * made, written and locked. The folder tests work in a support::scratch directory, call
 * report::make_run_files on it and compare what lies on disk with what went through the returned
 * object. That object holds open handles and the folder's lock, so its lifetime matters: while it
 * lives, a second make_run_files on the same folder throws.
 */
#include "report/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/item_line.h"
#include "base/stop.h"
#include "base/text.h"
#include "support.h"

namespace {

using lines::error;
using lines::number;
using lines::text;

TEST(ItemLine, SpacingRule) {
  struct row {
    std::vector<lines::item> items;
    std::string line;
  };
  // Items are parted by one space, except after a text item that ends in whitespace other than a
  // space. So "/p/x\t" is followed directly by the next item, while "Host " still gets its space
  // and shows two. An error item gets the space even when it ends in a tab, and an empty text
  // still counts as an item. The closing newline is added even to an empty list.
  const row rows[] = {
      {{text("a")}, "a\n"},
      {{text("a"), text("b")}, "a b\n"},
      {{text("/p/x"), text("\tToo Small")}, "/p/x \tToo Small\n"},
      {{text("/p/x\t"), text("\tToo Small")}, "/p/x\t\tToo Small\n"},
      {{text("a\n"), text("b")}, "a\nb\n"},
      {{text("a\r"), text("b")}, "a\rb\n"},
      {{text("a\v"), text("b")}, "a\vb\n"},
      {{text("a\f"), text("b")}, "a\fb\n"},
      {{text("Host "), text("box"), text(" | ")}, "Host  box  | \n"},
      {{text(""), text("b")}, " b\n"},
      {{text("hunt"), error(""), text("/f"), text("is_pdf")}, "hunt  /f is_pdf\n"},
      {{text("targets"), error("[Errno 2] gone\t"), text("x")}, "targets [Errno 2] gone\t x\n"},
      {{number(5), text("x")}, "5 x\n"},
      {{text("Total "), number(0), text(" | ")}, "Total  0  | \n"},
      {{text("\n"), text("\n"), text("/p"), text("\n"), text("m")}, "\n\n/p \nm\n"},
      {{}, "\n"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lines::item_line(r.items), r.line) << "expected line " << r.line;
  }
}

TEST(Join, AddsOneSeparator) {
  EXPECT_EQ(text::join("/a", "b"), "/a/b");
  EXPECT_EQ(text::join("/a/", "b"), "/a/b");
  EXPECT_EQ(text::join("/", "b"), "/b");
}

TEST(Files, MakesTheFourRunFilesAfreshOwnerOnly) {
  support::scratch dir;
  support::write_file(dir / ".Vantrel_exceptions.txt", "old");
  support::write_file(dir / "Vantrel.txt", "old numbers");
  ::chmod((dir / "Vantrel.txt").c_str(), 0644);
  ::umask(0277);
  // The umask in force here, 0277, would cut a requested 0600 down to 0400, and Vantrel.txt starts
  // out as 0644. The 0600 expected below therefore depends on neither the umask nor the old file's
  // mode.
  report::run_files files = report::make_run_files(dir.path, run::report_type::web_page);
  ::umask(022);
  EXPECT_EQ(files.ids.size(), 4u);
  for (const char* name :
       {".Vantrel_exceptions.txt", ".Vantrel_skip.txt", "Vantrel.txt", "Vantrel.html"}) {
    struct stat st;
    // lstat does not follow links, so a symbolic link left at one of these names would fail the
    // regular file check. The ASSERT ends the test before an unfilled st is read.
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_size, 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(st.st_uid, ::geteuid()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Vantrel.csv"));
  // Every write goes through the handles: a file put in a run file's place
  // by path is never written.
  std::filesystem::rename(dir / "Vantrel.txt", dir / "moved.txt");
  support::write_file(dir / "Vantrel.txt", "planted");
  // put reaches the disk without a flush call, unlike write in the RunFile test, so the contents
  // can be read back at once.
  files.details.put("one\n");
  files.summary.put("report\n");
  EXPECT_EQ(support::read_file(dir / "moved.txt"), "one\n");
  EXPECT_EQ(support::read_file(dir / "Vantrel.txt"), "planted");
  EXPECT_EQ(support::read_file(dir / "Vantrel.html"), "report\n");
}

TEST(Files, CsvRunLeavesAnEarlierHtmlReportAlone) {
  support::scratch dir;
  support::write_file(dir / "Vantrel.html", "<html>earlier</html>");
  report::make_run_files(dir.path, run::report_type::spreadsheet);
  EXPECT_EQ(support::read_file(dir / "Vantrel.html"), "<html>earlier</html>");
  EXPECT_EQ(support::read_file(dir / "Vantrel.csv"), "");
}

TEST(Files, RefusedBeforeAnyNameIsCleared) {
  support::scratch dir;
  EXPECT_THROW(report::make_run_files(dir / "absent", run::report_type::web_page), file_error);
  // A folder at the details file's name: the exceptions log before it in
  // the order stays as it was.
  support::write_file(dir / ".Vantrel_exceptions.txt", "earlier");
  std::filesystem::create_directory(dir / "Vantrel.txt");
  // The message is compared as well as the type, which EXPECT_THROW cannot do, so the exception is
  // caught by hand and ADD_FAILURE marks the path where nothing was thrown.
  try {
    report::make_run_files(dir.path, run::report_type::web_page);
    ADD_FAILURE() << "a folder at a run file's name was taken";
  } catch (const file_error& e) {
    EXPECT_EQ(std::string(e.what()),
              dir / "Vantrel.txt" +
                  ": a folder stands at the name of this run file; remove it, or choose another "
                  "report folder");
  }
  EXPECT_EQ(support::read_file(dir / ".Vantrel_exceptions.txt"), "earlier");
}

// One run at a time per report folder: the second finds the lock taken
// and ends before it clears anything; once the first is done the folder
// is free again.
TEST(Files, SecondRunOnTheFolderIsRefused) {
  support::scratch dir;
  // Held in an optional so that reset() below can destroy the first run in mid-test and give up
  // its lock.
  std::optional<report::run_files> first =
      report::make_run_files(dir.path, run::report_type::spreadsheet);
  // Written before the second attempt, so a refused run that had cleared the file would be
  // noticed.
  first->details.put("first run\n");
  try {
    report::make_run_files(dir.path, run::report_type::spreadsheet);
    ADD_FAILURE() << "two runs on one folder";
  } catch (const file_error& e) {
    EXPECT_EQ(std::string(e.what()),
              dir.path +
                  ": another Kivrane run is writing its reports to this folder; wait for "
                  "it to end, or choose another report folder");
  }
  EXPECT_EQ(support::read_file(dir / "Vantrel.txt"), "first run\n");
  first.reset();
  EXPECT_NO_THROW(report::make_run_files(dir.path, run::report_type::spreadsheet));
}

TEST(RunFile, HoldsLinesUntilFlushedAndReportsFailures) {
  support::scratch dir;
  report::run_files files = report::make_run_files(dir.path, run::report_type::spreadsheet);
  EXPECT_EQ(files.skip.write(lines::item_line({text("one")})), 0);
  EXPECT_EQ(files.skip.write(lines::item_line({text("two"), number(2)})), 0);
  EXPECT_EQ(support::read_file(dir / ".Vantrel_skip.txt"), "");
  EXPECT_EQ(files.skip.flush(), 0);
  EXPECT_EQ(support::read_file(dir / ".Vantrel_skip.txt"), "one\ntwo 2\n");

  // Every write to /dev/full fails with ENOSPC. write only buffers and returns 0, so the error
  // first shows as the result of flush.
  report::run_file full("/dev/full", ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(full.write("x"), 0);
  EXPECT_EQ(full.flush(), ENOSPC);
  EXPECT_EQ(full.flush(), 0) << "what failed is dropped";
  // Where flush returns the error number, put throws file_error.
  EXPECT_THROW(full.put(std::string(10000, 'x')), file_error);
}

}  // namespace
