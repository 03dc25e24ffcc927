// The SSA area table: fetched from the maker's web server on every run and
// parsed from its plain-text download format.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "config/build_settings.h"
#include "platform/download.h"
#include "scan/tables.h"

namespace numbers {
namespace {

constexpr const char* areas_path = "/Kivrane/areas_groups.txt";
constexpr const char* failure_text =
    "Cannot load SSA areas to groups information. Are you connected to the Internet?";

// The fields of one line: the runs of non-whitespace bytes.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && text::is_space(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !text::is_space(line[i]))
      ++i;
    if (i > start)
      out.push_back(line.substr(start, i - start));
  }
  return out;
}

// An area line: an area of three digits and a whole number as its group.
bool is_area_line(const std::vector<std::string_view>& f) {
  return f[0].size() == 3 && text::all_digits(f[0]) && text::all_digits(f[1]);
}

}  // namespace

std::optional<area_table> parse_areas(std::string_view body) {
  area_table ag;
  // A body without a single area line (an empty one, an error page that
  // slipped through, junk) is no table: taken as one, it would switch the
  // SSN check off without a word.
  bool has_area_line = false;
  if (body.empty())
    return std::nullopt;
  // A final line feed ends the last line; it does not start an empty one.
  if (body.back() == '\n')
    body.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find('\n', start);
    std::string_view line =
        body.substr(start, end == std::string_view::npos ? body.npos : end - start);
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 2)
      return std::nullopt;
    has_area_line = has_area_line || is_area_line(f);
    ag[std::string(f[0])] = std::string(f[1]);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  if (!has_area_line)
    return std::nullopt;
  return ag;
}

std::optional<area_table> fetch_area_table(std::string* failure) {
  std::string body;
  if (download::get(build_settings::server, areas_path, &body)) {
    if (std::optional<area_table> ag = parse_areas(body))
      return ag;
  }
  *failure = failure_text;
  return std::nullopt;
}

}  // namespace numbers
