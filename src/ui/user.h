// Every notice, question and folder choice of a run: modal dialogs in GUI
// mode, console text (or nothing) on the command line. A refusal throws
// run_end with status 0.
#pragma once

#include <string>

#include "config/run.h"

namespace user {

// The start notice: a message box with OK and Cancel, or printed.
void wait(run::mode mode);

// Steps 1 to 4 of GUI mode: what to search for, the report type, the
// folder to search and the folder for the reports, as the settings of a
// dialog run.
run::settings ask();

// Step 5: anything but Yes ends the run (GUI mode only).
void proceed(const run::settings& run_settings);

// The closing notice: a message box, or printed.
void end(const run::settings& run_settings);

// The built-in notices with their placeholders filled.
std::string start_notice();
std::string step5_question(const std::string& search_path);
std::string closing_notice(run::report_type report_type, const std::string& path_to_results);

}  // namespace user
