#include "numbers.h"

namespace numbers {

std::optional<area_table> parse_areas(std::string_view) { return area_table{}; }
area_table ssns(const std::string&) { return {}; }

}  // namespace numbers
