// Arbitrary bytes as a target file, scanned by scan::go in every search
// mode: the first byte picks the mode, the rest is the file. The header
// check, the archive test and the text or archive search must never fail
// on a readable file beyond the lines their rules allow, and no details
// line may show more than the mask allows.
#include <cstddef>
#include <cstdint>

#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  scan_fuzz::scan(data + 1, size - 1, run::every_search[data[0] % 3], 100000000,
                  {"is_pdf", "is_zipfile"});
  return 0;
}
