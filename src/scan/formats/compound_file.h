// OLE compound files read from memory: the header (512-byte sectors in
// version 3, 4096-byte ones in version 4), the sector allocation table
// through the DIFAT (the header's and its chain), the mini FAT over the
// mini stream, the directory's tree of storages and streams, and each
// stream by its chain of sectors. Every sector index is checked against
// the file's size, every chain against loops and against running past
// its stream's size, every directory link against cycles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// One storage or stream of a compound file.
struct compound_entry {
  std::string name;  // UTF-8 (entry_name), "" when unreadable
  bool storage = false;
  std::uint32_t size = 0;  // a stream's bytes
  std::uint32_t first_sector = 0;
  bool in_mini_stream = false;
  // A storage's entries, as indexes into compound_file::entries(), in the
  // order of their names' keys (entry_key); entries of one key last found
  // first.
  std::vector<std::size_t> children;
};

class compound_file {
 public:
  // Reads the header, the allocation table and the directory of `bytes`,
  // which must outlive the reader. Returns nothing, and why in `why`, when
  // there is no directory to read: the header's sector sizes are not
  // those of a compound file, or the root entry cannot be read. Damage
  // past that is kept in damage(), and what it leaves readable is read.
  static std::optional<compound_file> open(std::string_view bytes, std::string& why);

  // Every entry read; entries()[0] is the root storage.
  const std::vector<compound_entry>& entries() const { return entries_; }

  // The first damage met in the allocation tables or the directory (a
  // table or the directory past the file's end, a loop in a chain or in
  // the tree, an entry of no known type), "" when none.
  const std::string& damage() const { return damage_; }

  // Reads the stream entries()[index] into `out`: its bytes as far as its
  // sectors can be read. Returns "" when it was read whole, or why not (a
  // loop in its chain, a sector past the file's or the mini stream's end,
  // a chain shorter than its size).
  std::string read(std::size_t index, std::string& out);

 private:
  explicit compound_file(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t sector_offset(std::uint32_t sector) const;
  bool is_sector(std::uint32_t sector) const;
  // How a chain that meets `sector`, no sector of the file, has failed.
  std::string chain_break(std::uint32_t sector) const;
  std::uint32_t next_sector(std::uint32_t sector) const;
  std::uint32_t mini_next(std::uint32_t sector) const;
  void note(const std::string& why);
  void read_fat(std::uint32_t fat_sectors);
  std::vector<std::uint64_t> whole_chain(std::uint32_t first, const char* what, std::string& why);
  void read_directory(std::uint32_t first);
  void read_mini_stream();
  std::string read_chain(const compound_entry& e, std::string& out);
  std::string read_mini_chain(const compound_entry& e, std::string& out);

  std::string_view bytes_;
  unsigned sector_shift_ = 9;
  unsigned mini_shift_ = 6;
  std::uint32_t mini_cutoff_ = 4096;
  std::uint32_t first_mini_fat_ = 0;
  // The file offsets of the allocation table's sectors (npos for a sector
  // the DIFAT lists as free or one past the file's end).
  std::vector<std::uint64_t> fat_;
  std::uint64_t fat_entries_ = 0;
  // A stamp a sector, telling the walk of a chain a sector it has met.
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  std::vector<compound_entry> entries_;
  std::string damage_;
  // Read when the first stream in it is: the offsets of the mini stream's
  // sectors and of the mini FAT's, and how far the mini stream reaches.
  bool mini_read_ = false;
  std::vector<std::uint64_t> mini_stream_;
  std::uint64_t mini_stream_size_ = 0;
  std::string mini_damage_;
  std::vector<std::uint64_t> mini_fat_;
  std::vector<std::uint32_t> mini_seen_;
};

}  // namespace formats
