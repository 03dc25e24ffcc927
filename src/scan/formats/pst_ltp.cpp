#include "scan/formats/pst_ltp.h"

#include <algorithm>

#include "scan/formats/little_endian.h"

namespace formats::pst {

namespace {

bool is_hid(std::uint32_t hnid) {
  return (hnid & 0x1F) == 0;
}

constexpr int deepest_tree = 8;

// One page of a record tree and the pages below it. `left` is what the
// walk may still visit: a tree visits each allocation of its heap once,
// so one that leads to a page again is cut short.
void walk_level(heap& h, std::uint32_t hid, int level, std::size_t key_size, std::size_t entry_size,
                std::uint64_t& left,
                const std::function<void(std::string_view, std::string_view)>& visit) {
  heap_item records = h.item(hid);
  const std::size_t size = key_size + (level > 0 ? 4 : entry_size);
  if (records.bytes.size() % size != 0)
    throw damage{"a record tree's page holds part of a record"};
  if (records.bytes.size() > left)
    throw damage{"a record tree leads to one of its pages twice"};
  left -= records.bytes.size();
  for (std::size_t at = 0; at < records.bytes.size(); at += size) {
    std::string_view record = records.bytes.substr(at, size);
    if (level > 0)
      walk_level(h, static_cast<std::uint32_t>(le(record, key_size, 4)), level - 1, key_size,
                 entry_size, left, visit);
    else
      visit(record.substr(0, key_size), record.substr(key_size));
  }
}

}  // namespace

heap::heap(store_file& store, const node& at, std::uint8_t client)
    : store_(store), data_(store, at.data), subnodes_(at.subnodes) {
  block_bytes first = data_.block(0);
  if (!first || first->size() < 12 || static_cast<unsigned char>((*first)[2]) != 0xEC)
    throw damage{"a node's data is no heap"};
  if (static_cast<unsigned char>((*first)[3]) != client)
    throw damage{"a node's heap is not of the kind its place asks for"};
  root_ = static_cast<std::uint32_t>(le(*first, 4, 4));
}

heap_item heap::item(std::uint32_t hid) {
  if (hid == 0)
    return {};
  if (!is_hid(hid))
    throw damage{"a heap reference is no heap allocation"};
  const std::size_t index = (hid >> 5) & 0x7FF;
  block_bytes b = data_.block(hid >> 16);
  if (!b || b->size() < 2)
    throw damage{"a heap allocation lies past the heap's blocks"};
  const std::string& s = *b;
  const std::size_t map = static_cast<std::size_t>(le(s, 0, 2));
  if (map + 4 > s.size())
    throw damage{"a heap's page map lies outside its block"};
  const std::size_t count = static_cast<std::size_t>(le(s, map, 2));
  if (index == 0 || index > count || map + 4 + 2 * (count + 1) > s.size())
    throw damage{"a heap allocation is not in its page map"};
  const std::size_t begin = static_cast<std::size_t>(le(s, map + 4 + 2 * (index - 1), 2));
  const std::size_t end = static_cast<std::size_t>(le(s, map + 4 + 2 * index, 2));
  if (begin > end || end > map)
    throw damage{"a heap allocation lies outside its block"};
  return {b, std::string_view(s).substr(begin, end - begin)};
}

void walk_tree(heap& h, std::uint32_t hid, std::size_t key_size, std::size_t entry_size,
               const std::function<void(std::string_view, std::string_view)>& visit) {
  heap_item header = h.item(hid);
  const std::string_view b = header.bytes;
  if (b.size() < 8 || static_cast<unsigned char>(b[0]) != 0xB5 ||
      static_cast<unsigned char>(b[1]) != key_size ||
      static_cast<unsigned char>(b[2]) != entry_size)
    throw damage{"a record tree's header is not one"};
  const int levels = static_cast<unsigned char>(b[3]);
  if (levels > deepest_tree)
    throw damage{"a record tree is deeper than any"};
  const std::uint32_t root = static_cast<std::uint32_t>(le(b, 4, 4));
  std::uint64_t left = h.size();
  if (root != 0)
    walk_level(h, root, levels, key_size, entry_size, left, visit);
}

std::uint64_t value_bytes(heap& h, std::uint32_t hnid, std::uint64_t limit, std::string& out) {
  out.clear();
  if (hnid == 0)
    return 0;
  if (is_hid(hnid)) {
    heap_item v = h.item(hnid);
    if (v.bytes.size() <= limit)
      out.assign(v.bytes);
    return v.bytes.size();
  }
  std::optional<node> sub = find_subnode(h.store(), h.subnodes(), hnid);
  if (!sub)
    throw damage{"a value's subnode is missing"};
  node_data data(h.store(), sub->data);
  if (data.size() > limit)
    return data.size();
  block_bytes b;
  while (data.next(b)) {
    if (out.size() + b->size() > data.size())
      throw damage{"a value's blocks hold more than its size"};
    out.append(*b);
  }
  if (out.size() != data.size())
    throw damage{"a value's blocks hold less than its size"};
  return data.size();
}

value_blocks::value_blocks(heap& h, std::uint32_t hnid) {
  if (hnid == 0) {
    small_given_ = true;
    return;
  }
  if (is_hid(hnid)) {
    small_ = h.item(hnid);
    return;
  }
  small_given_ = true;
  std::optional<node> sub = find_subnode(h.store(), h.subnodes(), hnid);
  if (!sub)
    throw damage{"its data's subnode is missing"};
  data_.emplace(h.store(), sub->data);
}

bool value_blocks::next(std::string_view& out) {
  if (!small_given_) {
    small_given_ = true;
    out = small_.bytes;
    return !out.empty();
  }
  if (!data_ || !data_->next(held_))
    return false;
  out = *held_;
  return true;
}

void walk_properties(heap& h, const std::function<void(const property&)>& visit) {
  walk_tree(h, h.root(), 2, 6, [&](std::string_view key, std::string_view entry) {
    visit(property{static_cast<std::uint16_t>(le(key, 0, 2)),
                   static_cast<std::uint16_t>(le(entry, 0, 2)),
                   static_cast<std::uint32_t>(le(entry, 2, 4))});
  });
}

table::table(store_file& store, const node& at) : heap_(store, at, 0x7C) {
  heap_item info = heap_.item(heap_.root());
  const std::string_view b = info.bytes;
  if (b.size() < 22 || static_cast<unsigned char>(b[0]) != 0x7C)
    throw damage{"a table's header is not one"};
  const std::size_t count = static_cast<unsigned char>(b[1]);
  if (b.size() < 22 + 8 * count)
    throw damage{"a table's header is shorter than its columns"};
  bitmap_at_ = static_cast<std::size_t>(le(b, 6, 2));
  row_size_ = static_cast<std::size_t>(le(b, 8, 2));
  row_index_ = static_cast<std::uint32_t>(le(b, 10, 4));
  row_matrix_ = static_cast<std::uint32_t>(le(b, 14, 4));
  if (bitmap_at_ > row_size_ || (count + 7) / 8 > row_size_ - bitmap_at_)
    throw damage{"a table's rows are smaller than their columns"};
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view d = b.substr(22 + 8 * i, 8);
    column c{static_cast<std::uint32_t>(le(d, 0, 4)), static_cast<std::uint16_t>(le(d, 4, 2)),
             static_cast<std::uint8_t>(d[6]), static_cast<std::uint8_t>(d[7])};
    if (c.offset + c.size > bitmap_at_ || c.bit / 8 >= row_size_ - bitmap_at_)
      throw damage{"a table's column lies outside its rows"};
    columns_.push_back(c);
  }
  std::stable_sort(columns_.begin(), columns_.end(),
                   [](const column& x, const column& y) { return x.bit < y.bit; });
}

bool table::has(std::string_view row, const column& c) const {
  const unsigned char bits = static_cast<unsigned char>(row[bitmap_at_ + c.bit / 8]);
  return (bits & (0x80 >> (c.bit % 8))) != 0;
}

void table::row_ids(const std::function<void(std::uint32_t)>& visit) {
  const std::size_t entry = heap_.store().unicode() ? 4 : 2;
  heap_item header = heap_.item(row_index_);
  // The row index's entries are 4 bytes, or 2 in some ANSI stores.
  const std::size_t stored =
      header.bytes.size() >= 3 ? static_cast<unsigned char>(header.bytes[2]) : entry;
  walk_tree(heap_, row_index_, 4, stored == 2 ? 2 : 4, [&](std::string_view key, std::string_view) {
    visit(static_cast<std::uint32_t>(le(key, 0, 4)));
  });
}

void table::rows(const std::function<void(std::uint32_t, std::string_view)>& visit) {
  if (row_size_ == 0)
    throw damage{"a table's rows are empty"};
  heap_item header = heap_.item(row_index_);
  const std::size_t stored =
      header.bytes.size() >= 3 ? static_cast<unsigned char>(header.bytes[2]) : 4;
  std::optional<node_data> matrix;
  heap_item in_heap;
  if (row_matrix_ != 0 && (row_matrix_ & 0x1F) == 0) {
    in_heap = heap_.item(row_matrix_);
  } else if (row_matrix_ != 0) {
    std::optional<node> sub = find_subnode(heap_.store(), heap_.subnodes(), row_matrix_);
    if (!sub)
      throw damage{"a table's rows lie in a subnode that is missing"};
    matrix.emplace(heap_.store(), sub->data);
  }
  // Rows fill each block of a matrix in a subnode: as many as the largest
  // block holds, or in a store of 4 KiB pages, whose blocks are larger, as
  // many as its first block holds (as libpff reads them).
  std::size_t per_block = heap_.store().largest_block() / row_size_;
  if (matrix && heap_.store().large_pages()) {
    block_bytes first = matrix->block(0);
    per_block = first ? first->size() / row_size_ : 0;
  }
  walk_tree(heap_, row_index_, 4, stored == 2 ? 2 : 4,
            [&](std::string_view key, std::string_view entry) {
              const std::uint64_t index = le(entry, 0, entry.size());
              std::string_view row;
              block_bytes holder;
              if (matrix) {
                if (per_block == 0)
                  throw damage{"a table's row lies past its rows"};
                holder = matrix->block(static_cast<std::size_t>(index / per_block));
                const std::size_t at = static_cast<std::size_t>(index % per_block) * row_size_;
                if (!holder || at + row_size_ > holder->size())
                  throw damage{"a table's row lies past its rows"};
                row = std::string_view(*holder).substr(at, row_size_);
              } else {
                if ((index + 1) * row_size_ > in_heap.bytes.size())
                  throw damage{"a table's row lies past its rows"};
                row = in_heap.bytes.substr(static_cast<std::size_t>(index) * row_size_, row_size_);
              }
              visit(static_cast<std::uint32_t>(le(key, 0, 4)), row);
            });
}

}  // namespace formats::pst
