// Arbitrary bytes through the UTF-16 test and decoder: as a whole target,
// fed to the decoder in uneven chunks (which must give what one feed
// gives), and as binary data whose UTF-16 runs are taken.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats_fuzz.h"
#include "scan/formats/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats_fuzz::read(data, size, formats::format_set{true, false, false, false, false});
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (formats::byte_order order : {formats::byte_order::little, formats::byte_order::big}) {
    std::string whole, pieces;
    formats::utf16_decoder one(order);
    one.decode(bytes, whole);
    formats::utf16_decoder many(order);
    for (std::size_t at = 0, step = 1; at < size; at += step, step = step % 7 + 1)
      many.decode(bytes.substr(at, step), pieces);
    if (whole != pieces)
      std::abort();
    std::string runs;
    formats::utf16_runs(bytes, order, 4, runs);
  }
  return 0;
}
