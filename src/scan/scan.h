// The scan: reads every target file, validates what the search pattern
// finds, and hands what it found to a sink.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "scan/formats/reader.h"
#include "scan/sink.h"
#include "scan/tables.h"
#include "walk/walk.h"

namespace progress {
class view;
}

namespace scan {

// What a scan is asked to do.
struct request {
  run::search search;
  const numbers::tables& tables;
  // The walk's targets and the size limit, which bounds archive members
  // too.
  const walk::listing& walk;
  const std::vector<std::string>& skipped_numbers;
  unsigned threads = 1;
  // The document formats formats.txt turns on (none without it).
  formats::format_set formats = {};
  // When set, the walk is still going on: the scan searches the targets
  // listed as they come, and hands on and shows nothing before the walk
  // has ended. `walk_ended` is then called, before anything is handed on
  // or shown and before threads refused are asked for again: it waits
  // for what is left of the walk and throws what the walk threw.
  const walk::feed* walk_feed = nullptr;
  std::function<void()> walk_ended = {};
};

// How a scan ended.
struct outcome {
  // The files with valid numbers, their paths from the walk's targets.
  suspect_list suspects;
  // Whether a signal stopped the scan before its end.
  bool stopped = false;
  // How many targets were searched and handed on (the first ones).
  std::size_t searched = 0;
};

// Scans the walk's targets in order for the numbers `r.search` asks for,
// validates them against `r.tables` (passing over `r.skipped_numbers`),
// and hands every target's lines and count to `to`. Tells `shown` of the
// scan's start, of every target and of its end. Each target is opened
// relative to its folder without following a link, and read only when it
// is the file the walk listed, and only up to the size it had when opened;
// anything else is a read failure. Targets are searched by `r.threads`
// threads at once, and handed on and shown in list order, as one thread
// would. With r.walk_feed, the targets are searched as the walk lists
// them and what was found is kept (a target without lines in a byte)
// until the walk ends, to be handed on in list order then. Errors met on
// a single file are logged and the scan goes on;
// throws what `to` throws. Once SIGINT or SIGTERM asked the run to stop
// (interrupt::stop_requested()) the scan ends before the next target and
// says so in its outcome.
outcome search_targets(const request& r, sink& to, progress::view& shown);

}  // namespace scan
