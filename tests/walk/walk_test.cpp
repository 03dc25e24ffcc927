#include "walk/walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>

#include "base/progress.h"
#include "base/stop.h"
#include "base/text.h"
#include "config/run.h"
#include "report/run_files.h"
#include "stages.h"
#include "support.h"
#include "walk/skip.h"
#include "walk/walk_key.h"

namespace {

namespace fs = std::filesystem;

using support::in_scratch;

std::string bytes(std::size_t n) {
  return std::string(n, 'x');
}

std::string skip_line(const std::string& path, const std::string& reason) {
  return path + " \t" + reason + "\n";
}

std::string files_error(const std::string& description) {
  return "targets " + description + " while attempting to remove files from the search\n";
}

std::string folders_error(const std::string& description) {
  return "targets " + description + " while attempting to remove folders from the search\n";
}

// What the walk tells the user: it counts the walk's starts, keeps the
// listed counts and shows nothing.
struct told : progress::view {
  int walks = 0;
  std::vector<std::size_t> listed_counts;
  void walk_started() override { ++walks; }
  void listed(std::size_t count) override { listed_counts.push_back(count); }
  void scan_started(std::size_t) override {}
  void file(std::size_t, std::size_t) override {}
  run_end areas_unavailable(const std::string&) override { return {}; }
  void scan_ended() override {}
};

// The settings of a command-line run of `search`; the walk reaches the
// report folder through the run files alone.
run::settings asked(const std::string& search) {
  return {.mode = run::mode::command_line,
          .search_path = search,
          .path_to_results = {},
          .report_type = run::report_type::web_page,
          .search = run::search::both};
}

// Walks `search` with `lists` through the run files `files`, telling
// nobody.
walk::listing walk_quietly(const std::string& search, report::run_files& files,
                           const skip::walk_lists& lists,
                           std::uint64_t maxsize = limits::default_maxsize) {
  told quiet;
  return support::walk_into(asked(search), lists, files, quiet, maxsize);
}

// A walk of `search` with the built-in lists, its report folder `results`.
struct outcome {
  walk::listing walk;
  std::string skip_log;
  std::string exceptions_log;
};

outcome walk(const std::string& search, const std::string& results,
             std::uint64_t maxsize = limits::default_maxsize) {
  report::run_files files = report::make_run_files(results, run::report_type::web_page);
  outcome out{walk_quietly(search, files, support::walk_lists(), maxsize), "", ""};
  out.skip_log = support::read_file(text::join(results, report::skip_log_name));
  out.exceptions_log = support::read_file(text::join(results, report::exceptions_log_name));
  return out;
}

TEST(TargetsSizeLimit, MaxsizeFile) {
  struct row {
    const char* content;
    std::uint64_t limit;
  };
  const row rows[] = {
      {"50", 100000000},
      {"100000000", 100000000},
      {"100000001", 100000001},
      {"-200000000", 100000000},
      {"1e9", 100000000},
      {"150000000.0", 100000000},
      {"two hundred million", 100000000},
      {"", 100000000},
      {" \n", 100000000},
      {"150000000\n200000000\n", 100000000},
      {"0x10000000", 100000000},
      {"  \t200000000\r\n\n", 200000000},
      {"+300000000", 300000000},
      {"18446744073709551615", UINT64_MAX},
      {"99999999999999999999999", UINT64_MAX},
  };
  for (const row& r : rows) {
    in_scratch here;
    support::write_file("maxsize.txt", r.content);
    EXPECT_EQ(limits::size_limit(limits::default_maxsize), r.limit)
        << "maxsize.txt [" << r.content << "]";
  }
}

TEST(TargetsSizeLimit, AbsentOrNoFile) {
  in_scratch here;
  EXPECT_EQ(limits::size_limit(limits::default_maxsize), limits::default_maxsize);
  EXPECT_EQ(limits::size_limit(100), 100u);
  fs::create_directory("maxsize.txt");
  EXPECT_EQ(limits::size_limit(limits::default_maxsize), limits::default_maxsize);
}

TEST(TargetsSizeLimit, UnreadableFileEndsTheRun) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file";
  in_scratch here;
  support::write_file("maxsize.txt", "200000000");
  ::chmod("maxsize.txt", 0);
  EXPECT_THROW(limits::size_limit(limits::default_maxsize), file_error);
}

// One fixture tree per case, walked with a size limit of 100 bytes; its
// target list and logs are compared byte for byte. Names are relative to
// the search folder, written S.
struct walk_case {
  const char* name;
  std::function<void(const std::string& search, const std::string& outside)> make;
  std::vector<std::string> targets;
  std::vector<std::pair<std::string, std::string>> skipped;  // path, reason
  std::vector<std::string> files_errors;                     // path of [Errno 2]
};

void file(const std::string& path, std::size_t size) {
  support::write_file(path, bytes(size));
}

void link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(TargetsWalk, FixtureTrees) {
  using S = const std::string&;
  const walk_case cases[] = {
      {"48 bytes listed", [](S s, S) { file(s + "/a", 48); }, {"a"}, {}, {}},
      {"47 bytes too small", [](S s, S) { file(s + "/a", 47); }, {}, {{"a", "Too Small"}}, {}},
      {"limit listed", [](S s, S) { file(s + "/a", 100); }, {"a"}, {}, {}},
      {"limit + 1 too large", [](S s, S) { file(s + "/a", 101); }, {}, {{"a", "Too Large"}}, {}},
      {"empty file", [](S s, S) { file(s + "/a", 0); }, {}, {{"a", "Too Small"}}, {}},
      {"link to an in-bounds file",
       [](S s, S o) {
         file(o + "/t", 60);
         link(o + "/t", s + "/l");
       },
       {},
       {{"l", "Symbolic Link"}},
       {}},
      {"link to a 20-byte file",
       [](S s, S o) {
         file(o + "/t", 20);
         link(o + "/t", s + "/l");
       },
       {},
       {{"l", "Too Small"}},
       {}},
      {"link to a too-large file",
       [](S s, S o) {
         file(o + "/t", 200);
         link(o + "/t", s + "/l");
       },
       {},
       {{"l", "Too Large"}},
       {}},
      {"link with a missing target", [](S s, S o) { link(o + "/gone", s + "/l"); }, {}, {}, {"l"}},
      {"link to a folder not descended",
       [](S s, S o) {
         file(o + "/d/t", 60);
         link(o + "/d", s + "/l");
       },
       {},
       {},
       {}},
      {"link to a folder named on the list",
       [](S s, S o) {
         file(o + "/d/t", 60);
         link(o + "/d", s + "/Proc");
       },
       {},
       {{"Proc", "Particular Folder"}},
       {}},
      {"skipped folders at depth",
       [](S s, S) {
         file(s + "/a/b/Proc/x", 60);
         file(s + "/a/DEV/y", 60);
         file(s + "/sys/z", 60);
         file(s + "/a/b/keep", 60);
       },
       {"a/b/keep"},
       {{"sys", "Particular Folder"},
        {"a/DEV", "Particular Folder"},
        {"a/b/Proc", "Particular Folder"}},
       {}},
      {"folder named like a file",
       [](S s, S) { file(s + "/maxsize.txt/x", 60); },
       {"maxsize.txt/x"},
       {},
       {}},
      {"Photo.JPG",
       [](S s, S) { file(s + "/Photo.JPG", 60); },
       {},
       {{"Photo.JPG", "Extension Skipped"}},
       {}},
      {"setup.ex_",
       [](S s, S) { file(s + "/setup.ex_", 60); },
       {},
       {{"setup.ex_", "Extension Skipped"}},
       {}},
      {"backup.tar.gz",
       [](S s, S) { file(s + "/backup.tar.gz", 60); },
       {},
       {{"backup.tar.gz", "Extension Skipped"}},
       {}},
      {".gif", [](S s, S) { file(s + "/.gif", 60); }, {}, {{".gif", "Extension Skipped"}}, {}},
      {"folder extension not used",
       [](S s, S) { file(s + "/x.jpg/README", 60); },
       {"x.jpg/README"},
       {},
       {}},
      {"README", [](S s, S) { file(s + "/README", 60); }, {"README"}, {}, {}},
      {"notes.", [](S s, S) { file(s + "/notes.", 60); }, {"notes."}, {}, {}},
      {"hidden file", [](S s, S) { file(s + "/.profile", 60); }, {".profile"}, {}, {}},
      {"hidden folder", [](S s, S) { file(s + "/.cache/a", 60); }, {".cache/a"}, {}, {}},
      {"named on the file list",
       [](S s, S) { file(s + "/MaxSize.TXT", 60); },
       {},
       {{"MaxSize.TXT", "Particular File"}},
       {}},
      {"small file named on the list",
       [](S s, S) { file(s + "/skip_numbers.txt", 5); },
       {},
       {{"skip_numbers.txt", "Too Small"}},
       {}},
      {"size before name before extension",
       [](S s, S) { file(s + "/kivrane.txt.pdf", 200); },
       {},
       {{"kivrane.txt.pdf", "Too Large"}},
       {}},
      {"FIFO",
       [](S s, S) { ASSERT_EQ(::mkfifo((s + "/pipe").c_str(), 0600), 0); },
       {},
       {{"pipe", "Too Small"}},
       {}},
      {"odd bytes in names",
       [](S s, S) {
         file(s + "/\x80\xff\xc9.\xc9XE", 60);
         file(s + "/d\x01\x7f/\xe9t\xe9.JPG", 60);
       },
       {"\x80\xff\xc9.\xc9XE"},
       // Listed as they are, logged with their control bytes escaped.
       {{"d\\x01\\x7F/\xe9t\xe9.JPG", "Extension Skipped"}},
       {}},
      {"folder files before subfolder files",
       [](S s, S) {
         file(s + "/a/b/deep", 60);
         file(s + "/a/mid", 60);
         file(s + "/top", 60);
       },
       {"top", "a/mid", "a/b/deep"},
       {},
       {}},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    in_scratch here;
    std::string search = here.dir / "S";
    std::string outside = here.dir / "O";
    std::string results = here.dir / "R";
    fs::create_directory(search);
    fs::create_directory(outside);
    fs::create_directory(results);
    c.make(search, outside);
    outcome out = walk(search, results, 100);

    std::vector<std::string> expected_targets;
    for (const std::string& t : c.targets)
      expected_targets.push_back(search + "/" + t);
    std::string expected_skip;
    for (const auto& [path, reason] : c.skipped)
      expected_skip += skip_line(search + "/" + path, reason);
    std::string expected_exceptions;
    for (const std::string& path : c.files_errors) {
      expected_exceptions += files_error(platform::error_text(ENOENT, search + "/" + path));
    }
    EXPECT_EQ(walk::paths(out.walk.targets), expected_targets);
    EXPECT_EQ(out.skip_log, expected_skip);
    EXPECT_EQ(out.exceptions_log, expected_exceptions);
    EXPECT_EQ(out.walk.maxsize, 100u);
  }
}

// A tab at a name's end would take the space before the reason away; the
// name shows it escaped, and the line keeps its space.
TEST(TargetsWalk, SkipLineOfANameEndingInTabShowsTheTabEscaped) {
  in_scratch here;
  fs::create_directory("S");
  file("S/tab\t", 5);
  outcome out = walk(here.dir / "S", here.dir.path);
  EXPECT_EQ(out.skip_log, here.dir / "S/tab\\x09 \tToo Small\n");
}

TEST(TargetsWalk, SearchFolderItselfIsNeverTested) {
  in_scratch here;
  file(here.dir / "proc/a", 60);
  file(here.dir / "proc/kid/b", 60);
  outcome out = walk(here.dir / "proc", here.dir.path);
  EXPECT_EQ(walk::paths(out.walk.targets),
            (std::vector<std::string>{here.dir / "proc/a", here.dir / "proc/kid/b"}));
  EXPECT_EQ(out.skip_log, "");

  // A search folder given as a link is walked like any other.
  ASSERT_EQ(::symlink("proc", "sys"), 0);
  out = walk(here.dir / "sys", here.dir.path);
  EXPECT_EQ(walk::paths(out.walk.targets),
            (std::vector<std::string>{here.dir / "sys/a", here.dir / "sys/kid/b"}));
}

TEST(TargetsWalk, TrailingSeparatorGivesNoDoubledSeparator) {
  in_scratch here;
  file(here.dir / "S/a", 60);
  file(here.dir / "S/b/c", 20);
  outcome out = walk(here.dir / "S/", here.dir.path);
  EXPECT_EQ(walk::paths(out.walk.targets), std::vector<std::string>{here.dir / "S/a"});
  EXPECT_EQ(out.skip_log, skip_line(here.dir / "S/b/c", "Too Small"));
}

TEST(TargetsWalk, ListingOrderIsKept) {
  in_scratch here;
  // Files and subfolders named out of order; the walk must follow the
  // platform's listing, folder by folder, depth first.
  const std::string search = here.dir / "S";
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i * 19 % 100);
    file(search + "/f" + n, 60);
    if (i % 4 == 0) {
      file(search + "/d" + n + "/g", 60);
      file(search + "/d" + n + "/e/h", 60);
    }
  }
  std::vector<std::string> listed;
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(search)) {
    if (e.is_directory()) {
      folders.push_back(e.path().string());
    } else {
      listed.push_back(e.path().string());
    }
  }
  for (const std::string& f : folders) {
    listed.push_back(f + "/g");
    listed.push_back(f + "/e/h");
  }
  outcome out = walk(search, here.dir.path);
  EXPECT_EQ(walk::paths(out.walk.targets), listed);
}

TEST(TargetsWalk, UnlistableFolders) {
  in_scratch here;
  // Every folder that cannot be opened or listed has its line.
  auto line = [](const std::string& folder, const char* error) {
    return "targets [Errno " + std::string(error) + ": '" + folder +
           "' while attempting to remove folders from the search\n";
  };
  outcome out = walk(here.dir / "absent", here.dir.path);
  EXPECT_TRUE(walk::paths(out.walk.targets).empty());
  EXPECT_EQ(out.skip_log, "");
  EXPECT_EQ(out.exceptions_log, line(here.dir / "absent", "2] No such file or directory"));

  if (::geteuid() == 0)
    GTEST_SKIP() << "root lists any folder";
  file(here.dir / "S/locked/a", 60);
  file(here.dir / "S/locked/b", 5);
  file(here.dir / "S/open", 60);
  ::chmod((here.dir / "S/locked").c_str(), 0);
  out = walk(here.dir / "S", here.dir.path);
  EXPECT_EQ(walk::paths(out.walk.targets), std::vector<std::string>{here.dir / "S/open"});
  EXPECT_EQ(out.skip_log, "");
  EXPECT_EQ(out.exceptions_log, line(here.dir / "S/locked", "13] Permission denied"));

  ::chmod((here.dir / "S").c_str(), 0);
  out = walk(here.dir / "S", here.dir.path);
  EXPECT_TRUE(walk::paths(out.walk.targets).empty());
  EXPECT_EQ(out.skip_log, "");
  EXPECT_EQ(out.exceptions_log, line(here.dir / "S", "13] Permission denied"));
}

TEST(TargetsWalk, UnreadableFileIsListed) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file";
  in_scratch here;
  file(here.dir / "S/secret", 60);
  ::chmod((here.dir / "S/secret").c_str(), 0);
  EXPECT_EQ(walk::paths(walk(here.dir / "S", here.dir.path).walk.targets),
            std::vector<std::string>{here.dir / "S/secret"});
}

TEST(TargetsWalk, MaxsizeFileRaisesTheLimit) {
  in_scratch here;
  support::write_file("maxsize.txt", " 150\n");
  file(here.dir / "S/a", 150);
  file(here.dir / "S/b/c", 151);
  outcome out = walk(here.dir / "S", here.dir / "S/b", 100);
  EXPECT_EQ(out.walk.maxsize, 150u);
  EXPECT_EQ(walk::paths(out.walk.targets), std::vector<std::string>{here.dir / "S/a"});
  EXPECT_NE(out.skip_log.find(skip_line(here.dir / "S/b/c", "Too Large")), std::string::npos);
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line + "\n");
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(TargetsWalk, RunFilesOfThisRunNeverBecomeTargets) {
  in_scratch here;
  const std::string results = here.dir / "S/report";
  fs::create_directories(results);
  report::run_files files = report::make_run_files(results, run::report_type::web_page);
  // A log of this run already long enough to pass the size tests.
  support::write_file(text::join(results, report::exceptions_log_name), bytes(60) + "\n");
  file(here.dir / "S/report/kept", 60);
  walk::listing w = walk_quietly(here.dir / "S", files, support::walk_lists());
  EXPECT_EQ(walk::paths(w.targets), std::vector<std::string>{results + "/kept"});
  std::string skip_log = support::read_file(text::join(results, report::skip_log_name));
  EXPECT_EQ(sorted_lines(skip_log),
            sorted_lines(skip_line(results + "/.Vantrel_exceptions.txt", "Particular File") +
                         skip_line(results + "/.Vantrel_skip.txt", "Too Small") +
                         skip_line(results + "/Vantrel.txt", "Too Small") +
                         skip_line(results + "/Vantrel.html", "Too Small")));
}

TEST(TargetsWalk, PathTooLongIsAnErrorOfThatEntry) {
  in_scratch here;
  // Build a chain of long folder names relative to open folders, since
  // full paths beyond the platform's limit cannot be used to make it. The
  // deepest folder's path leaves room for a name of exactly 100 bytes.
  const std::string search = here.dir / "S";
  fs::create_directory(search);
  const std::size_t deepest = PATH_MAX - 1 - 1 - 100;
  std::string path = search;
  std::vector<std::string> names;
  std::vector<int> fds{::open(search.c_str(), O_RDONLY | O_DIRECTORY)};
  while (path.size() < deepest) {
    std::size_t room = deepest - path.size();
    names.push_back(std::string(room > 256 ? 200 : room - 1, 'd'));
    ASSERT_EQ(::mkdirat(fds.back(), names.back().c_str(), 0700), 0);
    fds.push_back(::openat(fds.back(), names.back().c_str(), O_RDONLY | O_DIRECTORY));
    path += "/" + names.back();
  }
  ASSERT_EQ(path.size(), deepest);
  // The deepest folder holds a file whose full path just fits, and a file
  // and a folder whose full paths are one and two bytes too long.
  const std::string fits(100, 'f');
  const std::string too_long(101, 'g');
  const std::string folder_too_long(102, 'h');
  ::close(::openat(fds.back(), fits.c_str(), O_WRONLY | O_CREAT, 0600));
  ::close(::openat(fds.back(), too_long.c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_EQ(::mkdirat(fds.back(), folder_too_long.c_str(), 0700), 0);

  outcome out = walk(search, here.dir.path);
  EXPECT_TRUE(walk::paths(out.walk.targets).empty());
  EXPECT_EQ(out.skip_log, skip_line(path + "/" + fits, "Too Small"));
  // Whose status cannot be had is an other entry, a folder or not; both
  // come in listing order.
  const std::string folder_line =
      files_error(platform::error_text(ENAMETOOLONG, path + "/" + folder_too_long));
  const std::string file_line =
      files_error(platform::error_text(ENAMETOOLONG, path + "/" + too_long));
  EXPECT_TRUE(out.exceptions_log == folder_line + file_line ||
              out.exceptions_log == file_line + folder_line)
      << out.exceptions_log;

  // Take the chain down from the bottom, where full paths are too long
  // for the scratch folder's own clean-up.
  ::unlinkat(fds.back(), fits.c_str(), 0);
  ::unlinkat(fds.back(), too_long.c_str(), 0);
  ::unlinkat(fds.back(), folder_too_long.c_str(), AT_REMOVEDIR);
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

TEST(TargetsWalk, TellsItsStartOnceAndTheCountListedAfterEachFolder) {
  in_scratch here;
  file(here.dir / "S/a", 60);
  file(here.dir / "S/b", 60);
  file(here.dir / "S/sub/c", 60);
  fs::create_directories(here.dir / "S/empty");
  report::run_files files = report::make_run_files(here.dir.path, run::report_type::web_page);
  told shown;
  walk::listing walked = support::walk_into(asked(here.dir / "S"), {}, files, shown);
  EXPECT_EQ(shown.walks, 1);
  ASSERT_EQ(walked.targets.size(), 3u);
  // One count per folder listed, never falling, the last one the whole list.
  ASSERT_EQ(shown.listed_counts.size(), 3u);
  EXPECT_TRUE(std::is_sorted(shown.listed_counts.begin(), shown.listed_counts.end()));
  EXPECT_EQ(shown.listed_counts.front(), 2u);
  EXPECT_EQ(shown.listed_counts.back(), 3u);
}

// A log line that cannot be written where no per-entry rule catches it
// ends the run.
TEST(TargetsWalk, LogsThatCannotBeWrittenEndTheRun) {
  in_scratch here;
  fs::create_directories(here.dir / "S");
  link(here.dir / "gone", here.dir / "S/dangling");
  report::run_files files = report::make_run_files(here.dir.path, run::report_type::web_page);
  files.exceptions =
      report::run_file(here.dir / report::exceptions_log_name, ::open("/dev/full", O_WRONLY));
  EXPECT_THROW(walk_quietly(here.dir / "S", files, {}), file_error);
}

TEST(TargetsWalk, SkipLogWriteFailureIsLoggedPerFile) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  in_scratch here;
  // Enough lines to fill the log's buffer several times over.
  for (int i = 0; i < 4000; ++i)
    file(here.dir / ("S/small" + std::to_string(i)), 5);
  fs::create_directory(here.dir / "R");
  const std::string skip_log = here.dir / (std::string("R/") + report::skip_log_name);
  // The skip log's handle writes to a full device.
  auto full_skip_log = [&] {
    report::run_files made = report::make_run_files(here.dir / "R", run::report_type::web_page);
    made.skip = report::run_file(skip_log, ::open("/dev/full", O_WRONLY | O_CLOEXEC));
    return made;
  };
  report::run_files files = full_skip_log();
  EXPECT_THROW(walk_quietly(here.dir / "S", files, {}), file_error);
  std::vector<std::string> lines = sorted_lines(
      support::read_file(here.dir / (std::string("R/") + report::exceptions_log_name)));
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line, files_error(platform::error_text(ENOSPC, skip_log)));
  }

  // Folders passed over by name fail the same way, with the folders phrase.
  std::vector<std::string> folder_skip_list;
  for (int i = 0; i < 4000; ++i) {
    folder_skip_list.push_back("f" + std::to_string(i));
    fs::create_directories(here.dir / ("T/f" + std::to_string(i)));
  }
  std::sort(folder_skip_list.begin(), folder_skip_list.end());
  files = report::run_files{};
  files = full_skip_log();
  EXPECT_THROW(walk_quietly(here.dir / "T", files,
                            {.extensions = {}, .files = {}, .folders = folder_skip_list}),
               file_error);
  lines = sorted_lines(
      support::read_file(here.dir / (std::string("R/") + report::exceptions_log_name)));
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line, folders_error(platform::error_text(ENOSPC, skip_log)));
  }
}

// The hook that holds the first subfolder the walk opens until the other
// threads have listed a full window of folders ahead of it.
struct window_hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  std::size_t others = 0;
};
window_hold& hold() {
  static window_hold h;
  return h;
}
void hold_first_subfolder(const char* name) {
  if (std::string_view(name) != "walk.subfolder")
    return;
  window_hold& h = hold();
  std::unique_lock<std::mutex> lock(h.mutex);
  if (h.holding) {
    ++h.others;
    h.changed.notify_all();
    return;
  }
  h.holding = true;
  h.changed.wait(lock, [&] { return h.others + 1 >= walk::most_ahead; });
}

// While a folder the walk needs is held, the other threads fill the window
// of folders listed ahead and wait. Let go, the walk must go on as the
// places are freed (a wake-up lost there hangs it here) and give the
// one-thread walk's result.
TEST(TargetsWalk, FullWindowOfListedFoldersDrainsInWalkOrder) {
  in_scratch here;
  const std::string search = here.dir / "S";
  for (std::size_t i = 0; i < walk::most_ahead + 300; ++i) {
    std::string folder = search + "/d" + std::to_string(i);
    file(folder + "/f", 60);
    // A few have chains of subfolders deeper than the packed part of a
    // key.
    for (int level = 0; i < 4 && level < 12; ++level) {
      folder += "/e" + std::to_string(level);
      file(folder + "/g", 60);
      file(folder + "/tiny", 5);
    }
  }
  fs::create_directory(here.dir / "R1");
  fs::create_directory(here.dir / "R4");
  support::write_file("threads.txt", "1\n");
  outcome one = walk(search, here.dir / "R1");
  ASSERT_EQ(one.walk.targets.size(), walk::most_ahead + 300 + 4 * 12);
  support::write_file("threads.txt", "4\n");
  std::optional<support::pause_hook> hook(std::in_place, hold_first_subfolder);
  outcome four = walk(search, here.dir / "R4");
  hook.reset();
  EXPECT_TRUE(hold().holding);
  EXPECT_EQ(walk::paths(four.walk.targets), walk::paths(one.walk.targets));
  EXPECT_EQ(four.skip_log, one.skip_log);
  EXPECT_EQ(four.exceptions_log, one.exceptions_log);
}

// Keys of the shapes the packed head treats apart: short ones and ones past
// its eight levels, indexes on both sides of 254 where it saturates, and
// keys that differ only after a saturated level or past the eighth.
TEST(TargetsWalkKey, OrderIsLexicalAndTheHeadNeverContradictsIt) {
  using path = std::vector<std::uint32_t>;
  const path deep(8, 0);
  auto below = [](path p, std::initializer_list<std::uint32_t> more) {
    p.insert(p.end(), more);
    return p;
  };
  const std::vector<path> paths = {
      {},
      {0},
      {1},
      {0, 0},
      {0, 1},
      {1, 0},
      {252},
      {253},
      {254},
      {255},
      {70000},
      {253, 0},
      {254, 0},
      {254, 1},
      {255, 0},
      {254, 5, 3},
      {255, 1, 0},
      {0, 300, 1},
      {0, 300, 0},
      {0, 299, 7},
      path(7, 0),
      deep,
      below(deep, {0}),
      below(deep, {1}),
      below(deep, {0, 0}),
      below(deep, {254}),
      below(path(7, 0), {1}),
      below(path(7, 0), {253}),
      below(path(7, 0), {254}),
      below(path(7, 0), {254, 0}),
      below(path(7, 0), {255}),
      {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5},
      {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 6},
      {3, 1, 4, 1, 5, 9, 2, 7},
  };
  auto key_of = [](const path& p) {
    walk::walk_key key;
    for (std::uint32_t index : p)
      key = walk::walk_key(key, index);
    return key;
  };
  auto text = [](const path& p) {
    std::string out = "{";
    for (std::uint32_t index : p)
      out += " " + std::to_string(index);
    return out + " }";
  };
  for (const path& a : paths) {
    for (const path& b : paths) {
      const walk::walk_key ka = key_of(a);
      const walk::walk_key kb = key_of(b);
      const bool before = a < b;
      EXPECT_EQ(ka < kb, before) << text(a) << " against " << text(b);
      if (ka.head() != kb.head()) {
        EXPECT_EQ(ka.head() < kb.head(), before) << text(a) << " against " << text(b);
      }
    }
  }
}

}  // namespace
