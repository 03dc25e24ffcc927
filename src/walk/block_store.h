// Where the target list keeps its bytes: blocks that never move, taken
// from the process's memory up to a budget and past it from a scratch
// file mapped into memory, so that the system can page them out and the
// process's own memory stays bounded whatever the number of files.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace walk {

// Bytes of blocks held in memory before the rest go to a scratch file. A
// build can set it lower (KIVRANE_LIST_MEMORY) so that small trees use
// the file too.
#ifdef KIVRANE_LIST_MEMORY
inline constexpr std::size_t default_list_memory = KIVRANE_LIST_MEMORY;
#else
inline constexpr std::size_t default_list_memory = std::size_t{32} << 20;
#endif

// How a block store holds its blocks.
struct storage {
  std::size_t memory = default_list_memory;
  // The folder the scratch file is made in (the run's locked report
  // folder); null keeps every block in memory.
  const platform::folder* scratch_folder = nullptr;
};

class block_store {
 public:
  explicit block_store(storage s = {}) : settings_(s) {}

  // A new block of `size` bytes (a multiple of platform::scratch_unit),
  // valid as long as the store. From the scratch file once the budget is
  // spent; when the file cannot be made or grown, from memory after all
  // (the run goes on as it would without a budget). Throws std::bad_alloc
  // when memory runs out.
  char* get(std::size_t size);

  // Bytes of every block, and of those in the scratch file.
  std::size_t bytes() const { return in_memory_ + mapped_; }
  std::size_t mapped_bytes() const { return mapped_; }

 private:
  storage settings_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  platform::scratch_file file_;
  bool file_failed_ = false;
  std::size_t in_memory_ = 0;
  std::size_t mapped_ = 0;
};

}  // namespace walk
