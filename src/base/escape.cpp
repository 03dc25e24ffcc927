#include "base/escape.h"

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"

namespace escape {
namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

// Whether name() writes the code point `c` as \uHHHH.
bool hidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The UTF-8 bytes of the code point `c` below 0x10000.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The hidden character whose UTF-8 starts at s[i], with its length in
// `*length`; 0 when none does.
char32_t hidden_at(std::string_view s, std::size_t i, std::size_t* length) {
  auto byte = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  char32_t c = 0;
  if (byte(0) == 0xC2 && (byte(1) & 0xC0) == 0x80) {
    c = byte(1);
    *length = 2;
  } else if (byte(0) == 0xD8 && (byte(1) & 0xC0) == 0x80) {
    c = 0x600 | (byte(1) & 0x3F);
    *length = 2;
  } else if ((byte(0) == 0xE2 || byte(0) == 0xEF) && (byte(1) & 0xC0) == 0x80 &&
             (byte(2) & 0xC0) == 0x80) {
    c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    *length = 3;
  }
  return hidden(c) ? c : 0;
}

// The value of the `digits` upper-case hex digits at s[i], or -1.
long hex_value(std::string_view s, std::size_t i, std::size_t digits) {
  if (i + digits > s.size())
    return -1;
  long value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const char c = s[i + k];
    if (c >= '0' && c <= '9') {
      value = value * 16 + (c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + (c - 'A' + 10);
    } else {
      return -1;
    }
  }
  return value;
}

// Whether the byte `b` is written as \xHH.
bool control(unsigned char b) {
  return b < 0x20 || b == 0x7F;
}

// When s[i] begins an escape that name() writes, its length, with the
// bytes it stands for in `*bytes`; 0 when it does not.
std::size_t escape_at(std::string_view s, std::size_t i, std::string* bytes) {
  if (s[i] != '\\' || i + 1 >= s.size())
    return 0;
  if (s[i + 1] == 'x') {
    const long b = hex_value(s, i + 2, 2);
    if (b < 0 || !(control(static_cast<unsigned char>(b)) || b == '\\'))
      return 0;
    *bytes = std::string(1, static_cast<char>(b));
    return 4;
  }
  if (s[i + 1] == 'u') {
    const long c = hex_value(s, i + 2, 4);
    if (c < 0 || !hidden(static_cast<char32_t>(c)))
      return 0;
    *bytes = utf8(static_cast<char32_t>(c));
    return 6;
  }
  return 0;
}

// Whether name(s) may differ from `s`: it holds a byte that begins
// something name() rewrites.
bool may_escape(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return control(b) || b == '\\' || b == 0xC2 || b == 0xD8 || b == 0xE2 || b == 0xEF;
  });
}

}  // namespace

std::string name(std::string_view s) {
  if (!may_escape(s))
    return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::string ignored;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    if (control(b) || escape_at(s, i, &ignored) > 0) {
      out += "\\x";
      out += upper_hex[b >> 4];
      out += upper_hex[b & 0xF];
    } else if (const char32_t c = hidden_at(s, i, &length); c != 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        out += upper_hex[(c >> shift) & 0xF];
      i += length - 1;
    } else {
      out += s[i];
    }
  }
  return out;
}

void name_in_place(std::string& s) {
  if (may_escape(s))
    s = name(s);
}

std::string name_undone(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (const std::size_t length = escape_at(s, i, &bytes); length > 0) {
      out += bytes;
      i += length - 1;
    } else {
      out += s[i];
    }
  }
  return out;
}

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
