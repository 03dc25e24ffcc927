#include "base/escape.h"

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"

namespace escape {

std::string html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string csv_field(std::string_view s) {
  std::string out;
  append_csv_field(out, s);
  return out;
}

void append_csv_field(std::string& out, std::string_view s) {
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
    return c == ',' || c == ';' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// Whether a piece of CSV text beginning with `c` gets a single quote.
bool formula_start(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\'';
}

bool piece_start(std::string_view s, std::size_t i) {
  return i == 0 || s[i - 1] == ';';
}

// A whole number, with or without a minus: a spreadsheet takes it for a
// number, never for a formula.
bool whole_number(std::string_view s) {
  if (!s.empty() && s[0] == '-')
    s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void append_csv_text(std::string& out, std::string_view s) {
  bool defuse = false;
  if (whole_number(s)) {
    out += s;
    return;
  }
  for (std::size_t i = 0; i < s.size() && !defuse; ++i)
    defuse = piece_start(s, i) && formula_start(s[i]);
  if (!defuse) {
    append_csv_field(out, s);
    return;
  }
  std::string quoted;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (piece_start(s, i) && formula_start(s[i]))
      quoted += '\'';
    quoted += s[i];
  }
  append_csv_field(out, quoted);
}

std::string csv_text(std::string_view s) {
  std::string out;
  append_csv_text(out, s);
  return out;
}

std::string csv_text_undone(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'' && piece_start(s, i) && i + 1 < s.size() && formula_start(s[i + 1]))
      continue;
    out += s[i];
  }
  return out;
}

std::string file_url(std::string_view path) {
  std::string absolute(path);
  // A path from the root where the separator is a slash needs no parsing.
  const bool from_root = platform::separator() == '/' && !absolute.empty() && absolute[0] == '/';
  if (!from_root && !absolute.empty() && !std::filesystem::path(absolute).is_absolute()) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(absolute, ec);
    if (!ec)
      absolute = full.string();
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // A path that does not start at a separator (a drive letter) gets the
  // empty host's slash before it.
  if (absolute.empty() || !platform::is_separator(absolute.front()))
    out += '/';
  for (std::size_t i = 0; i < absolute.size(); ++i) {
    const auto c = static_cast<unsigned char>(absolute[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    const char first = absolute[0];
    const bool drive_colon =
        i == 1 && c == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    if (unreserved || drive_colon) {
      out += static_cast<char>(c);
    } else if (platform::is_separator(static_cast<char>(c))) {
      out += '/';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string url_path(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                 b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

}  // namespace escape
