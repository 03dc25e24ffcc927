#include "walk/skip.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace skip {
namespace {

// Orders `text`, its letters A to Z lower-cased, against `entry` as
// strings are ordered (bytes as unsigned values, then length): negative
// when it comes first, 0 when equal, positive when after.
int compare_lower(std::string_view text, std::string_view entry) {
  const std::size_t common = std::min(text.size(), entry.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto a = static_cast<unsigned char>(text[i]);
    if (a >= 'A' && a <= 'Z')
      a = static_cast<unsigned char>(a - 'A' + 'a');
    const auto b = static_cast<unsigned char>(entry[i]);
    if (a != b)
      return a < b ? -1 : 1;
  }
  return text.size() == entry.size() ? 0 : text.size() < entry.size() ? -1 : 1;
}

// Extensions without their dot; file_extensions() turns them into entries.
const char* const builtin_extensions[] = {
    "a",    "aac",   "api",  "arx",    "au",  "avi", "ax",      "bin",      "bmp", "c",
    "cab",  "cache", "com",  "config", "cpl", "deb", "dectest", "dll",      "dmp", "eps",
    "exe",  "fon",   "gif",  "gz",     "h",   "ico", "inf",     "ini",      "iso", "jar",
    "jpeg", "jpg",   "js",   "lib",    "lnk", "m4a", "m4p",     "manifest", "mid", "midi",
    "mov",  "mp3",   "mpeg", "mpg",    "msi", "o",   "obe",     "ocx",      "otf", "pdf",
    "pl",   "plist", "pm",   "png",    "ppd", "psd", "pst",     "py",       "pyc", "pyd",
    "pyo",  "pyw",   "rb",   "rpm",    "scr", "so",  "svg",     "svn-base", "sys", "tar",
    "tbl",  "tif",   "tiff", "ttc",    "ttf", "upp", "vmdk",    "vmem",     "wav", "wave",
    "wma",  "wmv",   "wmz",  "xpi",    "xpm",
};

const char* const builtin_files[] = {
    ".kivrane_exceptions.txt", "kivrane.txt",         "kivrane.html",        "kivrane.csv",
    ".kivrane_skip.txt",       "maxsize.txt",         "skip_numbers.txt",    "kivrane_exe.zip",
    "kivrane_src.zip",         "kivrane_exe.zip.sig", "kivrane_src.zip.sig",
};

const char* const builtin_folders[] = {"dev", "proc", "sys"};

const char* const builtin_numbers[] = {
    "111111111", "222222222", "333333333", "444444444",
    "555555555", "123456789", "012345678", "393222000",
};

// The built-in entries of `builtin`, extended by the lines of a
// customisation file's `content`, cleaned for `which`. Repeats are removed only when the file
// was read, so the built-in list alone comes back exactly as written.
// Built-in entries in `left_out` are not taken.
template <std::size_t N>
std::vector<std::string> build(const char* const (&builtin)[N],
                               const std::optional<std::string>& content, list which,
                               const std::vector<std::string>& left_out = {}) {
  std::vector<std::string> entries;
  for (const char* entry : builtin) {
    if (std::find(left_out.begin(), left_out.end(), entry) == left_out.end())
      entries.emplace_back(entry);
  }
  if (!content)
    return entries;
  std::string_view rest = *content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string entry = clean_line(which, line);
    if (!entry.empty())
      entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

std::vector<std::string> sorted(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

std::vector<std::string> file_extensions(const std::optional<std::string>& custom,
                                         const std::vector<std::string>& read) {
  std::vector<std::string> extensions = build(builtin_extensions, custom, list::extensions, read);
  std::vector<std::string> entries;
  entries.reserve(extensions.size() * 2);
  for (const std::string& e : extensions)
    entries.push_back("." + e);
  // Made after the repeats are gone: wma, wmv and wmz each give ".wm_".
  for (const std::string& e : extensions) {
    if (e.size() == 3)
      entries.push_back("." + e.substr(0, 2) + "_");
  }
  return sorted(std::move(entries));
}

std::vector<std::string> file_extensions(const std::optional<std::string>& custom) {
  return file_extensions(custom, {});
}

std::vector<std::string> files(const std::optional<std::string>& custom) {
  return sorted(build(builtin_files, custom, list::files));
}

std::vector<std::string> folders(const std::optional<std::string>& custom) {
  return sorted(build(builtin_folders, custom, list::folders));
}

std::vector<std::string> numbers(const std::optional<std::string>& custom) {
  return sorted(build(builtin_numbers, custom, list::numbers));
}

std::string clean_line(list which, std::string_view line) {
  line = text::trim(line);
  if (which == list::numbers)
    return std::string(line);
  if (which == list::extensions) {
    // Dots go only after the whitespace, so "txt ." keeps its blank.
    while (!line.empty() && line.front() == '.')
      line.remove_prefix(1);
    while (!line.empty() && line.back() == '.')
      line.remove_suffix(1);
  }
  return text::lower(line);
}

bool is_listed(const std::vector<std::string>& entries, std::string_view text) {
  return std::binary_search(entries.begin(), entries.end(), text);
}

bool is_listed_lower(const std::vector<std::string>& entries, std::string_view text) {
  std::size_t low = 0;
  std::size_t high = entries.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = compare_lower(text, entries[middle]);
    if (order == 0)
      return true;
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

walk_lists for_walk(const customisations::contents& custom, const std::vector<std::string>& read) {
  walk_lists lists;
  lists.extensions = file_extensions(custom.skip_extensions, read);
  lists.files = files(custom.skip_files);
  lists.folders = folders(custom.skip_folders);
  return lists;
}

}  // namespace skip
