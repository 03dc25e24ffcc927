// Arbitrary bytes as a zip archive, handed to the archive search whole: a
// damaged, truncated, encrypted or oversized archive must end with one
// archive_error (the scan's "is_zipfile" line), never a crash, a leak, a
// run-file error, or more than the member limit held in memory.
#include <cstddef>
#include <cstdint>

#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scan_fuzz::setting& s = scan_fuzz::prepare();
  // A small member limit keeps a bomb's members out of memory.
  hunt::detail::scan_state& state = scan_fuzz::lasting_state(2, 1 << 20);
  create::files(s.folder, "csv");
  try {
    hunt::detail::search_archive(state, -1, reinterpret_cast<const char*>(data), size, s.target);
    hunt::detail::finish_target(state);
  } catch (const hunt::detail::archive_error&) {
    hunt::detail::drop_target(state);
  }
  scan_fuzz::check_run_files(s, {});
  return 0;
}
