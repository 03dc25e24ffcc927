// The target list: every file the scan reads, in walk order, kept compact
// enough for tens of millions of files. Each folder's path is stored once;
// a target is its name in a shared byte store, its folder's index and its
// identity and size as the walk saw them (40 bytes beside the name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace walk {

// Bytes stored in blocks that never move, so that growing never copies or
// doubles what is held. A piece is handed back as a reference to it.
class byte_store {
 public:
  // Where a piece lives: block index and offset, packed.
  using ref = std::uint64_t;

  // Stores `bytes` whole in one block and returns its reference.
  ref add(std::string_view bytes);
  // The piece of `size` bytes stored at `at`.
  std::string_view get(ref at, std::size_t size) const;
  // Bytes held by the blocks.
  std::size_t capacity() const;

 private:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  struct block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::size_t used;
  };
  std::vector<block> blocks_;
};

// Records kept in fixed blocks of `T`, for the same reason.
template <typename T>
class record_store {
 public:
  void push_back(const T& value) {
    if (size_ % per_block == 0)
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(per_block));
    blocks_.back()[size_ % per_block] = value;
    ++size_;
  }
  const T& operator[](std::size_t i) const { return blocks_[i / per_block][i % per_block]; }
  std::size_t size() const { return size_; }
  std::size_t capacity_bytes() const { return blocks_.size() * per_block * sizeof(T); }

 private:
  static constexpr std::size_t per_block = 16384;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

class target_list {
 public:
  // Adds a folder with its full path and its identity as the walk opened
  // it; returns its index.
  std::uint32_t add_folder(std::string_view path, platform::file_id id);
  // Appends a target: the entry `name` of folder `folder`, with `id` and
  // `size` as the walk saw them (0 when unknown).
  void add(std::uint32_t folder, std::string_view name, platform::file_id id, std::uint64_t size);

  std::size_t size() const { return targets_.size(); }
  bool empty() const { return targets_.size() == 0; }
  std::size_t folder_count() const { return folders_.size(); }

  std::uint32_t folder_of(std::size_t i) const { return targets_[i].folder; }
  std::string_view name(std::size_t i) const;
  platform::file_id id(std::size_t i) const;
  // The size target `i` had when it was listed (0 when unknown).
  std::uint64_t size(std::size_t i) const { return targets_[i].size; }
  std::string_view folder_path(std::uint32_t folder) const;
  platform::file_id folder_id(std::uint32_t folder) const;

  // Writes the full path of target `i` (its folder's path joined with its
  // name) into `out`, reusing its buffer.
  void path(std::size_t i, std::string& out) const;
  std::string path(std::size_t i) const;

  // Bytes the list holds, for the benchmarks.
  std::size_t memory() const;

 private:
  struct folder_record {
    byte_store::ref path;
    platform::file_id id;
    std::uint32_t path_size;
  };
  struct target_record {
    byte_store::ref name;
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::uint32_t folder;
    std::uint32_t name_size;
  };
  static_assert(sizeof(target_record) <= 40);
  byte_store bytes_;
  record_store<folder_record> folders_;
  record_store<target_record> targets_;
};

// A target list of the full paths `paths`, as given (for callers that
// have paths, not a walk): each path's folder is the text before its last
// separator, and each identity is taken now, links not followed; a path
// whose status cannot be had gets an identity no file has.
target_list list_of(const std::vector<std::string>& paths);

// Every target's full path, in order.
std::vector<std::string> paths(const target_list& list);

}  // namespace walk
