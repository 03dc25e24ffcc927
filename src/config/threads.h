// How many threads the walk and the scan use.
#pragma once

namespace threads {

// Most threads a run uses, whatever threads.txt asks.
inline constexpr unsigned most = 256;

// The thread count: the whole number in threads.txt (1 gives the
// one-thread run; above `most` gives `most`), or every core this process
// may run on when the file is absent or holds no number of at least 1.
// Throws file_error when threads.txt exists but cannot be read.
unsigned count();

}  // namespace threads
