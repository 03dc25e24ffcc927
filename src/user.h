// Every notice, question and folder choice of a run: modal dialogs in
// "gui" mode, console text (or nothing) in "nogui" mode. A refusal throws
// run_end with status 0.
#pragma once

#include <string>

namespace user {

// The start notice: a message box with OK and Cancel, or printed.
void wait(const std::string& mode);

// Step 1: the search mode 0, 1 or 2.
int search_for(const std::string& mode);

// Step 2: "html" or "csv".
std::string report_type(const std::string& mode);

// Step 3: the folder to search.
std::string input_folder(const std::string& mode);

// Step 4: the folder to write the reports to.
std::string output_folder(const std::string& mode);

// Step 5: anything but Yes ends the run (GUI mode only).
void proceed(const std::string& search_path, const std::string& mode);

// The closing notice: a message box, or printed.
void end(const std::string& report_type, const std::string& path_to_results,
         const std::string& mode);

// The built-in notices with their placeholders filled.
std::string start_notice();
std::string step5_question(const std::string& search_path);
std::string closing_notice(const std::string& report_type, const std::string& path_to_results);

}  // namespace user
