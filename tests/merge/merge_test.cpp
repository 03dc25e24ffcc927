// kivrane-merge: summaries written by the report writer read back field for
// field, foreign and broken inputs refused, and whole merges of run folders
// checked byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/stop.h"
#include "base/text.h"
#include "merge/merge_command.h"
#include "merge/run_folder.h"
#include "report/run_files.h"
#include "report/summary_reader.h"
#include "scan/scan_internal.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using report::report_values;

// The input of one report. A path stands in `suspect` once for each number found in it, so
// {"/d/a.txt", "/d/b", "/d/a.txt"} is reported as count 2 for the first path and 1 for the second.
// The timestamp, the ip and the search mode are the same in all runs and are spelled out again in
// the expected rows below, so a change here has to be made there too.
report_values values(run::report_type type, const std::vector<std::string>& suspect,
                     const std::string& host = "box", const std::string& search_path = "/data",
                     long long threshold = 1) {
  return {.report_type = type,
          .suspect = support::found_files(suspect),
          .threshold = threshold,
          .timestamp = "Fri_Jun_05_2015_14_05_09_PM",
          .maxsize = 100000000,
          .search = run::search::both,
          .search_path = search_path,
          .title = "Vantrel 1.15",
          .host = host,
          .ip = "10.0.0.1"};
}

// Any type but the spreadsheet goes to the HTML reader. On true the summary is filled in; on false
// `reason` says why the text was refused.
bool read_summary(run::report_type type, const std::string& text, report::summary* s,
                  std::string* reason) {
  return type == run::report_type::spreadsheet ? report::read_csv_summary(text, s, reason)
                                               : report::read_html_summary(text, s, reason);
}

constexpr run::report_type web_page = run::report_type::web_page;
constexpr run::report_type spreadsheet = run::report_type::spreadsheet;

// The first fields go into the report and must come back unchanged; `files` and `total` are worked
// out by the writer. Counts are kept as text, as the summary holds them.
struct read_back_case {
  const char* name;
  std::string host;
  std::string search_path;
  std::vector<std::string> suspect;
  // A file is listed once its count reaches this: one number in a file is enough at 1, but at 2
  // the same file is left out.
  long long threshold;
  std::vector<report::reported_file> files;  // what the summary lists
  // The sum of the numbers in the listed files, not the number of files: counts 2 and 1 give "3".
  // Files below the threshold add nothing, so that case expects "0".
  const char* total;
};

TEST(MergeSummary, ReadsBackWhatTheReportWriterWrote) {
  // Bytes that mean something to one format or the other: markup, both quotes, comma, semicolon,
  // line breaks and two bytes that are not UTF-8. The literal <br> and &amp; would come back
  // changed if the reader decoded twice or took them for the writer's own markup. There is no full
  // stop in it, so its extension is empty.
  const std::string odd = "/d/a&b<c>\"q\" 'x',y;z \xff\xfe | \n<br><br>\n&amp;";
  const std::vector<read_back_case> cases = {
      {"no findings", "box", "/data", {}, 1, {}, "0"},
      {"below the threshold only", "box", "/data", {"/d/a.txt"}, 2, {}, "0"},
      {"two files",
       "box",
       "/data",
       {"/d/a.txt", "/d/b", "/d/a.txt"},
       1,
       {{"2", ".txt", "/d/a.txt"}, {"1", "", "/d/b"}},
       "3"},
      {"odd bytes in a path", "box", "/data", {odd}, 1, {{"1", "", odd}}, "1"},
      {"a path ending in a tab",
       "box",
       "/d\t",
       {"/d\t/x.c\t"},
       1,
       {{"1", ".c\t", "/d\t/x.c\t"}},
       "1"},
      {"a path with CR LF",
       "box",
       "/data",
       {"/d/a\r\nb.txt"},
       1,
       {{"1", ".txt", "/d/a\r\nb.txt"}},
       "1"},
      {"controls, a right-to-left override and escape-like text in names",
       "box",
       "/d\x1b\\x0A",
       {"/d/r\xe2\x80\xae"
        "fdp.txt\x7f\\u202E\\x5C"},
       1,
       {{"1", ".txt\x7f\\u202E\\x5C",
         "/d/r\xe2\x80\xae"
         "fdp.txt\x7f\\u202E\\x5C"}},
       "1"},
      {"a failed name lookup as the host",
       "[Errno -2] Name or service not known",
       "/data",
       {"/d/a.txt"},
       1,
       {{"1", ".txt", "/d/a.txt"}},
       "1"},
      {"a host and folder with blanks at their ends",
       " box ",
       " /data ",
       {"/d/a.txt"},
       1,
       {{"1", ".txt", "/d/a.txt"}},
       "1"},
  };
  for (const read_back_case& c : cases) {
    // Both formats get the same expectations, so whatever one of them loses shows up, with the
    // case and type named in the trace.
    for (run::report_type type : {web_page, spreadsheet}) {
      SCOPED_TRACE(std::string(c.name) + ", " + run::name(type));
      report_values v = values(type, c.suspect, c.host, c.search_path, c.threshold);
      report::summary s;
      std::string reason;
      // The checks below mean nothing on a summary that was not read, so a failure here ends the
      // whole test, later cases included.
      ASSERT_TRUE(read_summary(type, report::summary_text(v), &s, &reason)) << reason;
      EXPECT_EQ(s.host, c.host);
      EXPECT_EQ(s.ip, "10.0.0.1");
      EXPECT_EQ(s.timestamp, "Fri_Jun_05_2015_14_05_09_PM");
      EXPECT_EQ(s.total, c.total);
      EXPECT_EQ(s.threshold, std::to_string(c.threshold));
      EXPECT_EQ(s.maxsize, "100000000");
      EXPECT_EQ(s.search_for, "SSNs + CCNs");
      EXPECT_EQ(s.search_path, c.search_path);
      // The sizes must agree before the loop indexes both lists; with fewer files read back than
      // expected it would run past the end.
      ASSERT_EQ(s.files.size(), c.files.size());
      // Compared index by index, so the order of the files counts too: /d/a.txt comes before /d/b.
      for (std::size_t i = 0; i < c.files.size(); ++i) {
        EXPECT_EQ(s.files[i].count, c.files[i].count) << i;
        EXPECT_EQ(s.files[i].extension, c.files[i].extension) << i;
        EXPECT_EQ(s.files[i].path, c.files[i].path) << i;
      }
    }
  }
}

TEST(MergeSummary, RefusesWhatKivraneDidNotWrite) {
  // Both are valid summaries of one finding. The damaged cases below are cut from them, so that a
  // refusal comes from the damage and not from some other difference.
  std::string good_csv = report::summary_text(values(spreadsheet, {"/d/a.txt"}));
  std::string good_html = report::summary_text(values(web_page, {"/d/a.txt"}));
  struct refused {
    const char* name;
    run::report_type type;
    std::string text;
    const char* reason;
  };
  // The CSV cuts lean on the layout: the first line break ends the header, dropping the last comma
  // and what follows leaves ten fields, and "x" takes the place of the count's only digit. A
  // header alone is refused although a run without findings is accepted, because such a run still
  // has a line under its header. If a text searched for in the HTML page were gone, find would
  // give npos, the page would stay whole and its case would fail.
  const std::vector<refused> cases = {
      {"an empty HTML summary", web_page, "", "did not finish"},
      {"an empty CSV summary", spreadsheet, "", "did not finish"},
      {"another program's page", web_page, "<html><body><h1>Hello</h1></body></html>\n", "heading"},
      {"a page cut in its particulars", web_page, good_html.substr(0, good_html.find("Threshold")),
       "particulars"},
      {"a page cut in its table", web_page, good_html.substr(0, good_html.find("</table>")),
       "no end"},
      {"another program's CSV", spreadsheet, "name,amount\nx,1\n", "header"},
      {"a header alone", spreadsheet, good_csv.substr(0, good_csv.find('\n') + 1), "no line"},
      {"a line of ten fields", spreadsheet, good_csv.substr(0, good_csv.rfind(',')) + "\n",
       "10 fields"},
      {"a quote never closed", spreadsheet, good_csv + "\"1,.txt\n", "never closed"},
      {"a count that is no number", spreadsheet,
       good_csv.substr(0, good_csv.find('\n') + 1) + "x" + good_csv.substr(good_csv.find('\n') + 2),
       "no count"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    report::summary s;
    std::string reason;
    EXPECT_FALSE(read_summary(c.type, c.text, &s, &reason));
    // Only a part of the reason is compared, enough to show that the intended check refused the
    // text and not an earlier one.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// An entry starts with the name of its unit, here hunt or targets, and a line that does not start
// so belongs to the entry before it. In the last case the path stands twice with a break in it,
// which makes three lines in the log but one exception.
TEST(MergeRun, CountsExceptionLinesByTheirUnit) {
  struct counted {
    std::string log;
    long long lines;
  };
  const std::vector<counted> cases = {
      {"", 0},
      {"hunt [Errno 13] Permission denied: '/d/a' /d/a most_other_files\n", 1},
      {"targets [Errno 2] No such file or directory: '/d/x' while attempting to remove files "
       "from the search\nhunt e /d/b is_pdf\n",
       2},
      // A path holding a line break continues on a line of its own.
      {"hunt [Errno 13] Permission denied: '/d/a\nb' /d/a\nb most_other_files\n", 1},
  };
  for (const counted& c : cases)
    EXPECT_EQ(merge::count_exceptions(c.log), c.lines) << c.log;
}

// A run folder as the fleet role fetches it.
void write_run(const std::string& folder, const report_values& v, const std::string& exceptions) {
  // The file name follows the report type, so a folder written once holds exactly one summary, as
  // the merge demands.
  support::write_file(text::join(folder, report::summary_name(v.report_type)),
                      report::summary_text(v));
  // Written even when there were no exceptions: an empty log means none, while a missing one gets
  // the folder refused.
  support::write_file(text::join(folder, report::exceptions_log_name), exceptions);
  support::write_file(text::join(folder, report::skip_log_name), "");
  support::write_file(text::join(folder, report::details_name), "");
}

// Parses and merges within this process and gives back either the closing message or, when the run
// is ended by a throw, "status N: " and its message. One string comparison thus covers both
// outcomes, and a refusal can never pass for a success.
std::string merge_message(const std::vector<std::string>& args) {
  try {
    return merge::merge_fleet(merge::parse(args));
  } catch (const run_end& end) {
    return "status " + std::to_string(end.status) + ": " + end.message;
  }
}

TEST(MergeFleet, MergesHtmlAndCsvRunsOfSeveralHosts) {
  support::scratch dir;
  // The comma and quotes force quoting in the CSV, the line break has to be shown as an escape,
  // and \xff is not valid UTF-8.
  const std::string odd = "/srv/a,b;c \"d\"\n\xff.txt";
  // One file with two numbers, and a log of four lines holding two exceptions, since the first
  // one's path breaks over three lines. The page must therefore say 2, not 4.
  write_run(dir / "reports/alpha/run1", values(web_page, {"/home/x.txt", "/home/x.txt"}, "alpha"),
            "hunt [Errno 13] Permission denied: '/home/p\nq' /home/p\nq most_other_files\n"
            "hunt [Errno 5] Input/output error: '/home/r' /home/r is_zipfile\n");
  write_run(dir / "reports/beta/run1", values(spreadsheet, {odd}, "beta", "/srv"), "");
  // A run without findings: it has a row among the runs and the hosts, but none in fleet.csv.
  write_run(dir / "reports/gamma/run1", values(spreadsheet, {}, "gamma", "/opt"), "");
  std::string out = dir / "out";
  std::string said = merge_message({"-o", out, dir / "reports/alpha/run1",
                                    dir / "reports/beta/run1", dir / "reports/gamma/run1"});
  // Files are counted here, not numbers: alpha's one file with two numbers and beta's one file
  // make 2.
  EXPECT_EQ(said, "Merged 3 runs, 2 reported files, into " + out);

  // Only the field with commas and quotes is quoted, with its quotes doubled. Its line break is
  // written as the four characters \x0A, so the record stays on one line, while the byte \xff is
  // passed on as it is.
  EXPECT_EQ(support::read_file(out + "/fleet.csv"),
            "Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\n"
            "alpha,10.0.0.1,Fri_Jun_05_2015_14_05_09_PM,SSNs + CCNs,/data,2,.txt,/home/x.txt\r\n"
            "beta,10.0.0.1,Fri_Jun_05_2015_14_05_09_PM,SSNs + CCNs,/srv,1,.txt,"
            "\"/srv/a,b;c \"\"d\"\"\\x0A\xff.txt\"\r\n");

  // The links to a run's files are relative to the output folder, hence the ../reports in front:
  // moving the output alone would break them.
  std::string html = support::read_file(out + "/fleet.html");
  // One row per run, with its exceptions count linked to its log.
  EXPECT_NE(html.find("<tr><td>alpha</td><td>10.0.0.1</td><td>Fri_Jun_05_2015_14_05_09_PM</td>"
                      "<td>SSNs + CCNs</td><td><bdi>/data</bdi></td><td class='n'>2</td>"
                      "<td class='n'>1</td>"
                      "<td class='n'>1</td><td class='n'><a href='../reports/alpha/run1/"
                      ".Vantrel_exceptions.txt' title='View the exceptions'>2</a></td></tr>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<tr><td>gamma</td>"), std::string::npos);
  // Every reported file with its host, its count linked to its run's details.
  EXPECT_NE(html.find("<tr><td>beta</td><td class='n'><a href='../reports/beta/run1/Vantrel.txt' "
                      "title='View the suspect numbers'>1</a></td><td><bdi>.txt</bdi></td>"),
            std::string::npos)
      << html;
  // The address carries the real bytes of the path, percent-encoded, so the break is %0A and the
  // last odd byte %FF. The visible text shows the break as \x0A and escapes only what HTML needs.
  EXPECT_NE(html.find("<td class='path'><a href=\"file:///srv/a%2Cb%3Bc%20%22d%22%0A%FF.txt\" "
                      "title=\"Open the file\"><bdi>/srv/a,b;c &quot;d&quot;\\x0A\xff.txt</bdi></a>"
                      "</td></tr>\n"),
            std::string::npos)
      << html;
  // The hosts with the most findings first: alpha's one file holds two
  // numbers, beta's one; gamma has none.
  std::size_t hosts = html.find("<table id='hosts'");
  // Rows of the runs and results tables begin with the same host cells, so the searches below
  // start at the hosts table.
  ASSERT_NE(hosts, std::string::npos);
  // npos is the largest size_t, so a comparison also fails when the text on its left is missing.
  EXPECT_LT(html.find("<tr><td>alpha</td>", hosts), html.find("<tr><td>beta</td>", hosts));
  EXPECT_LT(html.find("<tr><td>beta</td>", hosts), html.find("<tr><td>gamma</td>", hosts));
  // Totals and pictures before the long tables, and nothing that needs a
  // script to show.
  EXPECT_LT(html.find("<ul class='totals'"), html.find("<svg"));
  EXPECT_LT(html.find("<svg"), html.find("summary='runs'"));
  EXPECT_LT(html.find("summary='runs'"), html.find("summary='results'"));
  // The styles stand in the page itself, with no linked stylesheet and no image file.
  EXPECT_NE(html.find("<style>"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("class='sortable'"), std::string::npos);
  // The notice belongs to merges that report no file at all; here two are reported.
  EXPECT_EQ(html.find("No Sensitive Numbers"), std::string::npos);

  for (const char* name : {"fleet.html", "fleet.csv"}) {
    struct stat st;
    ASSERT_EQ(::stat((out + "/" + name).c_str(), &st), 0) << name;
    // The mask drops the file type bits and leaves the permissions. Both reports can be read and
    // written by their owner only, and the folder below can be entered by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Anything else in the folder, such as a temporary file left from writing, fails here.
  for (const fs::directory_entry& e : fs::directory_iterator(out)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "fleet.html" || name == "fleet.csv") << name;
  }
}

TEST(MergeFleet, RunsWithoutFindingsGiveTheNoticeAndAHeaderOnlyCsv) {
  support::scratch dir;
  write_run(dir / "a", values(web_page, {}, "alpha"), "");
  // One number against a threshold of 2: the run did find something, yet nothing is reported, so
  // it counts as a run without findings.
  write_run(dir / "b", values(spreadsheet, {"/d/a"}, "beta", "/d", 2), "");
  std::string out = dir / "out";
  EXPECT_EQ(merge_message({"-o", out, dir / "a", dir / "b"}),
            "Merged 2 runs, 0 reported files, into " + out);
  EXPECT_EQ(support::read_file(out + "/fleet.csv"),
            "Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\n");
  std::string html = support::read_file(out + "/fleet.html");
  EXPECT_NE(html.find("<p style='color:blue'>No Sensitive Numbers Were Found On These Hosts</p>"),
            std::string::npos);
  // The results table is left out altogether, not shown empty.
  EXPECT_EQ(html.find("summary='results'"), std::string::npos);
}

// A run a signal stopped, in either report type, gets its notice on the
// fleet page after the totals, naming its host, its time and where it
// stopped; fleet.csv keeps its rows as for any run.
TEST(MergeFleet, StoppedRunsShowTheirNotice) {
  support::scratch dir;
  report_values html_run = values(web_page, {"/a/1.txt"}, "alpha");
  // The break is already the four characters \x0A in this text. The page must leave those as they
  // are and escape only the markup and quotes, giving &lt;b&gt; and &#39;.
  html_run.stopped = "by SIGTERM after the file '/a/1\\x0A<b>.txt'";
  report_values csv_run = values(spreadsheet, {}, "beta");
  // Stopped before its first file, so it has no findings. Its notice must show all the same, which
  // also proves that the CSV summary carries the stop.
  csv_run.stopped = "by SIGINT before the first file";
  write_run(dir / "a", html_run, "hunt Run stopped by SIGTERM after the file '/a/1.txt'\n");
  write_run(dir / "b", csv_run, "hunt Run stopped by SIGINT before the first file\n");
  write_run(dir / "c", values(web_page, {}, "gamma"), "");
  std::string out = dir / "out";
  EXPECT_EQ(merge_message({"-o", out, dir / "a", dir / "b", dir / "c"}),
            "Merged 3 runs, 1 reported files, into " + out);
  const std::string html = support::read_file(out + "/fleet.html");
  const std::string alpha =
      "<p class='stopped'>Scan of alpha (Fri_Jun_05_2015_14_05_09_PM) Stopped <bdi>by SIGTERM "
      "after the file &#39;/a/1\\x0A&lt;b&gt;.txt&#39;</bdi>: the files after it were not "
      "searched</p>\n";
  const std::string beta =
      "<p class='stopped'>Scan of beta (Fri_Jun_05_2015_14_05_09_PM) Stopped <bdi>by SIGINT before "
      "the first file</bdi>: the files after it were not searched</p>\n";
  EXPECT_NE(html.find(alpha), std::string::npos) << html;
  EXPECT_NE(html.find(beta), std::string::npos) << html;
  // gamma ran to its end, so it must get no notice.
  EXPECT_EQ(html.find("Scan of gamma"), std::string::npos);
  EXPECT_LT(html.find("<ul class='totals'"), html.find(alpha));
  EXPECT_LT(html.find(alpha), html.find("<section id='where'>"));
  // The rows say nothing of the stop: alpha keeps its one row and beta, with no findings, has
  // none.
  EXPECT_EQ(support::read_file(out + "/fleet.csv"),
            "Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\n"
            "alpha,10.0.0.1,Fri_Jun_05_2015_14_05_09_PM,SSNs + CCNs,/data,1,.txt,/a/1.txt\r\n");
}

// Each bad folder is merged after a good one, so the merge already has something it could write
// when it meets the bad one. It must still write nothing: a merge takes all its runs or none.
TEST(MergeFleet, RefusesABadFolderAndLeavesTheOutputAsItWas) {
  support::scratch dir;
  write_run(dir / "good", values(spreadsheet, {"/d/a"}), "");
  support::write_file(dir / "plain/notes.txt", "nothing of Kivrane's\n");
  write_run(dir / "both", values(spreadsheet, {"/d/a"}), "");
  support::write_file(dir / "both/Vantrel.html", report::summary_text(values(web_page, {})));
  write_run(dir / "nolog", values(spreadsheet, {"/d/a"}), "");
  // Everything else in this folder is in order, so only the missing log can be the cause of the
  // refusal.
  fs::remove(dir / "nolog/.Vantrel_exceptions.txt");
  write_run(dir / "foreign", values(spreadsheet, {"/d/a"}), "");
  support::write_file(dir / "foreign/Vantrel.csv", "name,amount\nx,1\n");
  write_run(dir / "unfinished", values(web_page, {"/d/a"}), "");
  // An empty summary is taken as a run that did not finish, not as one that found nothing.
  support::write_file(dir / "unfinished/Vantrel.html", "");

  struct refused {
    std::string folder;
    std::string message;
  };
  // The / binds tighter than the +, so each message starts with the folder's path as it was given.
  const std::vector<refused> cases = {
      {dir / "missing", dir / "missing" + ": cannot be read: No such file or directory"},
      {dir / "plain", dir / "plain" +
                          ": no Kivrane summary (Vantrel.html or Vantrel.csv): not a Kivrane run "
                          "folder"},
      {dir / "both", dir / "both" +
                         ": holds both Vantrel.html and Vantrel.csv; keep the summary of one run "
                         "only"},
      {dir / "nolog", dir / "nolog" + ": no exceptions log (.Vantrel_exceptions.txt)"},
      {dir / "foreign", dir / "foreign" + ": Vantrel.csv is not a Kivrane summary: the first "
                                          "line is not Kivrane's CSV header"},
      {dir / "unfinished", dir / "unfinished" + ": Vantrel.html is not a Kivrane summary: the "
                                                "summary is empty: the run did not finish"},
  };
  std::string out = dir / "out";
  // An earlier page without a fleet.csv beside it, so that both overwriting a file and adding one
  // would show.
  support::write_file(out + "/fleet.html", "earlier\n");
  for (const refused& c : cases) {
    EXPECT_EQ(merge_message({"-o", out, dir / "good", c.folder}),
              "status 1: kivrane-merge: " + c.message);
    EXPECT_EQ(support::read_file(out + "/fleet.html"), "earlier\n") << c.folder;
    EXPECT_FALSE(fs::exists(out + "/fleet.csv")) << c.folder;
  }
  // After six refused merges the earlier page is still the only entry, so none of them left a
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// The rows of a fleet.csv without quoted fields: host, count, path and,
// with a comparison, the mark and the earlier count, "|" between.
std::vector<std::string> csv_rows(const std::string& csv) {
  std::vector<std::string> rows;
  // Steps over the header, which must end in CR LF; each row must end so too.
  std::size_t at = csv.find("\r\n") + 2;
  while (at < csv.size()) {
    std::size_t end = csv.find("\r\n", at);
    std::vector<std::string> fields;
    for (std::size_t from = at;;) {
      std::size_t comma = csv.find(',', from);
      // A comma beyond the end belongs to the next row, so what is left up to the end is the last
      // field. When a row ends in a comma that rest is empty but is still added, which is why a
      // new file's row comes out as "new|".
      if (comma == std::string::npos || comma > end) {
        fields.push_back(csv.substr(from, end - from));
        break;
      }
      fields.push_back(csv.substr(from, comma - from));
      from = comma + 1;
    }
    // Fields 0, 5 and 7 are Host, # and Path. Since and #_Before, when there, are 8 and 9 and are
    // added by the loop below.
    std::string row = fields[0] + "|" + fields[5] + "|" + fields[7];
    for (std::size_t i = 8; i < fields.size(); ++i)
      row += "|" + fields[i];
    rows.push_back(row);
    at = end + 2;
  }
  return rows;
}

// `path` `count` times, for a suspect list.
std::vector<std::string> times(const std::vector<std::pair<std::string, int>>& counts) {
  std::vector<std::string> out;
  // {"/a/1.txt", 2} and {"/a/2.txt", 1} give three entries, which the report writer counts back to
  // 2 and 1.
  for (const auto& [path, count] : counts)
    out.insert(out.end(), static_cast<std::size_t>(count), path);
  return out;
}

// A file of the earlier merge that is missing now is gone only if its host was scanned again;
// otherwise nothing is known of it and it is listed apart.
TEST(MergeSince, MarksNewAndStillThereAndListsGoneApartFromHostsNotScanned) {
  support::scratch dir;
  // Last week: alpha (HTML), beta (CSV) and delta, which is not scanned
  // this week.
  write_run(dir / "week1/alpha",
            values(web_page, times({{"/a/1.txt", 2}, {"/a/2.txt", 1}, {"/a/3.txt", 5}}), "alpha"),
            "");
  write_run(dir / "week1/beta", values(spreadsheet, times({{"/b/1.txt", 1}}), "beta"), "");
  write_run(dir / "week1/delta", values(spreadsheet, times({{"/d/1.txt", 3}}), "delta"), "");
  std::string first = dir / "merge1";
  // The second merge reads this one's fleet.csv, so there is no point in going on without it.
  ASSERT_EQ(
      merge_message({"-o", first, dir / "week1/alpha", dir / "week1/beta", dir / "week1/delta"}),
      "Merged 3 runs, 5 reported files, into " + first);
  // This week: alpha's /a/1 has a changed count, /a/2 is the same, /a/3
  // is gone and /a/4 is new; beta is unchanged; epsilon is a host new
  // this time.
  write_run(dir / "week2/alpha",
            values(web_page, times({{"/a/1.txt", 3}, {"/a/2.txt", 1}, {"/a/4.txt", 1}}), "alpha"),
            "");
  write_run(dir / "week2/beta", values(spreadsheet, times({{"/b/1.txt", 1}}), "beta"), "");
  write_run(dir / "week2/epsilon", values(spreadsheet, times({{"/e/1.txt", 1}}), "epsilon"), "");
  std::string second = dir / "merge2";
  const std::vector<std::string> week2 = {dir / "week2/alpha", dir / "week2/beta",
                                          dir / "week2/epsilon"};
  std::vector<std::string> args = {"--since", first, "-o", second};
  args.insert(args.end(), week2.begin(), week2.end());
  // New are /a/4 and /e/1; still there are /a/1, /a/2 and /b/1; gone is /a/3; and /d/1 belongs to
  // delta, which was not scanned. The first two add up to the 5 reported files.
  EXPECT_EQ(merge_message(args),
            "Merged 3 runs, 5 reported files, into " + second + "; since " + first +
                ": 2 new, 3 still there, 1 gone, 1 files of hosts not scanned");
  std::string csv = support::read_file(second + "/fleet.csv");
  EXPECT_TRUE(csv.starts_with("Host,IP,Date,Search_For,Search_Path,#,Ext,Path,Since,#_Before\r\n"));
  // A changed count does not make a file new: /a/1.txt went from 2 to 3 and is still there, with 2
  // as its earlier count. A new file has no earlier count, so that field is empty, not 0.
  const std::vector<std::string> expected = {
      "alpha|3|/a/1.txt|still there|2", "alpha|1|/a/2.txt|still there|1", "alpha|1|/a/4.txt|new|",
      "beta|1|/b/1.txt|still there|1",  "epsilon|1|/e/1.txt|new|",
  };
  EXPECT_EQ(csv_rows(csv), expected);

  std::string html = support::read_file(second + "/fleet.html");
  struct shown {
    const char* what;
    std::string text;
  };
  // alpha's 5 numbers are this week's 3 + 1 + 1. Gone files and those of hosts not scanned have no
  // present count, so their rows show the earlier one.
  const std::vector<shown> rows = {
      {"alpha's figures: 3 files, 5 numbers, 1 run, no exceptions, 1 new, 2 still, 1 gone",
       "<tr><td>alpha</td><td class='n'>3</td><td class='n'>5</td><td class='n'>1</td>"
       "<td class='n'>0</td><td class='n'>1</td><td class='n'>2</td><td class='n'>1</td></tr>"},
      {"epsilon, new this time",
       "<tr><td>epsilon</td><td class='n'>1</td><td class='n'>1</td><td class='n'>1</td>"
       "<td class='n'>0</td><td class='n'>1</td><td class='n'>0</td><td class='n'>0</td></tr>"},
      {"a new file", "<td class='mark-new'>new</td><td class='n'></td><td><bdi>.txt</bdi></td>"},
      {"a changed count",
       "title='View the suspect numbers'>3</a></td><td>still there</td>"
       "<td class='n'>2</td><td><bdi>.txt</bdi></td>"},
      {"the gone file with its host and earlier count",
       "<tr><td>alpha</td><td class='n'>5</td><td><bdi>.txt</bdi></td><td class='path'><a "
       "href=\"file:///a/3.txt\""},
      {"the file of the host not scanned",
       "<tr><td>delta</td><td class='n'>3</td><td><bdi>.txt</bdi></td><td class='path'><a "
       "href=\"file:///d/1.txt\""},
  };
  for (const shown& r : rows)
    EXPECT_NE(html.find(r.text), std::string::npos) << r.what << "\n" << html;
  // Gone and not scanned are told apart.
  std::size_t gone = html.find("<section id='gone'>");
  std::size_t not_scanned = html.find("<section id='not-scanned'>");
  ASSERT_NE(gone, std::string::npos);
  ASSERT_NE(not_scanned, std::string::npos);
  // This search runs from the gone section to the end of the page and the next one covers the
  // stretch before it, so both rely on the files not scanned being listed first.
  EXPECT_EQ(html.find("/d/1.txt", gone), std::string::npos);
  EXPECT_EQ(html.substr(not_scanned, gone - not_scanned).find("/a/3.txt"), std::string::npos);

  // A merge compared with a compared merge reads its wider fleet.csv.
  std::string third = dir / "merge3";
  // Here --since comes after -o, the other way round from the merge above; both orders are taken.
  args = {"-o", third, "--since", second};
  args.insert(args.end(), week2.begin(), week2.end());
  // The same runs again, so all 5 files are still there. delta's file is no longer mentioned,
  // because the second merge's fleet.csv holds only the rows of that week's runs.
  EXPECT_EQ(merge_message(args),
            "Merged 3 runs, 5 reported files, into " + third + "; since " + second +
                ": 0 new, 5 still there, 0 gone, 0 files of hosts not scanned");
  // The earlier counts now come from the second merge: /a/1.txt shows 3 before, where the second
  // merge itself showed 2.
  EXPECT_EQ(
      csv_rows(support::read_file(third + "/fleet.csv")),
      (std::vector<std::string>{"alpha|3|/a/1.txt|still there|3", "alpha|1|/a/2.txt|still there|1",
                                "alpha|1|/a/4.txt|still there|1", "beta|1|/b/1.txt|still there|1",
                                "epsilon|1|/e/1.txt|still there|1"}));
  // Without --since, fleet.csv keeps its eight columns.
  EXPECT_TRUE(support::read_file(first + "/fleet.csv")
                  .starts_with("Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\n"));
}

// The two run folders have different names but the same host. Files are compared by host, so
// Monday's file is gone and not one of a host not scanned.
TEST(MergeSince, OneRunFolderIsAFleetOfOneHost) {
  support::scratch dir;
  write_run(dir / "monday", values(web_page, times({{"/a/1.txt", 2}}), "alpha"), "");
  write_run(dir / "friday", values(web_page, times({{"/a/2.txt", 1}}), "alpha"), "");
  EXPECT_EQ(merge_message({"-o", dir / "m1", dir / "monday"}),
            "Merged 1 runs, 1 reported files, into " + (dir / "m1"));
  EXPECT_EQ(merge_message({"-o", dir / "m2", "--since", dir / "m1", dir / "friday"}),
            "Merged 1 runs, 1 reported files, into " + (dir / "m2") + "; since " + (dir / "m1") +
                ": 1 new, 0 still there, 1 gone, 0 files of hosts not scanned");
  EXPECT_EQ(csv_rows(support::read_file(dir / "m2/fleet.csv")),
            std::vector<std::string>{"alpha|1|/a/2.txt|new|"});
}

TEST(MergeSince, RefusesAFolderWithoutAnEarlierFleetReport) {
  support::scratch dir;
  // Used both as the run to merge and, in the first case, as the --since folder: a run folder is
  // no output of a merge, even though it holds a summary.
  write_run(dir / "run", values(spreadsheet, {"/d/a"}), "");
  support::write_file(dir / "other/fleet.csv", "name,amount\r\nx,1\r\n");
  support::write_file(dir / "cut/fleet.csv",
                      "Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\nbox,1,2,3,4,5\r\n");
  // The quote is opened and never closed, so the line cannot be split into fields at all.
  support::write_file(dir / "quote/fleet.csv",
                      "Host,IP,Date,Search_For,Search_Path,#,Ext,Path\r\n\"box,1\r\n");
  struct refused {
    std::string folder;
    std::string message;
  };
  const std::vector<refused> cases = {
      {dir / "run", dir / "run" + ": no fleet.csv; --since takes the output folder of an "
                                  "earlier kivrane-merge"},
      {dir / "missing", dir / "missing" + ": no fleet.csv; --since takes the output folder of "
                                          "an earlier kivrane-merge"},
      {dir / "other", dir / "other" + ": fleet.csv is not a fleet report of kivrane-merge: the "
                                      "first line is not its header"},
      {dir / "cut", dir / "cut" + ": fleet.csv is not a fleet report of kivrane-merge: line 2 "
                                  "has not the header's fields"},
      {dir / "quote", dir / "quote" + ": fleet.csv is not a fleet report of kivrane-merge: "
                                      "line 2 is broken"},
  };
  for (const refused& c : cases) {
    EXPECT_EQ(merge_message({"-o", dir / "out", "--since", c.folder, dir / "run"}),
              "status 1: kivrane-merge: " + c.message);
    // No output folder may be left behind. The cases share its name, so a leftover would fail the
    // later ones as well.
    EXPECT_FALSE(fs::exists(dir / "out")) << c.folder;
  }
}

// Runs the built program, because its exit status and the split between its two output streams can
// only be seen from outside.
TEST(MergeCommand, HelpAndUsage) {
  std::string binary = KIVRANE_MERGE_BINARY;
  support::result help = support::run_command({binary, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, merge::usage());
  EXPECT_EQ(help.err, "");
  // Missing values, no run folder, no -o, an unknown option, --help with company, an empty --since
  // and a second -o. The folders named are not created here, yet the answer is the usage text
  // alone, so the arguments are refused before any folder is complained of.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"-o"},
                                             {"-o", "out"},
                                             {"out", "run"},
                                             {"-x", "out", "run"},
                                             {"--help", "x"},
                                             {"-o", "out", "--since", "prev"},
                                             {"--since", "prev", "run"},
                                             {"-o", "out", "--since", "", "run"},
                                             {"-o", "out", "-o", "other", "run"}}) {
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    support::result r = support::run_command(argv);
    EXPECT_EQ(r.status, 1) << args.size();
    // Usage asked for goes to standard output with status 0; usage shown for a mistake goes to
    // standard error with status 1, and standard output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, merge::usage());
  }
}

}  // namespace
