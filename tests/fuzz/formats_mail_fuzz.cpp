// Arbitrary bytes as a target with mail and archives on: messages and
// mboxes parsed by GMime, parts decoded, attachments and attached messages
// read to the deepest level; nothing may crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>

#include "formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{false, false, false, true, true});
  return 0;
}
