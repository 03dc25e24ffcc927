// Every notice, question and folder choice of a run: modal dialogs in GUI
// mode, console text (or nothing) on the command line. A refusal throws
// run_end with status 0.
#pragma once

#include <optional>
#include <string>

#include "config/run.h"

namespace user {

// The start notice (wait_message.txt's text `custom` when there is one): a
// message box with OK and Cancel, or printed.
void wait(run::mode mode, const std::optional<std::string>& custom);

// Steps 1 to 4 of GUI mode: what to search for, the report type, the
// folder to search and the folder for the reports, as the settings of a
// dialog run.
run::settings ask();

// Step 5 (status_message.txt's text `custom` when there is one): anything
// but Yes ends the run (GUI mode only).
void proceed(const run::settings& run_settings, const std::optional<std::string>& custom);

// The closing notice (end_message.txt's text `custom` when there is one):
// a message box, or printed.
void end(const run::settings& run_settings, const std::optional<std::string>& custom);

// The built-in notices with their placeholders filled.
std::string start_notice();
std::string step5_question(const std::string& search_path);
std::string closing_notice(run::report_type report_type, const std::string& path_to_results);

}  // namespace user
