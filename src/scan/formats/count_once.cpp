#include "scan/formats/count_once.h"

namespace formats {

void count_once::raw(std::string_view digits) {
  ++seen_[std::string(digits)].raw;
}

bool count_once::from_reader(std::string_view digits) {
  // A number the raw search never found counts each time, so it need not
  // be kept: what is kept is bounded by the raw search's numbers, not by
  // how much text a large archive inflates to.
  auto found = seen_.find(std::string(digits));
  if (found == seen_.end())
    return true;
  counts& c = found->second;
  ++c.reader;
  return c.reader > c.raw;
}

}  // namespace formats
