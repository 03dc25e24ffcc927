/*
 * Hands out blocks from the heap up to the budget, then from a scratch file opened on first need.
 */
#include "walk/block_store.h"

namespace walk {

char* block_store::get(std::size_t size) {
  if (in_memory_ + size > settings_.memory && settings_.scratch_folder != nullptr &&
      !file_failed_) {
    if (!file_.is_open())
      file_failed_ = platform::open_scratch(*settings_.scratch_folder, &file_) != 0;
    int error = 0;
    if (char* at = file_failed_ ? nullptr : file_.grow(size, &error)) {
      mapped_ += size;
      return at;
    }
    // One failure is final: later blocks all come from memory.
    file_failed_ = true;
  }
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  in_memory_ += size;
  return blocks_.back().get();
}

}  // namespace walk
