// What a run shows while it works, in one small interface with a console
// form and a dialog form, so that the walk, the reference data and the
// scan never ask which mode is up.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "run.h"
#include "stop.h"

namespace progress {

class view {
 public:
  virtual ~view() = default;

  // The walk is about to list the search folder.
  virtual void walk_started() = 0;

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

// The form for `mode`: console() for the command line, dialogs() for GUI
// mode.
std::unique_ptr<view> for_mode(run::mode mode);

// Console text on standard output: "Building file list... please wait." as
// the walk starts and "Searching file N of M" for every target (flushed at
// each line when standard output is a terminal, else at the scan's end); the
// area-table failure ends the run with status 1 and "Error - " and the
// reason on standard error.
std::unique_ptr<view> console();

// The progress dialog of GUI mode from the scan's start to its end, and an
// error box for the area-table failure, after which the run ends with
// status 0. Nothing is shown for the walk.
std::unique_ptr<view> dialogs();

}  // namespace progress
