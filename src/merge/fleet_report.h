// The fleet report: many runs' summaries in one HTML page and one CSV file.
#pragma once

#include <string>
#include <vector>

#include "merge/fleet_since.h"
#include "merge/run_folder.h"

namespace merge {

// The bytes of fleet.html, a page for an admin (see fleet_page.cpp): the
// totals and pictures of the figures per host first, each also as a
// table, then a table of runs (host, address, time, search mode and
// folder, totals, exceptions count) and a table of every reported file
// with its host, both sortable by the summary report's script when it
// loads. With `since`, what changed since the earlier merge as well. Links
// to a run's details file and exceptions log are relative to
// `output_folder`, where the page is to be written.
std::string fleet_html(const std::vector<run_folder>& runs, const std::string& output_folder,
                       const comparison* since);

// The bytes of fleet.csv (RFC 4180, CRLF line endings): a header, then one
// line per reported file of every run: host, address, time, search mode,
// search folder, count, extension, path; with `since`, then the mark
// ("new" or "still there") and the earlier count (empty for a new file).
std::string fleet_csv(const std::vector<run_folder>& runs, const comparison* since);

}  // namespace merge
