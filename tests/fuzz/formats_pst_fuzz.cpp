// Arbitrary bytes read as an Outlook store (its signature put first, so
// that every input reaches libpff), with mail and archives on: folders,
// messages, properties and attachments to the deepest level; nothing may
// crash, leak or pass the budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"

// libpff 20180714 loses a column definition of some damaged tables (24
// bytes a table, bounded by the store): that leak is the library's and is
// let pass. The slow unwinder sees the function in a leak's stack.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpff_column_definition_initialize\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string signature("!BDN");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= signature.size())
    bytes.replace(0, signature.size(), signature);
  else
    bytes = signature + bytes;
  formats_fuzz::read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     formats::format_set{false, false, false, true, true});
  return 0;
}
