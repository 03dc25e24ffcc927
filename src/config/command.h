// The command line: POSIX short options of "p:P:o:O:t:T:sScCaA", checked in
// a fixed order.
#pragma once

#include <string>
#include <vector>

#include "config/run.h"

namespace command {

// One parsed option: its letter and its value (empty for a flag).
struct option {
  char letter;
  std::string value;
};

// Parses `args` (without the program name) in the POSIX manner: parsing
// stops at the first non-option or after "--". Returns false on an unknown
// letter or a missing value.
bool parse(const std::vector<std::string>& args, std::vector<option>* options);

// Checks parsed options: exactly -p -o -t and a search letter in that
// order, an existing readable search folder, an existing writable report
// folder, html or csv. Returns the settings of a command-line run. Throws
// run_end with status 1 and the message (the usage text for a bad form).
run::settings check(const std::vector<option>& options);

// The usage text, without its final newline.
std::string usage();

}  // namespace command
