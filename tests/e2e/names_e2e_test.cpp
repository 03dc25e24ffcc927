// Runs the built kivrane over names and files that platforms treat apart:
// names beyond ASCII (in the tree and in the search folder given on the
// command line), a read-only and a hidden file; and checks the run files'
// marks, also when an earlier run left them read-only and hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string card = "card 4111 1111 1111 1111 in a line long enough to be searched at all";

// The details file's group for one file holding `card`.
std::string group(const std::string& path) {
  return support::lines("\n\n" + path + " \n4111 11** **** 1111 \n");
}

fs::path native_path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TEST(Names, EveryKindOfNameAndFileIsSearchedAndRunFilesAreMarked) {
  support::web_server server(support::standard_areas());
  support::scratch dir;
  // The search folder's own name is beyond ASCII too: it reaches the
  // program through its command line.
  const std::string s = dir / "search_Пример";
  const std::string o = dir / "out";
  fs::create_directories(native_path(o));

  const std::vector<std::string> names = {
      "café/Пример.txt",
      "日本/名前.txt",
      "readonly.txt",
      ".hidden.txt",
  };
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(s + support::separator + support::native(name));
    support::write_file(paths.back(), card);
  }
  fs::permissions(native_path(paths[2]),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  support::hide(paths[3]);

  const std::vector<std::string> run_files = {".Vantrel_exceptions.txt", ".Vantrel_skip.txt",
                                              "Vantrel.txt", "Vantrel.csv"};
  for (int run = 0; run < 2; ++run) {
    support::result r = support::run_kivrane({"-p", s, "-o", o, "-t", "csv", "-c"}, dir.path);
    ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.err;
    std::string details = support::read_file(o + support::separator + "Vantrel.txt");
    for (const std::string& path : paths)
      EXPECT_NE(details.find(group(path)), std::string::npos) << path << " in\n" << details;
    EXPECT_EQ(support::read_file(o + support::separator + ".Vantrel_exceptions.txt"), "");
    for (const std::string& name : run_files) {
      const std::string path = o + support::separator + name;
      EXPECT_EQ(support::hidden(path), support::has_hidden_attribute && name[0] == '.') << name;
    }
    // The second run finds what the first left read-only and hidden.
    for (const std::string& name : run_files)
      support::make_read_only_hidden(o + support::separator + name);
  }
}

}  // namespace
