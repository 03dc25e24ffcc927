// The scan-level fuzz targets' common ground: a folder in the working
// directory for the target file and the run files, the reference tables,
// a scan of one target through scan::go the way a run does, and the checks
// of what the run files may hold after any content.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "config/run.h"
#include "config/run_identity.h"
#include "report/run_file_sink.h"
#include "report/run_files.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "scan/tables.h"
#include "stages.h"
#include "ui/progress_views.h"

namespace scan_fuzz {

struct setting {
  std::string folder;       // holds the target file and the run files
  report::run_files files;  // the run files of the current input
  std::string target;
  numbers::tables tables;
};

// Every area with every group issued: any SSN that the issue order allows
// is valid, so the details file sees as many numbers as it can.
inline numbers::area_table all_areas() {
  numbers::area_table table;
  char area[4];
  for (int a = 1; a < 1000; ++a) {
    std::snprintf(area, sizeof area, "%03d", a);
    table[area] = "99";
  }
  return table;
}

// Prepares the folder once per fuzzer process. The progress lines of the
// scan go to /dev/null so that libFuzzer's own output stays readable.
inline setting& prepare() {
  static setting s = [] {
    run_identity::look_up();
    setting made;
    made.folder = (std::filesystem::current_path() / "scan").string();
    std::filesystem::create_directories(made.folder);
    made.target = made.folder + "/target";
    made.tables.cards = numbers::make_card_table();
    made.tables.areas = all_areas();
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0)
      ::dup2(null, 1);
    return made;
  }();
  return s;
}

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> lines(const std::string& text) {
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

inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Aborts when the run files of `s` hold what no content may cause: an
// exceptions-log line with a tag outside `allowed_tags`, a skip-log line
// that is no passed-over number, or a details line that shows more of a
// number than its mask allows.
inline void check_run_files(const setting& s, const std::vector<std::string>& allowed_tags) {
  for (const std::string& line : lines(contents(s.folder + "/" + report::exceptions_log_name))) {
    bool allowed = false;
    for (const std::string& tag : allowed_tags) {
      allowed = allowed || ends_with(line, " " + s.target + " " + tag);
    }
    if (line.rfind("hunt ", 0) != 0 || !allowed) {
      std::fprintf(stderr, "unexpected exceptions-log line: %s\n", line.c_str());
      std::abort();
    }
  }
  for (const std::string& line : lines(contents(s.folder + "/" + report::skip_log_name))) {
    if (line != s.target + " 123456789 \tSkipped Number") {
      std::fprintf(stderr, "unexpected skip-log line: %s\n", line.c_str());
      std::abort();
    }
  }
  // A number line shows at most the first six and last four digits of a
  // card number; the heading is the target's path and a space.
  for (const std::string& line : lines(contents(s.folder + "/" + report::details_name))) {
    if (line.empty() || line == s.target + " ")
      continue;
    int digits = 0;
    for (char c : line)
      digits += c >= '0' && c <= '9';
    if (digits > 10) {
      std::fprintf(stderr, "details line shows too much: %s\n", line.c_str());
      std::abort();
    }
  }
}

// Makes the run files of `s.folder` afresh for the next input. The lock of
// the last ones goes first: a folder has one run at a time.
inline void fresh_run_files(setting& s) {
  s.files = report::run_files{};
  s.files = report::make_run_files(s.folder, run::report_type::spreadsheet);
}

// A scan state for `search` that serves many inputs: a
// scan's set-up costs far more than searching one small input, and one
// scan serves many targets too. It is made anew every `inputs_per_scan`
// calls so that its suspect list stays small.
inline scan::detail::scan_state& lasting_state(run::search search, std::uint64_t member_limit) {
  constexpr int inputs_per_scan = 512;
  static const std::vector<std::string> skipped = {"123456789"};
  static std::optional<scan::detail::scan_state> states[std::size(run::every_search)];
  static int calls[std::size(run::every_search)] = {};
  setting& s = prepare();
  static report::run_file_sink sink(s.files);
  const auto index = static_cast<std::size_t>(search);
  std::optional<scan::detail::scan_state>& state = states[index];
  if (!state || ++calls[index] % inputs_per_scan == 0) {
    state.reset();
    state.emplace(scan::detail::start_scan(s.tables, skipped, search, &sink, member_limit));
  }
  return *state;
}

// Scans `data` as the content of one target file for `search`, with size
// limit `maxsize`, through scan::go as a command-line run does, and checks
// the run files (check_run_files).
inline void scan(const std::uint8_t* data, std::size_t size, run::search search,
                 std::uint64_t maxsize, const std::vector<std::string>& allowed_tags) {
  setting& s = prepare();
  {
    std::ofstream out(s.target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fresh_run_files(s);
  const run::settings run_settings{.mode = run::mode::command_line,
                                   .search_path = s.folder,
                                   .path_to_results = s.folder,
                                   .report_type = run::report_type::spreadsheet,
                                   .search = search};
  static const std::unique_ptr<progress::view> shown = progress::console();
  support::scan_into(run_settings, s.tables,
                     {.targets = walk::list_of({s.target}), .maxsize = maxsize}, {"123456789"},
                     s.files, *shown);
  check_run_files(s, allowed_tags);
}

}  // namespace scan_fuzz
