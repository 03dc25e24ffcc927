// The two ways a run ends early. Both travel back to the start unit, which
// prints the message and picks the exit status; no module ends the process.
#pragma once

#include <stdexcept>
#include <string>

// A condition that makes the run pointless: a bad command line or folder,
// the area table unavailable, or the user refusing in a dialog. `message`
// goes to standard error followed by a newline; an empty message prints
// nothing.
struct run_end {
  int status;
  std::string message;
};

// A file the run cannot do without (a run file, or a customisation file
// that exists) could not be created, opened, read or written. Per-file
// handling in the walk and the scan catches it where the description of
// that step says so; anywhere else it ends the run with status 1.
struct file_error : std::runtime_error {
  file_error(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason) {}
};
