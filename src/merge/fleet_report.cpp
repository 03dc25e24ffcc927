/*
 * Builds the fleet's CSV text in memory, one record per reported file, and takes the last two
 * columns from a comparison that must have been made from the same runs in the same order.
 */
#include "merge/fleet_report.h"

#include <string_view>

#include "base/escape.h"

namespace merge {

std::string fleet_csv(const std::vector<run_folder>& runs, const comparison* since) {
  auto row = [](std::string& out, const std::vector<std::string_view>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0)
        out += ',';
      escape::append_csv_text(out, fields[i]);
    }
    out += "\r\n";
  };
  std::string out;
  // Joined with commas, these names must equal plain_header, or with the two below
  // compared_header, in fleet_since.cpp; otherwise read_earlier() refuses the file at the next
  // --since.
  std::vector<std::string_view> header = {"Host",        "IP", "Date", "Search_For",
                                          "Search_Path", "#",  "Ext",  "Path"};
  if (since) {
    header.push_back("Since");
    header.push_back("#_Before");
  }
  row(out, header);
  // Names are written as the run files write them (escape::name), and
  // read_earlier() reads them back.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const report::summary& s = runs[i].report;
    const std::string search_path = escape::name(s.search_path);
    for (std::size_t j = 0; j < s.files.size(); ++j) {
      const report::reported_file& f = s.files[j];
      const std::string extension = escape::name(f.extension);
      const std::string path = escape::name(f.path);
      if (!since) {
        row(out, {s.host, s.ip, s.timestamp, s.search_for, search_path, f.count, extension, path});
        continue;
      }
      // No bounds check here: compare() adds one list per run and one entry per file, empty for a
      // new file.
      const std::string& before = since->before[i][j];
      row(out, {s.host, s.ip, s.timestamp, s.search_for, search_path, f.count, extension, path,
                before.empty() ? mark_new : mark_still, before});
    }
  }
  return out;
}

}  // namespace merge
