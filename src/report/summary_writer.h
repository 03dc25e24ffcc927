// The summary report (Vantrel.html or Vantrel.csv): what it is made from and
// the writer of both forms. The merge tool reads what this writes
// (summary_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run.h"
#include "scan/sink.h"

namespace report {

// What the summary report is made from.
struct report_values {
  run::report_type report_type;
  scan::suspect_list suspect;
  long long threshold;
  std::string timestamp;  // scan_timestamp()
  std::uint64_t maxsize;
  run::search search;
  std::string search_path;
  std::string title;  // run_identity::title()
  std::string host;
  std::string ip;
  // Empty for a whole scan; for a scan a signal stopped, by which signal
  // and where: "by SIGINT after the file '/x/y'" (see stopped_where()).
  std::string stopped = {};
};

// Writes the summary report, in the form its report type and total call
// for (a stopped scan says so after the particulars in HTML, and in a
// "SCAN,STOPPED" row after the header in CSV), with the platform's line endings, to `put` in pieces
// as it is made, so that no row is held longer than its piece. Paths, their extensions and the
// search path are written as escape::name() shows them; in HTML each inside a <bdi> element, as
// is the stopped notice, while a link holds the true path. Throws what `put` throws.
void write_summary(const report_values& values, const std::function<void(std::string_view)>& put);

// The whole summary report as write_summary() writes it.
std::string summary_text(const report_values& values);

// The scan timestamp of local time `t`: "%a_%b_%d_%Y_%H_%M_%S_%p" in the C
// locale.
std::string scan_timestamp(const std::tm& t);

}  // namespace report
