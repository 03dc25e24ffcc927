// The search of a file's content block by block, with the carried tail.
#include "scan/block_search.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace scan::detail {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_separator(char c) {
  return c == ' ' || c == '-';
}

bool is_word(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Every match of `text` (its first byte a stand-in, never a digit, space
// or hyphen) that starts before the returned position is the same as in
// any longer text that begins with these bytes: before the last run of
// digits, spaces and hyphens, or where 17 digits of the run follow.
std::size_t settled_before(const char* text, std::size_t n) {
  std::size_t i = n;
  int digits = 0;
  for (;; --i) {
    const char c = text[i - 1];
    if (is_digit(c)) {
      if (++digits == 17)
        return i;
    } else if (!is_separator(c)) {
      break;
    }
  }
  // A match starts at a digit: the run's leading separators start none.
  while (i < n && is_separator(text[i]))
    ++i;
  return i;
}

// The first byte of [p, p + n) that no match can span: no digit, space or
// hyphen; null when there is none.
const char* first_break(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(p[i]) && !is_separator(p[i]))
      return p + i;
  }
  return nullptr;
}

// Whether a match may start at byte i of `text`: a digit after a byte that
// is no word byte (i above 0).
bool starts_at(const char* text, std::size_t i) {
  return is_digit(text[i]) && !is_word(text[i - 1]);
}

// The position just after the seventeenth digit from the end of
// [text, text + n), or 0 when it holds fewer: a match that starts before
// it is the same in any longer text (see settled_before()).
std::size_t seventeen_back(const char* text, std::size_t n) {
  int digits = 0;
  for (std::size_t i = n; i > 0; --i) {
    if (is_digit(text[i - 1]) && ++digits == 17)
      return i;
  }
  return 0;
}

// The first match of `common` (offsets from `from`) that `found` (offsets
// from `at`) holds too, before `settled`; common.size() when there is none.
// Two searches of one text that share a match find the same ones after it.
std::size_t first_shared(const std::vector<matcher::match>& common, std::size_t from,
                         const std::vector<matcher::match>& found, std::size_t at,
                         std::size_t settled) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < common.size(); ++i) {
    const std::size_t offset = from + common[i].offset;
    if (offset >= settled)
      break;
    while (j < found.size() && at + found[j].offset < offset)
      ++j;
    if (j < found.size() && at + found[j].offset == offset && found[j].length == common[i].length)
      return i;
  }
  return common.size();
}

// Where the piece beginning at `begin` (a multiple of `block`, its byte
// before a digit, space or hyphen) and the piece before it part when the
// run of digits, spaces and hyphens goes on there; nothing when that is
// not known from the bytes about `begin`.
//
// The search of the whole text is fresh (no match spans the position) at
// some position before `begin` or at it: after a break, or at a digit
// that may start a match with at most sixteen digits between it and
// `begin`, or at `begin` itself. Searched afresh from each of those,
// the text gives matches that agree from the first match they all share:
// from there on, the piece's own search from `begin` finds what the whole
// search finds, whichever of them the whole search is. That match is the
// meeting point when it is settled within the piece's first block, and the
// bytes looked back at lie inside the block before `begin` and within the
// carry limit, so that no cut of a long tail happens there or before it.
std::optional<std::uint64_t> meeting_point(run::search search, const text_reader& read,
                                           std::uint64_t begin, std::size_t block,
                                           std::size_t tail_limit) {
  const std::size_t back = std::min(tail_limit, block - 1);
  if (back == 0 || begin <= back)
    return std::nullopt;
  std::vector<char> bytes;
  std::vector<matcher::match> common;
  std::vector<matcher::match> found;
  for (std::size_t ahead : {std::size_t{512}, std::size_t{4096}}) {
    ahead = std::min(ahead, block);
    bytes.resize(back + ahead);
    const block_read r = read(begin - back, bytes.data(), bytes.size());
    if (r.failed || r.count <= back)
      return std::nullopt;
    const char* text = bytes.data();
    const std::size_t n = r.count;
    // Where the whole search may be fresh: from `low` on.
    std::size_t low = back;
    int digits = 0;
    while (low > 0 && digits < 17) {
      const char c = text[low - 1];
      if (is_digit(c)) {
        ++digits;
      } else if (!is_separator(c)) {
        break;
      }
      --low;
    }
    if (digits < 17 && low == 0)
      return std::nullopt;
    if (first_break(text + back, n - back) != nullptr)
      return std::nullopt;
    const std::size_t settled = r.end ? n : seventeen_back(text + back, n - back) + back;
    if (settled <= back)
      continue;
    std::size_t from = back;
    while (from < n && !starts_at(text, from))
      ++from;
    if (from >= settled)
      continue;
    matcher::find(search, std::string_view(text + from, n - from), common);
    std::size_t shared = 0;
    for (std::size_t at = low > 0 ? low : 1; at < back && shared < common.size(); ++at) {
      if (!starts_at(text, at))
        continue;
      found.clear();
      matcher::find(search, std::string_view(text + at, n - at), found);
      shared = std::max(shared, first_shared(common, from, found, at, settled));
    }
    if (shared < common.size() && from + common[shared].offset < settled)
      return begin + (from + common[shared].offset - back);
    common.clear();
  }
  return std::nullopt;
}

}  // namespace

block_search::block_search(std::size_t block_size, std::size_t tail_limit)
    : block_size_(block_size),
      tail_limit_(tail_limit),
      buffer_(std::make_unique_for_overwrite<char[]>(1 + tail_limit + block_size)) {
  restart();
}

void block_search::restart(bool after_word, std::uint64_t position) {
  buffer_[0] = after_word ? 'a' : '.';
  carried_ = 0;
  searched_ = 0;
  tail_ = 0;
  position_ = position;
}

char* block_search::room() {
  char* b = buffer_.get();
  if (searched_ > 0) {
    // Of the byte before the tail only its being a word byte matters; after
    // a cut the next text begins as a file does.
    const char stand_in = !cut_ && is_word(b[tail_ - 1]) ? 'a' : '.';
    carried_ = searched_ - tail_;
    position_ += tail_ - 1;
    std::memmove(b + 1, b + tail_, carried_);
    b[0] = stand_in;
    searched_ = 0;
  }
  return b + 1 + carried_;
}

std::string_view block_search::take(run::search search, std::size_t count, bool end,
                                    std::vector<matcher::match>& out) {
  char* b = buffer_.get();
  const std::size_t n = 1 + carried_ + count;
  out.clear();
  matcher::find(search, std::string_view(b, n), out);
  std::size_t tail = n;
  cut_ = false;
  if (!end) {
    const std::size_t settled = settled_before(b, n);
    const auto first_open = std::find_if(
        out.begin(), out.end(), [settled](const matcher::match& m) { return m.offset >= settled; });
    std::size_t from = settled;
    if (first_open != out.begin()) {
      const matcher::match& last = *(first_open - 1);
      from = std::max(from, last.offset + last.length);
    }
    if (n - from <= tail_limit_) {
      out.erase(first_open, out.end());
      tail = from;
    } else {
      // Too long to carry: the text is cut here, and every match found in
      // it so far stands.
      cut_ = true;
    }
  }
  for (matcher::match& m : out)
    --m.offset;
  searched_ = n;
  tail_ = tail;
  return std::string_view(b + 1, n - 1);
}

block_read search_piece(block_search& blocks, run::search search, std::uint64_t begin,
                        std::uint64_t end, const block_read* first, const text_reader& read,
                        std::vector<matcher::match>& matches,
                        const std::function<void(std::string_view)>& each) {
  const std::size_t block = blocks.room_size();
  bool started = begin == 0;
  // The matches that start before `from` are the piece before's.
  std::uint64_t from = 0;
  if (!started) {
    // A piece after a break begins right there, and so does one that meets
    // the search before it inside a run; one that does not begins after
    // the run, the run being the piece's before.
    char before = 0;
    const block_read r = read(begin - 1, &before, 1);
    if (r.failed || r.count == 0)
      return r;
    std::optional<std::uint64_t> meets;
    if (first_break(&before, 1) == nullptr)
      meets = meeting_point(search, read, begin, block, blocks.tail_limit());
    if (first_break(&before, 1) != nullptr || meets) {
      blocks.restart(is_word(before), begin);
      started = true;
      from = meets.value_or(begin);
    }
  }
  // Where the piece after this one takes over inside a run, once known.
  std::optional<std::uint64_t> until;
  for (std::uint64_t offset = begin;; offset += block) {
    char* room = blocks.room();
    block_read r = first != nullptr ? *first : read(offset, room, block);
    first = nullptr;
    std::size_t count = r.count;
    if (!started) {
      const char* at = first_break(room, count);
      if (at == nullptr) {
        if (r.end || r.failed || offset + block >= end)
          return r;
        continue;
      }
      const std::size_t skipped = static_cast<std::size_t>(at - room) + 1;
      // Beginning at or after the end, the piece answers for nothing.
      if (offset + skipped >= end)
        return block_read{.end = true};
      blocks.restart(is_word(*at), offset + skipped);
      char* moved = blocks.room();
      count -= skipped;
      std::memmove(moved, room + skipped, count);
      room = moved;
      started = true;
    }
    bool last = r.end;
    if (offset >= end) {
      // Past its end the piece goes on to where a later piece takes over:
      // the first break, or within this block when the piece that begins
      // here meets the search inside the run (the pieces before it found
      // neither).
      if ((offset - end) % (end - begin) == 0)
        until = meeting_point(search, read, offset, block, blocks.tail_limit());
      if (until) {
        last = true;
      } else if (const char* at = first_break(room, count)) {
        count = static_cast<std::size_t>(at - room) + 1;
        last = true;
      }
    }
    const std::string_view text = blocks.take(search, count, r.end || (last && !until), matches);
    const std::uint64_t at = blocks.position();
    if (from > at) {
      std::erase_if(matches, [from, at](const matcher::match& m) { return at + m.offset < from; });
    }
    if (until) {
      std::erase_if(matches,
                    [until, at](const matcher::match& m) { return at + m.offset >= *until; });
    }
    each(text);
    if (last || r.failed)
      return block_read{.end = true, .failed = r.failed, .error = r.error};
    // A piece whose last block ends in a break has settled every match.
    if (offset + block >= end && (text.empty() || first_break(&text.back(), 1) != nullptr))
      return block_read{.end = true};
  }
}

}  // namespace scan::detail
