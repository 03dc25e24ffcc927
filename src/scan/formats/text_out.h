// The text a reader extracts from one part, gathered and handed to the
// nest's sink in pieces, and charged to the nest's budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "scan/formats/reader.h"

namespace formats {

// Thrown by charge() once the nest's budget is spent; read() catches it,
// reports it once, and ends the target's reading.
struct budget_spent {
  std::string part;  // where it ran out
};

// Takes `bytes` for `part` off the nest's budget. Throws budget_spent when
// fewer are left (the budget is then 0).
void charge(nest& n, std::uint64_t bytes, std::string_view part);

// The pieces of one part. Text is handed on at the first line break after
// piece_size bytes, or, without one, at the last byte that is no digit,
// space or hyphen before twice that (a run of such bytes that long is cut
// where it stands, as the block search cuts an overlong tail).
class text_out {
 public:
  static constexpr std::size_t piece_size = 64 * 1024;

  text_out(nest& n, std::string part) : nest_(n), part_(std::move(part)) {}
  // Goes on from `held`, the text another text_out of the same part
  // gathered and gave up (release()), as if it had gathered it.
  text_out(nest& n, std::string part, std::string held)
      : nest_(n), part_(std::move(part)), held_(std::move(held)) {}
  text_out(const text_out&) = delete;
  text_out& operator=(const text_out&) = delete;

  // Appends `text`, charged to the budget. Throws budget_spent (what fits
  // is handed on first).
  void add(std::string_view text);
  // Appends a line break unless the text is empty or ends in one.
  void line();
  // Hands on what is gathered.
  void flush();
  // Gives up what is gathered, not handed on, for another text_out to go on
  // from.
  std::string release() { return std::exchange(held_, {}); }

  const std::string& part() const { return part_; }

  // Runs `body(out)` for a text_out of `part`, and hands on what it
  // gathered whether body returns or throws (the throw goes on).
  template <typename Body>
  static void gather(nest& n, std::string part, Body body) {
    text_out out(n, std::move(part));
    try {
      body(out);
    } catch (...) {
      out.flush();
      throw;
    }
    out.flush();
  }

 private:
  void hand_on(std::size_t count);

  nest& nest_;
  std::string part_;
  std::string held_;
};

}  // namespace formats
