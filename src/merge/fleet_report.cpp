#include "merge/fleet_report.h"

#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "base/escape.h"
#include "base/item_line.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "config/run_identity.h"
#include "report/run_files.h"

namespace merge {
namespace {

namespace fs = std::filesystem;

std::string line(std::string_view s) {
  return lines::item_line({lines::text(std::string(s))});
}

// A particulars line of the fleet: the label, the value, the closing text.
std::string particular(std::string_view label, std::string value, std::string_view end) {
  return lines::item_line({lines::text(std::string(label)), lines::text(std::move(value)),
                           lines::text(std::string(end))});
}

const char* const header_cell = "<td align='center' bgcolor='cccccc' style='cursor:crosshair'>";

std::string header_row(const std::vector<const char*>& names) {
  std::string out = line("<tr>");
  for (const char* name : names)
    out += line(std::string(header_cell) + name + "</td>");
  out += line("</tr>");
  return out;
}

// The link, relative to the output folder, to the file `name` of the run
// folder `folder`; absolute when no relative path leads there.
std::string run_file_link(const std::string& folder, const std::string& output_folder,
                          const char* name) {
  std::error_code ec;
  fs::path from = fs::absolute(output_folder, ec).lexically_normal();
  fs::path to = (fs::absolute(folder, ec) / name).lexically_normal();
  fs::path relative = to.lexically_relative(from);
  if (relative.empty())
    return "file:///" + escape::html(escape::url_path(to.generic_string()));
  return escape::html(escape::url_path(relative.generic_string()));
}

// The link and shown text of a reported file, as the summary report
// writes them.
std::string file_cell(const std::string& path) {
  return "<td><a href=\"" + escape::file_url(path) + "\" title=\"Open the file\">" +
         escape::html(path) + "</a></td></tr>";
}

std::string centred(const std::string& value) {
  return "<td align='center'>" + escape::html(value) + "</td>";
}

std::string cell(const std::string& value) {
  return "<td>" + escape::html(value) + "</td>";
}

}  // namespace

std::string fleet_html(const std::vector<run_folder>& runs, const std::string& output_folder) {
  long long total = 0;
  std::size_t files = 0;
  std::unordered_set<std::string> hosts;
  for (const run_folder& r : runs) {
    total += text::whole_number(r.report.total).value_or(0);
    files += r.report.files.size();
    hosts.insert(r.report.host);
  }
  std::string title = escape::html(run_identity::title() + " fleet");
  std::string out;
  out += line("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\">");
  out += line("<html>");
  out += line("<head>");
  out += line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  out += line("<title>'" + title + "'</title>");
  out += line("<style type='text/css'>");
  out += line("h3:target {color: white; background: #FF0000;}");
  out += line("</style>");
  out += line(std::string("<script src=\"") + build_settings::sort_script + "\"></script>");
  out += line("</head>");
  out += line("<body>");
  out += line("<h1>" + title + "</h1>");
  out += particular("Hosts ", std::to_string(hosts.size()), " | ");
  out += particular("Runs ", std::to_string(runs.size()), " | ");
  out += particular("Total Suspect Numbers ", std::to_string(total), " | ");
  out += particular("Reported Files ", std::to_string(files), "<br><br>");
  out += line("<table border='1' summary='runs' class='sortable'>");
  out += header_row({"Host", "Address", "Time", "Search For", "Search Path",
                     "Total Suspect Numbers", "Threshold", "Reported Files", "Exceptions"});
  for (const run_folder& r : runs) {
    const report::summary& s = r.report;
    out += line("<tr>" + cell(s.host));
    out += line(cell(s.ip));
    out += line(cell(s.timestamp));
    out += line(cell(s.search_for));
    out += line(cell(s.search_path));
    out += line(centred(s.total));
    out += line(centred(s.threshold));
    out += line(centred(std::to_string(s.files.size())));
    out += line("<td align='center'><a href='" +
                run_file_link(r.folder, output_folder, report::exceptions_log_name) +
                "' title='View the exceptions'>" + std::to_string(r.exceptions) + "</a></td></tr>");
  }
  out += line("</table>");
  out += line("<br><br>");
  if (files == 0) {
    out += line("<p style='color:blue'>No Sensitive Numbers Were Found On These Hosts</p>");
  } else {
    out += line("<table border='1' summary='results' class='sortable'>");
    out += header_row({"Host", "Suspect Number Count", "File Extension", "File Path"});
    for (const run_folder& r : runs) {
      std::string host = line("<tr>" + cell(r.report.host));
      std::string details = "<td align='center'><a href='" +
                            run_file_link(r.folder, output_folder, report::details_name) +
                            "' title='View the suspect numbers'>";
      for (const report::reported_file& f : r.report.files) {
        out += host;
        out += line(details + escape::html(f.count) + "</a></td>");
        out += line(centred(f.extension));
        out += line(file_cell(f.path));
      }
    }
    out += line("</table>");
  }
  out += line("<br>End of report");
  out += line("</body>");
  out += line("</html>");
  return out;
}

std::string fleet_csv(const std::vector<run_folder>& runs) {
  auto row = [](std::string& out, const std::vector<std::string_view>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0)
        out += ',';
      out += escape::csv_field(fields[i]);
    }
    out += "\r\n";
  };
  std::string out;
  row(out, {"Host", "IP", "Date", "Search_For", "Search_Path", "#", "Ext", "Path"});
  for (const run_folder& r : runs) {
    const report::summary& s = r.report;
    for (const report::reported_file& f : s.files) {
      row(out,
          {s.host, s.ip, s.timestamp, s.search_for, s.search_path, f.count, f.extension, f.path});
    }
  }
  return out;
}

}  // namespace merge
