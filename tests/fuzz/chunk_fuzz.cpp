// Arbitrary bytes as a target file, searched in every search mode: the
// first byte picks the mode, the rest is the file. The chunk search with
// validation must never crash, fail on a readable file, or write a details
// line that shows more than the mask allows.
#include <cstddef>
#include <cstdint>

#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  int search_for = data[0] % 3;
  scan_fuzz::scan(data + 1, size - 1, search_for, 100000000, {"is_pdf", "is_zipfile"});
  return 0;
}
