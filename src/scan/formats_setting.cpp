/*
 * Turns the formats setting's text into the set of readers to switch on, and ends the run when the
 * parser reports an error.
 */
#include "scan/formats_setting.h"

#include <optional>
#include <string>

#include "base/stop.h"
#include "scan/formats/format_list.h"

namespace scan {

formats::format_set formats_in_use(const std::optional<std::string>& content) {
  if (!content)
    return {};
  formats::format_list list = formats::parse_format_list(*content, "formats.txt");
  if (list.error)
    throw run_end{1, "Error - " + *list.error};
  return list.on;
}

}  // namespace scan
