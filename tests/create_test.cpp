/*
 * Pins down how a run writes its text files: item_line joins items into one line, append_line adds
 * such a line to a file, creating it if needed, and files creates or empties the files of a run.
 * When either file function fails, it throws file_error.
 */
#include "create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "stop.h"
#include "support.h"

namespace {

using create::error;
using create::number;
using create::text;

// A space goes between items unless a text item ends in whitespace other than a space. "Host " and
// "box" thus stand two spaces apart, while "/p/x\t" is followed directly by the next item. An
// error item gets the space even after a tab, and an empty item still gets its own.
TEST(ItemLine, SpacingRule) {
  struct row {
    std::vector<create::item> items;
    std::string line;
  };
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
    EXPECT_EQ(create::item_line(r.items), r.line) << "expected line " << r.line;
  }
}

TEST(Join, AddsOneSeparator) {
  EXPECT_EQ(create::join("/a", "b"), "/a/b");
  EXPECT_EQ(create::join("/a/", "b"), "/a/b");
  EXPECT_EQ(create::join("/", "b"), "/b");
}

TEST(Files, EmptiesTheFourRunFilesOwnerOnly) {
  support::scratch dir;
  // Two of the files exist beforehand, one readable by others. The mode given to open counts only
  // for a new file, so reaching 0600 on Vantrel.txt takes an explicit change of rights.
  support::write_file(dir / ".Vantrel_exceptions.txt", "old");
  support::write_file(dir / "Vantrel.txt", "old numbers");
  ::chmod((dir / "Vantrel.txt").c_str(), 0644);
  auto ids = create::files(dir.path, "html");
  EXPECT_EQ(ids.size(), 4u);
  for (const char* name :
       {".Vantrel_exceptions.txt", ".Vantrel_skip.txt", "Vantrel.txt", "Vantrel.html"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_size, 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Vantrel.csv"));
}

TEST(Files, CsvRunLeavesAnEarlierHtmlReportAlone) {
  support::scratch dir;
  support::write_file(dir / "Vantrel.html", "<html>earlier</html>");
  create::files(dir.path, "csv");
  EXPECT_EQ(support::read_file(dir / "Vantrel.html"), "<html>earlier</html>");
  EXPECT_EQ(support::read_file(dir / "Vantrel.csv"), "");
}

TEST(Files, MissingFolderIsAFileError) {
  support::scratch dir;
  EXPECT_THROW(create::files(dir / "absent", "html"), file_error);
}

TEST(AppendLine, AppendsAndCreates) {
  support::scratch dir;
  create::append_line(dir / "log", {text("one")});
  create::append_line(dir / "log", {text("two"), number(2)});
  EXPECT_EQ(support::read_file(dir / "log"), "one\ntwo 2\n");
}

TEST(AppendLine, FullDiskIsAFileError) {
  // /dev/full opens normally and fails writes with ENOSPC, so the error must be noticed when
  // writing or flushing.
  EXPECT_THROW(create::append_line("/dev/full", {text(std::string(10000, 'x'))}), file_error);
}

}  // namespace
