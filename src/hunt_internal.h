// Pieces of the scan shared between the units of hunt, and reachable from
// tests and fuzz targets. Not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hunt::detail {

// What the summary report is made from.
struct report_values {
  std::string report_type;           // "html" or "csv"
  std::vector<std::string> suspect;  // one entry per valid number found
  long long threshold;
  std::string timestamp;  // scan_timestamp()
  std::uint64_t maxsize;
  std::string search_for_value;
  std::string search_path;
  std::string numb;
  std::string host;
  std::string ip;
};

// The whole summary report, in the form its report type and total call
// for, with the platform's line endings.
std::string summary(const report_values& values);

// `s` with & < > " ' replaced by their HTML character references.
std::string html_escape(std::string_view s);

}  // namespace hunt::detail
