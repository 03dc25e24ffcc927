// How one target's numbers are counted when the raw search of its bytes
// and the document readers' text both find them: each distinct number
// counts as often as the view that finds it most often, so a number seen
// in the raw bytes and again in the decoded text of the same part counts
// once, and one that only a reader sees still counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace formats {

class count_once {
 public:
  // One valid number (its digits) found by the raw search.
  void raw(std::string_view digits);
  // One valid number found in a reader's text. Returns true when it
  // counts: the readers have now found it more often than the raw search.
  // The raw search of a target is done before its readers' text is
  // searched.
  bool from_reader(std::string_view digits);
  // Forgets the target's numbers, for the next target.
  void clear() { seen_.clear(); }

 private:
  struct counts {
    std::uint64_t raw = 0;
    std::uint64_t reader = 0;
  };
  std::unordered_map<std::string, counts> seen_;
};

}  // namespace formats
