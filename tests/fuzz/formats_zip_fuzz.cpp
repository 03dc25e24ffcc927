// Arbitrary bytes as a target with every format on: a zip is an office
// package or a plain archive, whose members are read by their formats to
// the deepest level; nothing may crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>

#include "formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{true, true, true, true, true});
  return 0;
}
