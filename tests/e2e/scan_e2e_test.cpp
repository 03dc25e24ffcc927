// Runs the built kivrane over small fixture trees and compares what the
// scan leaves in the run files and on standard output.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// A zip archive of `members` (name, content) written to `path` by libzip.
void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& members) {
  // The assertions below return from this helper only, not from the test that called it. After a
  // failure here the test goes on without a finished archive, and its later checks fail too.
  fs::create_directories(fs::path(path).parent_path());
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : members) {
    // The last argument, 0, leaves the bytes with the caller. libzip takes no copy and reads them
    // when zip_close() writes the archive, so `members` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// The lines of `text`, without their line ends (the platform's).
std::vector<std::string> lines_of(const std::string& text) {
  // Text after the last line end is dropped and empty lines are kept: with "\n" as the line end,
  // "a\n\nb" gives "a" and "". A run file cut off in its last line therefore comes out one line
  // short.
  const std::string end_of_line = support::line_ending;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(end_of_line, start)) != std::string::npos;
       start = end + end_of_line.size()) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The "Searching file" lines of a run's standard output.
std::string progress_lines(const std::string& out) {
  // Lines are joined again with a plain "\n", so the expected text is the same on every platform.
  std::string found;
  for (const std::string& line : lines_of(out)) {
    if (line.starts_with("Searching file "))
      found += line + "\n";
  }
  return found;
}

// One folder per searched file, so the walk order is fixed whatever order
// the folders list their entries in.
struct tree {
  // `dir` must stay declared before `s` and `o`, whose initializers use it. The constructor makes
  // the report folder only; the search folder appears with the first file put under it.
  support::scratch dir;
  std::string s = dir / "search";
  std::string o = dir / "out";
  tree() { fs::create_directories(o); }
  std::string file(const std::string& relative) const {
    return s + support::separator + support::native(relative);
  }
  std::string run_file(const std::string& name) const {
    return support::read_file(o + support::separator + name);
  }
};

TEST(ScanEndToEnd, RunFilesOfACommandLineScan) {
  support::web_server server(support::standard_areas());
  tree t;
  const std::string pad(60, '.');
  // The padding keeps a file from being passed over for its size. tiny.txt, below, holds a number
  // that counts here, but its 11 bytes alone end up in the skip log.
  support::write_file(t.file("a.txt"),
                      "ssn 078-05-1120, card 4111 1111 1111 1111 and 123-45-6789" + pad);
  write_zip(t.file("d1/b.zip"), {{"one.txt", "card 378282246310005." + pad},
                                 {"two.txt", "again 078051120 and 123 45 6789." + pad}});
  // The same card counts in b.zip, so its absence from the details file shows that this file was
  // passed over.
  support::write_file(t.file("d1/d2/font.dat"), "ttcf 378282246310005 " + pad);
  // The explicit length of 13 is needed because the literal holds NUL bytes: built from the
  // pointer alone, the string would end after four characters.
  support::write_file(t.file("d1/d2/d3/fake.txt"),
                      "6011000990139424 " + pad + std::string("PK\5\6\0\0\0\0\1\0\1\0\56", 13) +
                          std::string(9, '\0'));
  support::write_file(t.file("d1/d2/d3/d4/tiny.txt"), "078-05-1120");

  support::result r = support::run_kivrane({"-p", t.s, "-o", t.o, "-t", "csv", "-a"}, t.dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Five files are written, yet the total is 4 and the lines stop at 3: a run that ends well need
  // not reach its total.
  EXPECT_EQ(progress_lines(r.out),
            "Searching file 1 of 4\nSearching file 2 of 4\nSearching file 3 of 4\n");
  // fake.txt only looks like an archive: after its line it is searched
  // as any other file.
  EXPECT_EQ(t.run_file("Vantrel.txt"),
            support::lines("\n\n" + t.file("a.txt") + " \n***-**-1120\n4111 11** **** 1111 \n" +
                           "\n\n" + t.file("d1/b.zip") + " \n378282*****0005\n*****1120\n" +
                           "\n\n" + t.file("d1/d2/d3/fake.txt") + " \n601100******9424\n"));
  // tiny.txt lies deepest but is logged first, before any number of a.txt. 123456789 is logged
  // without its separators, whichever way the file wrote it.
  EXPECT_EQ(t.run_file(".Vantrel_skip.txt"),
            support::lines(t.file("d1/d2/d3/d4/tiny.txt") + " \tToo Small\n" + t.file("a.txt") +
                           " 123456789 \tSkipped Number\n" + t.file("d1/b.zip") +
                           " 123456789 \tSkipped Number\n"));
  EXPECT_EQ(
      t.run_file(".Vantrel_exceptions.txt"),
      support::lines("hunt Not a zip archive " + t.file("d1/d2/d3/fake.txt") + " is_zipfile\n"));
  std::vector<std::string> csv = lines_of(t.run_file("Vantrel.csv"));
  // This has to end the test on a mismatch, since the rows are indexed next.
  ASSERT_EQ(csv.size(), 4u) << t.run_file("Vantrel.csv");
  EXPECT_EQ(csv[0], "#,Ext,Path,Host,IP,Date,Total,Threshold,Maxsize,Search_For,Search_Path");
  std::vector<std::string> rows = {csv[1], csv[2], csv[3]};
  // Sorting makes the check independent of the order of the rows. Each begins with its count, so
  // fake.txt with 1 comes first, then the two files with 2, ".txt" before ".zip".
  std::sort(rows.begin(), rows.end());
  // Host, address and date depend on the machine and the day, so each row is compared only up to
  // its path and from its total on.
  const std::string tail = ",5,1,100000000,SSNs + CCNs," + t.s;
  EXPECT_TRUE(rows[0].starts_with("1,.txt," + t.file("d1/d2/d3/fake.txt") + ",")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("2,.txt," + t.file("a.txt") + ",")) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("2,.zip," + t.file("d1/b.zip") + ",")) << rows[2];
  for (const std::string& row : rows)
    EXPECT_TRUE(row.ends_with(tail)) << row;
}

TEST(ScanEndToEnd, SsnModeFindsNoCardsAndNoBareNineDigits) {
  support::web_server server(support::standard_areas());
  tree t;
  // Only the spaced and the hyphenated number may be listed. A hit on x078-05-1120 would add a
  // line "***-**-1120", and one on the bare digits "*****1120".
  support::write_file(t.file("a.txt"),
                      "card 4111111111111111, bare 078051120, spaced 078 05 1120, "
                      "hyphens 219-09-9999 and x078-05-1120.");
  support::result r = support::run_kivrane({"-p", t.s, "-o", t.o, "-t", "html", "-s"}, t.dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(progress_lines(r.out), "Searching file 1 of 1\n");
  EXPECT_EQ(t.run_file("Vantrel.txt"),
            support::lines("\n\n" + t.file("a.txt") + " \n*** ** 1120\n***-**-9999\n"));
  std::string html = t.run_file("Vantrel.html");
  // The link has '/' between components, and a drive letter after a '/'.
  std::string url = t.file("a.txt");
  std::replace(url.begin(), url.end(), support::separator, '/');
  if (!url.starts_with("/"))
    url = "/" + url;
  EXPECT_NE(html.find("<td><a href=\"file://" + url + "\""), std::string::npos) << html;
  EXPECT_EQ(t.run_file(".Vantrel_exceptions.txt"), "");
}

TEST(ScanEndToEnd, ReportFolderInsideTheSearchFolderIsNotSearched) {
  support::web_server server(support::standard_areas());
  support::scratch dir;
  const std::string s = dir / "search";
  const std::string o = s + support::separator + "out";
  fs::create_directories(o);
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += "123-45-6789 4111111111111111\n";
  const std::string a = s + support::separator + "a.txt";
  support::write_file(a, text);
  support::result r = support::run_kivrane({"-p", s, "-o", o, "-t", "csv", "-c"}, dir.path, {}, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // The run makes its own files below the search folder; a total of 1 shows that none of them was
  // taken as a target.
  EXPECT_EQ(progress_lines(r.out), "Searching file 1 of 1\n");
  std::string details = support::read_file(o + support::separator + "Vantrel.txt");
  // Only the start is compared, which leaves open how often the repeated card is listed. The card
  // comes first although an SSN precedes it on each line, as -c looks for cards alone.
  EXPECT_TRUE(details.starts_with(support::lines("\n\n" + a + " \n411111******1111\n"))) << details;
  EXPECT_EQ(details.find("4111111111111111"), std::string::npos) << "unmasked number";
}

}  // namespace
