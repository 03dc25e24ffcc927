// Stopping a run in order on SIGINT or SIGTERM: the signal only marks the
// run as stopped, and the scan looks at the mark where it moves on to the
// next target, so that every run file is closed whole.
#pragma once

#include <string>

namespace interrupt {

// From now on SIGINT and SIGTERM mark the run as stopped instead of
// ending the process; a second one ends it at once, as it would have.
void catch_signals();

// True once a caught signal has marked the run as stopped.
bool stop_requested();

// The name of the signal that marked the run ("SIGINT" or "SIGTERM"), or
// empty.
std::string signal_name();

}  // namespace interrupt
