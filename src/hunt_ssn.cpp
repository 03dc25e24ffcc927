// The SSN check: an area's highest group issued and the SSA's order of
// issuing groups tell an issued number from one that cannot exist yet.
#include <optional>
#include <string>

#include "hunt.h"
#include "text.h"

namespace hunt {
namespace {

// The SSA issues an area's groups in four classes, one after another:
// odd 01-09, even 10-98, even 02-08, odd 11-99. Returns the class of
// `group` (1 to 4), or 0 when it lies in none.
int issue_class(long long group) {
  if (group < 1 || group > 99)
    return 0;
  bool odd = group % 2 == 1;
  if (group < 10)
    return odd ? 1 : 3;
  return odd ? 4 : 2;
}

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

}  // namespace hunt
