// The target walk: turns the search folder into the list of files the scan
// reads, logging everything it passes over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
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

// How far a walk has come, for a scan that starts on its targets while it
// goes on: the targets listed so far, which stay as they are in the list,
// and whether the walk has ended. The walk's thread tells; any thread
// asks.
class feed {
 public:
  // The list holds `targets` targets, each in place with its folder.
  void listed(std::size_t targets) { listed_.store(targets, std::memory_order_release); }
  // The walk has ended, with every line it writes written; `failure` is
  // what it threw, null when it ended as it should.
  void end(std::exception_ptr failure = nullptr) {
    failure_ = std::move(failure);
    ended_.store(true, std::memory_order_release);
  }

  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // The targets listed, all of them when ended() was true before.
  std::size_t listed() const { return listed_.load(std::memory_order_acquire); }
  // After ended(): throws what the walk threw, if it threw.
  void rethrow() const {
    if (failure_)
      std::rethrow_exception(failure_);
  }

 private:
  std::atomic<std::size_t> listed_{0};
  std::atomic<bool> ended_{false};
  std::exception_ptr failure_;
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

// An empty listing for the walk `r`, as list_targets(r, ...) fills it.
listing listing_for(const request& r);

// The walk of list_targets() in two steps, so that another thread may
// list while the one that made it goes on (a scan that starts on the
// targets listed): making it starts the walk's threads, with the
// exceptions-log line of a shortfall, and sets into.threads; run() lists
// into `into` (as listing_for(r) made it). `r`, `to`, `shown` and `into`
// must outlive it.
class lister {
 public:
  lister(const request& r, log& to, progress::view& shown, listing& into);
  ~lister();
  lister(const lister&) = delete;
  lister& operator=(const lister&) = delete;

  // How many threads list folders (see listing::threads).
  unsigned threads() const;

  // Walks as list_targets() does, telling `told` how far it has come
  // after each folder, and ends `told`, with what the walk threw if it
  // threw (then this returns as usual).
  void run(feed& told);

 private:
  struct state;
  void list(feed& told);
  std::unique_ptr<state> s_;
};

}  // namespace walk
