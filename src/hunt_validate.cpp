#include "hunt.h"

namespace hunt {

bool valid_ccn(const numbers::card_table&, std::string_view) { return false; }
std::string mask(std::string_view matched, bool) { return std::string(matched); }

}  // namespace hunt
