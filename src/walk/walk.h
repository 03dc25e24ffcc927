// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/limits.h"
#include "config/run.h"
#include "platform/platform.h"
#include "report/run_files.h"
#include "walk/skip.h"
#include "walk/target_list.h"

namespace progress {
class view;
}

namespace walk {

// The most folders a walk on several threads lists ahead of the one it
// puts in walk order, which bounds what waits for its turn.
inline constexpr std::size_t most_ahead = 4096;

struct listing {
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
listing list_targets(const run::settings& run_settings, const skip::walk_lists& lists,
                     report::run_files& files, progress::view& shown,
                     std::uint64_t maxsize = limits::default_maxsize);

}  // namespace walk
