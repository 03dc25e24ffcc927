// Fixtures and checks of the hostile tests: a scratch tree that the run's
// user can reach with the area table served, the log and report readers
// that the checks compare with, and small file-system helpers.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/run_identity.h"
#include "hostile/runner.h"
#include "report/run_files.h"
#include "support.h"

namespace hostile {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline std::string show(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines)
    out += "  [" + l + "]\n";
  return out;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks an exceptions-log line: `unit`, an error description that holds
// the platform's text for `code` (any text when `code` is 0) and, for the
// walk, the entry's path; then `tail` (the walk's phrase, or the scan's
// path and tag).
inline testing::AssertionResult is_error_line(const std::string& line, const std::string& unit,
                                              int code, const std::string& path,
                                              const std::string& tail) {
  std::string head = unit + " ";
  if (line.rfind(head, 0) != 0 || !ends_with(line, " " + tail) ||
      line.size() < head.size() + tail.size() + 1) {
    return testing::AssertionFailure()
           << "not a " << unit << " line ending in [" << tail << "]: [" << line << "]";
  }
  std::string description = line.substr(head.size(), line.size() - head.size() - tail.size() - 1);
  if (code != 0 && description.find(std::strerror(code)) == std::string::npos) {
    return testing::AssertionFailure()
           << "description [" << description << "] lacks [" << std::strerror(code) << "]";
  }
  if (unit == "targets" && description.find(path) == std::string::npos) {
    return testing::AssertionFailure()
           << "description [" << description << "] does not name " << path;
  }
  return testing::AssertionSuccess();
}

// The search folder, the report folder and the run's working directory in
// one scratch folder that the run's user can reach, and the area table
// served for the run.
struct tree {
  support::web_server server{support::standard_areas()};
  support::scratch scratch;
  std::string search = scratch / "search";
  std::string reports = scratch / "reports";
  std::string cwd = scratch / "cwd";
  tree() {
    ::umask(022);
    ::chmod(scratch.path.c_str(), 0755);
    for (const auto& folder : {search, reports, cwd})
      ::mkdir(folder.c_str(), 0755);
    hostile::writable_for_run(reports);
  }
  std::string run_file(const std::string& name) const {
    return support::read_file(text::join(reports, name));
  }
  hostile::outcome run(int timeout_seconds = 120) const {
    return hostile::run({"-p", search, "-o", reports, "-t", "csv", "-a"}, cwd, timeout_seconds);
  }
};

// Fixes the run identity of this process once, as the built program does,
// so that a report can be compared with it.
inline void fix_identity() {
  [[maybe_unused]] static const bool fixed = [] {
    run_identity::look_up();
    return true;
  }();
}

// The rows of a CSV text, each a list of fields. A field that begins with
// a double quote runs to the next lone double quote, with doubled ones
// standing for one, so it may hold commas and line ends.
inline std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !row.empty())
    ADD_FAILURE() << "CSV report without its last line end";
  return rows;
}

// Reads a CSV summary report of a run over `search` for both kinds of
// number with the default threshold and size limit, and gives each
// reported path with its count. Fails the test on any row that is not
// complete or does not agree with the run. The SCAN,STOPPED row of a
// stopped run puts its third field in `*stopped`; without `stopped` such
// a row fails the test.
inline std::map<std::string, long long> csv_counts(const std::string& report,
                                                   const std::string& search,
                                                   std::string* stopped = nullptr) {
  fix_identity();
  std::map<std::string, long long> counts;
  std::vector<std::vector<std::string>> rows = csv_rows(report);
  const std::vector<std::string> header = {"#",       "Ext",        "Path",       "Host",
                                           "IP",      "Date",       "Total",      "Threshold",
                                           "Maxsize", "Search_For", "Search_Path"};
  if (rows.empty() || rows[0] != header) {
    ADD_FAILURE() << "report without its header:\n" << report.substr(0, 400);
    return counts;
  }
  long long sum = 0;
  std::string total;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& f = rows[i];
    if (f.size() != 11) {
      ADD_FAILURE() << "row " << i << " has " << f.size() << " fields";
      continue;
    }
    EXPECT_EQ(f[3], run_identity::host()) << "row " << i;
    EXPECT_EQ(f[4], run_identity::ip()) << "row " << i;
    EXPECT_EQ(f[7], "1") << "row " << i;
    EXPECT_EQ(f[8], "100000000") << "row " << i;
    EXPECT_EQ(f[9], "SSNs + CCNs") << "row " << i;
    EXPECT_EQ(f[10], search) << "row " << i;
    if (f[0] == "SCAN" && f[1] == "STOPPED") {
      EXPECT_EQ(i, 1u) << "stopped row not first";
      if (stopped == nullptr)
        ADD_FAILURE() << "stopped row in a whole run's report: " << f[2];
      else
        *stopped = f[2];
      continue;
    }
    if (f[0] == "NO" && f[1] == "DATA" && f[2] == "FOUND") {
      EXPECT_EQ(rows.size(), stopped != nullptr && !stopped->empty() ? 3u : 2u)
          << "rows beside the no-findings row";
      EXPECT_EQ(f[6], "0");
      return counts;
    }
    EXPECT_EQ(f[1], std::string(text::extension(text::file_name(f[2])))) << f[2];
    EXPECT_EQ(counts.count(f[2]), 0u) << "reported twice: " << f[2];
    counts[f[2]] = std::stoll(f[0]);
    sum += counts[f[2]];
    if (total.empty())
      total = f[6];
    EXPECT_EQ(f[6], total) << "rows disagree on the total";
  }
  EXPECT_EQ(total, std::to_string(sum)) << "total is not the sum of the counts";
  return counts;
}

// The "Searching file" lines of a run's standard output.
inline std::vector<std::string> progress(const std::string& out) {
  std::vector<std::string> found;
  for (const auto& line : lines_of(out)) {
    if (line.rfind("Searching file ", 0) == 0)
      found.push_back(line);
  }
  return found;
}

inline std::vector<std::string> progress_to(int total) {
  std::vector<std::string> lines;
  for (int i = 1; i <= total; ++i) {
    lines.push_back("Searching file " + std::to_string(i) + " of " + std::to_string(total));
  }
  return lines;
}

// Removes the folder `name` in `parent` and everything below it, by
// handles relative to each folder, so depth does not matter.
inline void remove_deep(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..")
      names.push_back(n);
  }
  for (const auto& n : names) {
    if (::unlinkat(fd, n.c_str(), 0) != 0)
      remove_deep(fd, n.c_str());
  }
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// A tmpfs mounted at `at` for the life of the value. Only root may mount:
// elsewhere, and where the container refuses, `ok` stays false.
struct tmpfs {
  std::string at;
  bool ok = false;
  tmpfs(std::string where, const std::string& options) : at(std::move(where)) {
    if (hostile::as_root())
      ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~tmpfs() {
    if (ok)
      ::umount2(at.c_str(), MNT_DETACH);
  }
  tmpfs(const tmpfs&) = delete;
  tmpfs& operator=(const tmpfs&) = delete;
};

// The names in `folder`, sorted.
inline std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.push_back(e->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline void write_at(int folder, const std::string& name, const std::string& bytes) {
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  if (!bytes.empty()) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  ::close(fd);
}

}  // namespace hostile
