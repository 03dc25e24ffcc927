// A whole run of kivrane, from the command line to the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "config/run.h"
#include "report/run_files.h"
#include "scan/formats/reader.h"
#include "scan/tables.h"
#include "walk/walk.h"

namespace app {

// What the scan stage of a run takes.
struct scan_stage {
  const run::settings& settings;
  const numbers::tables& tables;
  const walk::listing& walk;
  const std::vector<std::string>& skipped_numbers;
  unsigned threads;
  long long threshold;
  formats::format_set formats = {};
  // The walk's progress while it still lists `walk`, or null once it has
  // ended, and what waits for the rest of it (see scan::request).
  const walk::feed* walk_feed = nullptr;
  std::function<void()> walk_ended = {};
};

// The scan stage: searches the walk's targets into the run files `files`,
// then writes the summary report, with the scan's timestamp, and tells
// `shown` of the scan's progress. Throws file_error when a run file cannot
// be written, and run_end (status 1) after a stop by a signal, whose
// message says after which file the run stopped.
void scan_and_report(const scan_stage& stage, report::run_files& files, progress::view& shown);

// Fixes the run identity, reads the command line `argv`, runs the stages
// of a run and returns the exit status: 0 after a normal end or a refusal
// chosen in a dialog, 1 after an end with a message on standard error.
// Every condition that ends the run comes back here; nothing is thrown.
int run_kivrane(int argc, char** argv);

}  // namespace app
