/*
 * Adds folders and targets to the list and reads them back by index. Each record's fields go into
 * parallel arrays of per_chunk entries and its name bytes into shared blocks, so index / per_chunk
 * finds the chunk and index % per_chunk the slot. Folders form a tree through parent indices, and
 * a path is put together by climbing to the root and joining names on the way down. A folder must
 * be added before its targets, because add() compares each target's device with its folder's.
 */
#include "walk/target_list.h"

#include <algorithm>
#include <cstring>

namespace walk {
namespace {

// `size` rounded up to what the block store hands out.
std::size_t whole_units(std::size_t size) {
  // Integer division drops the remainder, so adding one less than a unit first rounds up: if the
  // unit were 4096, 5000 would give 8192, while 4096 would stay as it is.
  return (size + platform::scratch_unit - 1) / platform::scratch_unit * platform::scratch_unit;
}

// Carves consecutive arrays out of one block.
struct carver {
  char* at;
  // No padding is inserted and no end is checked, so callers take the 64-bit arrays before the
  // 32-bit ones to keep each aligned, and size the block for the exact sum.
  template <typename T>
  T* take(std::size_t count) {
    T* out = reinterpret_cast<T*>(at);
    at += count * sizeof(T);
    return out;
  }
};

}  // namespace

// Leaves `used` alone: the caller copies its bytes at that offset and then advances it. A name is
// never split over two blocks; what is left of the old block stays unused.
target_list::byte_block& target_list::room(append_only<byte_block>& blocks, std::size_t size) {
  if (blocks.empty() || blocks.back().size - blocks.back().used < size) {
    // A piece larger than a block gets a block of its own size.
    const std::size_t block = whole_units(size > name_block ? size : name_block);
    // The index of the target now being added, since add() raises size_ only at its end; name()
    // searches by it.
    blocks.push_back({store_.get(block), block, 0, size_});
  }
  return blocks.back();
}

std::uint32_t target_list::new_folder(std::uint32_t parent, std::string_view name,
                                      platform::file_id id) {
  if (folders_ % per_chunk == 0) {
    constexpr std::size_t bytes =
        per_chunk * (3 * sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t));
    // The size goes to the store without whole_units(), so it must already be a multiple of the
    // unit.
    static_assert(bytes % platform::scratch_unit == 0);
    carver c{store_.get(bytes)};
    folder_chunk f;
    f.device = c.take<std::uint64_t>(per_chunk);
    f.inode = c.take<std::uint64_t>(per_chunk);
    f.name_at = c.take<std::uint64_t>(per_chunk);
    f.name_size = c.take<std::uint32_t>(per_chunk);
    f.parent = c.take<std::uint32_t>(per_chunk);
    folder_chunks_.push_back(f);
  }
  byte_block& b = room(folder_names_, name.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!name.empty())
    std::memcpy(b.bytes + b.used, name.data(), name.size());
  const folder_chunk& f = folder_chunks_.back();
  const std::size_t k = folders_ % per_chunk;
  f.device[k] = id.device;
  f.inode[k] = id.inode;
  // Taken before `used` advances, so it is the name's start: block 2, offset 5 is stored as
  // 0x200000005.
  f.name_at[k] = (static_cast<std::uint64_t>(folder_names_.size() - 1) << 32) | b.used;
  f.name_size[k] = static_cast<std::uint32_t>(name.size());
  f.parent[k] = parent;
  b.used += name.size();
  return folders_++;
}

std::uint32_t target_list::add_folder(std::string_view path, platform::file_id id) {
  return new_folder(no_parent, path, id);
}

std::uint32_t target_list::add_subfolder(std::uint32_t parent, std::string_view name,
                                         platform::file_id id) {
  return new_folder(parent, name, id);
}

void target_list::add(std::uint32_t folder, std::string_view name, platform::file_id id,
                      std::uint64_t size) {
  // True for targets 0, 16384, 32768 and so on: no chunk exists yet, or the last one is full.
  if (size_ % per_chunk == 0) {
    constexpr std::size_t bytes = per_chunk * (sizeof(std::uint64_t) + 3 * sizeof(std::uint32_t));
    static_assert(bytes % platform::scratch_unit == 0);
    carver c{store_.get(bytes)};
    target_chunk t;
    t.inode = c.take<std::uint64_t>(per_chunk);
    t.size = c.take<std::uint32_t>(per_chunk);
    t.folder = c.take<std::uint32_t>(per_chunk);
    t.name_end = c.take<std::uint32_t>(per_chunk);
    targets_.push_back(t);
  }
  byte_block& b = room(names_, name.size());
  if (!name.empty())
    std::memcpy(b.bytes + b.used, name.data(), name.size());
  b.used += name.size();
  std::uint32_t end = static_cast<std::uint32_t>(b.used);
  if (id.device != folder_id(folder).device) {
    // Offsets in an ordinary 1 MiB block reach at most 2^20, which leaves bit 31 free for the
    // flag.
    end |= other_device;
    // size_ only grows, so the entries stay sorted by target index, as the binary search in id()
    // needs.
    devices_.push_back({size_, id.device});
  }
  const target_chunk& t = targets_.back();
  const std::size_t k = size_ % per_chunk;
  t.inode[k] = id.inode;
  t.size[k] = size > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(size);
  t.folder[k] = folder;
  t.name_end[k] = end;
  ++size_;
}

std::string_view target_list::name(std::size_t i) const {
  // The last block whose first target is at most i.
  std::size_t low = 0;
  std::size_t high = names_.size();
  // The block at `low` always starts at or before i, as the first block starts at target 0. With
  // blocks starting at 0, 900 and 1800, target 1000 ends in the second.
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (names_[mid].first_target <= i)
      low = mid;
    else
      high = mid;
  }
  const byte_block& b = names_[low];
  const std::uint32_t end = chunk(i).name_end[i % per_chunk] & ~other_device;
  // The previous target may sit in another chunk (for 16384, slot 16383 of the first), but its
  // name is in this same block. Target 0 starts a block, so i - 1 cannot wrap.
  const std::uint32_t begin =
      i == b.first_target ? 0 : chunk(i - 1).name_end[(i - 1) % per_chunk] & ~other_device;
  return std::string_view(b.bytes + begin, end - begin);
}

platform::file_id target_list::id(std::size_t i) const {
  const target_chunk& t = chunk(i);
  const std::size_t k = i % per_chunk;
  if ((t.name_end[k] & other_device) == 0)
    return {folder_id(t.folder[k]).device, t.inode[k]};
  // The first entry for target i or after it: target i's own.
  std::size_t low = 0;
  std::size_t high = devices_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (devices_[mid].first < i)
      low = mid + 1;
    else
      high = mid;
  }
  return {devices_[low].second, t.inode[k]};
}

std::string_view target_list::folder_name(std::uint32_t folder) const {
  const folder_chunk& f = fchunk(folder);
  const std::size_t k = folder % per_chunk;
  const byte_block& b = folder_names_[static_cast<std::size_t>(f.name_at[k] >> 32)];
  return std::string_view(b.bytes + (f.name_at[k] & 0xffffffffu), f.name_size[k]);
}

platform::file_id target_list::folder_id(std::uint32_t folder) const {
  const folder_chunk& f = fchunk(folder);
  return {f.device[folder % per_chunk], f.inode[folder % per_chunk]};
}

void target_list::folder_path(std::uint32_t folder, std::string& out) const {
  // The folders from the one named by its full path down to `folder`.
  std::uint32_t chain[64];
  std::vector<std::uint32_t> longer;
  std::size_t depth = 0;
  // Collects indices from the deepest folder up, so the root comes last.
  for (std::uint32_t f = folder; f != no_parent; f = fchunk(f).parent[f % per_chunk]) {
    if (depth < std::size(chain)) {
      chain[depth] = f;
    } else {
      // At the 65th folder the 64 gathered so far are copied over, so that `longer` holds the
      // whole chain in one run.
      if (longer.empty())
        longer.assign(chain, chain + depth);
      longer.push_back(f);
    }
    ++depth;
  }
  const std::uint32_t* order = longer.empty() ? chain : longer.data();
  out.assign(folder_name(order[depth - 1]));
  // The root is already written, so this starts one below it and does nothing for a lone root.
  for (std::size_t k = depth - 1; k-- > 0;) {
    if (out.empty() || !platform::is_separator(out.back()))
      out += platform::separator();
    out += folder_name(order[k]);
  }
}

std::string target_list::folder_path(std::uint32_t folder) const {
  std::string out;
  folder_path(folder, out);
  return out;
}

void target_list::folder_prefix(std::uint32_t folder, std::string& out) const {
  folder_path(folder, out);
  // A path given whole has an empty folder part when it names no folder.
  if (!out.empty() && !platform::is_separator(out.back()))
    out += platform::separator();
}

void target_list::path(std::size_t i, std::string& out) const {
  folder_prefix(folder_of(i), out);
  out += name(i);
}

std::string target_list::path(std::size_t i) const {
  std::string out;
  path(i, out);
  return out;
}

std::size_t target_list::memory() const {
  return store_.bytes() + devices_.memory() + names_.memory() + folder_names_.memory() +
         targets_.memory() + folder_chunks_.memory();
}

target_list list_of(const std::vector<std::string>& paths) {
  target_list list;
  std::string last_folder;
  std::uint32_t folder = 0;
  bool any = false;
  for (const std::string& path : paths) {
    std::size_t cut = path.size();
    while (cut > 0 && !platform::is_separator(path[cut - 1]))
      --cut;
    // The folder part keeps its separator, so that joining gives the path
    // back as it was given.
    std::string folder_text = path.substr(0, cut);
    // Only neighbouring paths share a folder: a/x, a/y, b/z, a/w add three folders, the first and
    // last both for "a/".
    if (!any || folder_text != last_folder) {
      platform::file_id id{~std::uint64_t{0}, ~std::uint64_t{0}};
      // A bare file name has an empty folder part, which means the current folder.
      platform::identify(folder_text.empty() ? "." : folder_text, &id);
      folder = list.add_folder(folder_text, id);
      last_folder = folder_text;
      any = true;
    }
    platform::file_id id{~std::uint64_t{0}, ~std::uint64_t{0}};
    platform::identify_entry(path, &id);
    // Sizes are not taken: each target is searched whole by one thread.
    list.add(folder, std::string_view(path).substr(cut), id, 0);
  }
  return list;
}

// Each path climbs its folder chain anew, so the cost grows with depth as well as with the number
// of targets.
std::vector<std::string> paths(const target_list& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back(list.path(i));
  return out;
}

}  // namespace walk
