/*
 * Collects a part's text in held_ and hands it to the sink in pieces, taking each byte from the
 * nest's budget as it comes in. What add() holds back waits for more text or for flush().
 */
#include "scan/formats/text_out.h"

#include <algorithm>

namespace formats {

namespace {

bool in_number_run(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

}  // namespace

std::string inner_name(std::string_view outer, std::string_view inner) {
  if (outer.empty())
    return std::string(inner);
  std::string name(outer);
  name += '/';
  name += inner;
  return name;
}

void charge(nest& n, std::uint64_t bytes, std::string_view part) {
  if (bytes > n.budget) {
    n.budget = 0;
    throw budget_spent{std::string(part)};
  }
  n.budget -= bytes;
}

void text_out::add(std::string_view text) {
  while (!text.empty()) {
    // A slice at a time, so that no more than a few pieces are held.
    auto take =
        static_cast<std::size_t>(std::min<std::uint64_t>({text.size(), nest_.budget, piece_size}));
    // Zero only when the budget is spent, so this charge throws and the loop cannot spin.
    if (take == 0)
      charge(nest_, 1, part_);
    held_.append(text.substr(0, take));
    nest_.budget -= take;
    text.remove_prefix(take);
    if (held_.size() >= piece_size) {
      std::size_t cut = held_.find('\n', piece_size);
      if (cut != std::string::npos) {
        hand_on(cut + 1);
      } else if (held_.size() >= 2 * piece_size) {
        // With no line break to cut at, the cut goes before the trailing digits, spaces and
        // hyphens: text ending in "abc 12-3" is cut after the "c", and " 12-3" waits for what
        // follows.
        std::size_t at = held_.size();
        while (at > 0 && in_number_run(held_[at - 1]))
          --at;
        hand_on(at == 0 ? held_.size() : at);
      }
    }
  }
}

void text_out::line() {
  if (!held_.empty() && held_.back() != '\n')
    add("\n");
}

void text_out::flush() {
  if (!held_.empty())
    hand_on(held_.size());
}

void text_out::hand_on(std::size_t count) {
  nest_.out->piece(part_, std::string_view(held_).substr(0, count));
  held_.erase(0, count);
}

}  // namespace formats
