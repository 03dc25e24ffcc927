// The command line of kivrane-merge and the merge it asks for.
#pragma once

#include <string>
#include <vector>

namespace merge {

struct request {
  bool help = false;
  std::string output_folder;
  std::string since_folder;  // empty without --since
  std::vector<std::string> run_folders;
};

// The usage text, ending in a newline.
std::string usage();

// Reads `args` (without the program name): `--help` or `-h` alone, or
// `-o OUTPUT_FOLDER [--since PREVIOUS_FLEET_FOLDER] RUN_FOLDER...` (the two
// options in either order). Throws run_end with status 1 and the usage
// text for anything else.
request parse(const std::vector<std::string>& args);

// Reads every run folder (and with --since the earlier merge's fleet.csv),
// then writes fleet.html and fleet.csv into the output folder (made
// owner-only when absent). Returns the line to print on success. Throws
// run_end with status 1 and a one-line message when a run folder or the
// earlier merge is refused (nothing is written then) or the output cannot
// be written; neither file is ever left half-written.
std::string merge_fleet(const request& r);

}  // namespace merge
