// The search of a file's content block by block, with the carried tail.
#include "scan/block_search.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

block_search::block_search(std::size_t block_size, std::size_t tail_limit)
    : block_size_(block_size),
      tail_limit_(tail_limit),
      buffer_(std::make_unique_for_overwrite<char[]>(1 + tail_limit + block_size)) {
  restart();
}

void block_search::restart(bool after_word) {
  buffer_[0] = after_word ? 'a' : '.';
  carried_ = 0;
  searched_ = 0;
  tail_ = 0;
  position_ = 0;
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
  if (!started) {
    // A piece after a break begins right there; one inside a run begins
    // after it, the run being the piece's before.
    char before = 0;
    const block_read r = read(begin - 1, &before, 1);
    if (r.failed || r.count == 0)
      return r;
    if (first_break(&before, 1) != nullptr) {
      blocks.restart(is_word(before));
      started = true;
    }
  }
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
      blocks.restart(is_word(*at));
      char* moved = blocks.room();
      count -= skipped;
      std::memmove(moved, room + skipped, count);
      room = moved;
      started = true;
    }
    bool last = r.end;
    if (offset >= end) {
      // Past its end the piece goes on to the first break only.
      if (const char* at = first_break(room, count)) {
        count = static_cast<std::size_t>(at - room) + 1;
        last = true;
      }
    }
    const std::string_view text = blocks.take(search, count, last, matches);
    each(text);
    if (last || r.failed)
      return block_read{.end = true, .failed = r.failed, .error = r.error};
    // A piece whose last block ends in a break has settled every match.
    if (offset + block >= end && (text.empty() || first_break(&text.back(), 1) != nullptr))
      return block_read{.end = true};
  }
}

}  // namespace scan::detail
