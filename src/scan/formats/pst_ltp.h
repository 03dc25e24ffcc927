// The middle layer of an Outlook store: the heap on a node's data, the
// B-trees on a heap, and the two structures built of them, a property
// context (an item's properties) and a table context (rows of columns:
// the folders and messages of a folder, a message's recipients and
// attachments), read a record and a row at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/formats/pst_ndb.h"

namespace formats::pst {

// Property types this reader takes.
inline constexpr std::uint16_t type_long = 0x0003;
inline constexpr std::uint16_t type_object = 0x000D;
inline constexpr std::uint16_t type_string8 = 0x001E;
inline constexpr std::uint16_t type_unicode = 0x001F;
inline constexpr std::uint16_t type_binary = 0x0102;

// An allocation of a heap, kept alive by its block.
struct heap_item {
  block_bytes holder;
  std::string_view bytes;
};

// The heap on the data of `at` whose client is `client` (0xBC a property
// context, 0x7C a table context), with the node's subnodes, where its
// larger values lie.
class heap {
 public:
  // Throws damage when the node's first block is no heap of `client`.
  heap(store_file& store, const node& at, std::uint8_t client);

  std::uint32_t root() const { return root_; }
  // The bytes of its blocks together.
  std::uint64_t size() const { return data_.size(); }
  store_file& store() { return store_; }
  std::uint64_t subnodes() const { return subnodes_; }
  // The allocation `hid` (empty for 0). Throws damage.
  heap_item item(std::uint32_t hid);

 private:
  store_file& store_;
  node_data data_;
  std::uint64_t subnodes_ = 0;
  std::uint32_t root_ = 0;
};

// Calls visit(key, entry) for every record of the B-tree on `h` whose
// header is the allocation `hid`, in stored order, its keys `key_size`
// and its entries `entry_size` bytes. Throws damage.
void walk_tree(heap& h, std::uint32_t hid, std::size_t key_size, std::size_t entry_size,
               const std::function<void(std::string_view key, std::string_view entry)>& visit);

// A value's bytes on `h`: the allocation `hnid`, or the data of the
// subnode `hnid` names. Values larger than `limit` are not read. Returns
// its size (0 for none), `out` holding it when within the limit.
// Throws damage.
std::uint64_t value_bytes(heap& h, std::uint32_t hnid, std::uint64_t limit, std::string& out);

// A value's bytes a block at a time (for an attachment's data).
class value_blocks {
 public:
  // Throws damage.
  value_blocks(heap& h, std::uint32_t hnid);
  // The next bytes, or false at the end. Throws damage.
  bool next(std::string_view& out);

 private:
  heap_item small_;
  bool small_given_ = false;
  std::optional<node_data> data_;
  block_bytes held_;
};

// One property of a property context: its id, type and cell (the value
// itself for types of 4 bytes or less, or the HNID holding it).
struct property {
  std::uint16_t id = 0;
  std::uint16_t type = 0;
  std::uint32_t cell = 0;
};

// Calls visit for every property of the property context on `h`, in
// stored order. Throws damage.
void walk_properties(heap& h, const std::function<void(const property&)>& visit);

// A table context on the node `at`.
class table {
 public:
  struct column {
    std::uint32_t tag = 0;
    std::uint16_t offset = 0;
    std::uint8_t size = 0;
    std::uint8_t bit = 0;
  };
  // Throws damage when the node is no table.
  table(store_file& store, const node& at);
  // Its columns, by their cell-existence bit.
  const std::vector<column>& columns() const { return columns_; }
  heap& cells() { return heap_; }
  // Calls visit(row id, row bytes) for every row in the order of the
  // table's row index. Throws damage.
  void rows(const std::function<void(std::uint32_t id, std::string_view row)>& visit);
  // Calls visit(row id) for every row, without reading the rows.
  void row_ids(const std::function<void(std::uint32_t id)>& visit);
  // Whether the cell of `c` exists in `row`.
  bool has(std::string_view row, const column& c) const;

 private:
  heap heap_;
  std::vector<column> columns_;
  std::uint32_t row_index_ = 0;
  std::uint32_t row_matrix_ = 0;
  std::size_t row_size_ = 0;
  std::size_t bitmap_at_ = 0;
};

}  // namespace formats::pst
