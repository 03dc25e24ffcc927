// The start unit: fixes the run identity, reads the command line, runs the
// stages of a run in their fixed order and turns how the run ended into an
// exit status.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "create.h"
#include "hunt.h"
#include "interrupt.h"
#include "numbers.h"
#include "platform.h"
#include "progress.h"
#include "run.h"
#include "skip.h"
#include "stop.h"
#include "targets.h"
#include "test_pause.h"
#include "text.h"
#include "user.h"
#include "version.h"

namespace {

// The settings of the run: from the command line when it has options,
// otherwise from the dialogs of Steps 1 to 4. The start notice comes after
// the command line's checks and before the dialogs.
run::settings ask(const std::vector<command::option>& options) {
  if (!options.empty()) {
    run::settings from_command_line = command::check(options);
    user::wait(from_command_line.mode);
    return from_command_line;
  }
  std::cout << "Vantrel is running ... Please do not close this window." << std::endl;
  user::wait(run::mode::dialogs);
  return user::ask();
}

void run_stages(const std::vector<std::string>& args) {
  std::vector<command::option> options;
  if (!command::parse(args, &options))
    throw run_end{1, command::usage()};
  const run::settings run_settings = ask(options);
  text::check_customisations(run_settings.mode == run::mode::dialogs);
  const std::unique_ptr<progress::view> shown = progress::for_mode(run_settings.mode);
  numbers::tables tables;
  tables.areas = numbers::ssns(*shown);
  tables.cards = numbers::ccns();
  user::proceed(run_settings);
  create::run_files run_files =
      create::files(run_settings.path_to_results, run_settings.report_type);
  // From here on a signal stops the run in order, so that its files are
  // whole.
  interrupt::catch_signals();
  test_pause::at("run_files_made");
  const skip::walk_lists walk_lists = skip::for_walk();
  const targets::walk walk = targets::files(run_settings, walk_lists, run_files, *shown);
  const std::vector<std::string> skipped_numbers = skip::numbers();
  hunt::go(run_settings, tables, walk, skipped_numbers, run_files, *shown);
  user::end(run_settings);
}

}  // namespace

int main(int argc, char** argv) {
  platform::guard_standard_streams();
  version::fix();
  try {
    run_stages(platform::arguments(argc, argv));
  } catch (const run_end& end) {
    std::cout.flush();
    if (!end.message.empty())
      std::cerr << end.message << '\n';
    return end.status;
  } catch (const file_error& e) {
    std::cout.flush();
    std::cerr << "Error - " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Error - " << e.what() << '\n';
    return 1;
  }
  return 0;
}
