// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace targets {

inline constexpr std::uint64_t default_maxsize = 100000000;

// The size limit for a walk: `base`, raised (never lowered) by a number in
// maxsize.txt. Throws file_error when maxsize.txt exists but cannot be read.
std::uint64_t size_limit(std::uint64_t base);

struct walk {
  std::vector<std::string> target_file_list;
  std::uint64_t maxsize;
};

// Walks `search_path` top down and returns the target list and the size
// limit in force. Passed-over entries get skip-log lines and errors
// exceptions-log lines in `path_to_results`. `run_files` are the current
// run's files, which never become targets. Prints "Building file list...
// please wait." in every mode but "gui". Throws file_error when a log
// cannot be opened or written where no per-entry rule catches it.
walk files(const std::string& search_path, const std::vector<std::string>& ext_skip_list,
           const std::vector<std::string>& file_skip_list,
           const std::vector<std::string>& folder_skip_list, const std::string& path_to_results,
           const std::string& mode, const std::vector<platform::file_id>& run_files,
           std::uint64_t maxsize = default_maxsize);

}  // namespace targets
