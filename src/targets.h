// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "create.h"
#include "platform.h"
#include "target_list.h"

namespace targets {

inline constexpr std::uint64_t default_maxsize = 100000000;

// The size limit for a walk: `base`, raised (never lowered) by a number in
// maxsize.txt. Throws file_error when maxsize.txt exists but cannot be read.
std::uint64_t size_limit(std::uint64_t base);

struct walk {
  target_list targets;
  std::uint64_t maxsize;
};

// Walks `search_path` top down and returns the target list and the size
// limit in force. Passed-over entries get skip-log lines and errors
// exceptions-log lines through `run`'s files, which never become targets.
// Once a signal asked the run to stop, no further folder is listed. Every folder below the search
// folder is opened relative to its parent's handle, never through a link,
// and only when it is still the folder its parent listed; the target list
// keeps each target's identity for the scan's check. Folders are listed by
// threads::count() threads at once, and the result (list, log lines and
// their order) is the one-thread walk's. Prints "Building file list...
// please wait." in every mode but "gui". Throws file_error when a log
// cannot be opened or written where no per-entry rule catches it, or when
// threads.txt cannot be read.
walk files(const std::string& search_path, const std::vector<std::string>& ext_skip_list,
           const std::vector<std::string>& file_skip_list,
           const std::vector<std::string>& folder_skip_list, create::run_files& run,
           const std::string& mode, std::uint64_t maxsize = default_maxsize);

}  // namespace targets
