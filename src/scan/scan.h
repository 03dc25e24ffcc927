// The scan: reads every target file, validates what the search pattern
// finds, and writes the details file and the summary report.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "report/run_files.h"
#include "scan/tables.h"
#include "walk/walk.h"

namespace progress {
class view;
}

namespace scan {

// Scans the walk's targets in order for the numbers `run_settings` asks for,
// validates them against `tables` (passing over `skipped_numbers`), and
// writes the details file and the summary report to the run files `files`.
// Tells `shown` of the scan's start, of every target and of its end. Each
// target is opened relative to its folder without following a link, and
// read only when it is the file the walk listed, and only up to the size
// it had when opened; anything else is a read failure. Targets are
// searched by threads::count() threads at once, and written to the run
// files, the progress and the summary in list order, as one thread would.
// Errors met on a single file are logged and the scan goes on; throws
// file_error when a run file or threads.txt cannot be read or written
// outside that handling. Once SIGINT or SIGTERM asked the run to stop
// (interrupt::stop_requested()) the scan ends before the next target: the
// run files are written out whole, the summary from what was found, the
// exceptions log gets a line saying after which file the run stopped, and
// run_end (status 1) says so.
void search_targets(const run::settings& run_settings, const numbers::tables& tables,
                    const walk::listing& walk, const std::vector<std::string>& skipped_numbers,
                    report::run_files& files, progress::view& shown);

}  // namespace scan
