/*
 * Gives empty skip lists, passes lines through unchanged and looks texts up by exact match.
 */
#include "skip.h"

#include <algorithm>

namespace skip {

std::vector<std::string> file_extensions() { return {}; }
std::vector<std::string> files() { return {}; }
std::vector<std::string> folders() { return {}; }
std::vector<std::string> numbers() { return {}; }
std::string clean_line(list, std::string_view line) { return std::string(line); }
// `entries` must be sorted in ascending byte order, or the binary search can miss a listed text.
bool is_listed(const std::vector<std::string>& entries, std::string_view text) {
  return std::binary_search(entries.begin(), entries.end(), text);
}

}  // namespace skip
