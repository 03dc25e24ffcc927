// Arbitrary bytes as one line of a skip-list customisation file, cleaned
// for each of the four lists: the entry comes from the line, is lower-case
// where the list is, has no outer dots for extensions, is cleaned again
// into itself for names, and for numbers is the trimmed line unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "walk/skip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  for (skip::list which :
       {skip::list::extensions, skip::list::files, skip::list::folders, skip::list::numbers}) {
    std::string entry = skip::clean_line(which, line);
    if (entry.size() > line.size())
      std::abort();
    if (which == skip::list::numbers) {
      if (entry != text::trim(line))
        std::abort();
      continue;
    }
    if (entry != text::lower(entry))
      std::abort();
    if (text::lower(line).find(entry) == std::string::npos)
      std::abort();
    if (which == skip::list::extensions && !entry.empty() &&
        (entry.front() == '.' || entry.back() == '.')) {
      std::abort();
    }
    // Only names are cleaned into themselves: an extension's whitespace
    // inside outer dots stays and goes on a second cleaning.
    if (which != skip::list::extensions && skip::clean_line(which, entry) != entry)
      std::abort();
  }
  return 0;
}
