// The stages of a run in their fixed order, and how the run ended turned
// into an exit status.
#include "app/run_kivrane.h"

#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
#include "report/run_file_sink.h"
#include "report/run_files.h"
#include "report/summary_writer.h"
#include "scan/formats/format_list.h"
#include "scan/formats_setting.h"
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
// the command line's checks and before the dialogs; wait_message.txt is
// read for it alone, the other customisation files after it.
run::settings ask(const std::vector<command::option>& options) {
  if (!options.empty()) {
    run::settings from_command_line = command::check(options);
    user::wait(from_command_line.mode, customisations::read("wait_message.txt"));
    return from_command_line;
  }
  std::cout << "Vantrel is running ... Please do not close this window." << std::endl;
  user::wait(run::mode::dialogs, customisations::read("wait_message.txt"));
  return user::ask();
}

void run_stages(std::vector<std::string> args) {
  const std::string folder_failure = platform::enter_user_folder(&args);
  if (!folder_failure.empty())
    throw run_end{1, folder_failure};
  std::vector<command::option> options;
  if (!command::parse(args, &options))
    throw run_end{1, command::usage()};
  const run::settings run_settings = ask(options);
  const bool with_dialogs = run_settings.mode == run::mode::dialogs;
  customisations::check_trust(with_dialogs);
  const customisations::contents custom = customisations::read_all(with_dialogs);
  // A bad formats.txt ends the run before anything is made or searched.
  const formats::format_set formats_on = scan::formats_in_use(custom.formats);
  const std::unique_ptr<progress::view> shown = progress::for_mode(run_settings.mode);
  std::string failure;
  std::optional<numbers::area_table> areas = numbers::fetch_area_table(&failure);
  if (!areas)
    throw shown->areas_unavailable(failure);
  const numbers::tables tables{.areas = std::move(*areas), .cards = numbers::make_card_table()};
  user::proceed(run_settings, custom.status_message);
  report::run_files run_files =
      report::make_run_files(run_settings.path_to_results, run_settings.report_type);
  // From here on a signal stops the run in order, so that its files are
  // whole.
  interrupt::catch_signals();
  pause_points::at("run_files_made");
  const skip::walk_lists walk_lists = skip::for_walk(custom, formats::read_extensions(formats_on));
  report::walk_log walk_log(run_files);
  const walk::request walk_request{.search_path = run_settings.search_path,
                                   .lists = walk_lists,
                                   .maxsize = custom.maxsize,
                                   .threads = custom.threads,
                                   .excluded = run_files.ids,
                                   .scratch_folder = &run_files.folder};
  const std::vector<std::string> skipped_numbers = skip::numbers(custom.skip_numbers);
  walk::listing walk = walk::listing_for(walk_request);
  walk::feed feed;
  walk::lister lister(walk_request, walk_log, *shown, walk);
  // With every thread asked for listing, the scan starts on the first
  // targets listed while the walk goes on, on a thread of its own, so
  // that a file is opened while what the system knows of its folder is
  // still at hand. A walk short of threads runs before the scan, which
  // then has the threads the walk had.
  std::thread walker;
  if (custom.threads > 1 && lister.threads() == custom.threads) {
    try {
      walker = std::thread([&] { lister.run(feed); });
    } catch (const std::system_error&) {
      // Without a thread for it, the walk runs before the scan.
    }
  }
  struct joined {
    std::thread& t;
    ~joined() {
      if (t.joinable())
        t.join();
    }
  } walk_joined{walker};
  const bool beside = walker.joinable();
  if (!beside) {
    lister.run(feed);
    feed.rethrow();
  }
  scan_and_report({.settings = run_settings,
                   .tables = tables,
                   .walk = walk,
                   .skipped_numbers = skipped_numbers,
                   .threads = walk.threads,
                   .threshold = custom.threshold,
                   .formats = formats_on,
                   .walk_feed = beside ? &feed : nullptr,
                   .walk_ended =
                       [&] {
                         walker.join();
                         feed.rethrow();
                       }},
                  run_files, *shown);
  user::end(run_settings, custom.end_message);
}

}  // namespace

void scan_and_report(const scan_stage& stage, report::run_files& files, progress::view& shown) {
  std::time_t now = std::time(nullptr);
  const std::string timestamp = report::scan_timestamp(*std::localtime(&now));
  report::run_file_sink sink(files);
  const scan::outcome found = scan::search_targets({.search = stage.settings.search,
                                                    .tables = stage.tables,
                                                    .walk = stage.walk,
                                                    .skipped_numbers = stage.skipped_numbers,
                                                    .threads = stage.threads,
                                                    .formats = stage.formats,
                                                    .walk_feed = stage.walk_feed,
                                                    .walk_ended = stage.walk_ended},
                                                   sink, shown);
  const walk::target_list& targets = stage.walk.targets;
  report::close_run(files,
                    {.report_type = stage.settings.report_type,
                     .suspect = found.suspects,
                     .threshold = stage.threshold,
                     .timestamp = timestamp,
                     .maxsize = stage.walk.maxsize,
                     .search = stage.settings.search,
                     .search_path = stage.settings.search_path,
                     .title = run_identity::title(),
                     .host = run_identity::host(),
                     .ip = run_identity::ip()},
                    found, targets);
  if (found.stopped) {
    throw run_end{1, "Error - Run stopped by " + interrupt::signal_name() + " " +
                         report::stopped_where(targets, found.searched) + " (" +
                         std::to_string(found.searched) + " of " + std::to_string(targets.size()) +
                         " files searched); the reports hold what was found until then"};
  }
}

int run_kivrane(int argc, char** argv) {
  platform::guard_standard_streams();
  platform::raise_open_file_limit();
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
