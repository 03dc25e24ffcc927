/*
 * Shows the run's texts and asks for its choices, in dialogs when the mode is exactly "gui"; for
 * other strings it prints the notices and skips the questions. Answers go back to the caller and
 * are not stored here, so later steps need them passed in: the search folder to proceed, the
 * report type and results folder to end. A cancelled question leaves through the run_end
 * exception, not through a return value.
 */
#include "user.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "gui.h"
#include "stop.h"
#include "text.h"
#include "version.h"

namespace user {

namespace {

const std::string title = version::title();

// The customisation file `name`, used unchanged when it exists, or the
// built-in text.
std::string notice(const std::string& name, const std::string& built_in) {
  std::optional<std::string> custom = text::read_customisation(name);
  // Tests for presence, not content: a file read as an empty string still replaces the built-in
  // text. A custom text is taken whole, so the paths that the built-in texts carry are not added
  // to it.
  return custom ? *custom : built_in;
}

// A refusal in a dialog ends the run quietly with status 0.
[[noreturn]] void refused() {
  // Since this never returns, callers can dereference their optional right after the check.
  throw run_end{0, ""};
}

// Steps 3 and 4. The chooser's path is judged before its button: a path
// that is no folder (empty, or gone since it was picked) gets the error box
// even when the chooser was cancelled.
std::string folder(const std::string& prompt, bool new_folder, const std::string& unusable) {
  gui::chosen c = gui::choose_folder(prompt, new_folder);
  std::error_code ec;
  // With the error_code overload a failed lookup counts as "no folder" instead of throwing, so it
  // gets the error box too.
  if (c.path.empty() || !std::filesystem::is_directory(c.path, ec)) {
    gui::message(title, unusable, gui::icon::error, false);
    refused();
  }
  if (!c.ok)
    refused();
  return c.path;
}

}  // namespace

std::string start_notice() {
  return "This application will search your computer to find confidental information such as "
         "social security and credit card numbers. During this search there may be periods of "
         "inactivity. Please be patient. Click OK to continue";
}

std::string step5_question(const std::string& search_path) {
  return "Step 5 The selected Location will now be scanned for sensitive numbers. Would you "
         "like to continue?\n\n" +
         search_path;
}

std::string closing_notice(const std::string& report_type, const std::string& path_to_results) {
  return "\nThe reports Vantrel." + report_type + " and Vantrel.txt are located here:\n\n" +
         path_to_results +
         "\n\nExamine the reports carefully. If suspect files were found, verify that they do "
         "indeed contain sensitive numbers. If they do and you no longer need them, please "
         "securely delete the files. If you need the files, please store them in a secure "
         "location and encrypt them.\n\nDelete the reports when you are finished.";
}

void wait(const std::string& mode) {
  std::string text = notice("wait_message.txt", start_notice());
  if (mode != "gui") {
    // std::endl flushes, so the notice does not sit in the stream's buffer while the run goes on.
    std::cout << text << std::endl;
    return;
  }
  if (!gui::message(title + " Start", text, gui::icon::information, true))
    refused();
}

// Command-line mode asks nothing; the value it gives is never used.
int search_for(const std::string& mode) {
  if (mode != "gui")
    return 0;
  std::optional<int> chosen = gui::single_choice(
      title + " - Search For?", "Step 1 What numbers would you like to search for?",
      {"U.S. Social Security Numbers", "Credit Card Numbers", "Both"});
  if (!chosen)
    refused();
  // The index itself is the search mode, so the order of the texts above matters: "Credit Card
  // Numbers" gives 1, "Both" gives 2.
  return *chosen;
}

std::string report_type(const std::string& mode) {
  if (mode != "gui")
    return "";
  std::optional<int> chosen = gui::single_choice(
      title + " - Select Report Type",
      " Step 2 Select the type of report you'd like:", {"WebPage Report", "SpreadSheet Report"});
  if (!chosen)
    refused();
  // Every index but 0 gives "csv". The word must also work as a file extension, since
  // closing_notice turns "csv" into "Vantrel.csv".
  return *chosen == 0 ? "html" : "csv";
}

std::string input_folder(const std::string& mode) {
  if (mode != "gui")
    return "";
  return folder(std::string("Step 3 ") + title + " - Choose the folder to search in", false,
                "The area you selected cannot be searched.\nPlease start again.");
}

std::string output_folder(const std::string& mode) {
  if (mode != "gui")
    return "";
  return folder(std::string("Step 4 ") + title +
                    " - Browse for folder in which to save the results, Select, highlight and "
                    "click on the folder to save the search results in.",
                true, "The area you selected cannot be saved to.\nPlease start again.");
}

// Command-line mode asks for no confirmation and never reads
// status_message.txt.
void proceed(const std::string& search_path, const std::string& mode) {
  if (mode != "gui")
    return;
  if (!gui::yes_no(title, notice("status_message.txt", step5_question(search_path))))
    refused();
}

void end(const std::string& report_type, const std::string& path_to_results,
         const std::string& mode) {
  std::string text = notice("end_message.txt", closing_notice(report_type, path_to_results));
  if (mode != "gui") {
    std::cout << text << std::endl;
    return;
  }
  // The result is ignored because nothing is left to refuse: closing the box does not throw
  // run_end.
  gui::message(title, text, gui::icon::information, false);
}

}  // namespace user
