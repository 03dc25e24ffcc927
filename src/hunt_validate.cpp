#include "hunt.h"

namespace hunt {

bool valid_ccn(const numbers::card_table&, std::string_view) { return false; }
bool valid_ssn(const numbers::area_table&, std::string_view, std::string_view, std::string_view) {
  return false;
}
std::string mask(std::string_view matched, bool) { return std::string(matched); }

}  // namespace hunt
