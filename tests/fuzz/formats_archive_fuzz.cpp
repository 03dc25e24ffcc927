// Arbitrary bytes as a target with archives on: compressed streams and
// archives read through libarchive, members that are archives opened to
// the deepest level; nothing may crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>

#include "formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{false, false, false, false, true});
  return 0;
}
