// The walk and the scan stage run as the program runs them, over run files
// a test made, with the customisation files of the working directory read
// when the stage starts, as a test sets them up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_kivrane.h"
#include "config/customisations.h"
#include "config/limits.h"
#include "config/threads.h"
#include "report/run_file_sink.h"
#include "walk/skip.h"
#include "walk/walk.h"

namespace support {

// The walk's skip lists from the working directory's customisation files.
inline skip::walk_lists walk_lists() {
  return skip::for_walk(customisations::read_all(false));
}

// The number skip list from the working directory's skip_numbers.txt.
inline std::vector<std::string> skipped_numbers() {
  return skip::numbers(customisations::read("skip_numbers.txt"));
}

// Walks `run_settings.search_path` into `files`, by `lists`, with
// threads.txt's count and maxsize.txt raising `maxsize`.
inline walk::listing walk_into(const run::settings& run_settings, const skip::walk_lists& lists,
                               report::run_files& files, progress::view& shown,
                               std::uint64_t maxsize = limits::default_maxsize) {
  report::walk_log log(files);
  return walk::list_targets({.search_path = run_settings.search_path,
                             .lists = lists,
                             .maxsize = limits::size_limit(maxsize),
                             .threads = threads::count(),
                             .excluded = files.ids},
                            log, shown);
}

// The scan stage of a run over `files`, with threads.txt's count,
// threshold.txt's threshold and the document formats `formats`.
inline void scan_into(const run::settings& run_settings, const numbers::tables& tables,
                      const walk::listing& walk, const std::vector<std::string>& skipped,
                      report::run_files& files, progress::view& shown,
                      formats::format_set formats = {}) {
  app::scan_and_report({.settings = run_settings,
                        .tables = tables,
                        .walk = walk,
                        .skipped_numbers = skipped,
                        .threads = threads::count(),
                        .threshold = limits::threshold(),
                        .formats = formats},
                       files, shown);
}

}  // namespace support
