// Test inputs the readers' tests share: a compound file and ASCII text as
// UTF-16LE.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compound_write.h"

namespace reader_inputs {

// A compound file (compound_write.h): each stream named by its path of
// storages ("storage/stream").
inline std::string compound_file(const std::vector<std::pair<std::string, std::string>>& streams) {
  return compound_write::write(streams).bytes;
}

inline std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii)
    out += {c, '\0'};
  return out;
}

}  // namespace reader_inputs
