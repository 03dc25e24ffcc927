/*
 * Turns a list of format names into switches, and switches into the file extensions they make
 * readable. Names add up over the lines and none turns a format off; the first unknown name ends
 * the parse.
 */
#include "scan/formats/format_list.h"

namespace formats {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Folds ASCII capitals in `a` only, so `lower` must already be in lower case.
bool same_letters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i])
      return false;
  }
  return true;
}

// The line as a message shows it: at most 64 bytes, control bytes as '?'.
std::string shown(std::string_view line) {
  // The cast below matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
  // negative and shown as '?'.
  std::string text;
  for (char c : line.substr(0, 64))
    text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (line.size() > 64)
    text += "...";
  return text;
}

}  // namespace

format_list parse_format_list(std::string_view content, std::string_view file_name) {
  format_list list;
  std::size_t number = 0;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = trimmed(content.substr(0, end));
    // A last line without a line feed needs its own case, as npos + 1 wraps to 0 and the loop
    // would never end.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // Counted before empty lines are skipped, so the number matches the file's own lines.
    ++number;
    format_set& on = list.on;
    if (line.empty())
      continue;
    if (same_letters(line, "utf16")) {
      on.utf16 = true;
    } else if (same_letters(line, "office")) {
      on.office = true;
    } else if (same_letters(line, "pdf")) {
      on.pdf = true;
    } else if (same_letters(line, "mail")) {
      on.mail = true;
    } else if (same_letters(line, "archives")) {
      on.archives = true;
    } else if (same_letters(line, "all")) {
      // Filled by position, so a format added to format_set needs its own value here.
      on = format_set{true, true, true, true, true};
    } else {
      list.error = std::string(file_name) + ", line " + std::to_string(number) + ": '" +
                   shown(line) +
                   "' is not a format name; the names are utf16, office, pdf, mail, archives "
                   "and all";
      // Drops what earlier lines switched on, so an error comes with an empty set.
      list.on = {};
      return list;
    }
  }
  return list;
}

std::vector<std::string> read_extensions(const format_set& on) {
  std::vector<std::string> extensions;
  if (on.pdf)
    extensions.push_back("pdf");
  if (on.mail)
    extensions.push_back("pst");
  if (on.archives)
    extensions.insert(extensions.end(), {"gz", "iso", "tar"});
  return extensions;
}

}  // namespace formats
