// The reference data of a run: the search patterns, the card table and the
// SSA area table.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace numbers {

// One of the three fixed search patterns, by search mode (0 SSNs, 1 card
// numbers, 2 both). find() runs a direct matcher for it whose results equal
// those of a backtracking regex engine on the pattern's text.
struct pattern {
  int search_for;
};

// The regular expression text of search mode `search_for`. Throws
// std::invalid_argument for a mode other than 0, 1 or 2.
const char* pattern_text(int search_for);

// The search pattern and its label ("SSNs", "CCNs" or "SSNs + CCNs").
// Throws std::invalid_argument for a mode other than 0, 1 or 2.
std::pair<pattern, std::string> numbs(int search_for);

// A match: its offset in the searched text and its length.
struct match {
  std::size_t offset;
  std::size_t length;
  bool operator==(const match&) const = default;
};

// Appends to `out` the matches of `reg_exp` in `text`, left to right and
// without overlap; `text` is the whole searched text, so for \b the bytes
// beyond its ends count as non-word bytes. A pattern whose mode is not 0 or
// 1 is searched as mode 2.
void find(const pattern& reg_exp, std::string_view text, std::vector<match>& out);

// The area table: area number text -> highest group issued, as text.
using area_table = std::map<std::string, std::string>;

// Builds the area table from a downloaded body. Returns nullopt when a
// line has fewer than two fields, or when no line is an area line (a first
// field of three digits and a second of decimal digits): an empty or junk
// body is no table.
std::optional<area_table> parse_areas(std::string_view body);

// Fetches the area table from the maker's web server, giving up after 10 s
// without a connection or data and after 60 s in all. When it cannot be
// had, throws run_end (command line: message, status 1; GUI: after an
// error box, status 0).
area_table ssns(const std::string& mode);

// An entry of the card table: the allowed lengths and the issuer label.
struct card_entry {
  std::vector<int> lengths;
  std::string label;
};
using card_table = std::map<std::string, card_entry>;

// A new card table of 21 issuer prefixes.
card_table ccns();

}  // namespace numbers
