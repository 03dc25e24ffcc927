/*
 * Covers the command line in two stages. command::parse turns arguments into pairs of letter and
 * value, keeping case and spaces as given; command::check turns such pairs into run settings or
 * refuses them by throwing run_end. The Check tests hand pairs straight to check, so a failure
 * there does not involve parse, and they need a scratch folder because check looks at the folders
 * on disk.
 */
#include "config/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/stop.h"
#include "support.h"

namespace {

std::string show(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args)
    out += "[" + a + "]";
  return out;
}

// A space follows every option, the last one too, so expected strings end in a space; a flag
// without a value prints as "-s= ".
std::string show(const std::vector<command::option>& options) {
  std::string out;
  for (const auto& o : options)
    out += std::string("-") + o.letter + "=" + o.value + " ";
  return out;
}

TEST(Parse, AcceptsPosixShortOptions) {
  struct row {
    std::vector<std::string> args;
    std::string options;
  };
  const row rows[] = {
      {{}, ""},
      {{"-p", "/a", "-o", "/b", "-t", "html", "-a"}, "-p=/a -o=/b -t=html -a= "},
      {{"-p/a", "-o/b", "-thtml", "-s"}, "-p=/a -o=/b -t=html -s= "},
      {{"-P", "/a", "-O", "/b", "-T", "HTML", "-A"}, "-P=/a -O=/b -T=HTML -A= "},
      // Flags may be bundled, and a value-taking letter takes the rest.
      {{"-sc", "-pX"}, "-s= -c= -p=X "},
      // Parsing stops at the first non-option, and after "--".
      {{"folder", "-p", "/a"}, ""},
      {{"-s", "folder", "-c"}, "-s= "},
      {{"-s", "--", "-c"}, "-s= "},
      {{"-s", "-", "-c"}, "-s= "},
      // A value is taken as it stands, even when it looks like an option.
      {{"-p", "-o"}, "-p=-o "},
      {{"-t", " html"}, "-t= html "},
  };
  for (const row& r : rows) {
    std::vector<command::option> options;
    EXPECT_TRUE(command::parse(r.args, &options)) << show(r.args);
    EXPECT_EQ(show(options), r.options) << show(r.args);
  }
}

// One bad letter refuses the whole line, even after good ones: "-sx" fails at its second letter
// and "-p /a -z" after a complete pair.
TEST(Parse, RejectsUnknownLettersAndMissingValues) {
  const std::vector<std::string> rejects[] = {
      {"-x"}, {"-p"}, {"-s", "-o"}, {"-s", "-t"}, {"-sx"}, {"-:"}, {"-p", "/a", "-z"},
  };
  for (const auto& args : rejects) {
    std::vector<command::option> options;
    EXPECT_FALSE(command::parse(args, &options)) << show(args);
  }
}

class Check : public ::testing::Test {
 protected:
  // The pairs stand in the order check demands, so tests that use this vary only the values.
  std::vector<command::option> opts(const std::string& p, const std::string& o,
                                    const std::string& t, char search = 'a') {
    return {{'p', p}, {'o', o}, {'t', t}, {search, ""}};
  }
  // If check throws nothing, "(accepted)" matches no expected message and the caller's comparison
  // fails with a readable text.
  std::string refusal(const std::vector<command::option>& options) {
    try {
      command::check(options);
    } catch (const run_end& end) {
      EXPECT_EQ(end.status, 1);
      return end.message;
    }
    return "(accepted)";
  }
  support::scratch dir;
};

TEST_F(Check, AcceptsTheFourOptionsInOrder) {
  // Parse leaves upper-case letters as they are, so check itself must fold their case. It also
  // trims the blanks around both folders.
  std::vector<command::option> options = {
      {'P', " " + dir.path + "\t"}, {'O', dir.path + " "}, {'T', "HtMl"}, {'C', ""}};
  run::settings r = command::check(options);
  EXPECT_EQ(r.mode, run::mode::command_line);
  EXPECT_EQ(r.search_path, dir.path);
  EXPECT_EQ(r.path_to_results, dir.path);
  EXPECT_EQ(r.report_type, run::report_type::web_page);
  EXPECT_EQ(r.search, run::search::cards);
  EXPECT_EQ(command::check(opts(dir.path, dir.path, "csv")).report_type,
            run::report_type::spreadsheet);
  for (auto [letter, search] : {std::pair{'s', run::search::ssns},
                                {'S', run::search::ssns},
                                {'c', run::search::cards},
                                {'a', run::search::both},
                                {'A', run::search::both}}) {
    EXPECT_EQ(command::check(opts(dir.path, dir.path, "csv", letter)).search, search) << letter;
  }
}

TEST_F(Check, RefusesTheWrongFormWithUsage) {
  const std::string& p = dir.path;
  // In turn: too few options, o before p, a fifth option, the search letter before t, and p twice.
  const std::vector<command::option> rejects[] = {
      {{'p', p}},
      {{'o', p}, {'p', p}, {'t', "html"}, {'a', ""}},
      {{'p', p}, {'o', p}, {'t', "html"}, {'a', ""}, {'s', ""}},
      {{'p', p}, {'o', p}, {'a', ""}, {'t', "html"}},
      {{'p', p}, {'p', p}, {'t', "html"}, {'a', ""}},
  };
  for (const auto& options : rejects) {
    EXPECT_EQ(refusal(options), command::usage()) << show(options);
  }
}

TEST_F(Check, RefusesBadFoldersAndTypesInOrder) {
  std::string missing = dir / "missing";
  support::write_file(dir / "file", "x");
  std::string file = dir / "file";
  // Both folders and the type are bad here, yet a folder is reported: folders are checked before
  // the type.
  EXPECT_EQ(refusal(opts(" " + missing, missing, "bad")), "'" + missing + "' is not a valid path.");
  EXPECT_EQ(refusal(opts(file, dir.path, "html")), "'" + file + "' is not a valid path.");
  EXPECT_EQ(refusal(opts(dir.path, missing + " ", "bad")),
            "'" + missing + "' is not a valid path.");
  // Unlike the folders, the type is not trimmed: ' html' is refused and quoted with its space.
  EXPECT_EQ(refusal(opts(dir.path, dir.path, " html")),
            "-t may only be 'html' or 'cvs' you entered ' html'");
  EXPECT_EQ(refusal(opts(dir.path, dir.path, "pdf")),
            "-t may only be 'html' or 'cvs' you entered 'pdf'");
}

TEST_F(Check, RefusesFoldersWithoutRights) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root passes every access test";
  // Mode 0 denies even the owner, so one folder serves for both the read and the write refusal.
  std::string locked = dir / "locked";
  ::mkdir(locked.c_str(), 0);
  EXPECT_EQ(refusal(opts(locked, dir.path, "html")), "You cannot read '" + locked + "'");
  EXPECT_EQ(refusal(opts(dir.path, locked, "html")), "You cannot write to '" + locked + "'");
}

// The wrong-form test compares with usage() itself, so a change of wording shows up only here.
TEST(Usage, IsTheExactText) {
  EXPECT_EQ(command::usage(),
            "\n\nProper usage on Linux, Unix and Macs:\n"
            "NoGUI: kivrane -p /search/folder -o /output/folder -t html -a\n"
            "GUI: kivrane\n\n"
            "Proper usage on Windows:\n"
            "NoGUI: Kivrane.exe -p c:/search/folder -o c:/output/folder -t html -a\n"
            "GUI: Kivrane.exe\n\n"
            "Notes:\n"
            "-p The folder to search.\n"
            "-o The folder to write reports to.\n"
            "-t may be html or csv\n"
            "-a may be replaced by -s (search for SSNs only) or -c (search for CCNs only)");
}

}  // namespace
