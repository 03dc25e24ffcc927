// Arbitrary bytes as a target with mail and archives on: messages and
// mboxes parsed by GMime, parts decoded, attachments and attached messages
// read to the deepest level; nothing may crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>

#include "formats_fuzz.h"

// With mail on, compound files and stores are read too: the leaks of
// libgsf and libpff that their own targets let pass (see
// formats_ole_fuzz.cpp and formats_pst_fuzz.cpp) are let pass here.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:gsf_infile_msole_new\nleak:libpff_column_definition_initialize\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{false, false, false, true, true});
  return 0;
}
