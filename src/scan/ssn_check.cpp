// The SSN check: an area's highest group issued and the SSA's order of
// issuing groups tell an issued number from one that cannot exist yet.
#include <optional>
#include <string>

#include "base/text.h"
#include "scan/checks.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"

namespace scan {
namespace {

// The SSA issues an area's groups in four classes, one after another:
// odd 01-09, even 10-98, even 02-08, odd 11-99. Returns the class of
// `group` (1 to 4), or 0 when it lies in none.
constexpr int issue_class(long long group) {
  if (group < 1 || group > 99)
    return 0;
  bool odd = group % 2 == 1;
  if (group < 10)
    return odd ? 1 : 3;
  return odd ? 4 : 2;
}

// The place of `group` in the issue order as one number: its class, then
// the group itself. 0 for a group in no class.
constexpr std::uint16_t issue_key(long long group) {
  const int c = issue_class(group);
  return c == 0 ? 0 : static_cast<std::uint16_t>(c * 128 + group);
}

// issue_key of every group 00-99, with 00 above every key an area can hold
// so that it is never issued.
struct group_key_table {
  std::uint16_t key[100];
  constexpr group_key_table() : key() {
    key[0] = 0xffff;
    for (int g = 1; g < 100; ++g)
      key[g] = issue_key(g);
  }
};
constexpr group_key_table group_keys;

}  // namespace

bool valid_ssn(const numbers::area_table& ag, std::string_view area_number,
               std::string_view group_number, std::string_view serial_number) {
  if (group_number == "00" || serial_number == "0000")
    return false;
  // The area is a text key: "001" and "1" are different areas.
  auto entry = ag.find(std::string(area_number));
  if (entry == ag.end())
    return false;
  std::optional<long long> highest = text::whole_number(entry->second);
  std::optional<long long> group = text::whole_number(group_number);
  if (!highest || !group)
    return false;
  int highest_class = issue_class(*highest);
  int group_class = issue_class(*group);
  if (highest_class == 0 || group_class == 0)
    return false;
  if (group_class != highest_class)
    return group_class < highest_class;
  return *group <= *highest;
}

namespace detail {

std::array<std::uint16_t, 1000> area_keys(const numbers::area_table& ag) {
  std::array<std::uint16_t, 1000> keys{};
  for (const auto& [area, highest] : ag) {
    if (area.size() != 3 || !text::all_digits(area))
      continue;
    std::optional<long long> group = text::whole_number(highest);
    if (group)
      keys[(area[0] - '0') * 100 + (area[1] - '0') * 10 + (area[2] - '0')] = issue_key(*group);
  }
  return keys;
}

bool valid_ssn_in_scan(const scan_state& state, std::string_view ssn) {
  if (ssn.size() != 9 || !text::all_digits(ssn)) {
    auto part = [ssn](std::size_t pos, std::size_t n) {
      return pos < ssn.size() ? ssn.substr(pos, n) : std::string_view();
    };
    return valid_ssn(state.tables.areas, part(0, 3), part(3, 2), part(5, 4));
  }
  auto d = [ssn](std::size_t i) { return ssn[i] - '0'; };
  const int area = d(0) * 100 + d(1) * 10 + d(2);
  const int group = d(3) * 10 + d(4);
  const bool serial_zero = ssn.substr(5) == "0000";
  return !serial_zero && group_keys.key[group] <= state.area_keys[area];
}

}  // namespace detail
}  // namespace scan
