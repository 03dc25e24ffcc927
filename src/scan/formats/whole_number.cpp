/*
 * Reduces a number, given as decimal text or as a double, to the digits of its absolute whole
 * value. The text form never goes through floating point: it gathers the mantissa's digits, moves
 * the decimal point by the exponent, then cuts or pads with zeros there.
 */
#include "scan/formats/whole_number.h"

#include <cmath>
#include <cstdint>

namespace formats {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr std::size_t most_digits = 30;

}  // namespace

std::optional<std::string> whole_digits(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (!value.empty() && (value.front() == '-' || value.front() == '+'))
    value.remove_prefix(1);
  std::string digits;    // mantissa digits, the point left out
  long long point = -1;  // digits before the point
  std::size_t at = 0;
  for (; at < value.size() && (is_digit(value[at]) || value[at] == '.'); ++at) {
    if (value[at] == '.') {
      if (point >= 0)
        return std::nullopt;
      point = static_cast<long long>(digits.size());
    } else if (digits.size() < 64) {
      digits += value[at];
    } else {
      return std::nullopt;
    }
  }
  // Refuses an empty value, a lone sign or point, and text that starts with a letter.
  if (digits.empty())
    return std::nullopt;
  if (point < 0)
    point = static_cast<long long>(digits.size());
  if (at < value.size()) {
    if (value[at] != 'e' && value[at] != 'E')
      return std::nullopt;
    ++at;
    bool negative = at < value.size() && value[at] == '-';
    if (at < value.size() && (value[at] == '-' || value[at] == '+'))
      ++at;
    if (at == value.size())
      return std::nullopt;
    long long exponent = 0;
    for (; at < value.size(); ++at) {
      // The bound is tested before each multiplication, so the exponent stays below 10010 and
      // cannot overflow.
      if (!is_digit(value[at]) || exponent > 1000)
        return std::nullopt;
      exponent = exponent * 10 + (value[at] - '0');
    }
    // "-4.1111E+15" has digits "41111" and point 1, which becomes 16; 11 zeros are appended below.
    // "12.000" keeps point 2, and its last three digits pass as zeros.
    point += negative ? -exponent : exponent;
  }
  // The whole part is the first `point` digits (zeros added past the
  // mantissa); every digit after it must be 0.
  for (std::size_t i = point < 0 ? 0 : static_cast<std::size_t>(point); i < digits.size(); ++i) {
    if (digits[i] != '0')
      return std::nullopt;
  }
  if (point <= 0)
    return std::string("0");
  // Checked before padding, so a large exponent cannot build a long string.
  if (static_cast<std::size_t>(point) > most_digits)
    return std::nullopt;
  std::string whole = digits.substr(0, std::min(digits.size(), static_cast<std::size_t>(point)));
  whole.append(static_cast<std::size_t>(point) - whole.size(), '0');
  // Leading zeros go, but a value of zeros alone still gives one "0".
  std::size_t first = whole.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : whole.substr(first);
}

std::optional<std::string> whole_digits(double value) {
  // Below 1e18 the value fits std::int64_t, so the cast is exact; -42.0 gives "42".
  if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) >= 1e18)
    return std::nullopt;
  auto whole = static_cast<std::int64_t>(std::fabs(value));
  return std::to_string(whole);
}

}  // namespace formats
