/*
 * Picks the thread count from threads.txt or the core count, capped at `most`.
 */
#include "config/threads.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "config/customisations.h"
#include "platform/platform.h"

namespace threads {

unsigned count() {
  std::optional<std::string> content = customisations::read_number("threads.txt");
  if (content) {
    std::optional<long long> n = text::whole_number(*content);
    // Zero and negative numbers fall through to the core count; capping before the cast prevents
    // truncation.
    if (n && *n >= 1)
      return *n > most ? most : static_cast<unsigned>(*n);
  }
  unsigned cores = platform::core_count();
  return cores > most ? most : cores;
}

}  // namespace threads
