// Runs the built kivrane over the bundled samples/ tree in every search and
// report type and compares everything the run shows and writes with the
// files in tests/golden. What differs from one machine or moment to the
// next is replaced by a name (the folders, host, address, time, the
// sorting script's address), and the lines of every part are compared
// sorted, since the order of a folder's entries is the file system's.
// KIVRANE_GOLDEN_UPDATE=1 writes the golden files anew instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/build_settings.h"
#include "config/run_identity.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty())
    return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// True when `s` from `at` has the shape of a scan timestamp,
// "Fri_Jun_05_2015_14_05_09_PM": A an upper-case letter, a a lower-case one,
// 9 a digit, P the A or P of AM or PM.
bool timestamp_at(const std::string& s, std::size_t at) {
  static const std::string shape = "Aaa_Aaa_99_9999_99_99_99_PM";
  if (s.size() - at < shape.size())
    return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = s[at + i];
    const char want = shape[i];
    const bool fits = want == 'A'   ? c >= 'A' && c <= 'Z'
                      : want == 'a' ? c >= 'a' && c <= 'z'
                      : want == '9' ? c >= '0' && c <= '9'
                      : want == 'P' ? c == 'A' || c == 'P'
                                    : c == want;
    if (!fits)
      return false;
  }
  return true;
}

// `bytes` with the run's particulars named, its lines sorted.
std::string normalised(std::string bytes, const std::string& samples, const std::string& reports) {
  replace_all(bytes, build_settings::sort_script, "SORT_SCRIPT");
  replace_all(bytes, samples, "SAMPLES");
  replace_all(bytes, reports, "REPORTS");
  replace_all(bytes, "Host  " + run_identity::host() + "  | ", "Host  HOST  | ");
  replace_all(bytes, "\n" + run_identity::ip() + "  | ", "\nIP  | ");
  replace_all(bytes, "," + run_identity::host() + "," + run_identity::ip() + ",", ",HOST,IP,");
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (timestamp_at(bytes, at))
      bytes.replace(at, 27, "TIME");
  }
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines)
    out += line + "\n";
  return out;
}

TEST(Golden, SamplesInEverySearchAndReportType) {
  run_identity::look_up();
  support::web_server server(support::standard_areas());
  const std::string samples = std::string(KIVRANE_SOURCE_DIR) + "/samples";
  const bool update = std::getenv("KIVRANE_GOLDEN_UPDATE") != nullptr;
  for (const char* search : {"-a", "-s", "-c"}) {
    for (const char* type : {"html", "csv"}) {
      support::scratch dir;
      const std::string reports = dir / "reports";
      fs::create_directories(reports);
      support::result r =
          support::run_kivrane({"-p", samples, "-o", reports, "-t", type, search}, dir.path);
      std::string got = "== status " + std::to_string(r.status) + "\n";
      got += "== stdout\n" + normalised(r.out, samples, reports);
      got += "== stderr\n" + normalised(r.err, samples, reports);
      for (std::string name : {".Vantrel_exceptions.txt", ".Vantrel_skip.txt", "Vantrel.txt"}) {
        got += "== " + name + "\n" +
               normalised(support::read_file(reports + "/" + name), samples, reports);
      }
      const std::string summary = std::string("Vantrel.") + type;
      got += "== " + summary + "\n" +
             normalised(support::read_file(reports + "/" + summary), samples, reports);
      const std::string golden = std::string(KIVRANE_SOURCE_DIR) + "/tests/golden/" +
                                 std::string(search + 1) + "_" + type + ".txt";
      if (update) {
        support::write_file(golden, got);
        continue;
      }
      EXPECT_EQ(got, support::read_file(golden)) << search << " " << type << ": " << golden;
    }
  }
}

}  // namespace
