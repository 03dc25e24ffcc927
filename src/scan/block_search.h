// The search of a file's content as one text that is read block by block:
// only the tail that an unfinished match may still need is carried from
// one block to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "scan/matcher.h"

namespace scan::detail {

// The size of the blocks a file is read in.
inline constexpr std::size_t read_block_size = 128 * 1024;

// The longest tail carried from one block to the next. A longer one (a
// possible number inside a run of more digits, spaces and hyphens) is not
// carried: the text is cut at the block's end, and each side is searched
// as a text of its own there.
inline constexpr std::size_t carry_limit = 64 * 1024;

// Matches one text, given in blocks, exactly as matcher::find() matches it
// whole, as long as no tail to carry is longer than the carry limit.
//
// A match lies inside one run of digits, spaces and hyphens, and whether
// one starts at a byte depends only on that run, the bytes on either side
// of it, and where the last match ended. So after each block every match
// that starts before the last run is settled, and so is one that starts
// where at least 17 digits of the run follow: no alternative looks past
// the seventeenth digit. The rest of the run from the first start not yet
// settled is the tail carried to the next block, with a stand-in for
// whether the byte before it is a word byte.
class block_search {
 public:
  // Blocks of at most `block_size` bytes (at least 1), tails of at most
  // `tail_limit` bytes.
  block_search(std::size_t block_size, std::size_t tail_limit);
  // The scan's: read_block_size and carry_limit.
  block_search() : block_search(read_block_size, carry_limit) {}

  // Begins a new text `position` bytes into the whole text; `after_word`
  // when the byte before it is a word byte (a piece of a text that begins
  // after a letter, say).
  void restart(bool after_word = false, std::uint64_t position = 0);

  // Where the next block is to be read: room for room_size() bytes after
  // the tail carried so far.
  char* room();
  std::size_t room_size() const { return block_size_; }
  std::size_t tail_limit() const { return tail_limit_; }

  // Takes the `count` bytes just read into room(), `end` when the text
  // ends after them, and sets `out` to the matches of the pattern of
  // `search` that they settle, as offsets into the returned bytes. These
  // stay valid until the next call of room() or restart(); their first
  // byte is position() bytes into the text.
  std::string_view take(run::search search, std::size_t count, bool end,
                        std::vector<matcher::match>& out);

  // The offset in the whole text of the first byte that take() returned.
  std::uint64_t position() const { return position_; }

 private:
  std::size_t block_size_;
  std::size_t tail_limit_;
  // A stand-in byte for the one before the carried tail (a letter when
  // that is a word byte, else a full stop), the tail, then room().
  std::unique_ptr<char[]> buffer_;
  std::size_t carried_ = 0;
  // From the last take(): the bytes of buffer_ it searched, and where in
  // them the tail to carry begins.
  std::size_t searched_ = 0;
  std::size_t tail_ = 0;
  // Whether the last take() cut the text at its end.
  bool cut_ = false;
  std::uint64_t position_ = 0;
};

// What reading part of a text gave: `count` bytes, then the end of the
// text or a failed read (with its OS error code), or neither when the room
// given is full.
struct block_read {
  std::size_t count = 0;
  bool end = false;
  bool failed = false;
  int error = 0;
};

// Reads the text's bytes from `offset` into `into`, `size` of them unless
// the text ends or a read fails first.
using text_reader = std::function<block_read(std::uint64_t offset, char* into, std::size_t size)>;

// The end of the last piece of a text.
inline constexpr std::uint64_t text_end = ~std::uint64_t{0};

// Matches the piece [begin, end) of a text read through `read`, in blocks
// of blocks.room_size() bytes at multiples of that size, and hands every
// block's settled matches to `each(text)` as `matches`, offsets into
// `text`. `begin` and `end` are multiples of the block size, `end` may be
// text_end; every piece of a text but the last is end - begin bytes long.
// When `first` is given (only for a piece at 0), the first block is
// already in blocks.room().
//
// A piece answers for the matches that start from where it takes over up
// to where the next piece does. A piece takes over at `begin` (0 for the
// piece at 0) when the byte before it is no digit, space or hyphen; at
// the first match that every search the text allows before `begin` shares
// when there is one close after it (see meeting_point() in the source);
// and at the first position after `begin` whose byte before is no digit,
// space or hyphen otherwise, the piece before going on through it. No
// match spans such a byte, and the blocks are those of one search of the
// whole text, so the pieces of a text together give exactly its matches
// as one search from its start gives them, cuts of long tails included.
//
// Returns the read that ended the piece: `failed` when a read failed,
// after the matches before it were handed on.
block_read search_piece(block_search& blocks, run::search search, std::uint64_t begin,
                        std::uint64_t end, const block_read* first, const text_reader& read,
                        std::vector<matcher::match>& matches,
                        const std::function<void(std::string_view)>& each);

}  // namespace scan::detail
