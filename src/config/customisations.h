// The customisation files: optional plain-text files in the working
// directory that change a run (skip lists, limits, messages), trusted only
// when their owner and permissions say nobody else could have planted them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace customisations {

// Reads a customisation file, looked up by bare `name` in the working
// directory. Returns nullopt when no regular file of that name exists
// (following links; a folder or other entry counts as absent). Throws
// file_error when it exists but cannot be opened or read, or cannot be
// trusted (platform::untrusted_because): owned by another user than the
// one running and root, or writable by every user; or reached through a
// symbolic link that is not owned by one of them
// (platform::untrusted_link_because).
std::optional<std::string> read(const std::string& name);

// The most bytes a file holding a whole number may have.
inline constexpr std::size_t number_bound = 4096;

// Reads the customisation file `name` that holds a whole number
// (maxsize.txt, threads.txt, threshold.txt) as read() does, but never
// more than number_bound bytes of it. Throws as read(), and file_error
// for a file longer than number_bound bytes.
std::optional<std::string> read_number(const std::string& name);

// Judges every customisation file the run may read (status_message.txt
// only `with_dialogs`) before the run touches anything, so that a planted
// one ends it before the report folder is prepared. Throws file_error, as
// read() does, for the first one that cannot be trusted;
// one that cannot be opened is left to the moment it is read.
void check_trust(bool with_dialogs);

// What the customisation files of a run hold, read once when it starts;
// the stages take their part from here and open none of the files.
struct contents {
  std::optional<std::string> status_message;  // with dialogs only
  std::optional<std::string> skip_extensions;
  std::optional<std::string> skip_files;
  std::optional<std::string> skip_folders;
  std::uint64_t maxsize;  // limits::size_limit()
  unsigned threads;       // threads::count()
  std::optional<std::string> skip_numbers;
  long long threshold;  // limits::threshold()
  std::optional<std::string> end_message;
  std::optional<std::string> formats;
};

// Reads every customisation file of a run but wait_message.txt, which the
// start notice reads before (status_message.txt only `with_dialogs`), in
// the order of the members of `contents`. Throws file_error as read() for
// the first one that exists but cannot be read or trusted.
contents read_all(bool with_dialogs);

}  // namespace customisations
