// The direct matcher equals PCRE2 on arbitrary bytes. The first byte picks
// the search mode; the rest is the searched text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "pcre2_reference.h"
#include "scan/matcher.h"

namespace {

// Prints each match as offset+length, so 11 bytes found at offset 4 show as "4+11"; offsets leave
// out the mode byte, so that match starts at byte 5 of the input.
void show(const char* who, const std::vector<matcher::match>& matches) {
  std::fprintf(stderr, "%s:", who);
  for (const auto& m : matches) {
    std::fprintf(stderr, " %zu+%zu", m.offset, m.length);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // Built once, on the first non-empty input, and kept for later ones. The order must be that of
  // run::every_search, since `mode` indexes both.
  static const reference::regex regexes[] = {
      {run::search::ssns, true}, {run::search::cards, true}, {run::search::both, true}};
  // A first byte of 5 gives 5 % 3 = 2, the regex for both.
  const int mode = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<matcher::match> direct;
  matcher::find(run::every_search[mode], text, direct);
  std::vector<matcher::match> expected = regexes[mode].find(text);
  if (direct != expected) {
    std::fprintf(stderr, "mode %d: the matcher and PCRE2 differ\n", mode);
    show("find ", direct);
    show("PCRE2", expected);
    std::abort();
  }
  return 0;
}
