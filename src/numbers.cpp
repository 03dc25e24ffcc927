#include "numbers.h"

namespace numbers {

const char* pattern_text(int) { return ""; }
std::pair<pattern, std::string> numbs(int search_for) { return {pattern{search_for}, ""}; }
card_table ccns() { return {}; }

}  // namespace numbers
