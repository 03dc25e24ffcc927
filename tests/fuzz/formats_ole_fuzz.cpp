// Arbitrary bytes read as an OLE compound file (its signature put first,
// so that every input reaches libgsf), with office on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"

// libgsf 1.14.50 loses a directory entry of some damaged compound files
// inside gsf_infile_msole_new (a few dozen bytes a file, bounded by the
// file): that leak is the library's and is let pass. GLib is built without
// frame pointers, so only the slow unwinder sees the function in a leak's
// stack.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:gsf_infile_msole_new\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= signature.size())
    bytes.replace(0, signature.size(), signature);
  else
    bytes = signature + bytes;
  formats_fuzz::read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     formats::format_set{false, true, false, false, false});
  return 0;
}
