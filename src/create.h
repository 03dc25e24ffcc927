// The report folder's four run files: their names, their preparation, and
// the item line through which every log, the details file and the HTML
// report write their lines.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace create {

inline constexpr const char* exceptions_log_name = ".Vantrel_exceptions.txt";
inline constexpr const char* skip_log_name = ".Vantrel_skip.txt";
inline constexpr const char* details_name = "Vantrel.txt";

// "Vantrel." followed by the report type.
std::string summary_name(const std::string& report_type);

// `folder` joined with `name` by the platform's separator, with none added
// when `folder` already ends in one.
std::string join(const std::string& folder, std::string_view name);

// One item of an item line. Texts suppress the space after them when they
// end in tab, LF, CR, VT or FF; numbers and error descriptions never do.
struct item {
  enum class kind { text, number, error };
  kind what;
  std::string value;
};
item text(std::string value);
item number(long long value);
item error(std::string value);

// The bytes of one item line: the items joined by the spacing rule, then
// the platform's line ending. Every LF inside an item is written as the
// platform's line ending too.
std::string item_line(const std::vector<item>& items);

// Prepares the run files in order (exceptions log, skip log, details file,
// summary report of `report_type`): resets attributes, empties (creating
// owner-only), hides the two logs. Returns the identities of the four
// prepared files so the walk can keep them out of the target list. Throws
// file_error when a file cannot be created or emptied.
std::vector<platform::file_id> files(const std::string& path_to_results,
                                     const std::string& report_type);

// A run file open for appending; closed when the handle goes.
struct closer {
  void operator()(std::FILE* f) const;
};
using handle = std::unique_ptr<std::FILE, closer>;

// Opens `path` for appending, creating it owner-only when absent. Throws
// file_error on failure.
handle open_append(const std::string& path);

// Writes `bytes` to `file` (opened from `path`). Throws file_error on
// failure.
void write(const handle& file, const std::string& path, std::string_view bytes);

// Flushes and closes `file`. Throws file_error when the data could not be
// written out (a full disk shows here).
void close(handle& file, const std::string& path);

// Opens `path` for appending, writes one item line and closes it. Throws
// file_error on failure.
void append_line(const std::string& path, const std::vector<item>& items);

}  // namespace create
