/*
 * Checks the lists of extensions, files, folders and numbers that a run passes over, and the
 * lookups made in them. Four small builders each read one customisation file by a relative name
 * and hand its lines to the matching function of skip, which merges them with the built-in
 * entries. Tests therefore enter a scratch folder first, write the file they need, and only then
 * build the list. The later tests give cleaning and lookup fixed inputs, and hold the lower-casing
 * lookup to the answers of the exact one.
 */
#include "walk/skip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/stop.h"
#include "base/text.h"
#include "config/customisations.h"
#include "support.h"

namespace {

using support::in_scratch;

// The lists as a run builds them from the working directory's
// customisation files.
std::vector<std::string> file_extensions() {
  return skip::file_extensions(customisations::read("skip_extensions.txt"));
}
std::vector<std::string> files() {
  return skip::files(customisations::read("skip_files.txt"));
}
std::vector<std::string> folders() {
  return skip::folders(customisations::read("skip_folders.txt"));
}
std::vector<std::string> numbers() {
  return skip::numbers(customisations::read("skip_numbers.txt"));
}

// A set keeps one copy of each entry, so size() less this is the number of repeats: 144 - 133 = 11
// for the built-in extensions.
std::size_t distinct(const std::vector<std::string>& entries) {
  return std::set<std::string>(entries.begin(), entries.end()).size();
}

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return skip::is_listed(entries, entry);
}

TEST(SkipBuiltIn, ListsWithoutCustomisationFiles) {
  in_scratch here;
  std::vector<std::string> ext = file_extensions();
  EXPECT_EQ(ext.size(), 144u);
  EXPECT_EQ(distinct(ext), 133u);
  EXPECT_TRUE(std::is_sorted(ext.begin(), ext.end()));
  // Repeats among the built-in underscore forms are kept. A three-character extension gives a
  // second entry with its last character replaced, as .pdf gives .pd_, so extensions that differ
  // only in that character give the same one.
  EXPECT_EQ(std::count(ext.begin(), ext.end(), ".wm_"), 3);
  // With 144 entries in all, 59 underscore forms leave 85 plain ones, the figures the
  // customisation test below adds to. back() needs a non-empty string, so an empty entry must not
  // get into the list.
  EXPECT_EQ(
      std::count_if(ext.begin(), ext.end(), [](const std::string& e) { return e.back() == '_'; }),
      59);
  for (const char* e : {".a", ".pdf", ".pd_", ".svn-base", ".dectest", ".m4a", ".m4_", ".jpeg",
                        ".jp_", ".gz", ".xpm", ".xp_"}) {
    EXPECT_TRUE(has(ext, e)) << e;
  }
  for (const char* e : {"pdf", ".txt", ".tx_", ".doc", ".do_", ".zip", ".zi_", ".PDF", ".Pd_"}) {
    EXPECT_FALSE(has(ext, e)) << e;
  }

  // The whole vector is compared, so order counts as well as content. Its 11 entries are the base
  // for the sizes 13 and 11 expected further down.
  EXPECT_EQ(files(), (std::vector<std::string>{
                         ".kivrane_exceptions.txt",
                         ".kivrane_skip.txt",
                         "kivrane.csv",
                         "kivrane.html",
                         "kivrane.txt",
                         "kivrane_exe.zip",
                         "kivrane_exe.zip.sig",
                         "kivrane_src.zip",
                         "kivrane_src.zip.sig",
                         "maxsize.txt",
                         "skip_numbers.txt",
                     }));
  EXPECT_EQ(folders(), (std::vector<std::string>{"dev", "proc", "sys"}));
  EXPECT_EQ(numbers(),
            (std::vector<std::string>{"012345678", "111111111", "123456789", "222222222",
                                      "333333333", "393222000", "444444444", "555555555"}));
}

TEST(SkipBuiltIn, RunFilesOfThisRunAreNotNamed) {
  in_scratch here;
  std::vector<std::string> names = files();
  // Spelt in lower case like the list's entries. The lookup is exact, so a name with capitals
  // would be missing whatever the list held and the check would prove nothing.
  for (const char* name : {".vantrel_exceptions.txt", ".vantrel_skip.txt", "vantrel.txt",
                           "vantrel.html", "vantrel.csv"}) {
    EXPECT_FALSE(has(names, name)) << name;
  }
}

TEST(SkipCleanLine, PerList) {
  struct row {
    skip::list which;
    std::string line;
    std::string entry;
  };
  // For extensions, outer whitespace goes first, then outer dots, then ASCII letters are lowered.
  // Whitespace is not trimmed again after the dots: " . . " becomes ". ." and then a single space,
  // and "txt ." keeps its space. The byte 0xC9 stays as it is. File names keep their dots, and
  // numbers keep their case and inner punctuation.
  const row rows[] = {
      {skip::list::extensions, " .DOC ", "doc"},
      {skip::list::extensions, "md", "md"},
      {skip::list::extensions, "tar.gz", "tar.gz"},
      {skip::list::extensions, "...", ""},
      {skip::list::extensions, " . . ", " "},
      {skip::list::extensions, "..Txt..\r", "txt"},
      {skip::list::extensions, "txt .", "txt "},
      {skip::list::extensions, "\t\v\f \r", ""},
      {skip::list::extensions, "\xC9XE", "\xC9xe"},
      {skip::list::files, "  Thumbs.DB\r", "thumbs.db"},
      {skip::list::files, ".Hidden.", ".hidden."},
      {skip::list::files, "a/B", "a/b"},
      {skip::list::folders, "\tBackup ", "backup"},
      {skip::list::folders, "", ""},
      {skip::list::numbers, " 123-45-6789 \r", "123-45-6789"},
      {skip::list::numbers, "078 05 1120", "078 05 1120"},
      {skip::list::numbers, "AbC", "AbC"},
      {skip::list::numbers, " \t ", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(skip::clean_line(r.which, r.line), r.entry) << "line [" << r.line << "]";
  }
}

TEST(SkipCustomisation, ExtensionsAddDottedAndUnderscoreEntries) {
  in_scratch here;
  // Of these eight lines, "....", the empty one and the blank one clean to nothing and add no
  // entry, and PDF is already built in. That leaves doc, md, tar.gz and "txt " with its trailing
  // space.
  support::write_file("skip_extensions.txt", " .DOC \nmd\ntar.gz\n....\n\nPDF\n  \ntxt .");
  std::vector<std::string> ext = file_extensions();
  for (const char* e : {".doc", ".do_", ".md", ".tar.gz", ".txt "}) {
    EXPECT_TRUE(has(ext, e)) << e;
  }
  // Only a cleaned extension of three characters gets an underscore form. So md gives neither .m_
  // nor .md_, tar.gz gives no .tar.g_, and "txt ", four characters with its space, gives no .tx_.
  for (const char* e : {".m_", ".md_", ".tar.g_", ".", "", ".txt", ".tx_", ".DOC"}) {
    EXPECT_FALSE(has(ext, e)) << e;
  }
  // 85 built-in extensions + doc, md, tar.gz, "txt " dotted; 59 + do_.
  EXPECT_EQ(ext.size(), 89u + 60u);
  // A customised entry that is already listed is not added again, yet the three built-in .wm_
  // entries survive the merge: repeats are kept out as lines are added, not removed from the
  // finished list.
  EXPECT_EQ(std::count(ext.begin(), ext.end(), ".pdf"), 1);
  EXPECT_EQ(std::count(ext.begin(), ext.end(), ".pd_"), 1);
  EXPECT_EQ(std::count(ext.begin(), ext.end(), ".wm_"), 3);
  EXPECT_TRUE(std::is_sorted(ext.begin(), ext.end()));
}

TEST(SkipCustomisation, RepeatedBuiltInChangesNothing) {
  in_scratch here;
  std::vector<std::string> builtin = file_extensions();
  support::write_file("skip_extensions.txt", "PDF\n.jpg\r\nwma\n");
  // Comparing whole vectors also catches an extra .wm_ from the wma line, which a test of distinct
  // entries would miss.
  EXPECT_EQ(file_extensions(), builtin);
}

TEST(SkipCustomisation, CrlfAndLfGiveTheSameEntries) {
  const std::string lines[] = {"Thumbs.DB", " Desktop.ini ", "", "\tNOTES.txt", "a b"};
  // Puts the line end after every line but the last, which gets one only when last_eol is set.
  // Without it the content ends in "a b", so a reader that drops an unfinished last line would
  // lose an entry.
  auto content = [&](const std::string& eol, bool last_eol) {
    std::string out;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
      out += lines[i];
      if (i + 1 < std::size(lines) || last_eol)
        out += eol;
    }
    return out;
  };
  struct list_file {
    const char* name;
    std::vector<std::string> (*build)();
  };
  const list_file lists[] = {{"skip_extensions.txt", file_extensions},
                             {"skip_files.txt", files},
                             {"skip_folders.txt", folders},
                             {"skip_numbers.txt", numbers}};
  for (const list_file& l : lists) {
    in_scratch here;
    support::write_file(l.name, content("\n", true));
    std::vector<std::string> lf = l.build();
    // A carriage return left on would show here as entries ending in \r, and the empty line would
    // become an entry of its own.
    support::write_file(l.name, content("\r\n", true));
    EXPECT_EQ(l.build(), lf) << l.name << " with CRLF";
    support::write_file(l.name, content("\n", false));
    EXPECT_EQ(l.build(), lf) << l.name << " without a final LF";
    support::write_file(l.name, content("\r\n", false));
    EXPECT_EQ(l.build(), lf) << l.name << " with CRLF, without a final line end";
  }
}

TEST(SkipCustomisation, FilesFoldersAndNumbers) {
  in_scratch here;
  support::write_file("skip_files.txt", "Thumbs.DB\r\nsub/Desktop.ini\r\nmaxsize.TXT\r\n");
  support::write_file("skip_folders.txt", "Backup\nPROC\n");
  support::write_file("skip_numbers.txt", "078-05-1120\n 219099999 \n4111 1111 1111 1111\n");

  std::vector<std::string> names = files();
  // 11 built-in names plus thumbs.db and sub/desktop.ini; maxsize.TXT lowers to a name already
  // there.
  EXPECT_EQ(names.size(), 13u);
  EXPECT_TRUE(has(names, "thumbs.db"));
  EXPECT_TRUE(has(names, "sub/desktop.ini"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "maxsize.txt"), 1);

  EXPECT_EQ(folders(), (std::vector<std::string>{"backup", "dev", "proc", "sys"}));

  std::vector<std::string> skipped = numbers();
  // 8 built-in numbers plus 3. They are kept as written apart from outer whitespace, so
  // 078-05-1120 is not found by its digits alone.
  EXPECT_EQ(skipped.size(), 11u);
  for (const char* n : {"078-05-1120", "219099999", "4111 1111 1111 1111"}) {
    EXPECT_TRUE(has(skipped, n)) << n;
  }
  EXPECT_FALSE(has(skipped, "078051120"));
  EXPECT_TRUE(std::is_sorted(skipped.begin(), skipped.end()));
}

// A folder can be opened for reading on Linux and fails only when read. It must leave the built-in
// lists as they are, not end the run as the unreadable file below does.
TEST(SkipCustomisation, NameTakenByAFolderCountsAsAbsent) {
  in_scratch here;
  std::filesystem::create_directory("skip_files.txt");
  std::filesystem::create_directory("skip_extensions.txt");
  EXPECT_EQ(files().size(), 11u);
  EXPECT_EQ(file_extensions().size(), 144u);
}

TEST(SkipCustomisation, LinkToAFileIsRead) {
  in_scratch here;
  support::write_file("elsewhere.txt", "Backup\n");
  // The link's target is relative, so it is resolved from the folder that holds the link, here the
  // scratch folder.
  ASSERT_EQ(::symlink("elsewhere.txt", "skip_folders.txt"), 0);
  EXPECT_TRUE(has(folders(), "backup"));
}

TEST(SkipCustomisation, UnreadableFileEndsTheRun) {
  // Permission bits do not stop root from reading, so the expected exception would not come.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file";
  in_scratch here;
  support::write_file("skip_numbers.txt", "219099999\n");
  ::chmod("skip_numbers.txt", 0);
  EXPECT_THROW(numbers(), file_error);
}

TEST(SkipIsListed, ExactBytesOnly) {
  const std::vector<std::string> entries = {".doc", ".pdf", "thumbs.db"};
  for (const char* yes : {".doc", ".pdf", "thumbs.db"}) {
    EXPECT_TRUE(skip::is_listed(entries, yes)) << yes;
  }
  // The misses fall before the first entry, between entries and one byte short of or past an
  // entry, where a search that stops at the nearest entry could wrongly say yes.
  for (const char* no : {"", ".DOC", "doc", ".pdf ", "thumbs.d", ".zzz"}) {
    EXPECT_FALSE(skip::is_listed(entries, no)) << no;
  }
  EXPECT_FALSE(skip::is_listed({}, ".doc"));
}

// The lower-casing test must answer as the exact one does of the
// lower-cased text: across letter cases, prefixes, bytes from 0x80 on
// (which sort after ASCII) and lists that hold upper-case or odd entries.
TEST(SkipIsListed, LowerAnswersAsTheExactTestOfTheLowerCasedText) {
  // Keeps customisation files of the starting folder out of file_extensions(), one of the lists
  // below.
  in_scratch here;
  const std::vector<std::vector<std::string>> lists = {
      {},
      {".doc"},
      {".doc", ".pdf", "thumbs.db"},
      file_extensions(),
      {"", "A", "a", "ab", "abc", "b", "z", "\x7f", "\x80", "\xc9t\xe9", "\xff"},
      {"Photo.JPG", "photo.jpg"},
  };
  // "@" and "[" are the bytes on either side of A to Z, which lower-casing must leave alone.
  // "Photo.JPG" must be found through the entry photo.jpg, since an entry with capitals can never
  // equal a lowered text.
  const std::vector<std::string> texts = {
      "",         "a",         "A",         "ab",   "AB",        "aB",        "abc",
      "ABCD",     "b",         "Z",         "z",    "[",         "@",         "\x7f",
      "\x80",     "\xc9T\xe9", "\xc9t\xe9", "\xff", ".doc",      ".DOC",      ".Doc",
      ".do",      ".docx",     ".pdf",      ".PD_", ".pd_",      "thumbs.db", "THUMBS.DB",
      "thumbs.d", "Photo.JPG", ".JPG",      ".jpg", ".SVN-BASE", ".m4_",      ".TAR",
  };
  for (const std::vector<std::string>& entries : lists) {
    // std::string compares bytes as unsigned, so "\x80" and "\xff" belong after "\x7f". A
    // hand-written list in the wrong order stops the test here, before any lookup is judged on it.
    ASSERT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    for (const std::string& t : texts) {
      EXPECT_EQ(skip::is_listed_lower(entries, t), skip::is_listed(entries, text::lower(t)))
          << "\"" << t << "\" in a list of " << entries.size();
    }
  }
}

}  // namespace
