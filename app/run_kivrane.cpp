// The stages of a run in their fixed order, and how the run ended turned
// into an exit status.
#include "app/run_kivrane.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/pause_points.h"
#include "base/progress.h"
#include "base/stop.h"
#include "base/text.h"
#include "config/command.h"
#include "config/customisations.h"
#include "config/run.h"
#include "config/run_identity.h"
#include "platform/platform.h"
#include "report/run_files.h"
#include "scan/scan.h"
#include "scan/tables.h"
#include "ui/progress_views.h"
#include "ui/user.h"
#include "walk/skip.h"
#include "walk/walk.h"

namespace app {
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
  customisations::check_trust(run_settings.mode == run::mode::dialogs);
  const std::unique_ptr<progress::view> shown = progress::for_mode(run_settings.mode);
  numbers::tables tables;
  tables.areas = numbers::fetch_area_table(*shown);
  tables.cards = numbers::make_card_table();
  user::proceed(run_settings);
  report::run_files run_files =
      report::make_run_files(run_settings.path_to_results, run_settings.report_type);
  // From here on a signal stops the run in order, so that its files are
  // whole.
  interrupt::catch_signals();
  pause_points::at("run_files_made");
  const skip::walk_lists walk_lists = skip::for_walk();
  const walk::listing walk = walk::list_targets(run_settings, walk_lists, run_files, *shown);
  const std::vector<std::string> skipped_numbers = skip::numbers();
  scan::search_targets(run_settings, tables, walk, skipped_numbers, run_files, *shown);
  user::end(run_settings);
}

}  // namespace

int run_kivrane(int argc, char** argv) {
  platform::guard_standard_streams();
  run_identity::look_up();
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

}  // namespace app
