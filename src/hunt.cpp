#include "hunt.h"

namespace hunt {

void go(const numbers::card_table&, const numbers::area_table&, std::uint64_t, const std::string&,
        const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
        const std::string&, const numbers::pattern&, const std::string&, const std::string&) {}

}  // namespace hunt
