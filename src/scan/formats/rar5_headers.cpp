#include "scan/formats/rar5_headers.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace formats {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view signature = "Rar!\x1A\x07\x01\x00"sv;
// A header is at most 2 MiB, so its size takes at most three bytes.
constexpr std::uint64_t largest_header = std::uint64_t{2} << 20;
constexpr std::uint64_t file_header = 2;
constexpr std::uint64_t archive_encryption = 4;
constexpr std::uint64_t end_of_archive = 5;
constexpr std::uint64_t has_extra_area = 0x0001;
constexpr std::uint64_t has_data_area = 0x0002;
constexpr std::uint64_t file_has_time = 0x0002;
constexpr std::uint64_t file_has_crc = 0x0004;
constexpr std::uint64_t encryption_record = 0x01;

// The header's bytes after its CRC, read one field at a time; a field
// that runs past the end marks the reader failed.
struct fields {
  std::string_view rest;
  bool failed = false;

  // A variable-length number: 7 bits a byte, low first, at most 10 bytes.
  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70 && !rest.empty(); shift += 7) {
      const auto byte = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0)
        return value;
    }
    failed = true;
    return 0;
  }

  std::string_view take(std::uint64_t count) {
    if (count > rest.size()) {
      failed = true;
      rest = {};
      return {};
    }
    std::string_view out = rest.substr(0, count);
    rest.remove_prefix(count);
    return out;
  }
};

// Whether the extra area `extra` of a file header holds the encryption
// record.
bool has_encryption_record(std::string_view extra) {
  fields records{extra};
  while (!records.rest.empty()) {
    const std::uint64_t size = records.number();
    fields record{records.take(size)};
    if (records.failed)
      return false;
    if (record.number() == encryption_record && !record.failed)
      return true;
  }
  return false;
}

// Reads `count` bytes at `offset` whole into `into`. Returns false when
// the archive ends first or a read fails.
bool read_whole(target_bytes& archive, std::uint64_t offset, std::size_t count,
                std::vector<char>& into) {
  into.resize(count);
  std::size_t have = 0;
  while (have < count) {
    const long long got = archive.read_at(offset + have, into.data() + have, count - have);
    if (got <= 0)
      return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::unordered_set<std::string> rar5_encrypted_members(target_bytes& archive) {
  std::unordered_set<std::string> encrypted;
  std::vector<char> bytes;
  if (!read_whole(archive, 0, signature.size(), bytes) ||
      std::string_view(bytes.data(), bytes.size()) != signature)
    return encrypted;
  std::uint64_t offset = signature.size();
  // Each header: its CRC32, its size, then that many bytes; the CRC covers
  // the size and the bytes.
  constexpr std::size_t crc_and_size = 7;
  while (offset < archive.size()) {
    const std::uint64_t left = archive.size() - offset;
    if (left <= 4 || !read_whole(archive, offset, left < crc_and_size ? left : crc_and_size, bytes))
      break;
    fields head{std::string_view(bytes.data() + 4, bytes.size() - 4)};
    const std::uint64_t size = head.number();
    const std::size_t size_bytes = bytes.size() - 4 - head.rest.size();
    if (head.failed || size > largest_header ||
        !read_whole(archive, offset, 4 + size_bytes + size, bytes))
      break;
    std::uint32_t crc = 0;
    for (int i = 3; i >= 0; --i)
      crc = crc << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    const auto* checked = reinterpret_cast<const Bytef*>(bytes.data() + 4);
    if (crc != ::crc32(0, checked, static_cast<uInt>(size_bytes + size)))
      break;
    fields header{std::string_view(bytes.data() + 4 + size_bytes, size)};
    const std::uint64_t type = header.number();
    const std::uint64_t flags = header.number();
    const std::uint64_t extra_size = flags & has_extra_area ? header.number() : 0;
    const std::uint64_t data_size = flags & has_data_area ? header.number() : 0;
    if (header.failed || type == end_of_archive || type == archive_encryption ||
        extra_size > header.rest.size())
      break;
    if (type == file_header) {
      std::string_view extra = header.rest.substr(header.rest.size() - extra_size);
      const std::uint64_t file_flags = header.number();
      header.number();  // unpacked size
      header.number();  // attributes
      header.take((file_flags & file_has_time ? 4 : 0) + (file_flags & file_has_crc ? 4 : 0));
      header.number();  // compression
      header.number();  // host system
      std::string_view name = header.take(header.number());
      if (!header.failed && has_encryption_record(extra))
        encrypted.emplace(name);
    }
    // The header was read whole, so it ends within the archive.
    const std::uint64_t header_end = offset + 4 + size_bytes + size;
    if (data_size > archive.size() - header_end)
      break;
    offset = header_end + data_size;
  }
  return encrypted;
}

}  // namespace formats
