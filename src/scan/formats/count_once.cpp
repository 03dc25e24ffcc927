#include "scan/formats/count_once.h"

namespace formats {

void count_once::raw(std::string_view digits) {
  ++seen_[std::string(digits)].raw;
}

bool count_once::from_reader(std::string_view digits) {
  counts& c = seen_[std::string(digits)];
  ++c.reader;
  return c.reader > c.raw;
}

}  // namespace formats
