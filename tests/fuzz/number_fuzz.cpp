// Arbitrary bytes as the text of maxsize.txt or threshold.txt: whole_number
// gives a value exactly for an optionally signed run of digits between
// whitespace, and that value is the run's own number (saturated at the
// bounds of long long).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"

namespace {

// The canonical decimal form of a signed digit run: no plus sign, no
// leading zeros, and no sign on zero. Empty when `s` is no such run.
std::string canonical(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return "";
  for (char c : s) {
    if (c < '0' || c > '9')
      return "";
  }
  while (s.size() > 1 && s.front() == '0')
    s.remove_prefix(1);
  if (s == "0")
    return "0";
  return (negative ? "-" : "") + std::string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string expected = canonical(text::trim(input));
  auto value = text::whole_number(input);
  if (expected.empty() != !value.has_value())
    std::abort();
  if (!value)
    return 0;
  std::string got = std::to_string(*value);
  bool saturated = *value == LLONG_MAX || *value == LLONG_MIN;
  if (got != expected && !saturated)
    std::abort();
  // Saturation only happens beyond the range, so the true number is at
  // least as long as the bound and has the same sign.
  if (saturated && (expected.size() < got.size() || (expected[0] == '-') != (*value < 0))) {
    std::abort();
  }
  return 0;
}
