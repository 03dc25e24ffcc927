// Headless Chromium opens a findings-form report, as the built kivrane wrote
// it, with its sorting script served from the maker's site, clicks column
// headers and reads back the row order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const char* const chromium = "/usr/bin/chromium";

// A page on the stand-in server that loads the report unchanged in a frame,
// and once it has loaded clicks header cells in turn: File Path, then
// Suspect Number Count twice. After each click it notes the rows, one
// "count|extension|path" text each, and writes the lists between markers.
const char* const clicker = R"(<!DOCTYPE html>
<html><head><title>sort check</title></head>
<body style="margin:0">
<iframe id="report" src="/report/Vantrel.html" style="width:1180px;height:760px;border:0"></iframe>
<pre id="result"></pre>
<script>
document.getElementById("report").addEventListener("load", function () {
  var doc = this.contentDocument;
  var table = doc.querySelector("table.sortable");
  function rows() {
    var out = [];
    for (var i = 1; i < table.rows.length; i++) {
      var c = table.rows[i].cells;
      out.push(c[0].textContent + "|" + c[1].textContent + "|" + c[2].textContent);
    }
    return out.join(",");
  }
  var seen = [];
  [2, 0, 0].forEach(function (column) {
    table.rows[0].cells[column].click();
    seen.push(rows());
  });
  document.getElementById("result").textContent = "RESULT[" + seen.join(";") + "]RESULT";
});
</script>
</body></html>
)";

// Runs headless Chromium on `url` with `extra` flags and returns what it
// printed on standard output.
std::string run_chromium(const std::string& url, const std::string& extra) {
  support::scratch profile;
  std::string command = std::string("timeout 90 ") + chromium +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update"
                        " --disable-sync --hide-scrollbars --window-size=1200,800"
                        " --virtual-time-budget=10000 --user-data-dir=" +
                        profile.path;
  // Chromium's sandbox refuses to start as root.
  if (::geteuid() == 0)
    command += " --no-sandbox";
  command += " " + extra + " '" + url + "' 2>/dev/null";
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> split(const std::string& s, char at) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find(at, start);
    out.push_back(s.substr(start, end - start));
    if (end == std::string::npos)
      return out;
    start = end + 1;
  }
}

// Files with 2, 10 and 1 valid SSNs: a text sort of the counts would
// put 10 between 1 and 2.
std::string ssns(int count) {
  std::string out = "Employee numbers on file, one to a line, as the payroll keeps them:\n";
  for (int i = 1; i <= count; ++i) {
    out += "123-45-" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + "\n";
  }
  return out;
}

TEST(Browser, HeaderClickSortsTheReportRows) {
  if (!fs::exists(chromium))
    GTEST_SKIP() << "no " << chromium << " (scripts/setup installs it)";
  std::string local_script =
      "http://127.0.0.1:" + std::to_string(support::server_port()) + "/Vantrel/sorttable.js";
  if (build_settings::sort_script != local_script) {
    GTEST_SKIP() << "the build's sorting script address is not on the loopback server";
  }
  support::scratch dir;
  support::write_file(dir / "in/a_file.csv", ssns(2));
  support::write_file(dir / "in/m_file.txt", ssns(10));
  support::write_file(dir / "in/z_file.log", ssns(1));
  fs::create_directories(dir / "out");
  support::write_file(dir / "clicker.html", clicker);

  support::web_server server(support::standard_areas());
  support::result run =
      support::run_kivrane({"-p", dir / "in", "-o", dir / "out", "-t", "html", "-s"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string report = dir / "out/Vantrel.html";
  ASSERT_NE(support::read_file(report).find("class='sortable'"), std::string::npos);
  server.serve_file("/Vantrel/sorttable.js",
                    std::string(KIVRANE_SOURCE_DIR) + "/site/Vantrel/sorttable.js",
                    "text/javascript");
  server.serve_file("/report/Vantrel.html", report, "text/html");
  server.serve_file("/clicker.html", dir / "clicker.html", "text/html");
  std::string page = "http://127.0.0.1:" + std::to_string(support::server_port()) + "/clicker.html";

  std::string dom = run_chromium(page, "--dump-dom");
  std::size_t begin = dom.find("RESULT[");
  std::size_t end = dom.find("]RESULT");
  ASSERT_NE(begin, std::string::npos) << dom;
  ASSERT_NE(end, std::string::npos) << dom;
  std::vector<std::string> orders = split(dom.substr(begin + 7, end - begin - 7), ';');
  ASSERT_EQ(orders.size(), 3u) << dom;

  std::string a = "2|.csv|" + (dir / "in/a_file.csv");
  std::string m = "10|.txt|" + (dir / "in/m_file.txt");
  std::string z = "1|.log|" + (dir / "in/z_file.log");
  EXPECT_EQ(orders[0], a + "," + m + "," + z) << "by path";
  EXPECT_EQ(orders[1], z + "," + a + "," + m) << "by count, as numbers";
  EXPECT_EQ(orders[2], m + "," + a + "," + z) << "by count again, reversed";

  fs::create_directories(KIVRANE_ARTIFACTS);
  std::string shot = std::string(KIVRANE_ARTIFACTS) + "/report_sorted.png";
  fs::remove(shot);
  run_chromium(page, "--screenshot=" + shot);
  EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0) << shot;
}

// Opened from the report folder as a file: loads the report in a frame and
// fetches the target of every link of its table, as the browser resolves
// it, and writes for each link its shown text and what it opened, both
// percent-encoded, between markers.
const char* const link_opener = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>link check</title></head>
<body><pre id="result"></pre>
<iframe id="report" src="Vantrel.html"></iframe>
<script>
document.getElementById("report").addEventListener("load", function () {
  var out = [];
  var links = this.contentDocument.querySelectorAll("a[title='Open the file']");
  for (var i = 0; i < links.length; i++) {
    var got;
    try {
      var request = new XMLHttpRequest();
      request.open("GET", links[i].href, false);
      request.send();
      got = request.responseText;
    } catch (e) {
      got = "failed: " + e;
    }
    out.push(encodeURIComponent(links[i].textContent) + " " + encodeURIComponent(got));
  }
  document.getElementById("result").textContent = "RESULT[" + out.join(" ") + "]RESULT";
});
</script>
</body></html>
)";

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Names that a link written as the bare path would send elsewhere: cut at
// # or ?, decoded from %, split at a backslash, or broken by a control byte;
// and names outside ASCII, which show garbled without a declared character
// set. Each file's link must open that file and show its name.
TEST(Browser, EveryLinkOpensItsOwnFile) {
  if (!fs::exists(chromium))
    GTEST_SKIP() << "no " << chromium << " (scripts/setup installs it)";
  const std::vector<std::string> names = {
      "hash#frag.txt",
      "query?x=1.txt",
      "pct%41.txt",
      "pct%2F..%2Fup.txt",
      "%.txt",
      "back\\slash.txt",
      "tab\tname.txt",
      "line\nbreak.txt",
      "ctl\x01\x7f.txt",
      "sp ace.txt",
      "caf\xc3\xa9.txt",
      "bad\xff\xfe.txt",
      "semi;colon.txt",
      "amp&lt;.txt",
      "quote'\".txt",
      "lt<gt>.txt",
      "plus+eq=.txt",
      "at@colon:.txt",
      "br[ack]{s}.txt",
      "tilde~.txt",
      "#",
      "?",
      "dir#?%/in ner.txt",
  };
  support::scratch dir;
  std::map<std::string, std::string> content_of;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string path = dir / ("in/" + names[i]);
    content_of[path] = "Payroll record of the staff member: 078-05-1120, kept on file " +
                       std::to_string(i) + ".\n";
    support::write_file(path, content_of[path]);
  }
  fs::create_directories(dir / "out");
  {
    support::web_server server(support::standard_areas());
    support::result run =
        support::run_kivrane({"-p", dir / "in", "-o", dir / "out", "-t", "html", "-s"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  support::write_file(dir / "out/links.html", link_opener);
  std::string dom = run_chromium("file://" + (dir / "out/links.html"),
                                 "--allow-file-access-from-files --dump-dom");
  std::size_t begin = dom.find("RESULT[");
  std::size_t end = dom.find("]RESULT");
  ASSERT_NE(begin, std::string::npos) << dom;
  ASSERT_NE(end, std::string::npos) << dom;
  std::vector<std::string> parts = split(dom.substr(begin + 7, end - begin - 7), ' ');
  ASSERT_EQ(parts.size(), 2 * names.size()) << dom;
  std::map<std::string, std::string> opened;
  for (std::size_t i = 0; i < parts.size(); i += 2)
    opened[percent_decoded(parts[i])] = percent_decoded(parts[i + 1]);
  for (const auto& [path, content] : content_of) {
    // The shown text is the path as its bytes read in UTF-8; a name that
    // is no UTF-8 cannot show as its bytes, and is found by its content.
    auto it = opened.find(path);
    if (path.find('\xff') != std::string::npos) {
      it = std::find_if(opened.begin(), opened.end(),
                        [&](const auto& entry) { return entry.second == content; });
    }
    ASSERT_NE(it, opened.end()) << "no link shows " << path;
    EXPECT_EQ(it->second, content) << "the link of " << path << " opened another file";
  }
}

}  // namespace
