#include "text.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform.h"
#include "stop.h"

namespace text {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<long long> whole_number(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return std::nullopt;
  // Accumulate towards the sign so LLONG_MIN is reachable; saturate beyond.
  long long value = 0;
  bool saturated = false;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    int digit = c - '0';
    if (saturated)
      continue;
    if (!negative) {
      if (value > (LLONG_MAX - digit) / 10) {
        value = LLONG_MAX;
        saturated = true;
        continue;
      }
      value = value * 10 + digit;
    } else {
      if (value < (LLONG_MIN + digit) / 10) {
        value = LLONG_MIN;
        saturated = true;
        continue;
      }
      value = value * 10 - digit;
    }
  }
  return value;
}

std::string_view extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  return name.substr(dot);
}

std::string_view file_name(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::is_separator(path[i - 1]))
      return path.substr(i);
  }
  return path;
}

std::optional<std::string> read_customisation(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in)
    throw file_error(name, platform::errno_text(errno, ""));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    throw file_error(name, platform::errno_text(errno, ""));
  return content.str();
}

}  // namespace text
