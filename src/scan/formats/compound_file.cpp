/*
 * Parses an OLE compound file held in memory and reads its streams on request. open takes the
 * sector sizes from the header, then loads the allocation table, then the directory; the order
 * matters because the directory's own chain is followed through the table. Damage in either is
 * noted and parsing goes on with what is left, so open fails only on a bad header or an unreadable
 * root. Large streams come from file sectors, small ones from the mini stream, which is loaded at
 * first use. Chain walks share stamp_: a new value for each walk makes older marks stale without
 * clearing them.
 */
#include "scan/formats/compound_file.h"

#include <algorithm>
#include <utility>

#include "scan/formats/compound_names.h"
#include "scan/formats/little_endian.h"

namespace formats {

namespace {

constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::uint32_t no_entry = 0xFFFFFFFF;
constexpr std::size_t header_size = 512;
constexpr std::size_t entry_size = 128;
constexpr std::uint32_t header_fat_sectors = 109;
constexpr std::uint64_t nowhere = ~std::uint64_t{0};

}  // namespace

// An index below the reserved values but past the last sector is reported as running past the end.
// What remains, such as the free_sector that next_sector gives for a lost table entry, counts as
// broken.
std::string compound_file::chain_break(std::uint32_t sector) const {
  if (sector == end_of_chain)
    return "ends before its size";
  if (sector < 0xFFFFFFFA && sector >= seen_.size())
    return "runs past the file's end";
  return "is broken";
}

std::optional<compound_file> compound_file::open(std::string_view bytes, std::string& why) {
  if (bytes.size() < header_size) {
    why = "the file ends inside its header";
    return std::nullopt;
  }
  compound_file file(bytes);
  file.sector_shift_ = u16_at(bytes, 0x1E);
  // A mini sector may not be larger than a sector, because read_mini_chain looks up a single file
  // offset for each mini sector and so needs it to lie inside one sector.
  file.mini_shift_ = u16_at(bytes, 0x20);
  // Version 3 has 512-byte sectors and version 4 4096-byte ones; any size
  // that holds whole directory entries reads the same way.
  if (file.sector_shift_ < 7 || file.sector_shift_ > 20 || file.mini_shift_ > file.sector_shift_) {
    why = "sectors of 2^" + std::to_string(file.sector_shift_) + " bytes and mini sectors of 2^" +
          std::to_string(file.mini_shift_);
    return std::nullopt;
  }
  std::uint64_t first = file.sector_offset(0);
  std::uint64_t sector_size = std::uint64_t{1} << file.sector_shift_;
  // Rounded up so that a last sector cut short still counts. With 512-byte sectors a file of 1300
  // bytes has 788 after the header, giving (788 + 511) >> 9 = 2 sectors, the second holding 276
  // bytes.
  file.seen_.assign(
      bytes.size() > first ? (bytes.size() - first + sector_size - 1) >> file.sector_shift_ : 0, 0);
  file.mini_cutoff_ = u32_at(bytes, 0x38);
  file.first_mini_fat_ = u32_at(bytes, 0x3C);
  file.read_fat(u32_at(bytes, 0x2C));
  file.read_directory(u32_at(bytes, 0x30));
  if (file.entries_.empty()) {
    why = file.damage_;
    return std::nullopt;
  }
  return file;
}

// With 512-byte sectors, sector 2 starts at 512 + 1024 = 1536; with 4096-byte ones, at 4096 + 8192
// = 12288. Sectors smaller than the header still start at 512.
std::uint64_t compound_file::sector_offset(std::uint32_t sector) const {
  // The header takes the first sector whole.
  return (std::max<std::uint64_t>(header_size, std::uint64_t{1} << sector_shift_)) +
         (std::uint64_t{sector} << sector_shift_);
}

// Both bounds are needed: the table must have a place for the sector's link, and the file must
// hold at least its first byte, which lets read_chain call substr at its offset.
bool compound_file::is_sector(std::uint32_t sector) const {
  return sector < fat_entries_ && sector < seen_.size();
}

// Each table sector holds sector size / 4 links. With 512-byte sectors that is 128, so the link of
// sector 300 is entry 44 of table sector 2, at fat_[2] + 176. A link that cannot be read becomes
// free_sector, so the chain breaks after the current sector instead of losing it.
std::uint32_t compound_file::next_sector(std::uint32_t sector) const {
  std::uint64_t per = (std::uint64_t{1} << sector_shift_) / 4;
  std::uint64_t table = sector / per;
  if (table >= fat_.size() || fat_[table] == nowhere)
    return free_sector;
  std::uint64_t at = fat_[table] + sector % per * 4;
  return at + 4 <= bytes_.size() ? u32_at(bytes_, at) : free_sector;
}

// Indexes mini_fat_ without a check: the caller must first have found `sector` below
// mini_seen_.size(), which read_mini_stream keeps within the entries of the mini FAT.
std::uint32_t compound_file::mini_next(std::uint32_t sector) const {
  std::uint64_t per = (std::uint64_t{1} << sector_shift_) / 4;
  std::uint64_t at = mini_fat_[sector / per] + sector % per * 4;
  return at + 4 <= bytes_.size() ? u32_at(bytes_, at) : free_sector;
}

void compound_file::note(const std::string& why) {
  if (damage_.empty())
    damage_ = why;
}

void compound_file::read_fat(std::uint32_t fat_sectors) {
  std::uint64_t sectors = seen_.size();
  // The count sizes fat_ below, so holding it to the file's sectors bounds the memory that a wrong
  // header can claim.
  if (fat_sectors > sectors) {
    note("the header counts " + std::to_string(fat_sectors) +
         " allocation table sectors, more than the file holds");
    fat_sectors = static_cast<std::uint32_t>(sectors);
  }
  auto add = [&](std::uint32_t sector) {
    if (sector < sectors) {
      fat_.push_back(sector_offset(sector));
      // A table sector cut short is still listed, since next_sector checks each link against the
      // file's end and the links before the cut stay usable.
      if (fat_.back() + (std::uint64_t{1} << sector_shift_) > bytes_.size())
        note("the file ends inside the allocation table");
      return;
    }
    if (sector != free_sector)
      note("an allocation table sector is past the file's end");
    // The gap must be kept, because next_sector finds a table sector by its position in fat_;
    // leaving it out would shift the links of all later sectors.
    fat_.push_back(nowhere);
  };
  for (std::uint32_t i = 0; i < std::min(fat_sectors, header_fat_sectors); ++i)
    add(u32_at(bytes_, 0x4C + 4 * i));
  // The DIFAT's own sectors: each lists sector_size / 4 - 1 more of the
  // table's sectors and ends with the next one's index.
  std::uint64_t per = (std::uint64_t{1} << sector_shift_) / 4;
  std::uint32_t difat = u32_at(bytes_, 0x44);
  ++stamp_;
  // With 512-byte sectors the header lists 109 table sectors and each DIFAT sector 127 more, so a
  // table of 300 takes 109 + 127 and then 64 from a second DIFAT sector.
  while (fat_.size() < fat_sectors) {
    if (difat >= sectors) {
      note(difat == end_of_chain || difat == free_sector
               ? "the DIFAT lists fewer allocation table sectors than the header counts"
               : "the DIFAT's chain runs past the file's end");
      break;
    }
    if (seen_[difat] == stamp_) {
      note("the DIFAT's chain loops");
      break;
    }
    seen_[difat] = stamp_;
    std::uint64_t at = sector_offset(difat);
    if (at + per * 4 > bytes_.size()) {
      note("the file ends inside the DIFAT");
      break;
    }
    for (std::uint64_t i = 0; i + 1 < per && fat_.size() < fat_sectors; ++i)
      add(u32_at(bytes_, at + 4 * i));
    difat = u32_at(bytes_, at + 4 * (per - 1));
  }
  // The sectors whose entries are lost can still be read, as a chain's
  // last.
  fat_.resize(fat_sectors, nowhere);
  fat_entries_ = fat_.size() * per;
}

// For chains whose length is not stored, so only the end mark is a good finish. A break or a loop
// sets `why` and still returns the offsets found before it; otherwise `why` is left as it was, so
// callers pass it empty.
std::vector<std::uint64_t> compound_file::whole_chain(std::uint32_t first, const char* what,
                                                      std::string& why) {
  std::vector<std::uint64_t> chain;
  ++stamp_;
  for (std::uint32_t sector = first; sector != end_of_chain; sector = next_sector(sector)) {
    if (!is_sector(sector)) {
      why = std::string(what) + "'s chain " + chain_break(sector);
      break;
    }
    if (seen_[sector] == stamp_) {
      why = std::string(what) + "'s chain loops";
      break;
    }
    seen_[sector] = stamp_;
    chain.push_back(sector_offset(sector));
  }
  return chain;
}

void compound_file::read_directory(std::uint32_t first) {
  std::string why;
  std::vector<std::uint64_t> sectors = whole_chain(first, "the directory", why);
  if (!why.empty())
    note(why);
  std::uint64_t per = (std::uint64_t{1} << sector_shift_) / entry_size;
  std::uint64_t count = sectors.size() * per;
  auto entry_at = [&](std::uint32_t id) -> std::string_view {
    std::uint64_t at = sectors[id / per] + id % per * entry_size;
    // An entry cut off by the file's end gives an empty view, never a partial one, so the reads at
    // fixed offsets below stay inside the entry.
    return at + entry_size <= bytes_.size() ? bytes_.substr(at, entry_size) : std::string_view();
  };
  if (count == 0 || entry_at(0).empty()) {
    note("the directory's first sector cannot be read");
    return;
  }
  std::string_view root = entry_at(0);
  unsigned root_type = static_cast<unsigned char>(root[0x42]);
  if (root_type != 1 && root_type != 2 && root_type != 5) {
    note("the root entry is of no known type");
    return;
  }
  entries_.push_back({});
  entries_[0].storage = root_type != 2;
  // The root's first sector and size describe the mini stream, and read_mini_stream takes them
  // from here.
  entries_[0].first_sector = u32_at(root, 0x74);
  entries_[0].size = u32_at(root, 0x78);

  // The tree is walked as its links go, each entry before its left
  // subtree, that before its right one, that before its own children, so
  // that an entry two links reach belongs where it is reached first.
  struct link {
    std::uint32_t id;
    std::size_t parent;
  };
  std::vector<link> pending;
  if (entries_[0].storage)
    pending.push_back({u32_at(root, 0x4C), 0});
  std::vector<bool> met(count);
  met[0] = true;
  // Runs parallel to entries_, starting with an empty key for the root. Directory ids are no index
  // into either, as entries that cannot be used are skipped.
  std::vector<std::u16string> keys(1);
  while (!pending.empty()) {
    auto [id, parent] = pending.back();
    pending.pop_back();
    if (id == no_entry)
      continue;
    if (id >= count) {
      note("a directory link points past the directory's end");
      continue;
    }
    if (met[id]) {
      note("the directory's tree loops at entry " + std::to_string(id));
      continue;
    }
    met[id] = true;
    std::string_view raw = entry_at(id);
    if (raw.empty()) {
      note("the file ends inside directory entry " + std::to_string(id));
      continue;
    }
    unsigned type = static_cast<unsigned char>(raw[0x42]);
    if (type != 1 && type != 2 && type != 5) {
      note("directory entry " + std::to_string(id) + " is of no known type");
      continue;
    }
    compound_entry e;
    e.storage = type != 2;
    e.first_sector = u32_at(raw, 0x74);
    e.size = u32_at(raw, 0x78);
    std::uint32_t left = u32_at(raw, 0x44);
    std::uint32_t right = u32_at(raw, 0x48);
    // The stack returns the last link pushed first, hence children, right, left. entries_.size()
    // is the index this storage is about to get, which holds because only streams can still be
    // dropped below.
    if (e.storage)
      pending.push_back({u32_at(raw, 0x4C), entries_.size()});
    // A link from an entry to itself is taken as no link; pushed, it would be noted as a loop.
    if (right != id)
      pending.push_back({right, parent});
    if (left != id)
      pending.push_back({left, parent});
    // Its siblings are already queued, so only this entry is lost. The check also bounds what read
    // reserves for a stream.
    if (!e.storage && e.size > bytes_.size()) {
      note("stream entry " + std::to_string(id) + " is larger than the file");
      continue;
    }
    e.name = entry_name(raw.substr(0, 66), static_cast<std::uint16_t>(u16_at(raw, 0x40)));
    e.in_mini_stream = !e.storage && e.size < mini_cutoff_;
    keys.push_back(entry_key(e.name));
    entries_[parent].children.push_back(entries_.size());
    entries_.push_back(std::move(e));
  }
  // Entries of one key are listed last met first.
  for (compound_entry& e : entries_)
    std::sort(e.children.begin(), e.children.end(), [&](std::size_t a, std::size_t b) {
      if (key_less(keys[a], keys[b]))
        return true;
      // Among equal keys the larger index goes first; as indexes differ, the order is total and
      // std::sort's lack of stability does not show.
      return !key_less(keys[b], keys[a]) && a > b;
    });
}

// `index` must lie within entries() and name a stream, as only a stream's size was held to the
// file's size.
std::string compound_file::read(std::size_t index, std::string& out) {
  const compound_entry& e = entries_[index];
  out.clear();
  if (e.size == 0)
    return "";
  out.reserve(e.size);
  return e.in_mini_stream ? read_mini_chain(e, out) : read_chain(e, out);
}

// The size ends the walk, not the end mark: 1000 bytes in 512-byte sectors take 512 and then 488,
// and the link after the last sector needed is not judged.
std::string compound_file::read_chain(const compound_entry& e, std::string& out) {
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  ++stamp_;
  std::uint64_t left = e.size;
  for (std::uint32_t sector = e.first_sector; left > 0; sector = next_sector(sector)) {
    if (!is_sector(sector))
      return "its sector chain " + chain_break(sector);
    if (seen_[sector] == stamp_)
      return "its sector chain loops";
    seen_[sector] = stamp_;
    std::uint64_t at = sector_offset(sector);
    std::uint64_t take = std::min(left, sector_size);
    if (at + take > bytes_.size()) {
      out.append(bytes_.substr(at));
      return "the file ends inside it";
    }
    out.append(bytes_.substr(at, take));
    left -= take;
  }
  return "";
}

// The flag is set first, so a damaged mini stream is walked once and its damage kept for the reads
// that run into it.
void compound_file::read_mini_stream() {
  mini_read_ = true;
  const compound_entry& root = entries_[0];
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  ++stamp_;
  std::uint64_t left = root.size;
  for (std::uint32_t sector = root.first_sector; left > 0; sector = next_sector(sector)) {
    if (!is_sector(sector)) {
      mini_damage_ = "the mini stream's chain " + chain_break(sector);
      break;
    }
    if (seen_[sector] == stamp_) {
      mini_damage_ = "the mini stream's chain loops";
      break;
    }
    seen_[sector] = stamp_;
    mini_stream_.push_back(sector_offset(sector));
    left -= std::min(left, sector_size);
  }
  // Cut to the sectors found: a root size of 3000 with only four 512-byte sectors reached gives
  // 2048.
  mini_stream_size_ = std::min<std::uint64_t>(root.size, mini_stream_.size() * sector_size);
  std::string why;
  mini_fat_ = whole_chain(first_mini_fat_, "the mini FAT", why);
  if (mini_damage_.empty())
    mini_damage_ = why;
  std::uint64_t per = sector_size / 4;
  std::uint64_t mini_sectors =
      (mini_stream_size_ + (std::uint64_t{1} << mini_shift_) - 1) >> mini_shift_;
  // The smaller of the two counts, so that one check in read_mini_chain keeps the lookups in both
  // mini_fat_ and mini_stream_ in range.
  mini_seen_.assign(std::min<std::uint64_t>(mini_fat_.size() * per, mini_sectors), 0);
}

std::string compound_file::read_mini_chain(const compound_entry& e, std::string& out) {
  if (!mini_read_)
    read_mini_stream();
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  const std::uint64_t mini_size = std::uint64_t{1} << mini_shift_;
  ++stamp_;
  std::uint64_t left = e.size;
  for (std::uint32_t sector = e.first_sector; left > 0; sector = mini_next(sector)) {
    if (sector >= mini_seen_.size()) {
      if (sector == end_of_chain)
        return "its chain in the mini stream ends before its size";
      return !mini_damage_.empty() ? mini_damage_ : "its chain runs past the mini stream's end";
    }
    if (mini_seen_[sector] == stamp_)
      return "its chain in the mini stream loops";
    mini_seen_[sector] = stamp_;
    std::uint64_t take = std::min(left, mini_size);
    std::uint64_t in_mini = std::uint64_t{sector} << mini_shift_;
    if (in_mini + take > mini_stream_size_)
      return !mini_damage_.empty() ? mini_damage_ : "its chain runs past the mini stream's end";
    // With 64-byte mini sectors in 512-byte sectors, mini sector 20 starts at 1280, which is byte
    // 256 of the mini stream's sector 2.
    std::uint64_t at = mini_stream_[in_mini >> sector_shift_] + (in_mini & (sector_size - 1));
    if (at + take > bytes_.size()) {
      // The mini sector may start past the end of a file cut inside this sector, and substr throws
      // for a start beyond the size.
      out.append(bytes_.substr(std::min<std::uint64_t>(at, bytes_.size())));
      return "the file ends inside it";
    }
    out.append(bytes_.substr(at, take));
    left -= take;
  }
  return "";
}

}  // namespace formats
