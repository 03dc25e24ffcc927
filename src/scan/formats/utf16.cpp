/*
 * Tells UTF-16 text from other bytes and turns it into UTF-8, which put_utf8() appends byte by
 * byte. utf16_start() gives the byte order and the bytes to skip; the rest then goes in order
 * through one utf16_decoder, which keeps an odd byte and a high surrogate between calls.
 * utf16_runs() picks text out of binary data and keeps no state.
 */
#include "scan/formats/utf16.h"

namespace formats {

namespace {

// Needs at + 1 inside `bytes`. Without the unsigned casts a byte such as 0xE9 could turn negative
// and fill the high bits. Bytes 41 00 give 0x0041 as little, 0x4100 as big.
std::uint16_t unit_at(std::string_view bytes, std::size_t at, byte_order order) {
  auto lo = static_cast<unsigned char>(bytes[at]);
  auto hi = static_cast<unsigned char>(bytes[at + 1]);
  if (order == byte_order::big)
    std::swap(lo, hi);
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

bool ascii_text_unit(std::uint16_t u) {
  return u == '\t' || u == '\n' || u == '\r' || (u >= 0x20 && u < 0x7F);
}

// True when the first units of `head` in `order` pass the test of
// utf16_start().
bool looks_like(std::string_view head, byte_order order) {
  std::size_t units = head.size() / 2;
  std::size_t text = 0;
  bool digit = false;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint16_t u = unit_at(head, 2 * i, order);
    if (u == 0)
      return false;
    if (ascii_text_unit(u)) {
      ++text;
      digit = digit || (u >= '0' && u <= '9');
    }
  }
  // Kept in integers: of 8 units all must be text (700 is below 760), of 2048 at least 1946.
  return digit && text * 100 >= units * 95;
}

}  // namespace

void put_utf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<utf16_text_start> utf16_start(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xFE"sv))
    return utf16_text_start{byte_order::little, 2};
  if (head.starts_with("\xFE\xFF"sv))
    return utf16_text_start{byte_order::big, 2};
  head = head.substr(0, utf16_test_size);
  if (head.size() < 16)
    return std::nullopt;
  for (byte_order order : {byte_order::little, byte_order::big}) {
    if (looks_like(head, order))
      return utf16_text_start{order, 0};
  }
  return std::nullopt;
}

void utf16_decoder::unit(std::uint16_t u, std::string& out) {
  if (high_ != 0) {
    std::uint16_t high = high_;
    // Cleared first, so that an unpaired one yields a single U+FFFD and `u` is then judged on its
    // own, perhaps as the next high surrogate.
    high_ = 0;
    if (u >= 0xDC00 && u <= 0xDFFF) {
      // D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and with 0x10000 added U+1F600.
      put_utf8(0x10000 + ((static_cast<std::uint32_t>(high - 0xD800) << 10) | (u - 0xDC00u)), out);
      return;
    }
    put_utf8(0xFFFD, out);
  }
  if (u >= 0xD800 && u <= 0xDBFF)
    high_ = u;
  else if (u >= 0xDC00 && u <= 0xDFFF)
    put_utf8(0xFFFD, out);
  else
    put_utf8(u, out);
}

void utf16_decoder::decode(std::string_view bytes, std::string& out) {
  if (bytes.empty())
    return;
  // The carried byte is the first half of a unit, so it takes bytes[0] before the rest is paired.
  if (has_odd_) {
    char pair[2] = {static_cast<char>(odd_), bytes[0]};
    has_odd_ = false;
    unit(unit_at(std::string_view(pair, 2), 0, order_), out);
    bytes.remove_prefix(1);
  }
  std::size_t whole = bytes.size() & ~std::size_t{1};
  for (std::size_t at = 0; at < whole; at += 2)
    unit(unit_at(bytes, at, order_), out);
  if (whole < bytes.size()) {
    has_odd_ = true;
    odd_ = static_cast<unsigned char>(bytes[whole]);
  }
}

void utf16_runs(std::string_view bytes, byte_order order, std::size_t min_units, std::string& out) {
  // Text can begin at an odd offset, so both are walked; all runs at offset 0 come out before
  // those at 1.
  for (std::size_t align = 0; align < 2; ++align) {
    std::size_t begin = align;
    std::size_t units = 0;
    auto end_run = [&](std::size_t end) {
      if (units >= min_units) {
        for (std::size_t at = begin; at < end; at += 2)
          put_utf8(unit_at(bytes, at, order), out);
        out += '\n';
      }
      units = 0;
    };
    std::size_t at = align;
    for (; at + 1 < bytes.size(); at += 2) {
      std::uint16_t u = unit_at(bytes, at, order);
      if (ascii_text_unit(u) || (u >= 0xA0 && u <= 0x24F)) {
        if (units == 0)
          begin = at;
        ++units;
      } else {
        end_run(at);
      }
    }
    // A run that reaches the end of `bytes` meets no other unit to close it.
    end_run(at);
  }
}

}  // namespace formats
