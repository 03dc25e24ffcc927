// A folder's place in the order of the one-thread walk, by which folders
// listed at once are put back in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace walk {

// The index of each folder on the way down from the search folder among
// its parent's subfolders. Walk order is the lexical order of these
// indexes: a folder comes before its subfolders, and they before its next
// sibling.
class walk_key {
 public:
  // The search folder's key.
  walk_key() = default;

  // The key of the subfolder at `index` among the subfolders of the folder
  // whose key is `parent`.
  walk_key(const walk_key& parent, std::uint32_t index) {
    levels_.reserve(parent.levels_.size() + 1);
    levels_ = parent.levels_;
    levels_.push_back(index);
    head_ = packed(levels_);
  }

  // The first levels packed into one number. When two keys' numbers
  // differ, they order as the keys do; keys with equal numbers are told
  // apart by operator<.
  std::uint64_t head() const { return head_; }

  // True when this key comes before `other` in walk order.
  bool operator<(const walk_key& other) const { return levels_ < other.levels_; }

 private:
  // A byte a level for the first eight: the index plus one, 0 past the
  // key's end, and 255 for an index from 254 on and for every level after
  // it (where the number can no longer tell the indexes apart).
  static std::uint64_t packed(const std::vector<std::uint32_t>& levels) {
    std::uint64_t head = 0;
    bool saturated = false;
    for (std::size_t level = 0; level < 8; ++level) {
      std::uint64_t byte = 255;
      if (!saturated) {
        if (level >= levels.size()) {
          byte = 0;
        } else if (levels[level] < 254) {
          byte = levels[level] + 1;
        } else {
          saturated = true;
        }
      }
      head = head << 8 | byte;
    }
    return head;
  }

  std::vector<std::uint32_t> levels_;
  std::uint64_t head_ = 0;
};

}  // namespace walk
