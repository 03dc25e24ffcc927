// formats.txt, the customisation file that turns the document readers on.
#pragma once

#include <optional>
#include <string>

#include "scan/formats/reader.h"

namespace scan {

// The formats formats.txt names, given its `content` (nullopt without the
// file: none). Throws run_end (status 1) with a message naming the file,
// the line and the names allowed for a line that names no format.
formats::format_set formats_in_use(const std::optional<std::string>& content);

}  // namespace scan
