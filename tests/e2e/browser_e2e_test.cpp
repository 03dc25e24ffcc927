// Headless Chromium opens a findings-form report, as the built kivrane wrote
// it, with its sorting script served from the maker's site, clicks column
// headers and reads back the row order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/escape.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "merge/merge_command.h"
#include "report/run_files.h"
#include "scan/scan_internal.h"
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
      "report\xe2\x80\xae"
      "fdp.txt",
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
    // The shown text is the path as the run files show it, read in UTF-8;
    // a name that is no UTF-8 cannot show as its bytes, and is found by
    // its content.
    auto it = opened.find(escape::name(path));
    if (path.find('\xff') != std::string::npos) {
      it = std::find_if(opened.begin(), opened.end(),
                        [&](const auto& entry) { return entry.second == content; });
    }
    ASSERT_NE(it, opened.end()) << "no link shows " << path;
    EXPECT_EQ(it->second, content) << "the link of " << path << " opened another file";
  }
}

// Opened from the report folder as a file: loads the report in a frame and
// writes, for every name the table shows (extensions and paths) and for a
// control text of its own holding a raw right-to-left override, the shown
// text percent-encoded, whether it stands in a <bdi> element, and whether
// its characters are laid out left to right in their order (each one's box
// right of the one before, on the same line), between markers.
const char* const order_reader = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>order check</title></head>
<body><pre id="result"></pre>
<p><span id="control">report&#x202E;fdp.txt</span></p>
<iframe id="report" src="Vantrel.html" style="width:1180px;height:760px"></iframe>
<script>
function laidOut(element) {
  var node = element.firstChild, doc = element.ownerDocument;
  var left = -1, top = -1;
  for (var i = 0; i < node.length; i++) {
    var range = doc.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    var box = range.getBoundingClientRect();
    if (box.width == 0)
      continue;
    if (box.top > top + 1) {
      top = box.top;
    } else if (box.left < left) {
      return "reordered";
    }
    left = box.left;
  }
  return "in-order";
}
document.getElementById("report").addEventListener("load", function () {
  var out = [];
  var control = document.getElementById("control");
  out.push(encodeURIComponent(control.textContent) + " control " + laidOut(control));
  var rows = this.contentDocument.querySelectorAll("table.sortable tr");
  for (var i = 1; i < rows.length; i++) {
    [rows[i].cells[1], rows[i].cells[2].querySelector("a")].forEach(function (cell) {
      var bdi = cell.querySelector("bdi");
      var shown = bdi && bdi.parentNode == cell && cell.childNodes.length == 1 ? bdi : null;
      out.push(encodeURIComponent(cell.textContent) + " " + (shown ? "bdi" : "bare") + " " +
               laidOut(shown || cell));
    });
  }
  document.getElementById("result").textContent = "RESULT[" + out.join(";") + "]RESULT";
});
</script>
</body></html>
)";

// Names that hold a bidirectional control (an override, an embedding, an
// isolate, a mark) show it as \uHHHH, every character in its order, and
// each name in a <bdi> element of its own, in Chromium's layout of the
// report; a raw override beside them is laid out reordered, so the check
// sees what it looks for.
TEST(Browser, NamesShowTheirBidirectionalControls) {
  if (!fs::exists(chromium))
    GTEST_SKIP() << "no " << chromium << " (scripts/setup installs it)";
  const std::vector<std::string> names = {
      "report\xe2\x80\xae"
      "fdp.txt",
      "embed\xe2\x80\xab"
      "abc\xe2\x80\xac.t\xe2\x80\xaext",
      "isolate\xe2\x81\xa7"
      "abc\xe2\x81\xa9.txt",
      "mark\xe2\x80\x8f(1)\xd8\x9c.txt",
  };
  support::scratch dir;
  for (const std::string& name : names)
    support::write_file(dir / ("in/" + name),
                        "Payroll record of the staff member: 078-05-1120, kept on file.\n");
  fs::create_directories(dir / "out");
  {
    support::web_server server(support::standard_areas());
    support::result run =
        support::run_kivrane({"-p", dir / "in", "-o", dir / "out", "-t", "html", "-s"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  support::write_file(dir / "out/order.html", order_reader);
  std::string dom = run_chromium("file://" + (dir / "out/order.html"),
                                 "--allow-file-access-from-files --dump-dom");
  std::size_t begin = dom.find("RESULT[");
  std::size_t end = dom.find("]RESULT");
  ASSERT_NE(begin, std::string::npos) << dom;
  ASSERT_NE(end, std::string::npos) << dom;
  std::map<std::string, std::string> shown;
  for (const std::string& item : split(dom.substr(begin + 7, end - begin - 7), ';')) {
    std::vector<std::string> f = split(item, ' ');
    ASSERT_EQ(f.size(), 3u) << item;
    shown[percent_decoded(f[0])] = f[1] + " " + f[2];
  }
  std::map<std::string, std::string> expected = {
      {"report\xe2\x80\xae"
       "fdp.txt",
       "control reordered"}};
  for (const std::string& name : names) {
    expected[escape::name(dir / ("in/" + name))] = "bdi in-order";
    expected[escape::name(text::extension(name))] = "bdi in-order";
  }
  EXPECT_EQ(shown, expected) << dom;
  EXPECT_NE(shown.count(dir / "in/report\\u202Efdp.txt"), 0u) << dom;
}

// Opened from the fleet report's folder as a file: loads fleet.html in a
// frame and writes, between markers, every bar of its pictures (picture,
// label, values and drawn widths of its parts, value text), every row of
// its table of hosts, and every address the page fetched.
const char* const fleet_reader = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>fleet check</title></head>
<body><pre id="result"></pre>
<iframe id="page" src="fleet.html" style="width:1180px;height:760px"></iframe>
<script>
document.getElementById("page").addEventListener("load", function () {
  var doc = this.contentDocument;
  var out = [];
  doc.querySelectorAll("svg.bars").forEach(function (svg) {
    var kind = svg.getAttribute("class").split(" ")[1];
    svg.querySelectorAll("g.bar").forEach(function (g) {
      var values = [], widths = [];
      g.querySelectorAll("rect").forEach(function (r) {
        values.push(r.getAttribute("data-value"));
        widths.push(r.getBBox().width.toFixed(3));
      });
      out.push([kind, g.querySelector("text.label").textContent, values.join(","),
                widths.join(","), g.querySelector("text.value").textContent].join("|"));
    });
  });
  var rows = doc.getElementById("hosts").rows;
  for (var i = 1; i < rows.length; i++) {
    var cells = [];
    for (var j = 0; j < rows[i].cells.length; j++) cells.push(rows[i].cells[j].textContent);
    out.push("table|" + cells.join("|"));
  }
  var fetched = this.contentWindow.performance.getEntriesByType("resource").map(function (e) {
    return e.name;
  });
  out.push("fetched|" + fetched.join(" "));
  document.getElementById("result").textContent = "RESULT[" + out.join(";") + "]RESULT";
});
</script>
</body></html>
)";

// A run folder as the fleet role fetches it: an HTML summary of `host`
// listing each of `files` with its count of valid numbers.
void write_run(const std::string& folder, const std::string& host,
               const std::vector<std::pair<std::string, int>>& files) {
  std::vector<std::string> suspect;
  for (const auto& [path, count] : files)
    suspect.insert(suspect.end(), static_cast<std::size_t>(count), path);
  report::report_values v{.report_type = run::report_type::web_page,
                          .suspect = support::found_files(suspect),
                          .threshold = 1,
                          .timestamp = "Fri_Dec_18_2026_09_15_02_AM",
                          .maxsize = 100000000,
                          .search = run::search::both,
                          .search_path = "/home",
                          .title = "Vantrel 1.15",
                          .host = host,
                          .ip = "10.0.0.1"};
  support::write_file(text::join(folder, report::summary_name(v.report_type)),
                      report::summary_text(v));
  support::write_file(text::join(folder, report::exceptions_log_name), "");
  support::write_file(text::join(folder, report::details_name), "");
  support::write_file(text::join(folder, report::skip_log_name), "");
}

// A fleet of four hosts merged with --since an earlier merge, opened with
// every fetch sent to a proxy that is not there: the pictures show, their
// bars are the host table's figures drawn to one scale, and the page
// fetched nothing but the sorting script, which could not load.
TEST(Browser, FleetPagePicturesShowTheTablesFiguresOffline) {
  if (!fs::exists(chromium))
    GTEST_SKIP() << "no " << chromium << " (scripts/setup installs it)";
  support::scratch dir;
  write_run(dir / "w1/alpha", "alpha", {{"/a/1", 2}, {"/a/2", 1}, {"/a/3", 4}});
  write_run(dir / "w1/beta", "beta", {{"/b/1", 1}});
  write_run(dir / "w2/alpha", "alpha", {{"/a/1", 3}, {"/a/4", 1}});
  write_run(dir / "w2/beta", "beta", {{"/b/1", 1}, {"/b/2", 5}, {"/b/3", 1}, {"/b/4", 2}});
  write_run(dir / "w2/gamma", "gamma", {{"/g/1", 9}});
  write_run(dir / "w2/delta", "delta", {});
  merge::merge_fleet(merge::parse({"-o", dir / "m1", dir / "w1/alpha", dir / "w1/beta"}));
  merge::merge_fleet(merge::parse({"-o", dir / "m2", "--since", dir / "m1", dir / "w2/alpha",
                                   dir / "w2/beta", dir / "w2/gamma", dir / "w2/delta"}));
  support::write_file(dir / "m2/reader.html", fleet_reader);
  const std::string offline =
      "--allow-file-access-from-files --proxy-server=http://127.0.0.1:9 "
      "--proxy-bypass-list='<-loopback>' ";
  std::string dom = run_chromium("file://" + (dir / "m2/reader.html"), offline + "--dump-dom");
  std::size_t begin = dom.find("RESULT[");
  std::size_t end = dom.find("]RESULT");
  ASSERT_NE(begin, std::string::npos) << dom;
  ASSERT_NE(end, std::string::npos) << dom;
  std::map<std::string, std::vector<long long>> table;  // host: files, numbers, new, still, gone
  std::map<std::string, std::vector<std::vector<std::string>>> bars;
  std::string fetched;
  for (const std::string& item : split(dom.substr(begin + 7, end - begin - 7), ';')) {
    std::vector<std::string> f = split(item, '|');
    if (f[0] == "table") {
      ASSERT_EQ(f.size(), 9u) << item;
      table[f[1]] = {std::stoll(f[2]), std::stoll(f[3]), std::stoll(f[6]), std::stoll(f[7]),
                     std::stoll(f[8])};
    } else if (f[0] == "fetched") {
      fetched = f.size() > 1 ? f[1] : "";
    } else {
      ASSERT_EQ(f.size(), 5u) << item;
      bars[f[0]].push_back(f);
    }
  }
  ASSERT_EQ(table.size(), 4u) << dom;
  EXPECT_EQ(table["beta"], (std::vector<long long>{4, 9, 3, 1, 0}));
  EXPECT_EQ(table["alpha"], (std::vector<long long>{2, 4, 1, 1, 2}));
  struct picture {
    const char* kind;
    std::vector<std::size_t> columns;  // of the host table
  };
  for (const picture& p :
       {picture{"files", {0}}, picture{"numbers", {1}}, picture{"since", {2, 3, 4}}}) {
    SCOPED_TRACE(p.kind);
    ASSERT_EQ(bars[p.kind].size(), 4u) << dom;
    double scale = 0;
    long long previous = -1;
    for (const std::vector<std::string>& bar : bars[p.kind]) {
      SCOPED_TRACE(bar[1]);
      std::vector<std::string> values = split(bar[2], ',');
      std::vector<std::string> widths = split(bar[3], ',');
      ASSERT_EQ(values.size(), p.columns.size());
      ASSERT_EQ(widths.size(), p.columns.size());
      long long sum = 0;
      for (std::size_t i = 0; i < values.size(); ++i) {
        long long value = std::stoll(values[i]);
        EXPECT_EQ(value, table[bar[1]][p.columns[i]]);
        EXPECT_NE(bar[4].find(values[i]), std::string::npos) << bar[4];
        double width = std::stod(widths[i]);
        sum += value;
        if (value == 0) {
          EXPECT_EQ(width, 0);
          continue;
        }
        if (scale == 0)
          scale = width / static_cast<double>(value);
        EXPECT_NEAR(width / static_cast<double>(value), scale, 0.01);
      }
      // The most first, in the files and numbers pictures.
      if (p.columns.size() == 1 && previous >= 0) {
        EXPECT_LE(sum, previous);
      }
      previous = sum;
    }
    EXPECT_GT(scale, 0);
  }
  // Nothing fetched but the sorting script, which could not be had.
  for (const std::string& address : split(fetched, ' '))
    EXPECT_TRUE(address.empty() || address == build_settings::sort_script) << address;

  fs::create_directories(KIVRANE_ARTIFACTS);
  std::string shot = std::string(KIVRANE_ARTIFACTS) + "/fleet.png";
  fs::remove(shot);
  run_chromium("file://" + (dir / "m2/fleet.html"),
               offline + "--window-size=1200,1400 --screenshot=" + shot);
  EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0) << shot;
}

}  // namespace
