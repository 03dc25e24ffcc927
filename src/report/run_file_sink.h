// The scan's and the walk's lines written to the run files: the details
// file with a heading before each file's numbers, the skip log and the
// exceptions log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/run_files.h"
#include "report/summary_writer.h"
#include "scan/scan.h"
#include "scan/sink.h"
#include "walk/walk.h"

namespace report {

// The scan's sink over the run files `files`. The details and skip-log
// lines of many targets are written out together (every 64 targets with
// lines, every 64 KiB, and at the end of the scan); when a write fails,
// each target whose lines it held gets an exceptions-log line with its
// tag, and the scan goes on. Throws file_error when the exceptions log
// cannot be written.
class run_file_sink : public scan::sink {
 public:
  explicit run_file_sink(run_files& files) : files_(files) {}
  void take(const scan::target_output& out, const std::string& path, bool first) override;
  void end() override;

 private:
  void log_held(const run_file& file, int code);

  run_files& files_;
  // The targets whose details or skip-log lines are gathered but not yet
  // written out, with the tag a failed write is logged with.
  std::vector<std::pair<std::string, const char*>> held_;
};

// The walk's log over the run files `files`: its skip log and exceptions
// log.
class walk_log : public walk::log {
 public:
  explicit walk_log(run_files& files) : files_(files) {}
  std::optional<std::string> skip(std::string_view lines) override;
  void exception(std::string_view lines) override;
  void end() override;

 private:
  run_files& files_;
};

// Where a run stopped, as its exceptions-log line and its message say it:
// "before the first file", or "after the file 'PATH'" with the path of the
// last of the `searched` targets of `targets` as the run files show it
// (escape::name).
std::string stopped_where(const walk::target_list& targets, std::size_t searched);

// Ends the run files after the scan `found`: for a stopped scan, the
// exceptions-log line naming the signal that stopped it and where; then the
// summary report of `values`. Throws file_error when a run file cannot be
// written.
void close_run(run_files& files, const report_values& values, const scan::outcome& found,
               const walk::target_list& targets);

}  // namespace report
