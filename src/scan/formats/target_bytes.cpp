/*
 * Serves reads from bytes already in memory, cutting short one that runs past the end.
 */
#include "scan/formats/target_bytes.h"

#include <cstring>

namespace formats {

long long held_bytes::read_at(std::uint64_t offset, char* into, std::size_t count) {
  // Tested first so that the subtraction below cannot wrap.
  if (offset >= bytes_.size())
    return 0;
  const std::size_t left = bytes_.size() - static_cast<std::size_t>(offset);
  const std::size_t take = count < left ? count : left;
  std::memcpy(into, bytes_.data() + offset, take);
  return static_cast<long long>(take);
}

}  // namespace formats
