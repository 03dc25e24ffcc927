// kivrane-merge on a synthetic fleet: 1,000 run folders of 100 reported
// files each (half HTML, half CSV summaries, as kivrane writes them), merged
// by the built program, alone and with --since an earlier merge of the same
// 1,000 runs. Reports the wall time per merge and the program's peak
// resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "found_files.h"
#include "report/run_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int hosts = 1000;
constexpr int rows = 100;

// The fleet's run folders under a fresh temporary folder, made once.
struct fleet {
  fs::path root;
  std::vector<std::string> folders;

  fleet() {
    char pattern[] = "/tmp/kivrane-merge-bench.XXXXXX";
    root = ::mkdtemp(pattern);
    for (int h = 0; h < hosts; ++h) {
      std::string host = "host-" + std::to_string(h);
      fs::path folder = root / "reports" / host / "run-1";
      fs::create_directories(folder);
      std::vector<std::string> suspect;
      for (int r = 0; r < rows; ++r) {
        std::string path = "/home/user" + std::to_string(r % 7) + "/documents/project " +
                           std::to_string(r) + "/ledger & notes, " + std::to_string(r) + ".txt";
        for (int n = 0; n <= r % 3; ++n)
          suspect.push_back(path);
      }
      report::report_values v{
          .report_type = h % 2 ? run::report_type::spreadsheet : run::report_type::web_page,
          .suspect = support::found_files(suspect),
          .threshold = 1,
          .timestamp = "Fri_Dec_18_2026_09_15_02_AM",
          .maxsize = 100000000,
          .search = run::search::both,
          .search_path = "/home",
          .title = "Vantrel 1.15",
          .host = host,
          .ip = "10.0." + std::to_string(h / 256) + "." + std::to_string(h % 256)};
      write(folder / report::summary_name(v.report_type), report::summary_text(v));
      write(folder / report::details_name, "");
      write(folder / report::skip_log_name, "");
      write(folder / report::exceptions_log_name, "");
      folders.push_back(folder.string());
    }
  }
  ~fleet() { fs::remove_all(root); }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// Runs kivrane-merge over every folder into `output`, after `options`;
// returns its peak resident memory in KiB, or -1 when it failed.
long merge_once(const fleet& f, const fs::path& output,
                const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {KIVRANE_MERGE_BINARY, "-o", output.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), f.folders.begin(), f.folders.end());
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

const fleet& the_fleet() {
  static const fleet f;
  return f;
}

void merge_fleet(benchmark::State& state) {
  const fleet& f = the_fleet();
  long peak = 0;
  for (auto _ : state) {
    long rss = merge_once(f, f.root / "out");
    if (rss < 0) {
      state.SkipWithError("kivrane-merge failed");
      return;
    }
    peak = std::max(peak, rss);
  }
  state.counters["rows"] = hosts * rows;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["fleet.csv_MiB"] =
      static_cast<double>(fs::file_size(f.root / "out/fleet.csv")) / (1024.0 * 1024.0);
}
BENCHMARK(merge_fleet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same runs compared with an earlier merge of them: every file is
// still there, and every earlier row is looked up.
void merge_fleet_since(benchmark::State& state) {
  const fleet& f = the_fleet();
  if (merge_once(f, f.root / "earlier") < 0) {
    state.SkipWithError("kivrane-merge failed");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    long rss = merge_once(f, f.root / "since", {"--since", (f.root / "earlier").string()});
    if (rss < 0) {
      state.SkipWithError("kivrane-merge --since failed");
      return;
    }
    peak = std::max(peak, rss);
  }
  state.counters["rows"] = hosts * rows;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["fleet.html_MiB"] =
      static_cast<double>(fs::file_size(f.root / "since/fleet.html")) / (1024.0 * 1024.0);
}
BENCHMARK(merge_fleet_since)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
