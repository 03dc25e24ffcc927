// The report folder's four run files: their names, their preparation, and
// the item line through which every log, the details file and the HTML
// report write their lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/item_line.h"
#include "config/run.h"
#include "platform/platform.h"

namespace report {

inline constexpr const char* exceptions_log_name = ".Vantrel_exceptions.txt";
inline constexpr const char* skip_log_name = ".Vantrel_skip.txt";
inline constexpr const char* details_name = "Vantrel.txt";

// "Vantrel." followed by the report type's name.
std::string summary_name(run::report_type report_type);

// A run file, created by files() and written only through the handle made
// at creation. Lines are gathered and written out in large pieces; flush()
// writes out what is held. Closed when it goes.
class run_file {
 public:
  run_file() = default;
  run_file(std::string path, int handle) : path_(std::move(path)), handle_(handle) {}
  run_file(run_file&& other) noexcept;
  run_file& operator=(run_file&& other) noexcept;
  run_file(const run_file&) = delete;
  run_file& operator=(const run_file&) = delete;
  ~run_file();

  // The file's path, for messages.
  const std::string& path() const { return path_; }

  // Adds `bytes` to the file, writing out what is held once it is large.
  // Returns 0, or the OS error code of a failed write; what was held is
  // then dropped, so that the next write starts clean.
  [[nodiscard]] int write(std::string_view bytes);

  // Writes out everything held. Returns as write().
  [[nodiscard]] int flush();

  // Adds `bytes` and writes out everything held. Throws file_error, with
  // the file's path and the OS error, when that fails.
  void put(std::string_view bytes);

 private:
  std::string path_;
  int handle_ = -1;
  std::string held_;
};

// The report folder of a run, open and locked for the whole run, and its
// four run files, made afresh relative to it.
struct run_files {
  platform::folder folder;
  run_file exceptions;
  run_file skip;
  run_file details;
  run_file summary;
  // The identities of the four files, so that the walk keeps them out of
  // the target list.
  std::vector<platform::file_id> ids;
};

// Prepares the run files of `path_to_results` in order (exceptions log,
// skip log, details file, summary report of `report_type`): opens the
// folder once (refusing a link another user planted in a sticky folder),
// takes the run's lock on it (a second run on the folder ends at once),
// removes whatever stands at each name without following it, and creates
// each file exclusively, never through a link, owner-only (the two logs
// hidden where the platform hides files). Throws file_error, before any
// name is cleared, when the folder cannot be opened or locked or a folder
// stands at a name, and when a name cannot be cleared (naming what stands
// there) or a file cannot be created.
run_files make_run_files(const std::string& path_to_results, run::report_type report_type);

}  // namespace report
