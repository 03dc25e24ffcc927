// The direct matcher equals PCRE2 on arbitrary bytes. The first byte picks
// the search mode; the rest is the searched text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "numbers.h"
#include "pcre2_reference.h"

namespace {

void show(const char* who, const std::vector<numbers::match>& matches) {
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
  static const reference::regex regexes[] = {{0, true}, {1, true}, {2, true}};
  const int search_for = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<numbers::match> direct;
  numbers::find(numbers::pattern{search_for}, text, direct);
  std::vector<numbers::match> expected = regexes[search_for].find(text);
  if (direct != expected) {
    std::fprintf(stderr, "mode %d: the matcher and PCRE2 differ\n", search_for);
    show("find ", direct);
    show("PCRE2", expected);
    std::abort();
  }
  return 0;
}
