/*
 * Supplies the card number prefixes that valid_ccn() accepts, each with its permitted digit counts
 * and a brand label.
 */
#include "scan/tables.h"

namespace numbers {

// No prefix here begins another, so at most one row can fit a number: 4 allows 13 or 16 digits,
// never 15.
card_table make_card_table() {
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
