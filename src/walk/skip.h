// The four skip lists: built-in entries extended by the content of an
// optional customisation file (`custom`, nullopt without one). Each call
// builds its list anew and returns it sorted in ascending byte order; callers ask it only
// for membership (is_listed).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/customisations.h"

namespace skip {

// The extension skip list: ".ext" for every extension, and ".xx_" for
// every three-byte one. Extended by skip_extensions.txt (`custom`); the
// built-in extensions in `read` (without their dot: those the document
// readers that are on read) are left out of the built-in part.
std::vector<std::string> file_extensions(const std::optional<std::string>& custom,
                                         const std::vector<std::string>& read);
std::vector<std::string> file_extensions(const std::optional<std::string>& custom);

// The file skip list of lower-case file names. Extended by skip_files.txt.
std::vector<std::string> files(const std::optional<std::string>& custom);

// The folder skip list of lower-case folder names. Extended by
// skip_folders.txt.
std::vector<std::string> folders(const std::optional<std::string>& custom);

// The number skip list of digit texts. Extended by skip_numbers.txt.
std::vector<std::string> numbers(const std::optional<std::string>& custom);

// The three lists the walk passes entries over by.
struct walk_lists {
  std::vector<std::string> extensions;  // file_extensions()
  std::vector<std::string> files;       // files()
  std::vector<std::string> folders;     // folders()
};

// The walk's lists, from the run's customisation files; `read` as for
// file_extensions().
walk_lists for_walk(const customisations::contents& custom,
                    const std::vector<std::string>& read = {});

// Which list a customisation file line is cleaned for.
enum class list { extensions, files, folders, numbers };

// The entry a customisation file line gives for `which` list; empty when
// the line gives none.
std::string clean_line(list which, std::string_view line);

// True when `text` is an entry of the sorted list `entries`.
bool is_listed(const std::vector<std::string>& entries, std::string_view text);

// As is_listed() of `text` with the letters A to Z lower-cased, without
// making the lower-cased copy.
bool is_listed_lower(const std::vector<std::string>& entries, std::string_view text);

}  // namespace skip
