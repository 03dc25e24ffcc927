// What changed since an earlier merge: the reported files of this merge
// marked new or still there, and the earlier ones no longer reported,
// told apart from those of hosts that were not scanned this time.
#pragma once

#include <string>
#include <vector>

#include "merge/run_folder.h"

namespace merge {

// One reported file of an earlier merge, as its fleet.csv lists it.
struct earlier_file {
  std::string host;
  std::string count;
  std::string extension;
  std::string path;
};

// The fleet.csv that an earlier kivrane-merge wrote into `folder`, with or
// without its own comparison columns. Throws refusal, naming the folder,
// when the folder holds no fleet.csv or one that kivrane-merge did not
// write.
std::vector<earlier_file> read_earlier(const std::string& folder);

// This merge against an earlier one.
struct comparison {
  std::string earlier_folder;  // as given
  // For every run, for every one of its reported files in order: its
  // count in the earlier merge, or empty when it is new.
  std::vector<std::vector<std::string>> before;
  // Earlier files of hosts scanned this time that are no longer reported.
  std::vector<earlier_file> gone;
  // Earlier files of hosts that no run of this merge is from.
  std::vector<earlier_file> not_scanned;
};

// Compares `runs` with `earlier`, files matched by host and path.
comparison compare(const std::vector<run_folder>& runs, const std::vector<earlier_file>& earlier,
                   const std::string& earlier_folder);

// The texts of the two columns that fleet.csv gets with a comparison.
inline constexpr const char* mark_new = "new";
inline constexpr const char* mark_still = "still there";

}  // namespace merge
