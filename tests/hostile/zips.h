// Zip archives for the hostile tests, made with libzip: ordinary ones from
// a member list, a bomb whose member inflates to gigabytes without being
// held anywhere, and byte-level damage to the headers libzip wrote.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace hostile {

struct member {
  std::string name;  // ending in '/' for a folder entry
  std::string data;
  bool deflate = true;
};

namespace detail {

inline void check(bool ok, zip_t* archive, const std::string& what) {
  if (!ok)
    throw std::runtime_error(what + ": " + zip_strerror(archive));
}

// A source of `size` zero bytes, produced as libzip asks for them.
struct zeros {
  std::uint64_t size;
  std::uint64_t given = 0;
};

inline zip_int64_t zeros_callback(void* state, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
  auto* z = static_cast<zeros*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      z->given = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t n = std::min<std::uint64_t>(length, z->size - z->given);
      std::memset(data, 0, n);
      z->given += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = z->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_FREE:
      delete z;
      return 0;
    default:
      return 0;
  }
}

inline std::uint32_t get32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

inline std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>(v >> (8 * i));
}

inline void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace detail

// Writes a zip archive of `members`, in order, to `path`. When `zeros_size`
// is not 0, a last member "zeros.bin" of that many zero bytes follows,
// deflated as it is produced.
inline void write_zip(const std::string& path, const std::vector<member>& members,
                      std::uint64_t zeros_size = 0) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr)
    throw std::runtime_error("cannot create " + path);
  for (const member& m : members) {
    if (!m.name.empty() && m.name.back() == '/') {
      detail::check(zip_dir_add(archive, m.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0, archive, m.name);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
    detail::check(source != nullptr, archive, m.name);
    zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
      zip_source_free(source);
    detail::check(index >= 0, archive, m.name);
    detail::check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1) == 0,
                  archive, m.name);
  }
  if (zeros_size > 0) {
    zip_source_t* source =
        zip_source_function(archive, detail::zeros_callback, new detail::zeros{zeros_size});
    detail::check(source != nullptr, archive, "zeros.bin");
    zip_int64_t index = zip_file_add(archive, "zeros.bin", source, 0);
    detail::check(index >= 0, archive, "zeros.bin");
    detail::check(
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) == 0,
        archive, "zeros.bin");
  }
  detail::check(zip_close(archive) == 0, archive, path);
}

// Writes to `path` an archive of `members` followed by `copies` members
// "copyN.bin", each the first member of the archive `from` with its
// compressed data copied as it is: a bomb of many members costs one
// compression.
inline void write_zip_copies(const std::string& path, const std::vector<member>& members,
                             const std::string& from, int copies) {
  write_zip(path, members);
  int error = 0;
  zip_t* source = zip_open(from.c_str(), ZIP_RDONLY, &error);
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  if (source == nullptr || archive == nullptr)
    throw std::runtime_error("cannot open " + from + " or " + path);
  for (int i = 0; i < copies; ++i) {
    std::string name = "copy" + std::to_string(i) + ".bin";
    zip_source_t* copy = zip_source_zip(archive, source, 0, ZIP_FL_COMPRESSED, 0, -1);
    detail::check(copy != nullptr, archive, name);
    zip_int64_t index = zip_file_add(archive, name.c_str(), copy, 0);
    if (index < 0)
      zip_source_free(copy);
    detail::check(index >= 0, archive, name);
  }
  detail::check(zip_close(archive) == 0, archive, path);
  zip_discard(source);
}

// Where one member's fields stand in an archive without a comment.
struct member_place {
  std::size_t central;  // its central directory entry
  std::size_t local;    // its local header
  std::size_t data;     // its (compressed) data
  std::uint32_t compressed_size;
};

// The places of every member of `archive`, in directory order.
inline std::vector<member_place> places(const std::string& archive) {
  std::size_t end = archive.size() - 22;
  if (detail::get32(archive, end) != 0x06054b50)
    throw std::runtime_error("no end record");
  std::size_t count = detail::get16(archive, end + 10);
  std::size_t at = detail::get32(archive, end + 16);
  std::vector<member_place> out;
  for (std::size_t i = 0; i < count; ++i) {
    member_place p;
    p.central = at;
    p.local = detail::get32(archive, at + 42);
    p.compressed_size = detail::get32(archive, at + 20);
    p.data =
        p.local + 30 + detail::get16(archive, p.local + 26) + detail::get16(archive, p.local + 28);
    out.push_back(p);
    at += 46 + detail::get16(archive, at + 28) + detail::get16(archive, at + 30) +
          detail::get16(archive, at + 32);
  }
  return out;
}

// Makes member `index` of the archive file `path` declare `size` bytes
// uncompressed, in its local header and its directory entry.
inline void declare_size(const std::string& path, std::size_t index, std::uint32_t size) {
  std::string bytes = support::read_file(path);
  member_place p = places(bytes).at(index);
  detail::put32(bytes, p.central + 24, size);
  detail::put32(bytes, p.local + 22, size);
  support::write_file(path, bytes);
}

// Sets the compression method of member `index` to `method`.
inline void set_method(const std::string& path, std::size_t index, std::uint16_t method) {
  std::string bytes = support::read_file(path);
  member_place p = places(bytes).at(index);
  detail::put16(bytes, p.central + 10, method);
  detail::put16(bytes, p.local + 8, method);
  support::write_file(path, bytes);
}

// Marks member `index` as encrypted (bit 0 of its flags) without
// encrypting it: no reader may open it without a password.
inline void set_encrypted(const std::string& path, std::size_t index) {
  std::string bytes = support::read_file(path);
  member_place p = places(bytes).at(index);
  detail::put16(bytes, p.central + 8, detail::get16(bytes, p.central + 8) | 1);
  detail::put16(bytes, p.local + 6, detail::get16(bytes, p.local + 6) | 1);
  support::write_file(path, bytes);
}

// Overwrites the compressed data of member `index` with 0xFF bytes: a
// deflate block of the reserved type, which no inflater accepts.
inline void spoil_data(const std::string& path, std::size_t index) {
  std::string bytes = support::read_file(path);
  member_place p = places(bytes).at(index);
  std::memset(bytes.data() + p.data, 0xFF, p.compressed_size);
  support::write_file(path, bytes);
}

}  // namespace hostile
