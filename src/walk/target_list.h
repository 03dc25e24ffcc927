// The target list: every file the scan reads, in walk order, kept compact
// enough for tens of millions of files. A folder is its name and its
// parent's index, its path built when asked for; a target is its name in
// a shared run of bytes, its folder's index, its inode and its size (20
// bytes beside the name; the device is its folder's, stored apart for the
// rare target on another). Every byte lives in blocks of a block_store,
// in memory or in a scratch file past the budget. One thread may add to
// the list while others read the targets and folders it held when they
// learnt its size from the adding thread (size() and folder_count() are
// the adding thread's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "walk/append_only.h"
#include "walk/block_store.h"

namespace walk {

class target_list {
 public:
  explicit target_list(storage s = {}) : store_(s) {}

  // Adds a folder named by its full path (a search folder, or the folder
  // part of a path given whole) and its identity; returns its index.
  std::uint32_t add_folder(std::string_view path, platform::file_id id);
  // Adds the subfolder `name` of folder `parent`, whose path is the
  // parent's joined with `name` (text::join); returns its index.
  std::uint32_t add_subfolder(std::uint32_t parent, std::string_view name, platform::file_id id);
  // Appends a target: the entry `name` of folder `folder`, with `id` and
  // `size` as the walk saw them (0 when unknown).
  void add(std::uint32_t folder, std::string_view name, platform::file_id id, std::uint64_t size);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t folder_count() const { return folders_; }

  std::uint32_t folder_of(std::size_t i) const { return chunk(i).folder[i % per_chunk]; }
  std::string_view name(std::size_t i) const;
  platform::file_id id(std::size_t i) const;
  // The size target `i` had when it was listed (0 when unknown), up to
  // 4 GiB - 1: a larger size reads as that, which only plans the work.
  std::uint64_t size(std::size_t i) const { return chunk(i).size[i % per_chunk]; }
  std::string folder_path(std::uint32_t folder) const;
  platform::file_id folder_id(std::uint32_t folder) const;

  // Writes the full path of target `i` (its folder's path joined with its
  // name) into `out`, reusing its buffer.
  void path(std::size_t i, std::string& out) const;
  // Writes what comes before a name in the paths of folder `folder`'s
  // targets (its path and a separator, unless it is empty or ends in one)
  // into `out`: a caller that goes through a folder's targets in turn builds
  // it once.
  void folder_prefix(std::uint32_t folder, std::string& out) const;
  std::string path(std::size_t i) const;

  // Bytes the list holds, for the benchmarks and tests, and of them those
  // in the scratch file.
  std::size_t memory() const;
  std::size_t mapped_memory() const { return store_.mapped_bytes(); }

 private:
  static constexpr std::size_t per_chunk = 16384;
  static constexpr std::size_t name_block = std::size_t{1} << 20;
  static constexpr std::uint32_t no_parent = ~std::uint32_t{0};
  // Set in a target's name end when its device is not its folder's.
  static constexpr std::uint32_t other_device = std::uint32_t{1} << 31;

  // per_chunk targets, one array a field, in one block.
  struct target_chunk {
    std::uint64_t* inode;
    std::uint32_t* size;
    std::uint32_t* folder;
    // Where the name ends in its name block (its start is where the one
    // before it ended, or the block's start), with other_device.
    std::uint32_t* name_end;
  };
  // per_chunk folders, the same way.
  struct folder_chunk {
    std::uint64_t* device;
    std::uint64_t* inode;
    std::uint64_t* name_at;  // block index << 32 | offset, in folder_names_
    std::uint32_t* name_size;
    std::uint32_t* parent;
  };
  struct byte_block {
    char* bytes;
    std::size_t size;
    std::size_t used;
    // The first target whose name is in it (target names only).
    std::size_t first_target;
  };

  const target_chunk& chunk(std::size_t i) const { return targets_[i / per_chunk]; }
  const folder_chunk& fchunk(std::uint32_t f) const { return folder_chunks_[f / per_chunk]; }
  // Room for `size` more bytes at the end of `blocks`, a new block when
  // the last has too little.
  byte_block& room(append_only<byte_block>& blocks, std::size_t size);
  std::uint32_t new_folder(std::uint32_t parent, std::string_view name, platform::file_id id);
  std::string_view folder_name(std::uint32_t folder) const;
  void folder_path(std::uint32_t folder, std::string& out) const;

  block_store store_;
  append_only<target_chunk> targets_;
  append_only<folder_chunk> folder_chunks_;
  append_only<byte_block> names_;
  append_only<byte_block> folder_names_;
  // Targets on another device than their folder's, by index, in order.
  append_only<std::pair<std::size_t, std::uint64_t>> devices_;
  std::size_t size_ = 0;
  std::uint32_t folders_ = 0;
};

// A target list of the full paths `paths`, as given (for callers that
// have paths, not a walk): each path's folder is the text before its last
// separator, and each identity is taken now, links not followed; a path
// whose status cannot be had gets an identity no file has.
target_list list_of(const std::vector<std::string>& paths);

// Every target's full path, in order.
std::vector<std::string> paths(const target_list& list);

}  // namespace walk
