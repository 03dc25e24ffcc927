#include "ui/user.h"

#include <iostream>
#include <optional>
#include <vector>

#include "base/stop.h"
#include "base/text.h"
#include "config/run_identity.h"
#include "platform/platform.h"
#include "ui/gui.h"

namespace user {

namespace {

const std::string title = run_identity::title();

// The customisation file's text `custom`, used unchanged when there is
// one, or the built-in text.
std::string notice(const std::optional<std::string>& custom, const std::string& built_in) {
  return custom ? *custom : built_in;
}

// A refusal in a dialog ends the run quietly with status 0.
[[noreturn]] void refused() {
  throw run_end{0, ""};
}

// Steps 3 and 4. The chooser's path is judged before its button: a path
// that is no folder (empty, or gone since it was picked) gets the error box
// even when the chooser was cancelled.
std::string folder(const std::string& prompt, bool new_folder, const std::string& unusable) {
  gui::chosen c = gui::choose_folder(prompt, new_folder);
  if (c.path.empty() || !platform::is_folder(c.path)) {
    gui::message(title, unusable, gui::icon::error, false);
    refused();
  }
  if (!c.ok)
    refused();
  return c.path;
}

// A choice of a single-choice dialog: its text and the value it gives.
template <typename value>
struct choice {
  const char* text;
  value given;
};

// Step 1's choices, in the order shown.
constexpr choice<run::search> search_choices[] = {
    {"U.S. Social Security Numbers", run::search::ssns},
    {"Credit Card Numbers", run::search::cards},
    {"Both", run::search::both},
};

// Step 2's choices, in the order shown.
constexpr choice<run::report_type> report_choices[] = {
    {"WebPage Report", run::report_type::web_page},
    {"SpreadSheet Report", run::report_type::spreadsheet},
};

// Steps 1 and 2: the value of the choice picked; cancelling ends the run.
template <typename value, std::size_t count>
value choose(const std::string& dialog_title, const std::string& prompt,
             const choice<value> (&choices)[count]) {
  std::vector<std::string> texts;
  for (const choice<value>& c : choices)
    texts.emplace_back(c.text);
  std::optional<int> chosen = gui::single_choice(dialog_title, prompt, texts);
  if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= count)
    refused();
  return choices[*chosen].given;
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

std::string closing_notice(run::report_type report_type, const std::string& path_to_results) {
  return "\nThe reports Vantrel." + std::string(run::name(report_type)) +
         " and Vantrel.txt are located here:\n\n" + path_to_results +
         "\n\nExamine the reports carefully. If suspect files were found, verify that they do "
         "indeed contain sensitive numbers. If they do and you no longer need them, please "
         "securely delete the files. If you need the files, please store them in a secure "
         "location and encrypt them.\n\nDelete the reports when you are finished.";
}

void wait(run::mode mode, const std::optional<std::string>& custom) {
  std::string text = notice(custom, start_notice());
  if (mode == run::mode::command_line) {
    std::cout << text << std::endl;
    return;
  }
  if (!gui::message(title + " Start", text, gui::icon::information, true))
    refused();
}

run::settings ask() {
  run::settings out{.mode = run::mode::dialogs,
                    .search_path = {},
                    .path_to_results = {},
                    .report_type = run::report_type::web_page,
                    .search = run::search::both};
  out.search = choose(title + " - Search For?", "Step 1 What numbers would you like to search for?",
                      search_choices);
  out.report_type = choose(title + " - Select Report Type",
                           " Step 2 Select the type of report you'd like:", report_choices);
  out.search_path = folder(std::string("Step 3 ") + title + " - Choose the folder to search in",
                           false, "The area you selected cannot be searched.\nPlease start again.");
  out.path_to_results =
      folder(std::string("Step 4 ") + title +
                 " - Browse for folder in which to save the results, Select, highlight and "
                 "click on the folder to save the search results in.",
             true, "The area you selected cannot be saved to.\nPlease start again.");
  return out;
}

// The command line asks for no confirmation and never reads
// status_message.txt.
void proceed(const run::settings& run_settings, const std::optional<std::string>& custom) {
  if (run_settings.mode == run::mode::command_line)
    return;
  if (!gui::yes_no(title, notice(custom, step5_question(run_settings.search_path))))
    refused();
}

void end(const run::settings& run_settings, const std::optional<std::string>& custom) {
  std::string text =
      notice(custom, closing_notice(run_settings.report_type, run_settings.path_to_results));
  if (run_settings.mode == run::mode::command_line) {
    std::cout << text << std::endl;
    return;
  }
  gui::message(title, text, gui::icon::information, false);
}

}  // namespace user
