// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/limits.h"
#include "config/run.h"
#include "platform/platform.h"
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
  // How many threads listed folders: those asked, or fewer when the system
  // refused more (an exceptions-log line says so), which the scan then
  // asks for in turn.
  unsigned threads = 1;
};

// Where the walk writes the lines of what it passes over and of the errors
// it meets: the run's skip log and exceptions log.
class log {
 public:
  virtual ~log() = default;

  // Adds skip-log lines. Returns the description of a failed write, which
  // the walk logs for the entry whose line it was; nullopt when written.
  virtual std::optional<std::string> skip(std::string_view lines) = 0;

  // Adds exceptions-log lines. Throws file_error when they cannot be
  // written.
  virtual void exception(std::string_view lines) = 0;

  // Writes out every skip-log line held. Throws file_error when that fails.
  virtual void end() = 0;
};

// What a walk is asked to do.
struct request {
  std::string search_path;
  const skip::walk_lists& lists;
  std::uint64_t maxsize = limits::default_maxsize;  // the size limit in force
  unsigned threads = 1;
  // The identities of the run's own files, which never become targets.
  std::vector<platform::file_id> excluded = {};
  // The folder where the target list's scratch file is made once the list
  // outgrows its memory budget (the run's locked report folder); null
  // keeps the list in memory.
  const platform::folder* scratch_folder = nullptr;
};

// Walks the folder `r.search_path` top down and returns the target list
// and the size limit. Entries are passed over by `r.lists`, by size and by
// identity (`r.excluded`); passed-over entries get skip-log lines and
// errors exceptions-log lines through `to`. Once a signal asked the run to
// stop, no further folder is listed. Every folder below the search folder
// is opened relative to its parent's handle, never through a link, and only
// when it is still the folder its parent listed; the target list keeps
// each target's identity for the scan's check. Folders are listed by
// `r.threads` threads at once, and the result (list, log lines and their
// order) is the one-thread walk's; when the system refuses a thread the
// walk goes on with those started, or on the calling thread alone, after
// one exceptions-log line that says how many. Tells `shown` that the walk
// starts, and the count listed after each folder. Throws file_error when a
// log cannot be written where no per-entry rule catches it.
listing list_targets(const request& r, log& to, progress::view& shown);

}  // namespace walk
