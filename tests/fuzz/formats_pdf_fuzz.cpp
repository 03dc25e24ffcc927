// Arbitrary bytes read as a PDF (a "%PDF-" put first, so that every input
// reaches poppler), with pdf on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "%PDF-";
  bytes.append(reinterpret_cast<const char*>(data), size);
  formats_fuzz::read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     formats::format_set{false, false, true, false, false});
  return 0;
}
