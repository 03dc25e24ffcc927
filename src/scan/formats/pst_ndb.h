// The lowest layer of an Outlook store (.pst, .ost): its header, its node
// and block indexes (B-trees of pages, looked up a page at a time), its
// blocks (trailer and CRC checked, decoded), the data trees that join
// blocks into a node's data and the subnode trees of a node. Everything is
// read where it lies through target_bytes, with a small cache of pages and
// blocks: nothing held grows with the store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/formats/target_bytes.h"

namespace formats::pst {

// A part of the store that cannot be read: `why` says which and why
// ("block 0x2c at 0x4600: its CRC does not match").
struct damage {
  std::string why;
  // A store of a kind this reader does not read, rather than a damaged one.
  bool unread = false;
};

// A node's data and its subnodes, by block id (0 for none).
struct node {
  std::uint64_t data = 0;
  std::uint64_t subnodes = 0;
};

// A node of the node index: its node and its parent folder's node id.
struct indexed_node {
  node at;
  std::uint32_t parent = 0;
};

using block_bytes = std::shared_ptr<const std::string>;

// The 16 runs of bytes last used, by a key: a cache of pages or blocks.
class byte_cache {
 public:
  // The bytes kept for `key`, or null.
  block_bytes find(std::uint64_t key);
  // Keeps `bytes` for `key` in place of the entry used longest ago, and
  // returns them.
  block_bytes keep(std::uint64_t key, std::string bytes);

 private:
  struct entry {
    std::uint64_t key = 0;
    block_bytes bytes;
    std::uint64_t used = 0;
  };
  std::uint64_t tick_ = 0;
  std::array<entry, 16> entries_{};
};

class store_file {
 public:
  // Reads the header of the store `bytes`. Throws damage when it is no
  // store this reader reads (its CRC, its version, its encoding).
  explicit store_file(target_bytes& bytes);

  // The largest data one block holds as stored.
  std::size_t largest_block() const { return large_pages_ ? 65512 : unicode_ ? 8176 : 8180; }
  // Whether its pages are of 4 KiB (an offline store of Outlook 2013 and
  // later), its blocks aligned to 512 bytes and some of them deflated.
  bool large_pages() const { return large_pages_; }
  // Bytes of a block id in data trees and subnode lists: 8, or 4 in an
  // ANSI store.
  std::size_t id_size() const { return unicode_ ? 8 : 4; }
  bool unicode() const { return unicode_; }

  // The node `nid` of the node index, or nothing when it is not there.
  // Throws damage when a page on the way cannot be read.
  std::optional<indexed_node> find_node(std::uint32_t nid);

  // The data of block `bid`, inflated and decoded: its index entry,
  // trailer and CRC checked. Throws damage.
  block_bytes block(std::uint64_t bid);

  // An id of `bytes` at `at` (8 bytes, or 4 in an ANSI store).
  std::uint64_t id_at(std::string_view bytes, std::size_t at) const;

 private:
  // The page of `kind` (0x80 blocks, 0x81 nodes) `bid` at `ib` and its
  // level, checked. Throws damage.
  block_bytes page(std::uint8_t kind, std::uint64_t bid, std::uint64_t ib);
  // The leaf entry of `key` in the B-tree of `kind` from its root, or an
  // empty view when none. Throws damage.
  std::string_view find_entry(std::uint8_t kind, std::uint64_t key, block_bytes& holder);
  void read_exactly(std::uint64_t at, char* into, std::size_t count, const char* what);

  target_bytes& bytes_;
  bool unicode_ = true;
  bool large_pages_ = false;
  std::uint8_t encoding_ = 0;
  std::uint64_t node_root_bid_ = 0, node_root_ib_ = 0;
  std::uint64_t block_root_bid_ = 0, block_root_ib_ = 0;
  byte_cache pages_;   // by their offset in the store
  byte_cache blocks_;  // by their block id
};

// A node's data as one run of bytes across the blocks of its data tree
// (one block, or an XBLOCK or XXBLOCK of blocks), read a block at a time.
class node_data {
 public:
  // The data of block `bid` (0 for none: empty). Throws damage.
  node_data(store_file& store, std::uint64_t bid);

  std::uint64_t size() const { return size_; }
  // The data of block `index` of the tree, or null past its last block.
  // Throws damage.
  block_bytes block(std::size_t index);
  // Every block in turn: next() sets `out` to the next one and returns
  // true, or false at the end. Throws damage.
  bool next(block_bytes& out);

 private:
  store_file& store_;
  std::uint64_t root_ = 0;
  int levels_ = 0;  // 0 a data block, 1 an XBLOCK, 2 an XXBLOCK
  std::uint64_t size_ = 0;
  block_bytes root_block_;
  std::size_t next_ = 0;
  // In an XXBLOCK, the XBLOCK of entry inner_entry_, whose first block is
  // block inner_first_ of the tree.
  block_bytes inner_;
  std::size_t inner_entry_ = 0, inner_first_ = 0;
};

// The subnode `nid` of the subnode tree `bid` (an SLBLOCK or SIBLOCK), or
// nothing when it is not there. Throws damage.
std::optional<node> find_subnode(store_file& store, std::uint64_t bid, std::uint32_t nid);

}  // namespace formats::pst
