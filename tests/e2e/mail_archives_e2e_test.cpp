// Runs the built kivrane over a tree of mail and archives from their
// corpus with and without formats.txt: without it the archives pass by on
// the extension skip list or give their raw bytes only; with mail and
// archives on, the numbers inside count under each file's path, and an
// encrypted or too deep part gets one exceptions-log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document_tree.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

struct tree : support::document_tree {
  tree()
      : document_tree(KIVRANE_MAIL_ARCHIVES,
                      {"bundle.tar.gz", "note.txt.xz", "bundle.7z", "letter.eml", "two.mbox",
                       "locked.7z", "deep5.tar.gz"}) {}
};

// What the details file lists under the file named `name` ("" when it is
// not listed).
std::string section(const std::string& details, const std::string& name) {
  std::size_t file = details.find(std::string(1, support::separator) + name + " \n");
  if (file == std::string::npos)
    return "";
  std::size_t end = details.find("\n\n\n", file);
  return details.substr(file, end == std::string::npos ? end : end - file);
}

// Whether the details file lists `number` under the file named `name`.
bool listed(const std::string& details, const std::string& name, const std::string& number) {
  return section(details, name).find(number) != std::string::npos;
}

TEST(MailArchivesEndToEnd, NumbersInsideCountUnderTheFile) {
  support::web_server server(support::standard_areas());
  tree without;
  support::result r = without.run();
  ASSERT_EQ(r.status, 0) << r.err;
  tree with;
  support::write_file(with.dir / "formats.txt", "mail\narchives\n");
  r = with.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string before = without.run_file("Vantrel.txt");
  std::string after = with.run_file("Vantrel.txt");
  const std::string card = "4111 11** **** 1111";
  const std::string amex = "3782 82**** *0005";
  EXPECT_FALSE(listed(before, "bundle.tar.gz", card)) << before;
  EXPECT_TRUE(listed(after, "bundle.tar.gz", card)) << after;
  EXPECT_TRUE(listed(after, "bundle.tar.gz", amex)) << after;
  EXPECT_TRUE(listed(after, "note.txt.xz", card)) << after;
  EXPECT_TRUE(listed(after, "bundle.7z", card)) << after;
  // The zip attached in base64, and the quoted-printable note.
  EXPECT_FALSE(listed(before, "letter.eml", amex)) << before;
  EXPECT_TRUE(listed(after, "letter.eml", amex)) << after;
  EXPECT_TRUE(listed(after, "two.mbox", card)) << after;
  std::string exceptions = with.run_file(".Vantrel_exceptions.txt");
  EXPECT_NE(exceptions.find("encrypted"), std::string::npos) << exceptions;
  EXPECT_NE(exceptions.find("deeper than 4"), std::string::npos) << exceptions;
}

TEST(MailArchivesEndToEnd, StoreReadWhereItLies) {
  // A store with a card in a message body (changed from the shared
  // sample), read by the scan in place: its number counts under its path
  // with mail on; without formats.txt a .pst is passed over.
  if (!fs::exists(std::string(KIVRANE_MAIL_ARCHIVES) + "/store_card.pst"))
    GTEST_SKIP() << "no shared samples beside this checkout";
  support::web_server server(support::standard_areas());
  support::document_tree without(KIVRANE_MAIL_ARCHIVES, {"store_card.pst", "bundle.rar"});
  support::result r = without.run();
  ASSERT_EQ(r.status, 0) << r.err;
  support::document_tree with(KIVRANE_MAIL_ARCHIVES, {"store_card.pst", "bundle.rar"});
  support::write_file(with.dir / "formats.txt", "mail\narchives\n");
  r = with.run();
  ASSERT_EQ(r.status, 0) << r.err;
  std::string before = without.run_file("Vantrel.txt");
  std::string after = with.run_file("Vantrel.txt");
  const std::string card = "4111 11** **** 1111";
  EXPECT_FALSE(listed(before, "store_card.pst", card)) << before;
  EXPECT_TRUE(listed(after, "store_card.pst", card)) << after;
  // A stored RAR member's number is in its raw bytes too: it counts once.
  EXPECT_TRUE(listed(before, "bundle.rar", card)) << before;
  EXPECT_EQ(section(before, "bundle.rar"), section(after, "bundle.rar")) << after;
}

}  // namespace
