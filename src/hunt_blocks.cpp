// The search of a file's content block by block, with the carried tail.
#include "hunt_blocks.h"

#include <algorithm>
#include <cstring>

namespace hunt::detail {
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

}  // namespace

block_search::block_search(std::size_t block_size, std::size_t tail_limit)
    : block_size_(block_size),
      tail_limit_(tail_limit),
      buffer_(std::make_unique_for_overwrite<char[]>(1 + tail_limit + block_size)) {
  restart();
}

void block_search::restart() {
  buffer_[0] = '.';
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

}  // namespace hunt::detail
