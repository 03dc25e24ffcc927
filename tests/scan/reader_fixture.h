// What the document readers hand on for a test to look at: their pieces
// and problems collected, the numbers the scan's matcher finds in them,
// and a dump of both for failure messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/run.h"
#include "scan/formats/read.h"
#include "scan/matcher.h"

namespace reader_fixture {

struct collected : formats::sink {
  std::vector<std::pair<std::string, std::string>> pieces;
  std::vector<std::string> problems;  // "part: why"
  void piece(std::string_view part, std::string_view text) override {
    pieces.emplace_back(std::string(part), std::string(text));
  }
  void problem(std::string_view part, std::string_view why) override {
    problems.push_back(std::string(part) + ": " + std::string(why));
  }
};

inline constexpr std::uint64_t member_limit = 1 << 20;

// A nest whose readers of `on` hand what they find to `c`, with the member
// limit above and the text budget `budget`.
inline formats::nest nest_into(collected& c, formats::format_set on,
                               std::uint64_t budget = 10 * member_limit) {
  formats::nest n;
  n.on = on;
  n.out = &c;
  n.member_limit = member_limit;
  n.budget_limit = budget;
  return n;
}

// What the readers of `on` make of `bytes` as a target file, with the
// member limit above and the text budget `budget`.
inline collected read_bytes(const std::string& bytes, formats::format_set on,
                            std::uint64_t budget = 10 * member_limit) {
  collected c;
  formats::nest n = nest_into(c, on, budget);
  formats::read_target(n, bytes);
  return c;
}

// The digits of every number the matcher finds, each piece searched
// alone, as the scan searches them; with `with_part`, each as
// "part: digits".
inline std::vector<std::string> numbers(const collected& c, bool with_part = false) {
  std::vector<std::string> found;
  std::vector<matcher::match> matches;
  for (const auto& [part, text] : c.pieces) {
    matches.clear();
    matcher::find(run::search::both, text, matches);
    for (const matcher::match& m : matches) {
      std::string digits;
      for (char ch : text.substr(m.offset, m.length)) {
        if (ch >= '0' && ch <= '9')
          digits += ch;
      }
      found.push_back(with_part ? part + ": " + digits : digits);
    }
  }
  return found;
}

// Every piece (its first `most` bytes) and problem, a line each.
inline std::string shown(const collected& c, std::size_t most = std::string::npos) {
  std::string all;
  for (const auto& [part, text] : c.pieces)
    all += "[" + part + "] " + text.substr(0, most) + "\n";
  for (const std::string& p : c.problems)
    all += "problem " + p + "\n";
  return all;
}

}  // namespace reader_fixture
