/*
 * Small text helpers shared by code that handles names and settings, and the one way into the
 * customisation files. The string functions work on ASCII bytes; those returning a string_view
 * point into the caller's text, so that text must outlive the result. Both file functions go
 * through open_trusted, which ties the ownership judgement to an open handle that the caller must
 * then close.
 */
#include "text.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>

#include "platform.h"
#include "stop.h"

namespace text {

bool is_space(char c) {
  // Plain comparisons keep the answer independent of the locale and valid for negative char
  // values, which std::isspace does not accept.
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

// Surrounding whitespace and one leading sign are accepted. Empty text, a lone sign or any other
// character gives nullopt, so " -12 " is negative 12 but "1 2" is no number.
std::optional<decimal> decimal_number(std::string_view s) {
  s = trim(s);
  decimal out{false, 0};
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    out.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return std::nullopt;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Testing before multiplying avoids wrap-around: with 1844674407370955161 so far, a digit 5
    // still fits exactly, while a 6 gives the maximum. Once there, further digits leave it
    // unchanged.
    out.magnitude = out.magnitude > (most - digit) / 10 ? most : out.magnitude * 10 + digit;
  }
  return out;
}

std::optional<long long> whole_number(std::string_view s) {
  std::optional<decimal> number = decimal_number(s);
  if (!number)
    return std::nullopt;
  constexpr auto largest = static_cast<std::uint64_t>(LLONG_MAX);
  if (!number->negative)
    return number->magnitude > largest ? LLONG_MAX : static_cast<long long>(number->magnitude);
  // LLONG_MIN's magnitude is one more than LLONG_MAX's.
  if (number->magnitude > largest)
    return LLONG_MIN;
  // The magnitude is at most LLONG_MAX here, so neither the cast nor the negation can overflow.
  return -static_cast<long long>(number->magnitude);
}

// The result keeps its dot: "a.tar.gz" gives ".gz", and ".profile" gives itself.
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

namespace {

// Opens the customisation file `name` when a regular file of that name
// exists, and refuses it when it cannot be trusted. Returns the handle, or
// -1 when there is no such file; throws file_error when it cannot be
// opened (when `must_open`) or trusted.
int open_trusted(const std::string& name, bool must_open) {
  std::error_code ec;
  // With an error_code, a failed lookup returns false instead of throwing, so it counts as no
  // file.
  if (!std::filesystem::is_regular_file(name, ec))
    return -1;
  int err = 0;
  int handle = platform::open_read(name, &err);
  if (handle < 0) {
    if (must_open)
      throw file_error(name, platform::error_text(err, ""));
    return -1;
  }
  if (std::string why = platform::untrusted_because(handle); !why.empty()) {
    // No guard owns the handle yet, so it must be closed before the throw.
    platform::close(handle);
    throw file_error(name, "not used, since " + why +
                               ", so another user may have chosen its setting: remove it, or "
                               "give it to the user running Kivrane, writable by its owner only");
  }
  return handle;
}

}  // namespace

// Reads no content; a file that cannot be opened is passed over here and throws only in
// read_customisation.
void check_customisations(bool with_dialogs) {
  const char* const names[] = {
      "wait_message.txt", "skip_extensions.txt", "skip_files.txt",
      "skip_folders.txt", "skip_numbers.txt",    "maxsize.txt",
      "threads.txt",      "threshold.txt",       "end_message.txt",
  };
  for (const char* name : names) {
    int handle = open_trusted(name, false);
    if (handle >= 0)
      platform::close(handle);
  }
  if (with_dialogs) {
    int handle = open_trusted("status_message.txt", false);
    if (handle >= 0)
      platform::close(handle);
  }
}

std::optional<std::string> read_customisation(const std::string& name) {
  // Read through the handle that was judged, so the file cannot be swapped
  // between the judgement and the read.
  int handle = open_trusted(name, true);
  if (handle < 0)
    return std::nullopt;
  // Closes the handle on the normal return and on every throw below.
  struct closer {
    int handle;
    ~closer() { platform::close(handle); }
  } guard{handle};
  int err = 0;
  std::string content;
  char buffer[65536];
  for (;;) {
    long long n = platform::read(handle, buffer, sizeof buffer, &err);
    if (n < 0)
      throw file_error(name, platform::error_text(err, ""));
    if (n == 0)
      return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace text
