// Arbitrary bytes as a zip archive, handed to the archive search whole: a
// damaged, truncated, encrypted or oversized archive must end with one
// archive_error, and a member that cannot be read with its own
// "is_zipfile" line, never a crash, a leak, a run-file error, or more than
// the member limit held in memory. The same archive searched in two ranges
// of its members, as two threads do, must give what the whole search gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "scan_fuzz.h"

namespace {

// What a search of an archive leaves: its lines, its count and the text of
// the failure that ended it.
struct found {
  std::string details;
  std::string skip;
  std::string exceptions;
  std::uint64_t count = 0;
  std::string ended;
  bool operator==(const found&) const = default;
};

// Searches the members in `range` into `state`, which it leaves with what
// was found; returns whether the archive goes on past the range.
bool search(scan::detail::scan_state& state, const std::uint8_t* data, std::size_t size,
            const std::string& path, scan::detail::member_range range, found& got) {
  bool goes_on = false;
  try {
    goes_on = scan::detail::search_archive(state, -1, reinterpret_cast<const char*>(data), size,
                                           path, range);
  } catch (const scan::detail::archive_error& e) {
    // What the members before the failure gave stays recorded.
    got.ended += e.what();
  }
  got.details += state.out.details;
  got.skip += state.out.skip;
  got.exceptions += state.out.exceptions;
  got.count += state.out.count;
  return goes_on;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scan_fuzz::setting& s = scan_fuzz::prepare();
  // A small member limit keeps a bomb's members out of memory.
  scan::detail::scan_state& state = scan_fuzz::lasting_state(run::search::both, 1 << 20);
  static std::optional<scan::detail::scan_state> split;
  if (!split)
    split.emplace(scan::detail::scan_like(state));
  scan_fuzz::fresh_run_files(s);
  found whole;
  search(state, data, size, s.target, {}, whole);
  // Where the second range begins, picked by the input.
  const std::uint64_t cut = size > 0 ? std::uint64_t{data[size - 1]} * size / 255 : 0;
  found parts;
  if (search(*split, data, size, s.target, {0, cut}, parts)) {
    scan::detail::discard(split->out);
    search(*split, data, size, s.target, {cut, scan::detail::text_end}, parts);
  }
  scan::detail::discard(split->out);
  if (!(parts == whole))
    std::abort();
  scan::detail::commit(state, state.out, 0, s.target);
  scan_fuzz::check_run_files(s, {"is_zipfile"});
  return 0;
}
