// The summary report: the scan timestamp, the threshold, and the HTML or CSV
// report made from the suspect list at the end of the scan.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/escape.h"
#include "base/item_line.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "platform/platform.h"
#include "report/run_files.h"
#include "report/summary_writer.h"

namespace report {
namespace {

using lines::item;

// Two decimal digits, zero-padded.
std::string two_digits(int n) {
  std::string out = std::to_string(n);
  if (out.size() < 2)
    out.insert(out.begin(), '0');
  return out;
}

// The report as it is made: pieces of at least 64 KiB go to `put`.
class report_sink {
 public:
  explicit report_sink(const std::function<void(std::string_view)>& put) : put_(put) {}
  report_sink& operator+=(std::string_view bytes) {
    held_ += bytes;
    if (held_.size() >= (std::size_t{64} << 10))
      flush();
    return *this;
  }
  void flush() {
    if (!held_.empty())
      put_(held_);
    held_.clear();
  }

 private:
  const std::function<void(std::string_view)>& put_;
  std::string held_;
};

item text_item(std::string_view s) {
  return lines::text(std::string(s));
}

item escaped(std::string_view s) {
  return lines::text(escape::html(s));
}

// A name as the HTML report shows it: escape::name() (so that no control
// or invisible character hides in it), HTML-escaped, and isolated in a
// <bdi> element so that its direction cannot reorder the text around it.
std::string shown_name(std::string_view s) {
  return "<bdi>" + escape::html(escape::name(s)) + "</bdi>";
}

item unsigned_number(std::uint64_t n) {
  return {item::kind::number, std::to_string(n)};
}

void add_particulars(report_sink& out, const report_values& v, long long total) {
  out += lines::item_line({text_item("Host "), escaped(v.host), text_item(" | ")});
  out += lines::item_line({escaped(v.ip), text_item(" | ")});
  out += lines::item_line({escaped(v.timestamp), text_item(" | ")});
  out += lines::item_line(
      {text_item("Total Suspect Numbers "), lines::number(total), text_item(" | ")});
  out += lines::item_line({text_item("Threshold "), lines::number(v.threshold), text_item(" | ")});
  out +=
      lines::item_line({text_item("Max File Size "), unsigned_number(v.maxsize), text_item(" | ")});
  out += lines::item_line(
      {text_item("Search For "), escaped(run::label(v.search)), text_item("<br><br>")});
  out += lines::item_line(
      {text_item("Search Path "), lines::text(shown_name(v.search_path)), text_item("<br><br>")});
}

std::string line(std::string_view s) {
  return lines::item_line({text_item(s)});
}

// The notice of a stopped scan, after the particulars.
void add_stopped(report_sink& out, const report_values& v) {
  if (v.stopped.empty())
    return;
  out += line("<p style='color:red'>Scan Stopped <bdi>" + escape::html(v.stopped) +
              "</bdi>: the files after it were not searched</p>");
}

// The end of the head and the body's opening, the same in either form of
// the page: the heading, the particulars and a stopped scan's notice.
void open_body(const report_values& v, long long total, const std::string& title,
               report_sink& out) {
  out += line("</head>");
  out += line("<body>");
  out += line("<h1>" + title + "</h1>");
  add_particulars(out, v, total);
  add_stopped(out, v);
}

void html(const report_values& v, long long total, report_sink& out) {
  std::string title = escape::html(v.title);
  out += line("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\">");
  out += line("<html>");
  out += line("<head>");
  out += line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  out += line("<title>'" + title + "'</title>");
  if (total == 0) {
    open_body(v, total, title, out);
    out += line("<p style='color:blue'>No Sensitive Numbers Were Found During This Scan</p>");
    out += line("<br>End of report");
    out += line("</body>");
    out += line("</html>");
    return;
  }
  out += line("<style type='text/css'>");
  out += line("h3:target {color: white; background: #FF0000;}");
  out += line("</style>");
  out += line(std::string("<script src=\"") + build_settings::sort_script + "\"></script>");
  open_body(v, total, title, out);
  out += line("<table border='1' summary='results' class='sortable'>");
  out += line("<tr>");
  const char* header_cell = "<td align='center' bgcolor='cccccc' style='cursor:crosshair'>";
  out += line(std::string(header_cell) + "Suspect Number Count</td>");
  out += line(std::string(header_cell) + "File Extension</td>");
  out += line(std::string(header_cell) + "File Path</td>");
  out += line("</tr>");
  // A row is three line()s, made in buffers kept from row to row.
  std::string file;
  std::string row;
  std::string converted;
  for (const scan::suspect& f : v.suspect.entries) {
    if (static_cast<long long>(f.count) < v.threshold)
      continue;
    v.suspect.path(f.target, file);
    row = "<tr><td align='center'><a href='Vantrel.txt' title='View the suspect numbers'>";
    row += std::to_string(f.count);
    row += "</a></td>\n<td align='center'>";
    row += shown_name(text::extension(text::file_name(file)));
    row += "</td>\n<td><a href=\"";
    row += escape::file_url(file);
    row += "\" title=\"Open the file\">";
    row += shown_name(file);
    row += "</a></td></tr>\n";
    converted.clear();
    lines::append_converted(converted, row);
    out += converted;
  }
  out += line("</table>");
  out += line("<br>End of report");
  out += line("</body>");
  out += line("</html>");
}

// One CSV row of `fields` (escape::csv_text, so no cell is a formula), with every LF, also one
// inside a quoted field, written as the platform's line ending.
std::string csv_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      row += ',';
    escape::append_csv_text(row, fields[i]);
  }
  row += '\n';
  std::string out;
  lines::append_converted(out, row);
  return out;
}

void csv(const report_values& v, long long total, report_sink& out) {
  out += csv_row({"#", "Ext", "Path", "Host", "IP", "Date", "Total", "Threshold", "Maxsize",
                  "Search_For", "Search_Path"});
  std::vector<std::string> particulars = {v.host,
                                          v.ip,
                                          v.timestamp,
                                          std::to_string(total),
                                          std::to_string(v.threshold),
                                          std::to_string(v.maxsize),
                                          run::label(v.search),
                                          escape::name(v.search_path)};
  if (!v.stopped.empty()) {
    std::vector<std::string> fields = {"SCAN", "STOPPED", v.stopped};
    fields.insert(fields.end(), particulars.begin(), particulars.end());
    out += csv_row(fields);
  }
  if (total == 0) {
    std::vector<std::string> fields = {"NO", "DATA", "FOUND"};
    fields.insert(fields.end(), particulars.begin(), particulars.end());
    out += csv_row(fields);
    return;
  }
  // Every row ends in the same particulars: they are escaped once. A row
  // is csv_row() of its fields, made in buffers kept from row to row.
  std::string tail;
  for (const std::string& field : particulars) {
    tail += ',';
    escape::append_csv_text(tail, field);
  }
  tail += '\n';
  std::string file;
  std::string row;
  std::string converted;
  for (const scan::suspect& f : v.suspect.entries) {
    if (static_cast<long long>(f.count) < v.threshold)
      continue;
    v.suspect.path(f.target, file);
    row = std::to_string(f.count);
    row += ',';
    escape::append_csv_text(row, escape::name(text::extension(text::file_name(file))));
    row += ',';
    escape::name_in_place(file);
    escape::append_csv_text(row, file);
    row += tail;
    converted.clear();
    lines::append_converted(converted, row);
    out += converted;
  }
}

}  // namespace

std::string scan_timestamp(const std::tm& t) {
  // Written out here rather than by strftime, whose names and AM/PM marker
  // follow the process's locale.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string day = t.tm_wday >= 0 && t.tm_wday < 7 ? days[t.tm_wday] : "?";
  std::string month = t.tm_mon >= 0 && t.tm_mon < 12 ? months[t.tm_mon] : "?";
  return day + "_" + month + "_" + two_digits(t.tm_mday) + "_" +
         std::to_string(1900LL + t.tm_year) + "_" + two_digits(t.tm_hour) + "_" +
         two_digits(t.tm_min) + "_" + two_digits(t.tm_sec) + "_" + (t.tm_hour < 12 ? "AM" : "PM");
}

void write_summary(const report_values& values, const std::function<void(std::string_view)>& put) {
  long long total = 0;
  for (const scan::suspect& f : values.suspect.entries) {
    if (static_cast<long long>(f.count) >= values.threshold)
      total += static_cast<long long>(f.count);
  }
  report_sink out(put);
  if (values.report_type == run::report_type::spreadsheet) {
    csv(values, total, out);
  } else {
    html(values, total, out);
  }
  out.flush();
}

std::string summary_text(const report_values& values) {
  std::string whole;
  write_summary(values, [&whole](std::string_view piece) { whole += piece; });
  return whole;
}

}  // namespace report
