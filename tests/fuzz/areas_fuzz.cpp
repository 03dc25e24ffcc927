// Arbitrary bytes as a downloaded area table: parse_areas either refuses
// the body or gives entries whose area and group are single fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/tables.h"

namespace {

bool is_field(std::string_view s) {
  return !s.empty() && s.find_first_of(" \t\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto table = numbers::parse_areas(body);
  if (!table)
    return 0;
  std::size_t lines = body.empty() ? 0 : 1;
  for (char c : body)
    lines += c == '\n';
  if (table->size() > lines)
    std::abort();
  for (const auto& [area, group] : *table) {
    if (!is_field(area) || !is_field(group))
      std::abort();
  }
  return 0;
}
