// A report folder and a folder of target files for running support::scan_into() in
// process, with the run files read back.
#pragma once

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/progress.h"
#include "config/run.h"
#include "report/run_files.h"
#include "scan/scan.h"
#include "scan/tables.h"
#include "stages.h"
#include "support.h"
#include "ui/progress_views.h"

struct scan_fixture {
  support::scratch dir;
  numbers::tables tables = {.areas = *numbers::parse_areas(support::standard_areas()),
                            .cards = numbers::make_card_table()};
  std::vector<std::string> skipped = {"123456789"};
  // When set, the details file's handle writes to a full device, so every
  // write to it fails.
  bool block_details = false;
  // The document formats the scan reads (none, as without formats.txt).
  formats::format_set formats = {};

  std::string in(const std::string& name) const { return dir / ("in/" + name); }
  std::string out(const std::string& name) const { return dir / ("out/" + name); }
  void put(const std::string& name, const std::string& bytes) const {
    support::write_file(in(name), bytes);
  }

  // Runs go() over the named files of in/ with the CSV report as a
  // command-line run does; returns what it printed.
  std::string scan(const std::vector<std::string>& names, run::search search = run::search::both,
                   std::uint64_t ms = 100000000) const {
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    report::run_files files = report::make_run_files(dir / "out", run::report_type::spreadsheet);
    if (block_details)
      files.details =
          report::run_file(out("Vantrel.txt"), ::open("/dev/full", O_WRONLY | O_CLOEXEC));
    std::vector<std::string> paths;
    for (const std::string& name : names)
      paths.push_back(in(name));
    const run::settings run_settings{.mode = run::mode::command_line,
                                     .search_path = dir / "in",
                                     .path_to_results = dir / "out",
                                     .report_type = run::report_type::spreadsheet,
                                     .search = search};
    testing::internal::CaptureStdout();
    support::scan_into(run_settings, tables, {.targets = walk::list_of(paths), .maxsize = ms},
                       skipped, files, *progress::console(), formats);
    return testing::internal::GetCapturedStdout();
  }

  static std::string progress(int total, int counted) {
    std::string text;
    for (int i = 1; i <= counted; ++i) {
      text += "Searching file " + std::to_string(i) + " of " + std::to_string(total) + "\n";
    }
    return text;
  }

  std::string exceptions() const { return support::read_file(out(".Vantrel_exceptions.txt")); }
  std::string skip_log() const { return support::read_file(out(".Vantrel_skip.txt")); }
  std::string details() const { return support::read_file(out("Vantrel.txt")); }
  std::string summary() const { return support::read_file(out("Vantrel.csv")); }

  // The count the summary report gives `path`, 0 when it has no row.
  std::size_t suspect_count(const std::string& path) const {
    std::istringstream lines(summary());
    std::string line;
    while (std::getline(lines, line)) {
      std::string prefix_end = "," + path + ",";
      std::size_t at = line.find(prefix_end);
      if (at == std::string::npos)
        continue;
      std::size_t comma = line.find(',');
      return std::stoul(line.substr(0, comma));
    }
    return 0;
  }
};
