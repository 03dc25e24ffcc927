// Reading a Kivrane summary report back: the run's particulars and its
// reported files, from either form (HTML or CSV) as kivrane writes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

// One row of a summary: a file whose count reached the threshold.
struct reported_file {
  std::string count;  // decimal digits, as the summary shows it
  std::string extension;
  std::string path;
};

// The particulars and rows of one summary, every value as the run wrote
// it (HTML references and <bdi> elements undone, CSV quoting and formula
// quotes removed, the platform's line ending read back as LF); the paths,
// their extensions and the search path are the true names, their
// escape::name() undone.
struct summary {
  std::string host;
  std::string ip;
  std::string timestamp;
  std::string total;
  std::string threshold;
  std::string maxsize;
  std::string search_for;
  std::string search_path;
  // Empty for a whole scan; "by SIGINT after the file '/x/y'" for one a
  // signal stopped, the path in it kept as escape::name() shows it.
  std::string stopped;
  std::vector<reported_file> files;
};

// Reads an HTML summary (Vantrel.html). Returns false with the reason in
// `*reason` when `text` is not laid out as kivrane writes one.
bool read_html_summary(std::string_view text, summary* out, std::string* reason);

// Reads a CSV summary (Vantrel.csv). Returns false with the reason in
// `*reason` when `text` is not laid out as kivrane writes one.
bool read_csv_summary(std::string_view text, summary* out, std::string* reason);

}  // namespace report
