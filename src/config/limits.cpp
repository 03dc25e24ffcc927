/*
 * Reads the two limits from their files, falling back to a default when a file is absent or holds
 * no whole number.
 */
#include "config/limits.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "config/customisations.h"

namespace limits {

std::uint64_t size_limit(std::uint64_t base) {
  std::optional<std::string> content = customisations::read_number("maxsize.txt");
  if (!content)
    return base;
  // A negative number can never raise the limit.
  std::optional<text::decimal> number = text::decimal_number(*content);
  if (!number || number->negative)
    return base;
  // With a base of 100000000, 5000 in the file changes nothing, while 200000000 doubles the limit.
  return number->magnitude > base ? number->magnitude : base;
}

long long threshold() {
  std::optional<std::string> content = customisations::read_number("threshold.txt");
  if (!content)
    return 1;
  return text::whole_number(*content).value_or(1);
}

}  // namespace limits
