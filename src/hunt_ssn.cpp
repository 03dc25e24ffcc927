#include "hunt.h"

namespace hunt {

bool valid_ssn(const numbers::area_table&, std::string_view, std::string_view, std::string_view) {
  return false;
}

}  // namespace hunt
