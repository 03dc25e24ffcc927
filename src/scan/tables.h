// The reference data of a run: the card table and the SSA area table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numbers {

// The area table: area number text -> highest group issued, as text.
using area_table = std::map<std::string, std::string>;

// Builds the area table from a downloaded body. Returns nullopt when a
// line has fewer than two fields, or when no line is an area line (a first
// field of three digits and a second of decimal digits): an empty or junk
// body is no table.
std::optional<area_table> parse_areas(std::string_view body);

// Fetches the area table from the maker's web server, giving up after 10 s
// without a connection or data and after 60 s in all. Returns nullopt when
// it cannot be had, with the reason for the user in `*failure`.
std::optional<area_table> fetch_area_table(std::string* failure);

// An entry of the card table: the allowed lengths and the issuer label.
struct card_entry {
  std::vector<int> lengths;
  std::string label;
};
using card_table = std::map<std::string, card_entry>;

// A new card table of 21 issuer prefixes.
card_table make_card_table();

// The reference tables a scan validates against.
struct tables {
  area_table areas;
  card_table cards;
};

}  // namespace numbers
