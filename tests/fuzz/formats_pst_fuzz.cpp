// Arbitrary bytes read as an Outlook store (its signature put first, so
// that every input reaches the store reader), with mail and archives on:
// the header, the indexes, blocks, heaps, tables, folders, messages and
// attachments to the deepest level; nothing may crash, leak or pass the
// budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"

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
