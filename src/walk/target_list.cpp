#include "walk/target_list.h"

#include <cstring>

namespace walk {

byte_store::ref byte_store::add(std::string_view bytes) {
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes.size()) {
    // A piece larger than a block gets a block of its own size.
    std::size_t size = bytes.size() > block_size ? bytes.size() : block_size;
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
  }
  block& b = blocks_.back();
  if (!bytes.empty())
    std::memcpy(b.bytes.get() + b.used, bytes.data(), bytes.size());
  const ref at = (static_cast<ref>(blocks_.size() - 1) << 32) | b.used;
  b.used += bytes.size();
  return at;
}

std::string_view byte_store::get(ref at, std::size_t size) const {
  const block& b = blocks_[static_cast<std::size_t>(at >> 32)];
  return std::string_view(b.bytes.get() + (at & 0xffffffffu), size);
}

std::size_t byte_store::capacity() const {
  std::size_t n = 0;
  for (const block& b : blocks_)
    n += b.size;
  return n;
}

std::uint32_t target_list::add_folder(std::string_view path, platform::file_id id) {
  folders_.push_back({bytes_.add(path), id, static_cast<std::uint32_t>(path.size())});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void target_list::add(std::uint32_t folder, std::string_view name, platform::file_id id,
                      std::uint64_t size) {
  targets_.push_back({bytes_.add(name), id.device, id.inode, size, folder,
                      static_cast<std::uint32_t>(name.size())});
}

std::string_view target_list::name(std::size_t i) const {
  const target_record& t = targets_[i];
  return bytes_.get(t.name, t.name_size);
}

platform::file_id target_list::id(std::size_t i) const {
  const target_record& t = targets_[i];
  return {t.device, t.inode};
}

std::string_view target_list::folder_path(std::uint32_t folder) const {
  const folder_record& f = folders_[folder];
  return bytes_.get(f.path, f.path_size);
}

platform::file_id target_list::folder_id(std::uint32_t folder) const {
  return folders_[folder].id;
}

void target_list::path(std::size_t i, std::string& out) const {
  const std::string_view folder = folder_path(targets_[i].folder);
  const std::string_view entry = name(i);
  out.assign(folder);
  // A path given whole has an empty folder part when it names no folder.
  if (!out.empty() && !platform::is_separator(out.back()))
    out += platform::separator();
  out += entry;
}

std::string target_list::path(std::size_t i) const {
  std::string out;
  path(i, out);
  return out;
}

std::size_t target_list::memory() const {
  return bytes_.capacity() + folders_.capacity_bytes() + targets_.capacity_bytes();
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
    if (!any || folder_text != last_folder) {
      platform::file_id id{~std::uint64_t{0}, ~std::uint64_t{0}};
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

std::vector<std::string> paths(const target_list& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back(list.path(i));
  return out;
}

}  // namespace walk
