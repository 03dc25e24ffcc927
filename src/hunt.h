// The scan: reads every target file, validates what the search pattern
// finds, and writes the details file and the summary report.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "create.h"
#include "numbers.h"
#include "run.h"
#include "targets.h"

namespace progress {
class view;
}

namespace hunt {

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
void go(const run::settings& run_settings, const numbers::tables& tables, const targets::walk& walk,
        const std::vector<std::string>& skipped_numbers, create::run_files& files,
        progress::view& shown);

// True when `ccn` (13 to 16 digits) passes the Luhn checksum and fits a
// prefix and length of the card table.
bool valid_ccn(const numbers::card_table& cs, std::string_view ccn);

// True when the SSN with these parts could have been issued by the area
// table's highest groups and the SSA's issue order.
bool valid_ssn(const numbers::area_table& ag, std::string_view area_number,
               std::string_view group_number, std::string_view serial_number);

// The matched text as the details file shows it: every digit written as
// '*' except the first six and last four of a card number (`card`), or the
// last four of an SSN. Separators and length stay.
std::string mask(std::string_view matched, bool card);

// The scan timestamp of local time `t`: "%a_%b_%d_%Y_%H_%M_%S_%p" in the C
// locale.
std::string scan_timestamp(const std::tm& t);

// The threshold: 1, or the whole number in threshold.txt. Throws
// file_error when threshold.txt exists but cannot be read.
long long threshold();

}  // namespace hunt
