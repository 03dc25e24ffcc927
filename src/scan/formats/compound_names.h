// The names of a compound file's directory entries: decoding the name
// field, and the order in which a storage's entries are listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// The UTF-8 name of a directory entry whose first 66 bytes are `head` (the
// 64-byte name field and the 16-bit length after it) and whose name field
// holds `length` bytes. The field is UTF-16LE up to its first zero unit,
// unless its bytes up to the first zero byte are UTF-8 that `length`
// counts with that zero byte (some writers store the name so). Returns ""
// for a length of 0 or past 64, and for UTF-16 with a lone surrogate.
std::string entry_name(std::string_view head, std::uint16_t length);

// The key that orders the entries of a storage: the UTF-16 units of the
// UTF-8 name `name`, each unit of the Basic Multilingual Plane upper-cased
// (Unicode's simple mapping). Keys compare by length first, then unit by
// unit, as std::u16string's shorter-first order does not: see key_less.
std::u16string entry_key(std::string_view name);

// Whether key `a` comes before key `b`: the shorter first, then the lower
// unit at the first that differs.
bool key_less(const std::u16string& a, const std::u16string& b);

}  // namespace formats
