// Spreadsheet values kept as numbers, turned into the digits the search
// looks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats {

// The digits of the whole number that the decimal text `value` ("123",
// "-4.1111E+15", "12.000") stands for, without its sign; nullopt when it is
// no number, has a fraction other than zero, or has more than 30 digits.
// Exact: no floating point is involved.
std::optional<std::string> whole_digits(std::string_view value);

// The same for a binary floating-point value (an .xls cell): nullopt
// unless it is finite, whole and below 10^18 in magnitude.
std::optional<std::string> whole_digits(double value);

}  // namespace formats
