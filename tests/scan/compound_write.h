// A writer of OLE compound files for the readers' tests, from Microsoft's
// published layout: version 3 (512-byte sectors) or 4 (4096-byte ones),
// streams under the cutoff in the mini stream, the allocation table
// listed by the header and, past 109 sectors, by DIFAT sectors. The
// layout is fixed so that a test can damage a known place: the streams'
// sectors first (each stream's chain in order), then the mini stream, the
// mini FAT, the directory, the allocation table and the DIFAT. Entry 0 is
// the root; the others follow in the order their paths are first named.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace compound_write {

inline constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
inline constexpr std::uint32_t free_sector = 0xFFFFFFFF;
inline constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
inline constexpr std::uint32_t difat_sector = 0xFFFFFFFC;
inline constexpr std::uint32_t no_entry = 0xFFFFFFFF;

inline void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

inline std::uint32_t get32(const std::string& b, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
  };
  return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

// Where a written file's parts lie, to damage them.
struct layout {
  std::size_t sector_size = 512;
  // The file offset of sector `s`.
  std::size_t offset(std::uint32_t s) const {
    return std::max<std::size_t>(512, sector_size) + s * sector_size;
  }
  std::vector<std::uint32_t> stream_first;  // by entry; the mini sector for a mini stream's
  std::uint32_t mini_stream_first = end_of_chain;
  std::uint32_t mini_fat_first = end_of_chain;
  std::uint32_t directory_first = 0;
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> difat_sectors;
  // The file offset of directory entry `id` (the directory is contiguous).
  std::size_t entry(std::uint32_t id) const { return offset(directory_first) + id * 128; }
  // The file offset of the allocation table's entry for sector `s`.
  std::size_t fat_entry(std::uint32_t s) const {
    return offset(fat_sectors[s / (sector_size / 4)]) + s % (sector_size / 4) * 4;
  }
  std::size_t mini_fat_entry(std::uint32_t s) const { return offset(mini_fat_first) + s * 4; }
};

struct written {
  std::string bytes;
  layout where;
};

// A compound file holding `streams`, each named by its path of storages
// ("storage/stream"); a storage is made where a path first names it.
inline written write(const std::vector<std::pair<std::string, std::string>>& streams,
                     int version = 3) {
  const std::size_t ss = version == 4 ? 4096 : 512;
  const std::size_t cutoff = 4096;
  struct node {
    std::string name;
    bool storage;
    std::string bytes;
    std::vector<std::uint32_t> children;
    std::uint32_t left = no_entry, right = no_entry, child = no_entry;
    std::uint32_t first = end_of_chain;
  };
  std::vector<node> nodes{{"Root Entry", true, "", {}}};
  std::map<std::string, std::uint32_t> by_path{{"", 0}};
  for (const auto& [path, bytes] : streams) {
    std::uint32_t parent = 0;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
      std::string storage = path.substr(0, slash);
      if (!by_path.count(storage)) {
        by_path[storage] = static_cast<std::uint32_t>(nodes.size());
        nodes[parent].children.push_back(static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back({path.substr(from, slash - from), true, "", {}});
      }
      parent = by_path[storage];
    }
    nodes[parent].children.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back({path.substr(from), false, bytes, {}});
  }
  // Each storage's children as a balanced tree in the format's order:
  // shorter names first, then by upper-cased units (ASCII here).
  auto key = [&](std::uint32_t id) {
    std::string upper = nodes[id].name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    return std::make_pair(upper.size(), upper);
  };
  auto tree = [&](auto& self, std::vector<std::uint32_t>& ids, std::size_t from,
                  std::size_t to) -> std::uint32_t {
    if (from >= to)
      return no_entry;
    std::size_t middle = (from + to) / 2;
    nodes[ids[middle]].left = self(self, ids, from, middle);
    nodes[ids[middle]].right = self(self, ids, middle + 1, to);
    return ids[middle];
  };
  for (node& n : nodes) {
    std::vector<std::uint32_t> ids = n.children;
    std::sort(ids.begin(), ids.end(), [&](auto a, auto b) { return key(a) < key(b); });
    n.child = tree(tree, ids, 0, ids.size());
  }

  layout where;
  where.sector_size = ss;
  std::vector<std::string> sectors;
  std::vector<std::uint32_t> fat;
  auto chain = [&](const std::string& data) {
    auto first = static_cast<std::uint32_t>(sectors.size());
    std::size_t count = std::max<std::size_t>(1, (data.size() + ss - 1) / ss);
    for (std::size_t i = 0; i < count; ++i) {
      std::string sector = data.substr(std::min(data.size(), i * ss), ss);
      sector.resize(ss, '\0');
      sectors.push_back(sector);
      fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : end_of_chain);
    }
    return first;
  };
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  where.stream_first.assign(nodes.size(), end_of_chain);
  for (std::size_t id = 1; id < nodes.size(); ++id) {
    node& n = nodes[id];
    if (n.storage || n.bytes.empty())
      continue;
    if (n.bytes.size() >= cutoff) {
      n.first = chain(n.bytes);
    } else {
      n.first = static_cast<std::uint32_t>(mini.size() / 64);
      std::size_t count = (n.bytes.size() + 63) / 64;
      for (std::size_t i = 0; i < count; ++i)
        mini_fat.push_back(i + 1 < count ? n.first + static_cast<std::uint32_t>(i) + 1
                                         : end_of_chain);
      mini += n.bytes;
      mini.resize(mini_fat.size() * 64, '\0');
    }
    where.stream_first[id] = n.first;
  }
  if (!mini.empty()) {
    nodes[0].first = where.mini_stream_first = chain(mini);
    nodes[0].bytes = mini;
    std::string table;
    for (std::uint32_t next : mini_fat) {
      table.resize(table.size() + 4);
      put32(table, table.size() - 4, next);
    }
    table.resize((table.size() + ss - 1) / ss * ss, '\xFF');
    where.mini_fat_first = chain(table);
  }
  std::string directory(nodes.size() * 128, '\0');
  for (std::size_t id = 0; id < nodes.size(); ++id) {
    const node& n = nodes[id];
    std::size_t at = id * 128;
    for (std::size_t i = 0; i < n.name.size() && i < 31; ++i)
      directory[at + 2 * i] = n.name[i];
    put16(directory, at + 0x40,
          static_cast<std::uint32_t>(2 * (std::min<std::size_t>(n.name.size(), 31) + 1)));
    directory[at + 0x42] = static_cast<char>(id == 0 ? 5 : n.storage ? 1 : 2);
    directory[at + 0x43] = 1;  // black
    put32(directory, at + 0x44, n.left);
    put32(directory, at + 0x48, n.right);
    put32(directory, at + 0x4C, n.child);
    put32(directory, at + 0x74, n.first);
    put32(directory, at + 0x78,
          static_cast<std::uint32_t>(n.storage && id != 0 ? 0 : n.bytes.size()));
  }
  // Unused entries fill the last sector.
  while (directory.size() % ss != 0) {
    std::string unused(128, '\0');
    put32(unused, 0x44, no_entry);
    put32(unused, 0x48, no_entry);
    put32(unused, 0x4C, no_entry);
    directory += unused;
  }
  where.directory_first = chain(directory);

  // The table covers itself and the DIFAT's sectors.
  const std::size_t per = ss / 4;
  std::size_t fat_count = 1, difat_count = 0;
  for (;;) {
    difat_count = fat_count > 109 ? (fat_count - 109 + per - 2) / (per - 1) : 0;
    std::size_t need = (sectors.size() + fat_count + difat_count + per - 1) / per;
    if (need <= fat_count)
      break;
    fat_count = need;
  }
  for (std::size_t i = 0; i < fat_count; ++i) {
    where.fat_sectors.push_back(static_cast<std::uint32_t>(sectors.size() + i));
    fat.push_back(fat_sector);
  }
  for (std::size_t i = 0; i < difat_count; ++i) {
    where.difat_sectors.push_back(static_cast<std::uint32_t>(sectors.size() + fat_count + i));
    fat.push_back(difat_sector);
  }
  fat.resize(fat_count * per, free_sector);
  for (std::size_t i = 0; i < fat_count; ++i) {
    std::string sector(ss, '\0');
    for (std::size_t j = 0; j < per; ++j)
      put32(sector, 4 * j, fat[i * per + j]);
    sectors.push_back(sector);
  }
  for (std::size_t i = 0; i < difat_count; ++i) {
    std::string sector(ss, '\xFF');
    for (std::size_t j = 0; j + 1 < per; ++j) {
      std::size_t listed = 109 + i * (per - 1) + j;
      if (listed < fat_count)
        put32(sector, 4 * j, where.fat_sectors[listed]);
    }
    put32(sector, ss - 4, i + 1 < difat_count ? where.difat_sectors[i + 1] : end_of_chain);
    sectors.push_back(sector);
  }

  std::string header(std::max<std::size_t>(512, ss), '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, static_cast<std::uint32_t>(version));
  put16(header, 0x1C, 0xFFFE);
  put16(header, 0x1E, version == 4 ? 12 : 9);
  put16(header, 0x20, 6);
  put32(header, 0x28, version == 4 ? static_cast<std::uint32_t>(directory.size() / ss) : 0);
  put32(header, 0x2C, static_cast<std::uint32_t>(fat_count));
  put32(header, 0x30, where.directory_first);
  put32(header, 0x38, static_cast<std::uint32_t>(cutoff));
  put32(header, 0x3C, where.mini_fat_first);
  put32(header, 0x40,
        mini_fat.empty() ? 0 : static_cast<std::uint32_t>((mini_fat.size() * 4 + ss - 1) / ss));
  put32(header, 0x44, difat_count ? where.difat_sectors[0] : end_of_chain);
  put32(header, 0x48, static_cast<std::uint32_t>(difat_count));
  for (std::size_t i = 0; i < 109; ++i)
    put32(header, 0x4C + 4 * i, i < fat_count ? where.fat_sectors[i] : free_sector);
  written out{header, where};
  for (const std::string& sector : sectors)
    out.bytes += sector;
  return out;
}

}  // namespace compound_write
