// What a run shows while it works, in one small interface with a console
// form and a dialog form, so that the walk, the reference data and the
// scan never ask which mode is up.
#pragma once

#include <cstddef>
#include <string>

#include "base/stop.h"

namespace progress {

class view {
 public:
  virtual ~view() = default;

  // The walk is about to list the search folder.
  virtual void walk_started() = 0;

  // The walk has listed `count` files so far.
  virtual void listed(std::size_t count) = 0;

  // The scan is about to read `total` targets.
  virtual void scan_started(std::size_t total) = 0;

  // Target `number` (counted from 1) of `total` is being searched.
  virtual void file(std::size_t number, std::size_t total) = 0;

  // The area table cannot be had, for the reason `reason`. Returns how the
  // run ends, for the caller to throw.
  virtual run_end areas_unavailable(const std::string& reason) = 0;

  // The scan has read every target.
  virtual void scan_ended() = 0;
};

}  // namespace progress
