/*
 * Holds the fixed data of a search: the pattern text and label for each mode, and the card
 * prefixes with their lengths and issuers.
 */
#include "numbers.h"

#include <stdexcept>

namespace numbers {

const char* pattern_text(int search_for) {
  switch (search_for) {
    case 0:
      return R"(\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b)";
    case 1:
      return R"(\b(?:\d[ -]*){13,16}\b)";
    case 2:
      // Earlier alternatives win at the same start: "123-45-6789 0123" gives the match 123-45-6789
      // here, while mode 1 takes all 13 digits.
      return R"(\b\d{9}\b|\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b|\b(?:\d[ -]*){13,16}\b)";
  }
  throw std::invalid_argument("search mode " + std::to_string(search_for) + " is not 0, 1 or 2");
}

std::pair<pattern, std::string> numbs(int search_for) {
  static const char* const labels[] = {"SSNs", "CCNs", "SSNs + CCNs"};
  // Has to stay ahead of the labels lookup, which has no bounds check.
  pattern_text(search_for);  // refuses a mode outside 0..2
  return {pattern{search_for}, labels[search_for]};
}

card_table ccns() {
  // No key is the beginning of another, so at most one entry fits a given number.
  return {
      {"1800", {{15}, "JCB"}},
      {"2131", {{15}, "JCB"}},
      {"300", {{14}, "Diners CB"}},
      {"301", {{14}, "Diners CB"}},
      {"302", {{14}, "Diners CB"}},
      {"303", {{14}, "Diners CB"}},
      {"304", {{14}, "Diners CB"}},
      {"305", {{14}, "Diners CB"}},
      {"34", {{15}, "Amex"}},
      {"35", {{16}, "JCB"}},
      {"36", {{14}, "Diners Intl"}},
      {"37", {{15}, "Amex"}},
      {"385", {{14}, "Diners CB"}},
      {"4", {{13, 16}, "Visa"}},
      {"51", {{16}, "MC"}},
      {"52", {{16}, "MC"}},
      {"53", {{16}, "MC"}},
      {"54", {{16}, "MC"}},
      {"55", {{16}, "MC or Diners US and CA"}},
      {"6011", {{16}, "Discover"}},
      {"65", {{16}, "Discover"}},
  };
}

}  // namespace numbers
