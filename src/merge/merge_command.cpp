/*
 * Parses the arguments into a request and carries out the merge it describes. merge_fleet() first
 * reads every input, and only then touches the output folder, so a refused run folder or earlier
 * merge leaves no trace there. Both reports are staged before either is committed. A refusal or
 * file error met on the way is turned into a run_end with status 1.
 */
#include "merge/merge_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/stop.h"
#include "merge/fleet_files.h"
#include "merge/fleet_report.h"
#include "merge/fleet_since.h"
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
  // status() follows links, so a link to a folder passes too. An existing folder is used as it is,
  // with its permissions left alone.
  if (fs::is_directory(status))
    return;
  if (fs::exists(status))
    fail(folder + ": exists and is not a folder");
  // create_directories() also returns false when there was nothing to make, so the result alone is
  // no failure; ec has to be set as well.
  if (!fs::create_directories(folder, ec) && ec)
    fail(folder + ": " + ec.message());
  // Replacing the permissions, rather than adding to them, takes away whatever the umask left to
  // group and others.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    fail(folder + ": " + ec.message());
}

}  // namespace

std::string usage() {
  return "Usage: kivrane-merge -o OUTPUT_FOLDER [--since PREVIOUS_FLEET_FOLDER] RUN_FOLDER...\n"
         "       kivrane-merge --help\n"
         "\n"
         "Merges the run folders of Kivrane runs (each holding one run's summary\n"
         "report, Vantrel.html or Vantrel.csv, and its logs) into one fleet report:\n"
         "OUTPUT_FOLDER/fleet.html, a sortable page with a table of the runs (host,\n"
         "address, time, search folder, totals, exceptions) and a table of every\n"
         "reported file with its host, and OUTPUT_FOLDER/fleet.csv, every reported\n"
         "file with its host (RFC 4180). The host of a run is the one its summary\n"
         "names. Both files hold paths: they are written owner-only. One run folder\n"
         "is a fleet of one host.\n"
         "\n"
         "--since PREVIOUS_FLEET_FOLDER compares with an earlier merge, read from the\n"
         "fleet.csv in that folder: each reported file is marked new or still there\n"
         "(with its earlier count, two more columns of fleet.csv), and the page lists\n"
         "the files reported before and no longer (gone) apart from those of hosts\n"
         "that were not scanned this time.\n"
         "\n"
         "Exit status: 0 when both files were written; 1 when a folder is no Kivrane\n"
         "run folder, the earlier merge holds no fleet.csv of kivrane-merge, or the\n"
         "output cannot be written (no file is left half-written).\n";
}

request parse(const std::vector<std::string>& args) {
  request r;
  // Help counts only as the sole argument; with anything beside it, as in `--help x`, the checks
  // below end in the usage text with status 1.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    r.help = true;
    return r;
  }
  std::size_t at = 0;
  // Options are read in pairs and only ahead of the first run folder. For `-o out --since old a
  // b`, `at` goes 0, 2, 4 and the run folders are a and b; an `-o` after a would be taken as a
  // folder name.
  while (at + 1 < args.size() && (args[at] == "-o" || args[at] == "--since")) {
    std::string& value = args[at] == "-o" ? r.output_folder : r.since_folder;
    // A value already filled means the option was given twice. Empty values are refused because an
    // empty string stands for "not given" later on, here and in merge_fleet().
    if (!value.empty() || args[at + 1].empty())
      throw run_end{1, usage()};
    value = args[at + 1];
    at += 2;
  }
  // `-o out` alone leaves `at` at 2, the argument count, so a merge without run folders ends here.
  if (r.output_folder.empty() || at >= args.size())
    throw run_end{1, usage()};
  r.run_folders.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  return r;
}

std::string merge_fleet(const request& r) {
  std::vector<run_folder> runs;
  runs.reserve(r.run_folders.size());
  std::optional<comparison> since;
  try {
    for (const std::string& folder : r.run_folders)
      runs.push_back(read_run(folder));
    if (!r.since_folder.empty())
      since = compare(runs, read_earlier(r.since_folder), r.since_folder);
  } catch (const refusal& e) {
    fail(e.what());
  }
  // Points into `since`, which must outlive both report calls; null tells them to leave out the
  // comparison.
  const comparison* compared = since ? &*since : nullptr;
  prepare_output(r.output_folder);
  std::size_t files = 0;
  for (const run_folder& one : runs)
    files += one.report.files.size();
  // Declared outside the try so that the handler can reach what was staged. If making fleet.csv
  // fails, the list holds just fleet.html and nothing has been committed yet.
  std::vector<staged_file> staged;
  try {
    staged.push_back(
        stage(r.output_folder, "fleet.html", fleet_html(runs, r.output_folder, compared)));
    staged.push_back(stage(r.output_folder, "fleet.csv", fleet_csv(runs, compared)));
    for (const staged_file& f : staged)
      commit(f);
  } catch (const file_error& e) {
    for (const staged_file& f : staged)
      discard(f);
    fail(e.what());
  }
  std::string said = "Merged " + std::to_string(runs.size()) + " runs, " + std::to_string(files) +
                     " reported files, into " + r.output_folder;
  if (since) {
    // An empty earlier count marks a new file. `before` has one entry per reported file, so the
    // subtraction below cannot go under zero: 10 files with 3 empty entries give 3 new and 7 still
    // there.
    std::size_t fresh = 0;
    for (const std::vector<std::string>& run : since->before)
      fresh += static_cast<std::size_t>(std::count(run.begin(), run.end(), std::string()));
    said += "; since " + r.since_folder + ": " + std::to_string(fresh) + " new, " +
            std::to_string(files - fresh) + " still there, " + std::to_string(since->gone.size()) +
            " gone, " + std::to_string(since->not_scanned.size()) + " files of hosts not scanned";
  }
  return said;
}

}  // namespace merge
