// Deflate data inflated within a bound, for members whose libraries hand
// back raw bytes (a zip read from its local headers, a PDF's attachments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/formats/reader.h"

namespace formats {

enum class deflate_wrapping {
  raw,   // bare deflate, as in a zip member
  zlib,  // with zlib's header and check, as in a PDF's Flate stream
};

// Inflates the deflate stream at the start of `data` into `into`, up to
// one byte past `limit` (a caller tells a part past its limit by its
// size), each chunk charged to the nest's budget under `name`. Sets `used`
// to the input bytes the stream took. Returns true when the stream ended
// whole; false when it is cut short or damaged, with what came before
// in `into`. Throws budget_spent.
bool inflate_within(nest& n, std::string_view data, deflate_wrapping wrapping, std::uint64_t limit,
                    const std::string& name, std::string& into, std::size_t& used);

}  // namespace formats
