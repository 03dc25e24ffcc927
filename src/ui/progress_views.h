// The two forms of the progress view: console text for the command line and
// the progress dialog of GUI mode.
#pragma once

#include <memory>

#include "base/progress.h"
#include "config/run.h"

namespace progress {

// The form for `mode`: console() for the command line, dialogs() for GUI
// mode.
std::unique_ptr<view> for_mode(run::mode mode);

// Console text on standard output: "Building file list... please wait." as
// the walk starts and "Searching file N of M" for every target, flushed at
// the scan's end. When standard output is a terminal, one line redrawn in
// place instead (see terminal_line), the last count kept at the end; the
// area-table failure ends the run with status 1 and "Error - " and the
// reason on standard error.
std::unique_ptr<view> console();

// The progress dialog of GUI mode from the scan's start to its end, and an
// error box for the area-table failure, after which the run ends with
// status 0. Nothing is shown for the walk.
std::unique_ptr<view> dialogs();

}  // namespace progress
