// One fetched run folder, as kivrane-merge reads it: the summary report
// (HTML or CSV) and the count of lines in the exceptions log.
#pragma once

#include <stdexcept>
#include <string>

#include "report/summary_reader.h"

namespace merge {

// A run folder that cannot be merged; what() names the folder and why.
struct refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct run_folder {
  std::string folder;        // as given
  std::string summary_name;  // "Vantrel.html" or "Vantrel.csv"
  report::summary report;
  long long exceptions = 0;  // lines of the exceptions log
};

// Reads the run folder `folder`: exactly one of Vantrel.html and
// Vantrel.csv, and .Vantrel_exceptions.txt. Throws refusal when the folder
// cannot be read, holds no summary or both, holds a summary that is not
// laid out as Kivrane writes one, or lacks its exceptions log.
run_folder read_run(const std::string& folder);

// The count of error lines in an exceptions log: lines that begin with the
// name of the unit that caught the error ("targets " or "hunt "), so a
// path holding a line break does not count twice.
long long count_exceptions(const std::string& log);

}  // namespace merge
