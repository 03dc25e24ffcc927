// Little-endian integers read from bytes, as the binary formats store them.
// The caller has checked that the bytes read lie within `b`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace formats {

// The `size` bytes (1 to 8) of `b` at `at` as an unsigned integer.
inline std::uint64_t le(std::string_view b, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i > 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + i - 1]);
  return v;
}

inline std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(le(b, at, 2));
}

inline std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le(b, at, 4));
}

}  // namespace formats
