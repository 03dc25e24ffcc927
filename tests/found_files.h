// The files a scan found valid numbers in, made from a list of paths, for
// the tests and benchmarks of the summary report and the merge tool.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/summary_writer.h"

namespace support {

// The files of `each`, in the order each first appears, with one valid
// number for every time it appears.
inline scan::suspect_list found_files(const std::vector<std::string>& each) {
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
