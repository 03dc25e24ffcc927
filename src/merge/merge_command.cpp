#include "merge/merge_command.h"

#include <filesystem>

#include "base/stop.h"
#include "merge/fleet_files.h"
#include "merge/fleet_report.h"
#include "merge/run_folder.h"

namespace merge {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
  throw run_end{1, "kivrane-merge: " + message};
}

void prepare_output(const std::string& folder) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status))
    return;
  if (fs::exists(status))
    fail(folder + ": exists and is not a folder");
  if (!fs::create_directories(folder, ec) && ec)
    fail(folder + ": " + ec.message());
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    fail(folder + ": " + ec.message());
}

}  // namespace

std::string usage() {
  return "Usage: kivrane-merge -o OUTPUT_FOLDER RUN_FOLDER...\n"
         "       kivrane-merge --help\n"
         "\n"
         "Merges the run folders of Kivrane runs (each holding one run's summary\n"
         "report, Vantrel.html or Vantrel.csv, and its logs) into one fleet report:\n"
         "OUTPUT_FOLDER/fleet.html, a sortable page with a table of the runs (host,\n"
         "address, time, search folder, totals, exceptions) and a table of every\n"
         "reported file with its host, and OUTPUT_FOLDER/fleet.csv, every reported\n"
         "file with its host (RFC 4180). The host of a run is the one its summary\n"
         "names. Both files hold paths: they are written owner-only.\n"
         "\n"
         "Exit status: 0 when both files were written; 1 when a folder is no Kivrane\n"
         "run folder or the output cannot be written (no file is left half-written).\n";
}

request parse(const std::vector<std::string>& args) {
  request r;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    r.help = true;
    return r;
  }
  if (args.size() < 3 || args[0] != "-o" || args[1].empty())
    throw run_end{1, usage()};
  r.output_folder = args[1];
  r.run_folders.assign(args.begin() + 2, args.end());
  return r;
}

std::string merge_fleet(const request& r) {
  std::vector<run_folder> runs;
  runs.reserve(r.run_folders.size());
  try {
    for (const std::string& folder : r.run_folders)
      runs.push_back(read_run(folder));
  } catch (const refusal& e) {
    fail(e.what());
  }
  prepare_output(r.output_folder);
  std::size_t files = 0;
  for (const run_folder& one : runs)
    files += one.report.files.size();
  std::vector<staged_file> staged;
  try {
    staged.push_back(stage(r.output_folder, "fleet.html", fleet_html(runs, r.output_folder)));
    staged.push_back(stage(r.output_folder, "fleet.csv", fleet_csv(runs)));
    for (const staged_file& f : staged)
      commit(f);
  } catch (const file_error& e) {
    for (const staged_file& f : staged)
      discard(f);
    fail(e.what());
  }
  return "Merged " + std::to_string(runs.size()) + " runs, " + std::to_string(files) +
         " reported files, into " + r.output_folder;
}

}  // namespace merge
