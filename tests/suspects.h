// Suspect lists made from paths, for the summary report's tests and
// benchmarks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/summary_writer.h"

namespace support {

// The suspect list of one valid number for each element of `each`, in
// order, each path given once.
inline scan::suspect_list make_suspect_list(const std::vector<std::string>& each) {
  auto paths = std::make_shared<std::vector<std::string>>();
  scan::suspect_list list;
  std::unordered_map<std::string, std::size_t> index;
  for (const std::string& path : each) {
    auto [entry, first] = index.try_emplace(path, list.entries.size());
    if (first) {
      list.entries.push_back({paths->size(), 0});
      paths->push_back(path);
    }
    ++list.entries[entry->second].count;
  }
  list.path = [paths](std::size_t target, std::string& out) { out = (*paths)[target]; };
  return list;
}

}  // namespace support
