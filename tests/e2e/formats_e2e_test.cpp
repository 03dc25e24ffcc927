// Runs the built kivrane over a tree of documents from the readers' corpus
// with and without formats.txt: with it, every file's numbers are a
// superset of the run without it and none counts twice; a bad formats.txt
// ends the run before anything is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document_tree.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

struct tree : support::document_tree {
  tree()
      : document_tree(
            KIVRANE_DOCUMENTS,
            {"letter.docx", "sheet.xlsx", "letter.odt", "sheet.ods", "letter.doc", "sheet.xls",
             "bom.txt", "le.txt", "page.pdf", "encrypted.pdf", "nested.xlsx", "plain.txt"}) {}
};

// What a run found: every file's masked numbers, as the details file lists
// them, each as often as it is listed.
std::map<std::string, std::multiset<std::string>> findings(const std::string& details) {
  std::map<std::string, std::multiset<std::string>> found;
  std::string file;
  std::size_t start = 0;
  int blank = 0;
  for (std::size_t end; (end = details.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = details.substr(start, end - start);
    if (line.empty()) {
      ++blank;
      continue;
    }
    if (blank == 2)
      file = line;
    else
      found[file].insert(line);
    blank = 0;
  }
  return found;
}

TEST(FormatsEndToEnd, SupersetAndNothingCountedTwice) {
  support::web_server server(support::standard_areas());
  tree without;
  support::result r = without.run();
  ASSERT_EQ(r.status, 0) << r.err;
  tree with;
  support::write_file(with.dir / "formats.txt", "all\n");
  r = with.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  auto before = findings(without.run_file("Vantrel.txt"));
  auto after = findings(with.run_file("Vantrel.txt"));
  std::map<std::string, std::multiset<std::string>> renamed;
  for (auto& [file, numbers] : before)
    renamed[with.s + file.substr(without.s.size())] = numbers;
  for (const auto& [file, numbers] : renamed) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(after.count(file));
    for (const std::string& number : numbers)
      EXPECT_GE(after[file].count(number), numbers.count(number)) << number;
  }
  auto in = [&](const char* name) -> std::multiset<std::string> {
    for (const auto& [file, numbers] : after) {
      if (file.ends_with(std::string(1, support::separator) + name + " "))
        return numbers;
    }
    return {};
  };
  // Found only through the readers: a card split over two runs, UTF-16
  // text, a PDF's page, a workbook's number cell in a legacy file.
  EXPECT_EQ(in("letter.docx").count("4111 11** **** 1111"), 1u);
  EXPECT_EQ(in("letter.doc").count("4111 11** **** 1111"), 1u);
  EXPECT_EQ(in("bom.txt").count("4111 11** **** 1111"), 3u);
  EXPECT_EQ(in("page.pdf").count("4111 11** **** 1111"), 1u);
  EXPECT_EQ(in("sheet.xls").count("550000******0004"), 1u);
  // Found by the raw search and the readers alike: once.
  EXPECT_EQ(in("sheet.xlsx").count("550000******0004"), 1u);
  EXPECT_EQ(
      in("plain.txt"),
      renamed[with.s + without.s.substr(without.s.size()) + std::string(1, support::separator) +
              "d11" + std::string(1, support::separator) + "plain.txt "]);
  // The encrypted PDF gets one line.
  std::string exceptions = with.run_file(".Vantrel_exceptions.txt");
  EXPECT_NE(exceptions.find("encrypted: the PDF needs a password to open"), std::string::npos)
      << exceptions;
}

TEST(FormatsEndToEnd, BadLineEndsTheRunFirst) {
  support::web_server server(support::standard_areas());
  tree t;
  support::write_file(t.dir / "formats.txt", "office\nPDF \nmails\n");
  support::result r = t.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error - formats.txt, line 3: 'mails' is not a format name; the names are utf16, "
            "office, pdf, mail, archives and all\n");
  EXPECT_TRUE(fs::is_empty(t.o));
}

TEST(FormatsEndToEnd, SkipExtensionsStillWins) {
  support::web_server server(support::standard_areas());
  tree t;
  support::write_file(t.dir / "formats.txt", "pdf\n");
  support::write_file(t.dir / "skip_extensions.txt", "pdf\n");
  support::result r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.run_file("Vantrel.txt").find("page.pdf"), std::string::npos);
}

}  // namespace
