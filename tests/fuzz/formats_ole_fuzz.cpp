// Arbitrary bytes read as an OLE compound file (its signature put first,
// so that every input reaches the compound-file reader), with office on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"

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
