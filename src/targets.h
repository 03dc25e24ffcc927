// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "create.h"
#include "platform.h"
#include "run.h"
#include "skip.h"
#include "target_list.h"

namespace progress {
class view;
}

namespace targets {

inline constexpr std::uint64_t default_maxsize = 100000000;

// The most folders a walk on several threads lists ahead of the one it
// puts in walk order, which bounds what waits for its turn.
inline constexpr std::size_t most_ahead = 4096;

// The size limit for a walk: `base`, raised (never lowered) by a number in
// maxsize.txt. Throws file_error when maxsize.txt exists but cannot be read.
std::uint64_t size_limit(std::uint64_t base);

struct walk {
  target_list targets;
  std::uint64_t maxsize;
};

// Walks the search folder of `run_settings` top down and returns the
// target list and the size limit in force (`maxsize`, raised by
// maxsize.txt). Entries are passed over by `lists`; passed-over entries get
// skip-log lines and errors exceptions-log lines through `files`, whose
// files never become targets. Once a signal asked the run to stop, no
// further folder is listed. Every folder below the search
// folder is opened relative to its parent's handle, never through a link,
// and only when it is still the folder its parent listed; the target list
// keeps each target's identity for the scan's check. Folders are listed by
// threads::count() threads at once, and the result (list, log lines and
// their order) is the one-thread walk's. Tells `shown` that the walk
// starts. Throws file_error when a log cannot be opened or written where no
// per-entry rule catches it, or when threads.txt cannot be read.
walk files(const run::settings& run_settings, const skip::walk_lists& lists,
           create::run_files& files, progress::view& shown,
           std::uint64_t maxsize = default_maxsize);

}  // namespace targets
