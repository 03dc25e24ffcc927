// Arbitrary bytes as a zip archive, handed to the archive search whole: a
// damaged, truncated, encrypted or oversized archive must end with one
// archive_error, and a member that cannot be read with its own
// "is_zipfile" line, never a crash, a leak, a run-file error, or more than
// the member limit held in memory.
#include <cstddef>
#include <cstdint>

#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scan_fuzz::setting& s = scan_fuzz::prepare();
  // A small member limit keeps a bomb's members out of memory.
  scan::detail::scan_state& state = scan_fuzz::lasting_state(run::search::both, 1 << 20);
  scan_fuzz::fresh_run_files(s);
  try {
    scan::detail::search_archive(state, -1, reinterpret_cast<const char*>(data), size, s.target);
  } catch (const scan::detail::archive_error&) {
    // What the members before the failure gave stays recorded.
  }
  scan::detail::commit(state, state.out, 0, s.target);
  scan_fuzz::check_run_files(s, {"is_zipfile"});
  return 0;
}
