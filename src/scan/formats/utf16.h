// UTF-16 text: telling it from other bytes, and decoding it to UTF-8 for
// the search. Every reader that meets UTF-16 decodes it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

enum class byte_order { little, big };

// Where a UTF-16 text begins and in which byte order.
struct utf16_text_start {
  byte_order order;
  std::size_t skip;  // the byte-order mark's 2 bytes, or 0
};

// Whether a content whose first bytes are `head` is UTF-16 text: it starts
// with a byte-order mark (FF FE or FE FF), or, without one, its first
// utf16_test_size bytes (all of a shorter content, at least 16) are UTF-16
// in one byte order whose units are, at least 95 in 100, tab, line feed,
// carriage return or printable ASCII (a zero byte beside an ASCII one),
// with at least one digit among them, and no unit is 0. A binary file has
// too many other units, and UTF-8 or 8-bit text has no zero bytes.
std::optional<utf16_text_start> utf16_start(std::string_view head);

inline constexpr std::size_t utf16_test_size = 4096;

// Decodes UTF-16 given in consecutive chunks to UTF-8. A lone surrogate
// becomes U+FFFD; an odd last byte and a high surrogate are carried to the
// next chunk, and dropped at the end (a text cut in the middle of a unit
// is decoded up to its cut).
class utf16_decoder {
 public:
  explicit utf16_decoder(byte_order order) : order_(order) {}
  // Appends the UTF-8 of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);

 private:
  void unit(std::uint16_t u, std::string& out);

  byte_order order_;
  bool has_odd_ = false;
  unsigned char odd_ = 0;
  std::uint16_t high_ = 0;  // a high surrogate waiting for its low half
};

// The UTF-16 text inside binary data: every run of at least `min_units`
// units in the given byte order, at both alignments, that are tab, line
// breaks, printable ASCII or Latin letters (U+00A0 to U+024F), each
// appended to `out` as
// UTF-8 and ended by a line feed. Binary bytes between runs never join
// two runs into one number.
void utf16_runs(std::string_view bytes, byte_order order, std::size_t min_units, std::string& out);

// Appends the UTF-8 of the code point `c` (below 0x110000) to `out`.
void put_utf8(std::uint32_t c, std::string& out);

}  // namespace formats
