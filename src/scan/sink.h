// What the scan hands on, in target order: the lines and the count of
// every target, to a sink. The run files are one sink (report's), a
// test's recorder another; the scan knows nothing of where they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scan {

// What searching one target (or one piece of a large one) gives, held
// until the target's turn to be handed on comes. The lines are item lines
// (base/item_line.h).
struct target_output {
  std::string details;      // details-file lines
  std::string skip;         // skip-log lines
  std::string exceptions;   // exceptions-log lines
  std::uint64_t count = 0;  // valid numbers found
  bool counted = false;     // shown in the progress
  // The tag a failure to write this target's lines is logged with.
  const char* tag = "most_other_files";
  std::size_t bytes() const { return details.size() + skip.size() + exceptions.size(); }
  // The memory the lines take, room to grow included.
  std::size_t held() const { return details.capacity() + skip.capacity() + exceptions.capacity(); }
};

// One file with valid numbers: its index in the target list and its count.
struct suspect {
  std::size_t target;
  std::uint64_t count;
};

// The suspect list: every file with valid numbers, in the order they were
// found; `path` writes a target's path into its second argument, so that
// no path is held twice.
struct suspect_list {
  std::vector<suspect> entries;
  std::function<void(std::size_t, std::string&)> path;
};

class sink {
 public:
  virtual ~sink() = default;

  // Takes `out`, the output of one work item of the target whose path, as its
  // lines show it (escape::name), is `path` (built only when `out` holds lines
  // or a count), in target order. `first` is true for the first output of a
  // target that holds valid numbers. A failure to write a target's lines is
  // the sink's to log; throws file_error when even that fails.
  virtual void take(const target_output& out, const std::string& path, bool first) = 0;

  // The scan has ended: writes out everything held. Throws as take().
  virtual void end() = 0;
};

}  // namespace scan
