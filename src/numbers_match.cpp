#include "numbers.h"

namespace numbers {

void find(const pattern&, std::string_view, std::vector<match>&) {}

}  // namespace numbers
