#include "scan/formats/pst_ndb.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "scan/formats/little_endian.h"

namespace formats::pst {

namespace {

// A fuzzing build takes every CRC as matching, so that changed bytes reach
// the layers above the blocks.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool check_crcs = false;
#else
constexpr bool check_crcs = true;
#endif
constexpr std::uint8_t block_index = 0x80;
constexpr std::uint8_t node_index = 0x81;
constexpr int deepest_index = 8;

enum encoding : std::uint8_t { encoding_none = 0, encoding_permute = 1, encoding_cyclic = 2 };

// The byte tables of the two encodings: a permuted block's stored byte b
// is clear as decode_permute[b]; the cyclic encoding passes each byte
// through cyclic_r, cyclic_s and decode_permute with a key of the block id.
constexpr std::uint8_t decode_permute[256] = {
    0x47, 0xf1, 0xb4, 0xe6, 0x0b, 0x6a, 0x72, 0x48, 0x85, 0x4e, 0x9e, 0xeb, 0xe2, 0xf8, 0x94, 0x53,
    0xe0, 0xbb, 0xa0, 0x02, 0xe8, 0x5a, 0x09, 0xab, 0xdb, 0xe3, 0xba, 0xc6, 0x7c, 0xc3, 0x10, 0xdd,
    0x39, 0x05, 0x96, 0x30, 0xf5, 0x37, 0x60, 0x82, 0x8c, 0xc9, 0x13, 0x4a, 0x6b, 0x1d, 0xf3, 0xfb,
    0x8f, 0x26, 0x97, 0xca, 0x91, 0x17, 0x01, 0xc4, 0x32, 0x2d, 0x6e, 0x31, 0x95, 0xff, 0xd9, 0x23,
    0xd1, 0x00, 0x5e, 0x79, 0xdc, 0x44, 0x3b, 0x1a, 0x28, 0xc5, 0x61, 0x57, 0x20, 0x90, 0x3d, 0x83,
    0xb9, 0x43, 0xbe, 0x67, 0xd2, 0x46, 0x42, 0x76, 0xc0, 0x6d, 0x5b, 0x7e, 0xb2, 0x0f, 0x16, 0x29,
    0x3c, 0xa9, 0x03, 0x54, 0x0d, 0xda, 0x5d, 0xdf, 0xf6, 0xb7, 0xc7, 0x62, 0xcd, 0x8d, 0x06, 0xd3,
    0x69, 0x5c, 0x86, 0xd6, 0x14, 0xf7, 0xa5, 0x66, 0x75, 0xac, 0xb1, 0xe9, 0x45, 0x21, 0x70, 0x0c,
    0x87, 0x9f, 0x74, 0xa4, 0x22, 0x4c, 0x6f, 0xbf, 0x1f, 0x56, 0xaa, 0x2e, 0xb3, 0x78, 0x33, 0x50,
    0xb0, 0xa3, 0x92, 0xbc, 0xcf, 0x19, 0x1c, 0xa7, 0x63, 0xcb, 0x1e, 0x4d, 0x3e, 0x4b, 0x1b, 0x9b,
    0x4f, 0xe7, 0xf0, 0xee, 0xad, 0x3a, 0xb5, 0x59, 0x04, 0xea, 0x40, 0x55, 0x25, 0x51, 0xe5, 0x7a,
    0x89, 0x38, 0x68, 0x52, 0x7b, 0xfc, 0x27, 0xae, 0xd7, 0xbd, 0xfa, 0x07, 0xf4, 0xcc, 0x8e, 0x5f,
    0xef, 0x35, 0x9c, 0x84, 0x2b, 0x15, 0xd5, 0x77, 0x34, 0x49, 0xb6, 0x12, 0x0a, 0x7f, 0x71, 0x88,
    0xfd, 0x9d, 0x18, 0x41, 0x7d, 0x93, 0xd8, 0x58, 0x2c, 0xce, 0xfe, 0x24, 0xaf, 0xde, 0xb8, 0x36,
    0xc8, 0xa1, 0x80, 0xa6, 0x99, 0x98, 0xa8, 0x2f, 0x0e, 0x81, 0x65, 0x73, 0xe4, 0xc2, 0xa2, 0x8a,
    0xd4, 0xe1, 0x11, 0xd0, 0x08, 0x8b, 0x2a, 0xf2, 0xed, 0x9a, 0x64, 0x3f, 0xc1, 0x6c, 0xf9, 0xec};
// cyclic_r is the inverse of decode_permute: it encodes a permuted byte.
constexpr std::array<std::uint8_t, 256> cyclic_r = [] {
  std::array<std::uint8_t, 256> inverse{};
  for (int b = 0; b < 256; ++b)
    inverse[decode_permute[b]] = static_cast<std::uint8_t>(b);
  return inverse;
}();
constexpr std::uint8_t cyclic_s[256] = {
    0x14, 0x53, 0x0f, 0x56, 0xb3, 0xc8, 0x7a, 0x9c, 0xeb, 0x65, 0x48, 0x17, 0x16, 0x15, 0x9f, 0x02,
    0xcc, 0x54, 0x7c, 0x83, 0x00, 0x0d, 0x0c, 0x0b, 0xa2, 0x62, 0xa8, 0x76, 0xdb, 0xd9, 0xed, 0xc7,
    0xc5, 0xa4, 0xdc, 0xac, 0x85, 0x74, 0xd6, 0xd0, 0xa7, 0x9b, 0xae, 0x9a, 0x96, 0x71, 0x66, 0xc3,
    0x63, 0x99, 0xb8, 0xdd, 0x73, 0x92, 0x8e, 0x84, 0x7d, 0xa5, 0x5e, 0xd1, 0x5d, 0x93, 0xb1, 0x57,
    0x51, 0x50, 0x80, 0x89, 0x52, 0x94, 0x4f, 0x4e, 0x0a, 0x6b, 0xbc, 0x8d, 0x7f, 0x6e, 0x47, 0x46,
    0x41, 0x40, 0x44, 0x01, 0x11, 0xcb, 0x03, 0x3f, 0xf7, 0xf4, 0xe1, 0xa9, 0x8f, 0x3c, 0x3a, 0xf9,
    0xfb, 0xf0, 0x19, 0x30, 0x82, 0x09, 0x2e, 0xc9, 0x9d, 0xa0, 0x86, 0x49, 0xee, 0x6f, 0x4d, 0x6d,
    0xc4, 0x2d, 0x81, 0x34, 0x25, 0x87, 0x1b, 0x88, 0xaa, 0xfc, 0x06, 0xa1, 0x12, 0x38, 0xfd, 0x4c,
    0x42, 0x72, 0x64, 0x13, 0x37, 0x24, 0x6a, 0x75, 0x77, 0x43, 0xff, 0xe6, 0xb4, 0x4b, 0x36, 0x5c,
    0xe4, 0xd8, 0x35, 0x3d, 0x45, 0xb9, 0x2c, 0xec, 0xb7, 0x31, 0x2b, 0x29, 0x07, 0x68, 0xa3, 0x0e,
    0x69, 0x7b, 0x18, 0x9e, 0x21, 0x39, 0xbe, 0x28, 0x1a, 0x5b, 0x78, 0xf5, 0x23, 0xca, 0x2a, 0xb0,
    0xaf, 0x3e, 0xfe, 0x04, 0x8c, 0xe7, 0xe5, 0x98, 0x32, 0x95, 0xd3, 0xf6, 0x4a, 0xe8, 0xa6, 0xea,
    0xe9, 0xf3, 0xd5, 0x2f, 0x70, 0x20, 0xf2, 0x1f, 0x05, 0x67, 0xad, 0x55, 0x10, 0xce, 0xcd, 0xe3,
    0x27, 0x3b, 0xda, 0xba, 0xd7, 0xc2, 0x26, 0xd4, 0x91, 0x1d, 0xd2, 0x1c, 0x22, 0x33, 0xf8, 0xfa,
    0xf1, 0x5a, 0xef, 0xcf, 0x90, 0xb6, 0x8b, 0xb5, 0xbd, 0xc0, 0xbf, 0x08, 0x97, 0x1e, 0x6c, 0xe2,
    0x61, 0xe0, 0xc6, 0xc1, 0x59, 0xab, 0xbb, 0x58, 0xde, 0x5f, 0xdf, 0x60, 0x79, 0x7e, 0xb2, 0x8a};

// The store's CRC: CRC-32's reflected polynomial, from 0, not inverted.
std::uint32_t crc(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0;
  for (char b : bytes)
    c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c;
}

std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// A block id without its reserved lowest bit.
std::uint64_t bid_key(std::uint64_t bid) {
  return bid & ~std::uint64_t{1};
}

bool internal(std::uint64_t bid) {
  return (bid & 2) != 0;
}

// The zlib stream `stored` inflated to exactly `size` bytes. Throws damage
// naming `where` when it does not inflate to that size.
std::string inflate_block(const std::string& stored, std::size_t size, const std::string& where) {
  std::string out(size, '\0');
  uLongf got = static_cast<uLongf>(size);
  const int status =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                 reinterpret_cast<const Bytef*>(stored.data()), static_cast<uLong>(stored.size()));
  if (status != Z_OK || got != size)
    throw damage{where + ": its deflated data does not inflate to its size"};
  return out;
}

}  // namespace

store_file::store_file(target_bytes& bytes) : bytes_(bytes) {
  std::string header(564, '\0');
  read_exactly(0, header.data(), header.size(), "its header");
  const std::uint16_t version = static_cast<std::uint16_t>(le(header, 10, 2));
  if (version == 14 || version == 15)
    unicode_ = false;
  else if (version < 23)
    throw damage{"its header's version " + std::to_string(version) + " is no store's"};
  else if (version > 37)
    throw damage{"its header's version " + std::to_string(version) + " is newer than any read",
                 true};
  large_pages_ = version >= 36;
  if (check_crcs && crc(std::string_view(header).substr(8, 471)) != le(header, 4, 4))
    throw damage{"its header's CRC does not match"};
  if (unicode_) {
    node_root_bid_ = le(header, 216, 8);
    node_root_ib_ = le(header, 224, 8);
    block_root_bid_ = le(header, 232, 8);
    block_root_ib_ = le(header, 240, 8);
    encoding_ = static_cast<std::uint8_t>(header[513]);
  } else {
    node_root_bid_ = le(header, 184, 4);
    node_root_ib_ = le(header, 188, 4);
    block_root_bid_ = le(header, 192, 4);
    block_root_ib_ = le(header, 196, 4);
    encoding_ = static_cast<std::uint8_t>(header[461]);
  }
  if (encoding_ == 0x10)
    throw damage{"its blocks are encrypted with a password, which is not read", true};
  if (encoding_ > encoding_cyclic)
    throw damage{"its header names no known encoding of blocks (" + hex(encoding_) + ")"};
}

void store_file::read_exactly(std::uint64_t at, char* into, std::size_t count, const char* what) {
  std::size_t have = 0;
  while (have < count) {
    const long long got = bytes_.read_at(at + have, into + have, count - have);
    if (got < 0)
      throw damage{std::string(what) + " at " + hex(at) + " cannot be read"};
    if (got == 0)
      throw damage{std::string(what) + " at " + hex(at) + " lies past the store's end"};
    have += static_cast<std::size_t>(got);
  }
}

std::uint64_t store_file::id_at(std::string_view bytes, std::size_t at) const {
  return le(bytes, at, id_size());
}

block_bytes byte_cache::find(std::uint64_t key) {
  for (entry& e : entries_)
    if (e.bytes && e.key == key) {
      e.used = ++tick_;
      return e.bytes;
    }
  return nullptr;
}

block_bytes byte_cache::keep(std::uint64_t key, std::string bytes) {
  entry* slot = std::min_element(entries_.begin(), entries_.end(),
                                 [](const entry& a, const entry& b) { return a.used < b.used; });
  *slot = entry{key, std::make_shared<const std::string>(std::move(bytes)), ++tick_};
  return slot->bytes;
}

block_bytes store_file::page(std::uint8_t kind, std::uint64_t bid, std::uint64_t ib) {
  if (block_bytes kept = pages_.find(ib))
    return kept;
  std::string bytes(large_pages_ ? 4096 : 512, '\0');
  const char* what = kind == node_index ? "the node index page" : "the block index page";
  read_exactly(ib, bytes.data(), bytes.size(), what);
  // The trailer: its kind twice, a signature, the CRC of the bytes before
  // it and the page's block id (in an ANSI store the id before the CRC).
  const std::size_t trailer = large_pages_ ? 4072 : unicode_ ? 496 : 500;
  std::uint64_t stored_bid = 0;
  std::uint32_t stored_crc = 0;
  if (unicode_) {
    stored_crc = static_cast<std::uint32_t>(le(bytes, trailer + 4, 4));
    stored_bid = le(bytes, trailer + 8, 8);
  } else {
    stored_bid = le(bytes, 504, 4);
    stored_crc = static_cast<std::uint32_t>(le(bytes, 508, 4));
  }
  const std::string where = std::string(what) + " at " + hex(ib);
  if (static_cast<std::uint8_t>(bytes[trailer]) != kind ||
      static_cast<std::uint8_t>(bytes[trailer + 1]) != kind)
    throw damage{where + " is no such page"};
  if (check_crcs && crc(std::string_view(bytes).substr(0, trailer)) != stored_crc)
    throw damage{where + ": its CRC does not match"};
  if (bid_key(stored_bid) != bid_key(bid))
    throw damage{where + " is not the page " + hex(bid) + " its index names"};
  return pages_.keep(ib, std::move(bytes));
}

std::string_view store_file::find_entry(std::uint8_t kind, std::uint64_t key, block_bytes& holder) {
  std::uint64_t bid = kind == node_index ? node_root_bid_ : block_root_bid_;
  std::uint64_t ib = kind == node_index ? node_root_ib_ : block_root_ib_;
  const std::size_t id = id_size();
  // The entries fill the page up to its count of them, their size and the
  // page's level (the count two bytes wide in 4 KiB pages, with one more
  // byte before the size).
  const std::size_t entries_end = large_pages_ ? 4056 : unicode_ ? 488 : 496;
  const std::size_t count_size = large_pages_ ? 2 : 1;
  const std::size_t leaf_size = kind == node_index ? (unicode_ ? 32 : 16) : (unicode_ ? 24 : 12);
  int level = -1;
  for (int steps = 0; steps <= deepest_index; ++steps) {
    holder = page(kind, bid, ib);
    const std::string& p = *holder;
    const std::size_t count = static_cast<std::size_t>(le(p, entries_end, count_size));
    const std::size_t size = static_cast<unsigned char>(p[entries_end + 2 * count_size]);
    const int page_level = static_cast<unsigned char>(p[entries_end + 2 * count_size + 1]);
    const std::string where =
        std::string(kind == node_index ? "the node index page" : "the block index page") + " at " +
        hex(ib);
    if ((level >= 0 && page_level != level - 1) || page_level > deepest_index)
      throw damage{where + " is at the wrong level of its tree"};
    level = page_level;
    const std::size_t least = level > 0 ? 3 * id : leaf_size;
    if (size < least || count * size > entries_end)
      throw damage{where + " holds entries of no such size"};
    if (level == 0) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t k = le(p, i * size, kind == node_index ? 4 : id);
        if ((kind == node_index ? k : bid_key(k)) == key)
          return std::string_view(p).substr(i * size, size);
      }
      return {};
    }
    // The last entry whose key is at most `key` leads to it.
    std::size_t chosen = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (le(p, i * size, id) > key)
        break;
      chosen = i;
    }
    if (chosen == count)
      return {};
    bid = le(p, chosen * size + id, id);
    ib = le(p, chosen * size + 2 * id, id);
  }
  throw damage{"the index is deeper than any store's"};
}

std::optional<indexed_node> store_file::find_node(std::uint32_t nid) {
  block_bytes holder;
  std::string_view e = find_entry(node_index, nid, holder);
  if (e.empty())
    return std::nullopt;
  const std::size_t id = id_size();
  indexed_node found;
  found.at.data = le(e, id, id);
  found.at.subnodes = le(e, 2 * id, id);
  found.parent = static_cast<std::uint32_t>(le(e, 3 * id, 4));
  return found;
}

block_bytes store_file::block(std::uint64_t bid) {
  const std::uint64_t key = bid_key(bid);
  if (block_bytes kept = blocks_.find(key))
    return kept;
  block_bytes holder;
  std::string_view e = find_entry(block_index, key, holder);
  if (e.empty())
    throw damage{"block " + hex(key) + " is not in the block index"};
  const std::size_t id = id_size();
  const std::uint64_t ib = le(e, id, id);
  const std::size_t cb = static_cast<std::size_t>(le(e, 2 * id, 2));
  const std::string where = "block " + hex(key) + " at " + hex(ib);
  if (cb > largest_block())
    throw damage{where + " is larger than any block"};
  // A block and its trailer take a multiple of 64 bytes, or of 512 in a
  // store of 4 KiB pages, whose trailer also holds the block's size once
  // inflated.
  const std::size_t trailer_size = large_pages_ ? 24 : unicode_ ? 16 : 12;
  const std::size_t unit = large_pages_ ? 512 : 64;
  const std::size_t whole = (cb + trailer_size + unit - 1) / unit * unit;
  std::string bytes(whole, '\0');
  read_exactly(ib, bytes.data(), whole, "block");
  const std::size_t t = whole - trailer_size;
  const std::uint32_t stored_crc =
      static_cast<std::uint32_t>(le(bytes, unicode_ ? t + 4 : t + 8, 4));
  const std::uint64_t stored_bid = unicode_ ? le(bytes, t + 8, 8) : le(bytes, t + 4, 4);
  if (le(bytes, t, 2) != cb || bid_key(stored_bid) != key)
    throw damage{where + " does not end in its trailer"};
  const std::size_t inflated = large_pages_ ? static_cast<std::size_t>(le(bytes, t + 18, 2)) : 0;
  bytes.resize(cb);
  if (check_crcs && crc(bytes) != stored_crc)
    throw damage{where + ": its CRC does not match"};
  // A block whose inflated size differs from its stored one is deflated
  // (a zlib stream); it inflates to no more than that size.
  if (inflated != 0 && inflated != cb)
    bytes = inflate_block(bytes, inflated, where);
  if (!internal(bid) && encoding_ == encoding_permute) {
    for (char& c : bytes)
      c = static_cast<char>(decode_permute[static_cast<unsigned char>(c)]);
  } else if (!internal(bid) && encoding_ == encoding_cyclic) {
    const std::uint32_t k = static_cast<std::uint32_t>(key);
    std::uint16_t w = static_cast<std::uint16_t>(k ^ (k >> 16));
    for (char& c : bytes) {
      std::uint8_t b = static_cast<std::uint8_t>(c);
      b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w));
      b = cyclic_r[b];
      b = static_cast<std::uint8_t>(b + static_cast<std::uint8_t>(w >> 8));
      b = cyclic_s[b];
      b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w >> 8));
      b = decode_permute[b];
      b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(w));
      c = static_cast<char>(b);
      ++w;
    }
  }
  return blocks_.keep(key, std::move(bytes));
}

node_data::node_data(store_file& store, std::uint64_t bid) : store_(store), root_(bid) {
  if (bid == 0)
    return;
  root_block_ = store.block(bid);
  if (!internal(bid)) {
    size_ = root_block_->size();
    return;
  }
  const std::string& b = *root_block_;
  if (b.size() < 8 || b[0] != 1 || (b[1] != 1 && b[1] != 2) ||
      8 + le(b, 2, 2) * store.id_size() > b.size())
    throw damage{"block " + hex(bid_key(bid)) + " is no data tree"};
  levels_ = b[1];
  size_ = le(b, 4, 4);
}

block_bytes node_data::block(std::size_t index) {
  if (root_ == 0)
    return nullptr;
  if (levels_ == 0)
    return index == 0 ? root_block_ : nullptr;
  const std::size_t id = store_.id_size();
  const std::string& top = *root_block_;
  const std::size_t entries = static_cast<std::size_t>(le(top, 2, 2));
  if (levels_ == 1)
    return index < entries ? store_.block(le(top, 8 + index * id, id)) : nullptr;
  if (!inner_ || index < inner_first_) {
    inner_ = nullptr;
    inner_entry_ = 0;
    inner_first_ = 0;
  }
  while (true) {
    if (!inner_) {
      if (inner_entry_ >= entries)
        return nullptr;
      const std::uint64_t bid = le(top, 8 + inner_entry_ * id, id);
      block_bytes b = store_.block(bid);
      if (b->size() < 8 || (*b)[0] != 1 || (*b)[1] != 1 || 8 + le(*b, 2, 2) * id > b->size())
        throw damage{"block " + hex(bid_key(bid)) + " is no data tree"};
      inner_ = b;
    }
    const std::size_t here = static_cast<std::size_t>(le(*inner_, 2, 2));
    if (index < inner_first_ + here)
      return store_.block(le(*inner_, 8 + (index - inner_first_) * id, id));
    inner_first_ += here;
    ++inner_entry_;
    inner_ = nullptr;
  }
}

bool node_data::next(block_bytes& out) {
  out = block(next_);
  if (!out)
    return false;
  ++next_;
  return true;
}

std::optional<node> find_subnode(store_file& store, std::uint64_t bid, std::uint32_t nid) {
  const std::size_t id = store.id_size();
  const std::size_t head = store.unicode() ? 8 : 4;
  int level = -1;
  for (int steps = 0; bid != 0 && steps <= deepest_index; ++steps) {
    block_bytes b = store.block(bid);
    const std::string& s = *b;
    const std::string where = "subnode list " + hex(bid_key(bid));
    if (s.size() < head || s[0] != 2 || (level >= 0 && s[1] != level - 1) || s[1] > 1)
      throw damage{where + " is no subnode list"};
    level = s[1];
    const std::size_t size = level == 0 ? 3 * id : 2 * id;
    const std::size_t count = static_cast<std::size_t>(le(s, 2, 2));
    if (head + count * size > s.size())
      throw damage{where + " holds more entries than its block"};
    if (level == 0) {
      for (std::size_t i = 0; i < count; ++i)
        if (static_cast<std::uint32_t>(le(s, head + i * size, 4)) == nid)
          return node{le(s, head + i * size + id, id), le(s, head + i * size + 2 * id, id)};
      return std::nullopt;
    }
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (le(s, head + i * size, id) > nid)
        break;
      next = le(s, head + i * size + id, id);
    }
    bid = next;
  }
  return std::nullopt;
}

}  // namespace formats::pst
