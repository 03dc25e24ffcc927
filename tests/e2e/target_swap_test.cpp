// Targets and folders swapped, grown or replaced between the walk and the
// scan, or while the walk runs: the scan reads only what the walk listed,
// as it was when opened, and refuses the rest as a read failure. Run in
// process so that the swaps land at known moments (at the run's pause
// points); as root where the tests run as root, so a root-only secret
// is really within reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "config/run.h"
#include "report/run_files.h"
#include "scan/scan.h"
#include "scan/tables.h"
#include "stages.h"
#include "support.h"
#include "ui/progress_views.h"
#include "walk/skip.h"
#include "walk/walk.h"

namespace {

namespace fs = std::filesystem;

// A valid SSN, the finding of the files the walk lists.
const std::string finding = "Payroll record of the staff member: 078-05-1120, kept on file.\n";
// The secret: another valid SSN, in files only the owner may read. Its
// last four digits are all a details line could show of it.
const std::string secret = "Root only: 219-09-4321 and nothing else of interest here at all.\n";
const std::string secret_digits = "4321";

// The action the next pause point named `wanted` runs, once.
struct pause_action {
  std::string wanted;
  std::function<void()> action;
};
pause_action& armed() {
  static pause_action a;
  return a;
}
void on_pause(const char* name) {
  pause_action& a = armed();
  if (a.action && a.wanted == name) {
    auto run = std::move(a.action);
    a.action = nullptr;
    run();
  }
}

// A search folder, a report folder, a root-only secret folder and the
// working directory (with threads.txt) in one scratch folder.
struct swap_tree {
  support::in_scratch here;
  const support::scratch& dir = here.dir;
  std::string search = dir / "S";
  std::string reports = dir / "R";
  std::string secrets = dir / "secret";
  std::optional<support::pause_hook> hook;
  explicit swap_tree(int threads) {
    for (const std::string& f : {search, reports, secrets})
      fs::create_directories(f);
    support::write_file(secrets + "/t.txt", secret);
    ::chmod((secrets + "/t.txt").c_str(), 0600);
    ::chmod(secrets.c_str(), 0700);
    support::write_file(dir / "threads.txt", std::to_string(threads) + "\n");
    hook.emplace(on_pause);
  }
  ~swap_tree() {
    hook.reset();
    armed() = {};
  }

  struct outcome {
    std::string out;
    std::string exceptions;
    std::string details;
    std::string skip;
    std::string summary;
  };

  // Walks, runs `between` (the swap after the walk), then scans.
  outcome run(const std::function<void()>& between = {}) {
    {
      // `run` names this function here, so the run's namespace is named
      // from the top.
      const ::run::settings run_settings{.mode = ::run::mode::command_line,
                                         .search_path = search,
                                         .path_to_results = reports,
                                         .report_type = ::run::report_type::spreadsheet,
                                         .search = ::run::search::both};
      report::run_files files = report::make_run_files(reports, run_settings.report_type);
      const std::unique_ptr<progress::view> shown = progress::console();
      testing::internal::CaptureStdout();
      walk::listing w = support::walk_into(run_settings, support::walk_lists(), files, *shown);
      if (between)
        between();
      support::scan_into(run_settings,
                         {.areas = *numbers::parse_areas(support::standard_areas()),
                          .cards = numbers::make_card_table()},
                         w, {}, files, *shown);
    }
    outcome o;
    o.out = testing::internal::GetCapturedStdout();
    o.exceptions = support::read_file(reports + "/" + report::exceptions_log_name);
    o.details = support::read_file(reports + "/" + report::details_name);
    o.skip = support::read_file(reports + "/" + report::skip_log_name);
    o.summary = support::read_file(reports + "/Vantrel.csv");
    return o;
  }
};

std::string changed_lines(const std::string& path) {
  const std::string description = "File changed since the list was built: '" + path + "'";
  return "hunt " + description + " " + path + " is_pdf\n" + "hunt " + description + " " + path +
         " most_other_files\n";
}

std::string progress(int total) {
  std::string out = "Building file list... please wait.\n";
  for (int i = 1; i <= total; ++i)
    out += "Searching file " + std::to_string(i) + " of " + std::to_string(total) + "\n";
  return out;
}

void expect_no_secret(const swap_tree::outcome& o, const std::string& label) {
  for (const std::string* file : {&o.exceptions, &o.details, &o.skip, &o.summary}) {
    EXPECT_EQ(file->find(secret_digits), std::string::npos) << label << ":\n" << *file;
  }
}

class TargetSwap : public testing::TestWithParam<int> {};

TEST_P(TargetSwap, AfterTheWalkEveryChangeIsARefusedRead) {
  struct swap {
    const char* name;
    // Makes the change; returns the path of the refused target.
    std::function<std::string(swap_tree&)> make;
  };
  const std::vector<swap> swaps = {
      {"file swapped for a link to the secret",
       [](swap_tree& t) {
         std::string target = t.search + "/a/t.txt";
         fs::remove(target);
         fs::create_symlink(t.secrets + "/t.txt", target);
         return target;
       }},
      {"folder swapped for a link to the secret's folder",
       [](swap_tree& t) {
         fs::rename(t.search + "/a", t.dir / "moved");
         fs::create_directory_symlink(t.secrets, t.search + "/a");
         return t.search + "/a/t.txt";
       }},
      {"file replaced by a larger one",
       [](swap_tree& t) {
         std::string target = t.search + "/a/t.txt";
         fs::remove(target);
         support::write_file(target, secret);
         fs::resize_file(target, 150000000);
         return target;
       }},
      {"file grown in place past the size limit",
       [](swap_tree& t) {
         std::string target = t.search + "/a/t.txt";
         int fd = ::open(target.c_str(), O_WRONLY);
         EXPECT_EQ(::pwrite(fd, secret.data(), secret.size(), 120000000),
                   static_cast<ssize_t>(secret.size()));
         ::close(fd);
         return target;
       }},
  };
  for (const swap& s : swaps) {
    swap_tree t(GetParam());
    support::write_file(t.search + "/a/t.txt", finding);
    support::write_file(t.search + "/b.txt", finding);
    std::string refused;
    swap_tree::outcome o = t.run([&] { refused = s.make(t); });
    EXPECT_EQ(o.out, progress(2)) << s.name;
    EXPECT_EQ(o.exceptions, changed_lines(refused)) << s.name;
    EXPECT_EQ(o.details, "\n\n" + t.search + "/b.txt \n***-**-1120\n") << s.name;
    EXPECT_EQ(o.skip, "") << s.name;
    expect_no_secret(o, s.name);
  }
}

// A file large enough to be searched in pieces by several threads is
// refused once, as one file: its later pieces meet the same change and
// are not written.
TEST_P(TargetSwap, LargeFileSwappedAfterTheWalkIsRefusedOnce) {
  swap_tree t(GetParam());
  std::string large = finding;
  while (large.size() < (std::size_t{12} << 20))
    large += finding;
  const std::string target = t.search + "/a/t.txt";
  support::write_file(target, large);
  support::write_file(t.search + "/b.txt", finding);
  swap_tree::outcome o = t.run([&] {
    fs::remove(target);
    fs::create_symlink(t.secrets + "/t.txt", target);
  });
  EXPECT_EQ(o.out, progress(2));
  EXPECT_EQ(o.exceptions, changed_lines(target));
  EXPECT_EQ(o.details, "\n\n" + t.search + "/b.txt \n***-**-1120\n");
  expect_no_secret(o, "large file");
}

TEST_P(TargetSwap, FolderSwappedDuringTheWalkIsNotEntered) {
  swap_tree t(GetParam());
  support::write_file(t.search + "/a/t.txt", finding);
  support::write_file(t.search + "/b.txt", finding);
  // After the search folder is listed, before its subfolder is opened.
  armed() = {"walk.subfolder", [&] {
               fs::rename(t.search + "/a", t.dir / "moved");
               fs::create_directory_symlink(t.secrets, t.search + "/a");
             }};
  swap_tree::outcome o = t.run();
  EXPECT_EQ(o.out, progress(1));
  // Not entered, and not passed over in silence.
  EXPECT_EQ(o.exceptions, "targets [Errno 20] Not a directory: '" + t.search +
                              "/a' while attempting to remove folders from the search\n");
  EXPECT_EQ(o.skip, "");
  EXPECT_EQ(o.details, "\n\n" + t.search + "/b.txt \n***-**-1120\n");
  expect_no_secret(o, "folder swapped during the walk");
}

// A folder renamed after its parent was listed and another made at its
// name: the new one is not the folder listed, so it is not entered, and
// its line says so.
TEST_P(TargetSwap, FolderReplacedDuringTheWalkHasItsLine) {
  swap_tree t(GetParam());
  support::write_file(t.search + "/a/t.txt", finding);
  support::write_file(t.search + "/b.txt", finding);
  armed() = {"walk.subfolder", [&] {
               fs::rename(t.search + "/a", t.dir / "moved");
               support::write_file(t.search + "/a/planted.txt", finding);
             }};
  swap_tree::outcome o = t.run();
  EXPECT_EQ(o.out, progress(1));
  EXPECT_EQ(o.exceptions, "targets Folder changed since its parent was listed: '" + t.search +
                              "/a' while attempting to remove folders from the search\n");
  EXPECT_EQ(o.details, "\n\n" + t.search + "/b.txt \n***-**-1120\n");
}

TEST_P(TargetSwap, GrowingFileIsReadToItsSizeWhenOpened) {
  swap_tree t(GetParam());
  support::write_file(t.search + "/t.txt", finding);
  // Once the target is open, it grows by the secret.
  armed() = {"scan.opened", [&] {
               int fd = ::open((t.search + "/t.txt").c_str(), O_WRONLY | O_APPEND);
               for (int i = 0; i < 1000; ++i)
                 EXPECT_EQ(::write(fd, secret.data(), secret.size()),
                           static_cast<ssize_t>(secret.size()));
               ::close(fd);
             }};
  swap_tree::outcome o = t.run();
  EXPECT_EQ(o.out, progress(1));
  EXPECT_EQ(o.exceptions, "");
  EXPECT_EQ(o.details, "\n\n" + t.search + "/t.txt \n***-**-1120\n");
  expect_no_secret(o, "growing file");
}

INSTANTIATE_TEST_SUITE_P(Threads, TargetSwap, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& p) {
                           return "threads_" + std::to_string(p.param);
                         });

}  // namespace
