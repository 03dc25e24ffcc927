// Small byte-string helpers shared by the modules. Texts are bytes: nothing
// here decodes a character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// True for blank, tab, line feed, vertical tab, form feed and carriage
// return.
bool is_space(char c);

// `s` without leading and trailing whitespace (is_space).
std::string_view trim(std::string_view s);

// True when `s` is not empty and holds ASCII digits only.
inline bool all_digits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// `s` with the letters A to Z lower-cased; every other byte unchanged.
std::string lower(std::string_view s);

// A decimal whole number as its sign and its magnitude; a magnitude beyond
// 64 bits saturates at the largest.
struct decimal {
  bool negative;
  std::uint64_t magnitude;
};

// Reads `s`, trimmed, as a decimal whole number with an optional sign.
// Returns nullopt for anything else (empty, letters, a decimal point, two
// numbers).
std::optional<decimal> decimal_number(std::string_view s);

// decimal_number() as a long long: a number beyond its range saturates at
// its bound.
std::optional<long long> whole_number(std::string_view s);

// The extension of a file name: from its last dot to its end, the dot
// included; empty without a dot.
std::string_view extension(std::string_view name);

// The last component of `path` by the platform's separators.
std::string_view file_name(std::string_view path);

// `folder` joined with `name` by the platform's separator, with none added
// when `folder` already ends in one.
std::string join(const std::string& folder, std::string_view name);

}  // namespace text
