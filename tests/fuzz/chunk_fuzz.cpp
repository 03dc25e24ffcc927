// Arbitrary bytes as a file's content, searched in 256-byte chunks with
// validation the way the chunk search hands them over: the first byte
// picks the search mode, the rest is the content. Validation must never
// fail on good run files, and no details line may show more than the mask
// allows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  scan_fuzz::setting& s = scan_fuzz::prepare();
  hunt::detail::scan_state& state = scan_fuzz::lasting_state(data[0] % 3, 100000000);
  scan_fuzz::fresh_run_files(s);
  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t at = 0; at < content.size(); at += 256) {
    hunt::detail::search(state, content.substr(at, 256), s.target);
  }
  hunt::detail::commit(state, state.out, s.target);
  scan_fuzz::check_run_files(s, {});
  return 0;
}
