// Arbitrary bytes as a target with mail and archives on: messages and
// mboxes parsed by GMime, parts decoded, attachments and attached messages
// read to the deepest level; nothing may crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>

#include "formats_fuzz.h"

// With mail on, compound files are read too: the leak of libgsf that its
// own target lets pass (see formats_ole_fuzz.cpp) is let pass here.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:gsf_infile_msole_new\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{false, false, false, true, true});
  return 0;
}
