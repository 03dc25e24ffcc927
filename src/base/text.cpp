/*
 * Locale-free string helpers: ASCII trimming and lowercasing, decimal parsing that saturates on
 * overflow instead of failing, and path splitting and joining. The parsers are layered:
 * whole_number() clamps to long long what decimal_number() yields after trimming. Returned views
 * point into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>

#include "base/stop.h"
#include "platform/platform.h"

namespace text {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<decimal> decimal_number(std::string_view s) {
  s = trim(s);
  decimal out{false, 0};
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    out.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return std::nullopt;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Saturates at `most` and stays there, while later characters are still checked. After
    // 1844674407370955161 a digit 6 gives (most - 6) / 10 = 1844674407370955160, which is smaller,
    // so the magnitude becomes `most`.
    out.magnitude = out.magnitude > (most - digit) / 10 ? most : out.magnitude * 10 + digit;
  }
  return out;
}

std::optional<long long> whole_number(std::string_view s) {
  std::optional<decimal> number = decimal_number(s);
  if (!number)
    return std::nullopt;
  constexpr auto largest = static_cast<std::uint64_t>(LLONG_MAX);
  if (!number->negative)
    return number->magnitude > largest ? LLONG_MAX : static_cast<long long>(number->magnitude);
  // LLONG_MIN's magnitude is one more than LLONG_MAX's.
  if (number->magnitude > largest)
    return LLONG_MIN;
  // The magnitude is at most LLONG_MAX here, so negating it cannot overflow; "-0" gives 0.
  return -static_cast<long long>(number->magnitude);
}

std::string_view extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  return name.substr(dot);
}

std::string_view file_name(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::is_separator(path[i - 1]))
      return path.substr(i);
  }
  return path;
}

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  // An empty folder gets a separator too, so joining "" and "a" gives a path that starts with one.
  if (out.empty() || !platform::is_separator(out.back()))
    out += platform::separator();
  out += name;
  return out;
}

}  // namespace text
