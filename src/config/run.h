// What a run is asked to do, as named values: its mode, the report type,
// what to search for and the two folders. The command line and the dialogs
// both produce one settings value; every stage takes it from there.
#pragma once

#include <string>

namespace run {

// How the run talks to its user.
enum class mode {
  dialogs,       // GUI mode: modal dialogs and a progress dialog
  command_line,  // console text on standard output and standard error
};

// The summary report's form.
enum class report_type {
  web_page,     // Vantrel.html
  spreadsheet,  // Vantrel.csv
};

// Which numbers the scan looks for.
enum class search {
  ssns,
  cards,
  both,
};

// Every search, in the order the dialogs offer them.
inline constexpr search every_search[] = {search::ssns, search::cards, search::both};

// The report type as the command line takes it and the summary report's
// name ends in: "html" or "csv".
const char* name(report_type type);

// The search as the summary report shows it: "SSNs", "CCNs" or
// "SSNs + CCNs".
const char* label(search what);

struct settings {
  run::mode mode;
  std::string search_path;      // the folder to search
  std::string path_to_results;  // the folder the run files are written to
  run::report_type report_type;
  run::search search;
};

}  // namespace run
