#include "targets.h"

namespace targets {

std::uint64_t size_limit(std::uint64_t base) { return base; }

walk files(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
           const std::vector<std::string>&, const std::string&, const std::string&,
           const std::vector<platform::file_id>&, std::uint64_t maxsize) {
  return {{}, maxsize};
}

}  // namespace targets
