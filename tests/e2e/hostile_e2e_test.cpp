// Kivrane on hostile trees and failing disks: every case runs the built
// program (as an unprivileged user, so that permission errors happen) or
// the scan itself, and checks the exact log lines its failure rules name
// and that the summary report is complete.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/escape.h"
#include "base/progress.h"
#include "base/text.h"
#include "config/run.h"
#include "config/run_identity.h"
#include "hostile/fixtures.h"
#include "hostile/runner.h"
#include "hostile/zips.h"
#include "report/run_files.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "scan/tables.h"
#include "stages.h"
#include "support.h"
#include "ui/progress_views.h"

namespace {

using hostile::csv_counts;
using hostile::ends_with;
using hostile::entries;
using hostile::fix_identity;
using hostile::is_error_line;
using hostile::lines_of;
using hostile::progress;
using hostile::progress_to;
using hostile::remove_deep;
using hostile::show;
using hostile::tmpfs;
using hostile::tree;
using hostile::write_at;

// A valid SSN (area 078 is issued up to group 99) in a file above the
// 48-byte floor.
const std::string finding = "Payroll record of the staff member: 078-05-1120, kept on file.\n";

const char* walk_files_phrase = "while attempting to remove files from the search";
const char* walk_folders_phrase = "while attempting to remove folders from the search";

TEST(HostileTree, PermissionErrorsGiveTheirLines) {
  tree t;
  std::string readable = t.search + "/readable.txt";
  std::string secret = t.search + "/secret.txt";
  std::string locked = t.search + "/locked";
  std::string nosearch = t.search + "/nosearch";
  support::write_file(readable, finding);
  support::write_file(secret, finding);
  support::write_file(locked + "/inside.txt", finding);
  support::write_file(nosearch + "/a.txt", finding);
  support::write_file(nosearch + "/sub/b.txt", finding);
  ::chmod(secret.c_str(), 0);
  ::chmod(locked.c_str(), 0);
  ::chmod(nosearch.c_str(), 0444);

  hostile::outcome r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The unreadable file is listed and counted; the locked folder gives
  // one walk line; the folder that can be listed but not entered gives one
  // walk line for each entry, whose status cannot be had.
  EXPECT_EQ(progress(r.out), progress_to(2)) << r.out;
  std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
  ASSERT_EQ(log.size(), 5u) << show(log);
  std::sort(log.begin(), log.begin() + 3);
  EXPECT_TRUE(is_error_line(log[0], "targets", EACCES, locked, walk_folders_phrase));
  EXPECT_TRUE(is_error_line(log[1], "targets", EACCES, nosearch + "/a.txt", walk_files_phrase));
  EXPECT_TRUE(is_error_line(log[2], "targets", EACCES, nosearch + "/sub", walk_files_phrase));
  EXPECT_TRUE(is_error_line(log[3], "hunt", EACCES, secret, secret + " is_pdf"));
  EXPECT_TRUE(is_error_line(log[4], "hunt", EACCES, secret, secret + " most_other_files"));
  EXPECT_EQ(t.run_file(report::skip_log_name), "");
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{readable, 1}}));
}

// A customisation file that exists but cannot be read ends the run at the
// moment it is needed, with one line that names it, whichever file it is.
TEST(HostileTree, UnreadableCustomisationFilesEndTheRun) {
  const char* names[] = {"wait_message.txt", "skip_extensions.txt", "skip_files.txt",
                         "skip_folders.txt", "maxsize.txt",         "skip_numbers.txt",
                         "threshold.txt",    "end_message.txt"};
  for (const char* name : names) {
    tree t;
    support::write_file(t.search + "/a.txt", finding);
    support::write_file(t.cwd + "/" + name, "7\n");
    ::chmod((t.cwd + "/" + name).c_str(), 0);
    hostile::outcome r = t.run();
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << name << ": " << r.err;
    EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(r.out.find("are located here:"), std::string::npos) << name << ": " << r.out;
  }
}

// A customisation file that another user could have written, planted in
// a shared working folder, is not trusted: a root run ends before the
// report folder is touched, with one line that names the file and why.
TEST(HostileTree, UntrustedCustomisationFilesEndTheRun) {
  if (!hostile::as_root())
    GTEST_SKIP() << "planting files of another user needs root";
  struct row {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* why;  // nullptr: trusted, the run goes on
  };
  const row rows[] = {
      {"wait_message.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"skip_extensions.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"skip_files.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"skip_folders.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"skip_numbers.txt", hostile::nobody, 0600, "owned by user 65534"},
      {"maxsize.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"threads.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"threshold.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"end_message.txt", hostile::nobody, 0644, "owned by user 65534"},
      {"threshold.txt", 0, 0666, "every user may write to it"},
      {"threshold.txt", 0, 0664, nullptr},
      // Read only by the dialogs, so never judged on the command line.
      {"status_message.txt", hostile::nobody, 0666, nullptr},
  };
  for (const row& w : rows) {
    tree t;
    const std::string what = std::string(w.name) + " of " + std::to_string(w.owner);
    ::chmod(t.cwd.c_str(), 01777);
    support::write_file(t.search + "/a.txt", finding);
    std::string planted = t.cwd + "/" + w.name;
    support::write_file(planted, "1000\n");
    ASSERT_EQ(::chown(planted.c_str(), w.owner, w.owner), 0);
    ASSERT_EQ(::chmod(planted.c_str(), w.mode), 0);
    hostile::outcome r = hostile::run({"-p", t.search, "-o", t.reports, "-t", "csv", "-a"}, t.cwd,
                                      120, hostile::runner::own_user);
    if (w.why == nullptr) {
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_EQ(progress(r.out), progress_to(1)) << what;
      continue;
    }
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind(std::string("Error - ") + w.name + ": not used, since ", 0), 0)
        << what << ": " << r.err;
    EXPECT_NE(r.err.find(w.why), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(progress(r.out), progress_to(0)) << what << ": " << r.out;
    EXPECT_TRUE(entries(t.reports).empty()) << what;
  }
}

// Targets that changed between the walk and the scan, fed to the scan
// directly: the walk's list is exactly what a run hands over.
TEST(HostileTree, TargetsChangedSinceTheWalk) {
  support::scratch s;
  std::string reports = s / "reports";
  ::mkdir(reports.c_str(), 0700);
  std::string missing = s / "removed.txt";
  std::string empty = s / "emptied.txt";
  std::string shrunk = s / "shrunk.exe.txt";
  std::string one_byte = s / "one.txt";
  std::string fifo = s / "now_a_fifo";
  std::string folder = s / "now_a_folder";
  std::string good = s / "good.txt";
  support::write_file(empty, "");
  support::write_file(shrunk, "M");
  support::write_file(one_byte, "x");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::mkdir(folder.c_str(), 0700);
  support::write_file(good, finding);
  // A device that never ends: reading it would never finish the scan.
  const std::string device = "/dev/zero";
  std::vector<std::string> list = {missing, empty, shrunk, one_byte, fifo, folder, device, good};

  fix_identity();
  report::run_files files = report::make_run_files(reports, run::report_type::spreadsheet);
  auto areas = numbers::parse_areas(support::standard_areas());
  ASSERT_TRUE(areas);
  const run::settings run_settings{.mode = run::mode::command_line,
                                   .search_path = s.path,
                                   .path_to_results = reports,
                                   .report_type = run::report_type::spreadsheet,
                                   .search = run::search::both};
  support::scan_into(run_settings, {.areas = *areas, .cards = numbers::make_card_table()},
                     {.targets = walk::list_of(list), .maxsize = 100000000}, {"123456789"}, files,
                     *progress::console());

  struct expected {
    std::string path;
    int code;
    std::string tag;
  };
  // A header too short for a test is no OS error: any description.
  const expected rows[] = {
      {missing, ENOENT, "is_pdf"}, {missing, ENOENT, "most_other_files"},
      {empty, 0, "is_pdf"},        {shrunk, 0, "is_pdf"},
      {fifo, 0, "is_pdf"},         {fifo, 0, "most_other_files"},
      {folder, 0, "is_pdf"},       {folder, 0, "most_other_files"},
      {device, 0, "is_pdf"},       {device, 0, "most_other_files"},
  };
  std::vector<std::string> log = lines_of(support::read_file(reports + "/.Vantrel_exceptions.txt"));
  ASSERT_EQ(log.size(), std::size(rows)) << show(log);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_TRUE(is_error_line(log[i], "hunt", rows[i].code, rows[i].path,
                              rows[i].path + " " + rows[i].tag));
  }
  EXPECT_EQ(csv_counts(support::read_file(reports + "/Vantrel.csv"), s.path),
            (std::map<std::string, long long>{{good, 1}}));
}

TEST(HostileTree, FoldersDeeperThanThePathLimit) {
  tree t;
  const std::string step(200, 'd');
  struct deep_guard {
    std::string search;
    ~deep_guard() {
      int fd = ::open(search.c_str(), O_RDONLY | O_DIRECTORY);
      remove_deep(fd, std::string(200, 'd').c_str());
      ::close(fd);
    }
  } guard{t.search};
  // Folders 1 to 30 deep, each path 201 bytes longer; a file at depths 10,
  // 20 (both paths within PATH_MAX) and 30.
  std::string path = t.search;
  int fd = ::open(t.search.c_str(), O_RDONLY | O_DIRECTORY);
  std::map<int, std::string> files;
  std::string first_too_long;
  for (int depth = 1; depth <= 30; ++depth) {
    ASSERT_EQ(::mkdirat(fd, step.c_str(), 0755), 0) << depth;
    int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/" + step;
    if (first_too_long.empty() && path.size() >= PATH_MAX)
      first_too_long = path;
    if (depth % 10 == 0) {
      int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, finding.data(), finding.size()), (ssize_t)finding.size());
      ::close(file);
      files[depth] = path + "/deep.txt";
    }
  }
  ::close(fd);
  ASSERT_LT(files[20].size(), (std::size_t)PATH_MAX);

  hostile::outcome r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  // The first folder whose path is too long is an error of that entry;
  // nothing below it is reached.
  std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
  ASSERT_EQ(log.size(), 1u) << show(log);
  EXPECT_TRUE(is_error_line(log[0], "targets", ENAMETOOLONG, first_too_long, walk_files_phrase));
  EXPECT_EQ(t.run_file(report::skip_log_name), "");
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search),
            (std::map<std::string, long long>{{files[10], 1}, {files[20], 1}}));
}

// A million entries where a tmpfs can hold them (as root); 200000 on the
// test's own disk otherwise, where creating them takes most of the time.
TEST(HostileTree, MillionEntryFolder) {
  tree t;
  std::string many = t.search + "/many";
  ::mkdir(many.c_str(), 0755);
  tmpfs fast(many, "size=256m,nr_inodes=1100000,mode=0755");
  const int entries = fast.ok ? 1000000 : 200000;
  const int every = entries / 10;
  int fd = ::open(many.c_str(), O_RDONLY | O_DIRECTORY);
  std::map<std::string, long long> expected;
  char name[16];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(name, sizeof name, "e%07d", i);
    bool target = i % every == 0;
    write_at(fd, name, target ? finding : "");
    if (target)
      expected[many + "/" + name] = 1;
  }
  ::close(fd);

  hostile::outcome r = t.run(1200);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(progress(r.out), progress_to(10));
  std::vector<std::string> skipped = lines_of(t.run_file(report::skip_log_name));
  EXPECT_EQ(skipped.size(), static_cast<std::size_t>(entries - 10));
  std::size_t malformed = 0;
  for (const auto& line : skipped) {
    malformed += line.size() != many.size() + 9 + 11 || line.rfind(many + "/e", 0) != 0 ||
                 !ends_with(line, " \tToo Small");
  }
  EXPECT_EQ(malformed, 0u);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(std::unique(skipped.begin(), skipped.end()), skipped.end()) << "an entry logged twice";
  EXPECT_EQ(t.run_file(report::exceptions_log_name), "");
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search), expected);
}

TEST(HostileTree, NamesWithEveryByte) {
  tree t;
  std::string every_byte;
  std::vector<std::string> names;
  for (int b = 1; b < 256; ++b) {
    if (b == '/')
      continue;
    every_byte += static_cast<char>(b);
    names.push_back(std::string("n") + static_cast<char>(b) + "x");
  }
  names.push_back(every_byte);  // 254 bytes: within the name limit
  int fd = ::open(t.search.c_str(), O_RDONLY | O_DIRECTORY);
  std::map<std::string, long long> expected;
  for (const auto& name : names) {
    write_at(fd, name, finding);
    expected[t.search + "/" + name] = 1;
  }
  ::close(fd);

  hostile::outcome r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(progress(r.out), progress_to(static_cast<int>(names.size())));
  EXPECT_EQ(t.run_file(report::exceptions_log_name), "");
  EXPECT_EQ(t.run_file(report::skip_log_name), "");
  // Every run file shows the names as escape::name() writes them.
  std::map<std::string, long long> shown_expected;
  for (const auto& [path, count] : expected)
    shown_expected[escape::name(path)] = count;
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), t.search), shown_expected);
  // A name holding a semicolon is quoted, so spreadsheets that split on
  // semicolons keep it in one cell, never a formula.
  EXPECT_NE(t.run_file("Vantrel.csv").find(",,\"" + t.search + "/n;x\","), std::string::npos);
  // Each file has one heading (its path and a space) and one number line.
  std::string details = t.run_file(report::details_name);
  for (const auto& [path, count] : shown_expected) {
    EXPECT_NE(details.find("\n\n" + path + " \n***-**-1120\n"), std::string::npos) << path;
  }
  // The web page links each file by its true path and shows it escaped.
  hostile::outcome html =
      hostile::run({"-p", t.search, "-o", t.reports, "-t", "html", "-a"}, t.cwd);
  ASSERT_EQ(html.status, 0) << html.err;
  std::string page = t.run_file("Vantrel.html");
  for (const auto& [path, count] : expected) {
    std::string shown = "<bdi>" + escape::html(escape::name(path)) + "</bdi>";
    EXPECT_NE(page.find("<td><a href=\"" + escape::file_url(path) + "\" title=\"Open the file\">" +
                        shown + "</a></td></tr>\n"),
              std::string::npos)
        << path;
  }
}

TEST(HostileTree, LinkLoopsFifosSocketsAndDevices) {
  tree t;
  const std::string& s = t.search;
  support::write_file(s + "/real.txt", finding);
  ASSERT_EQ(::symlink(s.c_str(), (s + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink("b", (s + "/a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (s + "/b").c_str()), 0);
  ASSERT_EQ(::symlink("self", (s + "/self").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (s + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("real.txt", (s + "/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((s + "/fifo").c_str(), 0644), 0);
  // A device node (only root may make one): its size is 0.
  bool device =
      hostile::as_root() && ::mknod((s + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = s + "/sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  hostile::outcome r = t.run(60);
  ::close(sock);
  ASSERT_EQ(r.status, 0) << r.err;
  // A link to a folder is neither followed nor logged; links that never
  // reach a file are errors of their entries.
  struct error_row {
    std::string path;
    int code;
  };
  const error_row errors[] = {
      {s + "/a", ELOOP}, {s + "/b", ELOOP}, {s + "/self", ELOOP}, {s + "/dangling", ENOENT}};
  std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
  EXPECT_EQ(log.size(), std::size(errors)) << show(log);
  for (const auto& e : errors) {
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return is_error_line(line, "targets", e.code, e.path,
                                                   walk_files_phrase) == true;
                            }),
              1)
        << e.path << "\n"
        << show(log);
  }
  std::vector<std::string> skipped = lines_of(t.run_file(report::skip_log_name));
  std::sort(skipped.begin(), skipped.end());
  std::vector<std::string> expected = {s + "/fifo \tToo Small", s + "/link.txt \tSymbolic Link",
                                       s + "/sock \tToo Small"};
  if (device)
    expected.push_back(s + "/zero \tToo Small");
  EXPECT_EQ(skipped, expected);
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), s),
            (std::map<std::string, long long>{{s + "/real.txt", 1}}));
}

TEST(HostileArchives, BombsDamageAndManyMembers) {
  tree t;
  const std::string& s = t.search;
  const hostile::member good{"good.txt", finding};
  const std::vector<hostile::member> three = {
      {"one.txt", finding}, {"two.txt", finding}, {"three.txt", finding}};

  // A member of 3 GiB, honest about its size.
  hostile::write_zip(s + "/bomb.zip", {good}, 3ull << 30);
  // 200 members of 95 MB of zeros after a finding: each within the size
  // limit, 19 GB together; the search ends at the eleventh.
  hostile::write_zip(t.scratch / "zeros.zip", {}, 95000000);
  hostile::write_zip_copies(s + "/bombs.zip", {good}, t.scratch / "zeros.zip", 200);
  // A member of 200 MB that declares 1000 bytes.
  hostile::write_zip(s + "/liar.zip", {good}, 200u << 20);
  hostile::declare_size(s + "/liar.zip", 1, 1000);
  std::vector<hostile::member> members;
  for (int i = 0; i < 5000; ++i) {
    members.push_back({"m" + std::to_string(i) + ".txt", finding, i % 2 == 0});
    if (i % 500 == 0) {
      members.push_back({"folder" + std::to_string(i) + "/", ""});
      members.push_back({"empty" + std::to_string(i) + ".txt", ""});
    }
  }
  hostile::write_zip(s + "/many.zip", members);
  hostile::write_zip(s + "/damaged.zip", three);
  hostile::spoil_data(s + "/damaged.zip", 1);
  hostile::write_zip(s + "/method.zip", three);
  hostile::set_method(s + "/method.zip", 1, 6);  // implode
  // Half an archive followed by its end record: taken for an archive that
  // then cannot be opened.
  hostile::write_zip(s + "/cut.zip", three);
  std::string whole = support::read_file(s + "/cut.zip");
  support::write_file(s + "/cut.zip",
                      whole.substr(0, whole.size() / 2) + whole.substr(whole.size() - 22));
  // An archive cut short loses its end record: it is then no archive, and
  // its stored first member is found by the text search.
  hostile::write_zip(s + "/tail.zip", {{"first.txt", finding, false},
                                       {"second.txt", std::string(4000, 'z'), false}});
  support::write_file(s + "/tail.zip", support::read_file(s + "/tail.zip").substr(0, 2000));

  struct row {
    std::string name;
    int zip_lines;
    long long count;
  };
  const row rows[] = {
      {"bomb.zip", 1, 1},   {"liar.zip", 1, 1}, {"many.zip", 0, 5000}, {"damaged.zip", 1, 2},
      {"method.zip", 1, 2}, {"cut.zip", 1, 0},  {"tail.zip", 0, 1},    {"bombs.zip", 1, 1},
  };
  hostile::outcome r = t.run(600);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> log = lines_of(t.run_file(report::exceptions_log_name));
  std::map<std::string, long long> expected;
  std::size_t lines = 0;
  for (const row& w : rows) {
    std::string path = s + "/" + w.name;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return is_error_line(line, "hunt", 0, path, path + " is_zipfile") ==
                                     true;
                            }),
              w.zip_lines)
        << w.name << "\n"
        << show(log);
    lines += static_cast<std::size_t>(w.zip_lines);
    if (w.count > 0)
      expected[path] = w.count;
  }
  EXPECT_EQ(log.size(), lines) << show(log);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& line) {
                            return line.find("inflate to more than 1000000000 bytes together") !=
                                       std::string::npos &&
                                   line.find("'copy10.bin' " + s + "/bombs.zip is_zipfile") !=
                                       std::string::npos;
                          }),
            1)
      << show(log);
  EXPECT_EQ(t.run_file(report::skip_log_name), "");
  EXPECT_EQ(csv_counts(t.run_file("Vantrel.csv"), s), expected);
  // Every number found has its line under its archive's one heading.
  std::string details = t.run_file(report::details_name);
  std::string many_group = "\n\n" + s + "/many.zip \n";
  for (int i = 0; i < 5000; ++i)
    many_group += "***-**-1120\n";
  EXPECT_NE(details.find(many_group), std::string::npos);
  std::size_t number_lines = 0;
  for (std::size_t at = 0; (at = details.find("***-**-1120\n", at)) != std::string::npos; ++at) {
    ++number_lines;
  }
  EXPECT_EQ(number_lines, 5008u);
  // Nothing near a bomb's size was held: the limit of one member is 100 MB.
  EXPECT_LT(r.peak_rss_kib, 1024 * 1024) << "peak resident set in KiB";
}

TEST(FailingDisk, FullReportFolderEndsTheRunInOrder) {
  struct row {
    const char* what;
    int files;
    std::string name_prefix;
    std::string content;
  };
  std::string numbers;
  for (int i = 0; i < 4000; ++i)
    numbers += "078-05-1120\n";
  const row rows[] = {
      {"details file fills during the scan", 3, "f", numbers},
      {"skip log fills during the walk", 2000, std::string(60, 'n'), "x"},
  };
  for (const row& w : rows) {
    tree t;
    tmpfs small(t.reports, "size=64k,mode=0777");
    if (!small.ok)
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (int i = 0; i < w.files; ++i) {
      support::write_file(t.search + "/" + w.name_prefix + std::to_string(i), w.content);
    }
    hostile::outcome r = t.run();
    EXPECT_EQ(r.status, 1) << w.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << w.what << ": " << r.err;
    EXPECT_TRUE(ends_with(r.err, "\n")) << w.what << ": " << r.err;
    EXPECT_NE(r.err.find(t.reports), std::string::npos) << w.what << ": " << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << w.what << ": " << r.err;
    EXPECT_EQ(r.out.find("are located here:"), std::string::npos) << w.what << ": " << r.out;
  }
}

TEST(FailingDisk, ReadOnlyReportFolderIsRefusedBeforeAnyWrite) {
  for (bool mounted : {false, true}) {
    tree t;
    std::optional<tmpfs> read_only;
    if (mounted) {
      read_only.emplace(t.reports, "size=1m,mode=0777");
      if (!read_only->ok)
        continue;  // only root can mount; the other case still ran
    }
    support::write_file(t.reports + "/Vantrel.csv", "an earlier report\n");
    support::write_file(t.reports + "/.Vantrel_skip.txt", "an earlier log\n");
    if (mounted) {
      ASSERT_EQ(::mount("tmpfs", t.reports.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
      ::chmod(t.reports.c_str(), 0555);
    }
    support::write_file(t.search + "/a.txt", finding);
    hostile::outcome r = t.run();
    EXPECT_EQ(r.status, 1) << mounted;
    EXPECT_EQ(r.err, "You cannot write to '" + t.reports + "'\n") << mounted;
    EXPECT_EQ(r.out, "") << mounted;
    EXPECT_EQ(entries(t.reports), (std::vector<std::string>{".Vantrel_skip.txt", "Vantrel.csv"}))
        << mounted;
    EXPECT_EQ(t.run_file("Vantrel.csv"), "an earlier report\n") << mounted;
    EXPECT_EQ(t.run_file(".Vantrel_skip.txt"), "an earlier log\n") << mounted;
  }
}

// The run files of the current run are never searched, wherever the
// report folder lies and however it is named: the logs stay bounded and
// the run ends.
TEST(OwnRunFiles, AreNeverScanned) {
  enum class layout { inside, equal, report_through_link, search_through_link };
  for (layout l :
       {layout::inside, layout::equal, layout::report_through_link, layout::search_through_link}) {
    tree t;
    std::string search = t.search, reports = t.search + "/reports";
    std::string alias = t.scratch / "alias";
    if (l == layout::equal)
      reports = t.search;
    if (l == layout::report_through_link) {
      ASSERT_EQ(::symlink(reports.c_str(), alias.c_str()), 0);
    }
    if (l == layout::search_through_link) {
      ASSERT_EQ(::symlink(t.search.c_str(), alias.c_str()), 0);
      search = alias;
    }
    ::mkdir((t.search + "/reports").c_str(), 0755);
    hostile::writable_for_run(t.search + "/reports");
    hostile::writable_for_run(t.search);
    // Skipped numbers write to the skip log while it could be read.
    support::write_file(t.search + "/a.txt", finding + "123-45-6789 123 45 6789 123456789\n");
    for (int i = 0; i < 40; ++i)
      support::write_file(t.search + "/t" + std::to_string(i), "x");

    std::string reports_arg = l == layout::report_through_link ? alias : reports;
    hostile::outcome r =
        hostile::run({"-p", search, "-o", reports_arg, "-t", "csv", "-a"}, t.cwd, 60);
    int which = static_cast<int>(l);
    ASSERT_EQ(r.status, 0) << which << r.err;
    EXPECT_EQ(progress(r.out), progress_to(1)) << which;
    std::string walked = l == layout::equal ? search : search + "/reports";
    std::string skip_log = support::read_file(reports + "/" + report::skip_log_name);
    std::vector<std::string> run_file_lines, other_lines;
    for (const auto& line : lines_of(skip_log)) {
      (line.rfind(walked + "/", 0) == 0 && line.find('/', walked.size() + 1) == std::string::npos &&
               (line.find("Vantrel") != std::string::npos)
           ? run_file_lines
           : other_lines)
          .push_back(line);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i)
      expected.push_back(search + "/t" + std::to_string(i) + " \tToo Small");
    for (int i = 0; i < 3; ++i)
      expected.push_back(search + "/a.txt 123456789 \tSkipped Number");
    std::sort(expected.begin(), expected.end());
    std::sort(other_lines.begin(), other_lines.end());
    EXPECT_EQ(other_lines, expected) << which;
    // Each run file the walk meets is passed over once, by its size or as
    // a file of this run.
    EXPECT_EQ(run_file_lines.size(), 4u) << which << show(run_file_lines);
    for (const auto& line : run_file_lines) {
      EXPECT_TRUE(ends_with(line, " \tToo Small") || ends_with(line, " \tParticular File"))
          << which << line;
    }
    EXPECT_EQ(support::read_file(reports + "/" + report::exceptions_log_name), "") << which;
    EXPECT_EQ(csv_counts(support::read_file(reports + "/Vantrel.csv"), search),
              (std::map<std::string, long long>{{search + "/a.txt", 1}}))
        << which;
  }
}

}  // namespace
