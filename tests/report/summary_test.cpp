/*
 * Compares whole HTML and CSV summaries from report::summary_text with text composed here.
 * values() fills one fixed set of run particulars and the html and csv helpers spell out the same
 * ones, so a test names just its suspects, threshold and rows; a constant changed in values() must
 * change in particulars() and csv_tail() as well. Further tests check the escapes for HTML, file
 * URLs and CSV, the timestamp text, and the threshold read from threshold.txt in the working
 * directory, for which they move into a scratch folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/escape.h"
#include "base/stop.h"
#include "config/build_settings.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "support.h"

namespace {

using report::report_values;

// suspect holds one entry per finding, not per file: a path given three times stands for a file
// with a count of three.
report_values values(run::report_type type, std::vector<std::string> suspect,
                     long long threshold = 1) {
  // Designated initializers have to follow the order in which the members are declared, or this
  // does not compile.
  return {.report_type = type,
          .suspect = support::found_files(suspect),
          .threshold = threshold,
          .timestamp = "Fri_Jun_05_2015_14_05_09_PM",
          .maxsize = 100000000,
          .search = run::search::both,
          .search_path = "/data",
          .title = "Vantrel 1.15",
          .host = "box",
          .ip = "10.0.0.1"};
}

const std::string html_top =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\n"
    "<html>\n"
    "<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    "<title>'Vantrel 1.15'</title>\n";

// total is the sum over the reported files, not over all findings, so the page without findings
// shows 0 even when some files held numbers below the threshold.
std::string particulars(long long total, long long threshold) {
  return "Host  box  | \n"
         "10.0.0.1  | \n"
         "Fri_Jun_05_2015_14_05_09_PM  | \n"
         "Total Suspect Numbers  " +
         std::to_string(total) +
         "  | \n"
         "Threshold  " +
         std::to_string(threshold) +
         "  | \n"
         "Max File Size  100000000  | \n"
         "Search For  SSNs + CCNs <br><br>\n"
         "Search Path  <bdi>/data</bdi> <br><br>\n";
}

// This form leaves out the style, the sorting script and the table, which only the form with
// findings needs.
std::string html_no_findings(long long threshold) {
  return html_top +
         "</head>\n"
         "<body>\n"
         "<h1>Vantrel 1.15</h1>\n" +
         particulars(0, threshold) +
         "<p style='color:blue'>No Sensitive Numbers Were Found During This Scan</p>\n"
         "<br>End of report\n"
         "</body>\n"
         "</html>\n";
}

// A row whose link is `url` and whose shown path is `shown`, isolated as
// its extension is; the link is the path itself when it holds no byte a
// URL encodes.
std::string html_row(const std::string& count, const std::string& ext, const std::string& shown,
                     std::string url = "") {
  // shown is already escaped for HTML, so this default fits only paths that neither HTML nor URL
  // escaping changes. For "/d/x.<b>" the two forms differ and the caller has to pass url.
  if (url.empty())
    url = "file://" + shown;
  return "<tr><td align='center'><a href='Vantrel.txt' title='View the suspect numbers'>" + count +
         "</a></td>\n<td align='center'><bdi>" + ext + "</bdi></td>\n<td><a href=\"" + url +
         "\" title=\"Open the file\"><bdi>" + shown + "</bdi></a></td></tr>\n";
}

// rows is the finished html_row text in the expected order. total is passed separately and has to
// equal the sum of the counts in those rows.
std::string html_findings(long long total, long long threshold, const std::string& rows) {
  return html_top +
         "<style type='text/css'>\n"
         "h3:target {color: white; background: #FF0000;}\n"
         "</style>\n"
         "<script src=\"" +
         build_settings::sort_script +
         "\"></script>\n"
         "</head>\n"
         "<body>\n"
         "<h1>Vantrel 1.15</h1>\n" +
         particulars(total, threshold) +
         "<table border='1' summary='results' class='sortable'>\n"
         "<tr>\n"
         "<td align='center' bgcolor='cccccc' style='cursor:crosshair'>Suspect Number Count</td>\n"
         "<td align='center' bgcolor='cccccc' style='cursor:crosshair'>File Extension</td>\n"
         "<td align='center' bgcolor='cccccc' style='cursor:crosshair'>File Path</td>\n"
         "</tr>\n" +
         rows +
         "</table>\n"
         "<br>End of report\n"
         "</body>\n"
         "</html>\n";
}

const std::string csv_header =
    "#,Ext,Path,Host,IP,Date,Total,Threshold,Maxsize,Search_For,Search_Path\n";

// Supplies the last eight of the eleven columns, from Host to Search_Path, with the leading comma
// and the line end. A test writes just the first three: count, extension and path.
std::string csv_tail(long long total, long long threshold) {
  return ",box,10.0.0.1,Fri_Jun_05_2015_14_05_09_PM," + std::to_string(total) + "," +
         std::to_string(threshold) + ",100000000,SSNs + CCNs,/data\n";
}

TEST(Summary, NoFindings) {
  EXPECT_EQ(report::summary_text(values(run::report_type::web_page, {})), html_no_findings(1));
  // NO, DATA and FOUND fill the first three columns, so this row is as wide as any other.
  EXPECT_EQ(report::summary_text(values(run::report_type::spreadsheet, {})),
            csv_header + "NO,DATA,FOUND" + csv_tail(0, 1));
}

TEST(Summary, FindingsBelowTheThresholdGiveTheNoFindingsForm) {
  // a.txt has two findings and b.txt one. Together they make three, but the threshold is held
  // against each file's own count, so neither is reported.
  report_values v = values(run::report_type::web_page, {"/d/a.txt", "/d/a.txt", "/d/b.txt"}, 3);
  EXPECT_EQ(report::summary_text(v), html_no_findings(3));
  v.report_type = run::report_type::spreadsheet;
  EXPECT_EQ(report::summary_text(v), csv_header + "NO,DATA,FOUND" + csv_tail(0, 3));
}

TEST(Summary, OnlyFilesReachingTheThresholdAreReportedAndCounted) {
  // x.doc occurs five times and y.txt twice. With a threshold of 3 only x.doc stays, and the total
  // is 5 rather than 7.
  std::vector<std::string> suspect = {"/d/y.txt", "/d/x.doc", "/d/x.doc", "/d/y.txt",
                                      "/d/x.doc", "/d/x.doc", "/d/x.doc"};
  report_values v = values(run::report_type::web_page, suspect, 3);
  EXPECT_EQ(report::summary_text(v), html_findings(5, 3, html_row("5", ".doc", "/d/x.doc")));
  v.report_type = run::report_type::spreadsheet;
  EXPECT_EQ(report::summary_text(v), csv_header + "5,.doc,/d/x.doc" + csv_tail(5, 3));
}

TEST(Summary, RowsInOrderOfFirstFinding) {
  // b.txt is found first and so leads, though a.txt sorts before it by name.
  report_values v = values(run::report_type::web_page, {"/d/b.txt", "/d/a.txt", "/d/b.txt"});
  EXPECT_EQ(
      report::summary_text(v),
      html_findings(3, 1, html_row("2", ".txt", "/d/b.txt") + html_row("1", ".txt", "/d/a.txt")));
  v.report_type = run::report_type::spreadsheet;
  // Each CSV row repeats the run's total, 3, beside its own count.
  EXPECT_EQ(report::summary_text(v),
            csv_header + "2,.txt,/d/b.txt" + csv_tail(3, 1) + "1,.txt,/d/a.txt" + csv_tail(3, 1));
}

TEST(Summary, ThresholdZeroOrNegativeReportsEveryFile) {
  // A count is at least 1, so zero and negative thresholds let every file through. The value is
  // still printed as given, -2 included.
  for (long long threshold : {0LL, -2LL}) {
    report_values v = values(run::report_type::spreadsheet, {"/d/a.txt", "/d/b"}, threshold);
    EXPECT_EQ(report::summary_text(v), csv_header + "1,.txt,/d/a.txt" + csv_tail(2, threshold) +
                                           "1,,/d/b" + csv_tail(2, threshold))
        << threshold;
  }
}

TEST(Summary, PathIsEscapedInBothPlacesOfItsRowAndUnchangedInCsv) {
  const std::string path = "/d/Tom & Jerry's <\"best\">.txt";
  // One path takes two forms in a row: HTML references in the text shown, percent codes in the
  // link. The ampersand is &amp; in the first and %26 in the second.
  const std::string escaped = "/d/Tom &amp; Jerry&#39;s &lt;&quot;best&quot;&gt;.txt";
  EXPECT_EQ(report::summary_text(values(run::report_type::web_page, {path})),
            html_findings(1, 1,
                          html_row("1", ".txt", escaped,
                                   "file:///d/Tom%20%26%20Jerry%27s%20%3C%22best%22%3E.txt")));
  // The CSV quotes the field for its double quotes, and changes nothing else.
  EXPECT_EQ(report::summary_text(values(run::report_type::spreadsheet, {"/d/a&b<c>.txt"})),
            csv_header + "1,.txt,/d/a&b<c>.txt" + csv_tail(1, 1));
}

// The link is a file URL: every byte a URL reserves or cannot hold is
// percent-encoded, so no name can end the path early (# ?), be decoded
// into another name (%) or reach another folder (\\ is no separator here).
TEST(FileUrl, EncodesEveryByteOutsideTheUnreservedSet) {
  struct row {
    std::string path;
    std::string url;
  };
  // Encoding goes byte by byte with uppercase hex, so UTF-8 needs no decoding: the two bytes of an
  // accented e become %C3%A9, and a lone \xff, which is not valid UTF-8, becomes %FF. A percent
  // sign is itself encoded, which turns "%25" into "%2525". Slashes stay as they are, doubled ones
  // too.
  const row rows[] = {
      {"/home/u/a.txt", "file:///home/u/a.txt"},
      {"/d/A-z_0.9~", "file:///d/A-z_0.9~"},
      {"/d/a#b?c", "file:///d/a%23b%3Fc"},
      {"/d/100%25", "file:///d/100%2525"},
      {"/d/back\\slash", "file:///d/back%5Cslash"},
      {"/d/tab\tnl\n\x01", "file:///d/tab%09nl%0A%01"},
      {"/d/caf\xc3\xa9 \xff", "file:///d/caf%C3%A9%20%FF"},
      {"/d/a;b=c&d'e\"f<g>h+i@j:k", "file:///d/a%3Bb%3Dc%26d%27e%22f%3Cg%3Eh%2Bi%40j%3Ak"},
      {"//double", "file:////double"},
  };
  for (const row& r : rows)
    EXPECT_EQ(escape::file_url(r.path), r.url) << r.path;
  // A relative path is made absolute against the working directory.
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(escape::file_url("rel/a b"), escape::file_url(cwd + "/rel/a b"));
}

TEST(Summary, ExtensionColumn) {
  struct row {
    const char* path;
    const char* ext;
  };
  // The extension runs from the last dot of the last path component to its end, dot included and
  // case kept. A dot in a folder name does not count, and a lone trailing dot gives ".". Unlike
  // std::filesystem::path::extension, which gives nothing for ".profile", the whole of that name
  // is the extension here.
  const row rows[] = {
      {"/data/staff.doc", ".doc"},      {"/data/readme", ""},       {"/data/a.tar.gz", ".gz"},
      {"/home/u/.profile", ".profile"}, {"/backup.old/readme", ""}, {"/d/name.", "."},
      {"relative.TXT", ".TXT"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(report::summary_text(values(run::report_type::spreadsheet, {r.path})),
              csv_header + "1," + r.ext + "," + r.path + csv_tail(1, 1))
        << r.path;
  }
  // The extension comes from the file's name, so its own column needs HTML escaping as much as the
  // path does.
  EXPECT_EQ(
      report::summary_text(values(run::report_type::web_page, {"/d/x.<b>"})),
      html_findings(1, 1, html_row("1", ".&lt;b&gt;", "/d/x.&lt;b&gt;", "file:///d/x.%3Cb%3E")));
}

TEST(Summary, ParticularsAreEscaped) {
  report_values v = values(run::report_type::web_page, {});
  v.host = "a&b";
  v.ip = "<ip>";
  v.timestamp = "\"t\"";
  v.search_path = "/d&e\t";
  std::string report = report::summary_text(v);
  EXPECT_NE(report.find("Host  a&amp;b  | \n&lt;ip&gt;  | \n&quot;t&quot;  | \n"),
            std::string::npos)
      << report;
  // A search folder ending in a tab shows it escaped, as any name.
  EXPECT_NE(report.find("Search For  SSNs + CCNs <br><br>\nSearch Path  <bdi>/d&amp;e\\x09</bdi> "
                        "<br><br>\n"),
            std::string::npos)
      << report;
}

// The formula rule on its own: every piece (the whole field, and each part
// after a semicolon) beginning with = + - @ or a single quote gets a single
// quote, whole numbers excepted, and the reader's undoing gives the text
// back.
TEST(Summary, CsvTextNeverStartsAFormula) {
  // A whole number is spared only when it is the entire field: "-12" stays, but the piece "-1" in
  // "a;-1" gets a quote. In ";=x;;@y" the pieces are "", "=x", "" and "@y", so just the second and
  // fourth change. A leading single quote is doubled so that undoing, which takes one away, still
  // returns the original "'=x".
  const std::pair<const char*, const char*> rows[] = {
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-x", "'-x"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"'=x", "''=x"},
      {"-12", "-12"},
      {"a;-1", "\"a;'-1\""},
      {"a;b=c", "\"a;b=c\""},
      {";=x;;@y", "\";'=x;;'@y\""},
      {"/plain/path", "/plain/path"},
  };
  for (const auto& [text, written] : rows) {
    EXPECT_EQ(escape::csv_text(text), written) << text;
    std::string unquoted = written;
    // Removing the outer double quotes is enough here, because no row holds a double quote that
    // would have been doubled inside the field. front() needs text that is not empty, which every
    // row has.
    if (unquoted.front() == '"')
      unquoted = unquoted.substr(1, unquoted.size() - 2);
    EXPECT_EQ(escape::csv_text_undone(unquoted), text) << text;
  }
}

// A CSV field holding a comma, a semicolon, a double quote, CR or LF is
// quoted so its row keeps eleven columns in spreadsheets that split on
// either (a path's line break is already escaped as every name's is), and
// a piece after a semicolon that begins a formula gets a single quote;
// other fields are left as they are.
TEST(Summary, CsvQuotesFieldsThatWouldBreakTheRow) {
  report_values v =
      values(run::report_type::spreadsheet, {"/d/a,b.txt", "/d/say \"hi\".txt", "/d/line\nbreak",
                                             "/d/x.\"q\"", "/d/a;=HYPERLINK(\"x\")"});
  v.search_path = "/da,ta";
  v.host = "b\rox";
  // Spelled out instead of using csv_tail because host and search path are quoted in this test.
  // The carriage return in the host stays a raw byte inside its quotes. The total is 5, one
  // finding for each of the five paths.
  std::string tail =
      ",\"b\rox\",10.0.0.1,Fri_Jun_05_2015_14_05_09_PM,5,1,100000000,SSNs + "
      "CCNs,\"/da,ta\"\n";
  // The line break in a path has become the four characters \x0A before the CSV rule sees it, so
  // that field needs no quotes. In the last row the piece after the semicolon gets its single
  // quote, and the field is then quoted with its inner double quotes doubled.
  EXPECT_EQ(report::summary_text(v),
            csv_header + "1,.txt,\"/d/a,b.txt\"" + tail + "1,.txt,\"/d/say \"\"hi\"\".txt\"" +
                tail + "1,,/d/line\\x0Abreak" + tail + "1,\".\"\"q\"\"\",\"/d/x.\"\"q\"\"\"" +
                tail + "1,,\"/d/a;'=HYPERLINK(\"\"x\"\")\"" + tail);
}

TEST(HtmlEscape, EveryReference) {
  EXPECT_EQ(escape::html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(escape::html("plain \t\n"), "plain \t\n");
  // Text that already looks like a reference is escaped again, so a value must pass through
  // escape::html exactly once on its way into the page.
  EXPECT_EQ(escape::html("&amp;"), "&amp;amp;");
}

TEST(ScanTimestamp, Examples) {
  struct row {
    int year, month, day, hour, minute, second;
    const char* text;
  };
  // The hour stays on the 24-hour clock and AM or PM is added to it: midnight gives 00 with AM,
  // noon 12 with PM, and two in the afternoon 14 with PM.
  const row rows[] = {
      {2015, 6, 5, 14, 5, 9, "Fri_Jun_05_2015_14_05_09_PM"},
      {2016, 2, 10, 9, 30, 0, "Wed_Feb_10_2016_09_30_00_AM"},
      {2016, 2, 10, 0, 15, 2, "Wed_Feb_10_2016_00_15_02_AM"},
      {2016, 2, 10, 12, 0, 0, "Wed_Feb_10_2016_12_00_00_PM"},
      {2016, 2, 10, 11, 59, 59, "Wed_Feb_10_2016_11_59_59_AM"},
      {2020, 12, 27, 23, 0, 0, "Sun_Dec_27_2020_23_00_00_PM"},
      {2021, 1, 2, 1, 2, 3, "Sat_Jan_02_2021_01_02_03_AM"},
  };
  for (const row& r : rows) {
    // tm counts years from 1900 and months from 0. timegm and gmtime_r both work in UTC, so the
    // machine's time zone cannot shift the hour while the weekday is filled in.
    std::tm t{};
    t.tm_year = r.year - 1900;
    t.tm_mon = r.month - 1;
    t.tm_mday = r.day;
    t.tm_hour = r.hour;
    t.tm_min = r.minute;
    t.tm_sec = r.second;
    // Let the C library work out the weekday.
    std::time_t when = ::timegm(&t);
    ::gmtime_r(&when, &t);
    EXPECT_EQ(report::scan_timestamp(t), r.text) << r.text;
  }
}

// Runs limits::threshold() in a scratch working directory holding
// threshold.txt with `content` (none when nullptr).
long long threshold_with(const char* content) {
  // Has to live until limits::threshold() has returned, since the file is looked up in the working
  // directory.
  support::in_scratch here;
  if (content != nullptr)
    support::write_file(here.dir / "threshold.txt", content);
  return limits::threshold();
}

TEST(Threshold, FromThresholdTxt) {
  struct row {
    const char* content;
    long long threshold;
  };
  // The file must hold one whole number, with an optional sign and whitespace around it. Anything
  // else, such as "2.5", two numbers or nothing at all, counts as 1, the same as no file. A number
  // too large for long long is held at the largest value instead of falling back to 1.
  const row rows[] = {
      {nullptr, 1}, {"3", 3},     {" 2 \n", 2},  {"\t\v\f2\r\n", 2},
      {"0", 0},     {"-4\n", -4}, {"+5", 5},     {"007", 7},
      {"2.5", 1},   {"two", 1},   {"2\n3\n", 1}, {"2 3", 1},
      {"", 1},      {" \n", 1},   {"-", 1},      {"99999999999999999999", 9223372036854775807LL},
  };
  for (const row& r : rows) {
    // Streaming a null char pointer is undefined, so the row without a file needs a label of its
    // own.
    EXPECT_EQ(threshold_with(r.content), r.threshold)
        << (r.content == nullptr ? "(no file)" : r.content);
  }
}

TEST(Threshold, AFolderOfThatNameCountsAsAbsent) {
  support::in_scratch here;
  std::filesystem::create_directory(here.dir / "threshold.txt");
  EXPECT_EQ(limits::threshold(), 1);
}

TEST(Threshold, UnreadableFileEndsTheRun) {
  // Permission bits do not stop root from reading, so the mode 0 set below would have no effect
  // and no error would come.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  support::in_scratch here;
  support::write_file(here.dir / "threshold.txt", "2");
  ::chmod((here.dir / "threshold.txt").c_str(), 0);
  // A file that is there but cannot be read is an error, unlike a missing one, which quietly gives
  // 1.
  EXPECT_THROW(limits::threshold(), file_error);
}

}  // namespace
