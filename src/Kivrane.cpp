// The start unit: fixes the run identity, reads the command line, runs the
// stages of a run in their fixed order and turns how the run ended into an
// exit status.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "create.h"
#include "hunt.h"
#include "interrupt.h"
#include "numbers.h"
#include "platform.h"
#include "skip.h"
#include "stop.h"
#include "targets.h"
#include "test_pause.h"
#include "text.h"
#include "user.h"
#include "version.h"

namespace {

struct choices {
  std::string mode;
  std::string search_path;
  std::string path_to_results;
  std::string report_type;
  int search_for;
};

choices ask(const std::vector<command::option>& options) {
  if (!options.empty()) {
    command::request r = command::check(options);
    user::wait("nogui");
    return {"nogui", r.search_path, r.path_to_results, r.report_type, r.search_for};
  }
  std::cout << "Vantrel is running ... Please do not close this window." << std::endl;
  choices c;
  c.mode = "gui";
  user::wait(c.mode);
  c.search_for = user::search_for(c.mode);
  c.report_type = user::report_type(c.mode);
  c.search_path = user::input_folder(c.mode);
  c.path_to_results = user::output_folder(c.mode);
  return c;
}

void run(const std::vector<std::string>& args) {
  std::vector<command::option> options;
  if (!command::parse(args, &options))
    throw run_end{1, command::usage()};
  choices c = ask(options);
  text::check_customisations(c.mode == "gui");
  auto [reg_exp, search_for_value] = numbers::numbs(c.search_for);
  numbers::area_table ag = numbers::ssns(c.mode);
  numbers::card_table card_info = numbers::ccns();
  user::proceed(c.search_path, c.mode);
  create::run_files run_files = create::files(c.path_to_results, c.report_type);
  // From here on a signal stops the run in order, so that its files are
  // whole.
  interrupt::catch_signals();
  test_pause::at("run_files_made");
  std::vector<std::string> ext_skip_list = skip::file_extensions();
  std::vector<std::string> file_skip_list = skip::files();
  std::vector<std::string> folder_skip_list = skip::folders();
  targets::walk walk = targets::files(c.search_path, ext_skip_list, file_skip_list,
                                      folder_skip_list, run_files, c.mode);
  std::vector<std::string> skipped_numbers = skip::numbers();
  hunt::go(card_info, ag, walk.maxsize, c.search_path, c.report_type, skipped_numbers, walk.targets,
           run_files, reg_exp, search_for_value, c.mode);
  user::end(c.report_type, c.path_to_results, c.mode);
}

}  // namespace

int main(int argc, char** argv) {
  platform::guard_standard_streams();
  version::fix();
  try {
    run(std::vector<std::string>(argv + 1, argv + argc));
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
