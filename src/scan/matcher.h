// The matcher of the three fixed search patterns: the match list a
// backtracking regex engine gives for the pattern of a search, found
// directly without running one.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "config/run.h"

namespace matcher {

// The regular expression whose matches find() gives for `search`.
const char* pattern_text(run::search search);

// A match: its offset in the searched text and its length.
struct match {
  std::size_t offset;
  std::size_t length;
  bool operator==(const match&) const = default;
};

// Appends to `out` the matches of the pattern of `search` in `text`, left
// to right and without overlap; `text` is the whole searched text, so for
// \b the bytes beyond its ends count as non-word bytes.
void find(run::search search, std::string_view text, std::vector<match>& out);

}  // namespace matcher
