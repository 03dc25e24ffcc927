// fleet.html, laid out for the question an admin brings to it: where are
// the numbers, and is it getting better. Totals and pictures come first,
// hosts with the most findings first, the long tables after. The page
// needs nothing fetched and no script to show; the sorting script, when
// it loads, makes the tables sortable.
#include <algorithm>
#include <filesystem>
#include <map>

#include "base/escape.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "config/run_identity.h"
#include "merge/bar_picture.h"
#include "merge/fleet_report.h"
#include "report/run_files.h"

namespace merge {
namespace {

namespace fs = std::filesystem;

// The figures of one host, summed over its runs.
struct host_figures {
  std::string host;
  long long files = 0;
  long long numbers = 0;
  long long runs = 0;
  long long exceptions = 0;
  // With a comparison, each reported file of the host's runs counts either here or in `still`;
  // without one, this, `still` and `gone` stay 0.
  long long fresh = 0;
  long long still = 0;
  // Counted from the comparison's own list of gone files, not from the runs' reports.
  long long gone = 0;
};

// Every host of `runs`, the most reported files first, then the most
// valid numbers, then by name.
std::vector<host_figures> figures_by_host(const std::vector<run_folder>& runs,
                                          const comparison* since) {
  // The map merges the runs of one host and also hands the hosts over in name order, which the
  // stable sort below relies on for its last tie-break.
  std::map<std::string, host_figures> by_name;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const report::summary& s = runs[i].report;
    host_figures& h = by_name[s.host];
    h.host = s.host;
    h.files += static_cast<long long>(s.files.size());
    // The report holds its total as text; one that is not a whole number adds 0 here, while its
    // files are still counted.
    h.numbers += text::whole_number(s.total).value_or(0);
    h.runs += 1;
    h.exceptions += runs[i].exceptions;
    if (since) {
      // before[i] belongs to runs[i] and has an entry for each of its reported files: the earlier
      // count as text, empty when the file was not reported earlier.
      for (const std::string& before : since->before[i])
        ++(before.empty() ? h.fresh : h.still);
    }
  }
  if (since) {
    for (const earlier_file& f : since->gone)
      ++by_name[f.host].gone;
  }
  std::vector<host_figures> out;
  out.reserve(by_name.size());
  for (auto& [name, h] : by_name)
    out.push_back(std::move(h));
  // Hosts equal in both files and numbers keep the name order they came in; an unstable sort could
  // shuffle them from one page to the next.
  std::stable_sort(out.begin(), out.end(), [](const host_figures& a, const host_figures& b) {
    if (a.files != b.files)
      return a.files > b.files;
    return a.numbers > b.numbers;
  });
  return out;
}

// The class names here must match the markup written below and the "partN" classes of bar_svg().
// The "since" picture takes its three colours from part0 to part2, and the .key swatches repeat
// the same colours for the caption, so a colour has to be changed in both places. The "files"
// picture has no rule of its own and uses the plain .part0 colour.
const char* const style_sheet = R"(:root { color-scheme: light; }
body { font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1f2430;
  background: #fff; margin: 0 auto; max-width: 75rem; padding: 1.25rem 1.5rem 3rem; }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.2rem; margin: 2rem 0 .6rem; padding-bottom: .2rem; border-bottom: 2px solid #dde1e7; }
p.sub, p.note, figcaption { color: #555d6b; margin: .2rem 0 .6rem; }
ul.totals { display: flex; flex-wrap: wrap; gap: .6rem; list-style: none; padding: 0; margin: 1rem 0; }
ul.totals li { border: 1px solid #d5dae2; border-radius: 6px; padding: .45rem .9rem; min-width: 7.5rem; }
ul.totals b { display: block; font-size: 1.5rem; font-variant-numeric: tabular-nums; }
ul.totals li.bad b { color: #b3261e; }
ul.totals li.good b { color: #1b7a34; }
figure { margin: 1rem 0 1.5rem; }
figcaption { font-weight: 600; color: #1f2430; }
svg.bars { display: block; max-width: 60rem; height: auto; }
svg.bars text { font: 12px system-ui, sans-serif; fill: #1f2430; }
svg.bars .part0 { fill: #3566a8; }
svg.bars.numbers .part0 { fill: #b5561c; }
svg.bars.since .part0 { fill: #c8372d; }
svg.bars.since .part1 { fill: #8d96a3; }
svg.bars.since .part2 { fill: #2f8f4e; }
.key { display: inline-block; width: .8em; height: .8em; margin: 0 .25em 0 .8em; vertical-align: -.05em; }
.key.new { background: #c8372d; } .key.still { background: #8d96a3; } .key.gone { background: #2f8f4e; }
table { border-collapse: collapse; width: 100%; font-size: 14px; margin: .4rem 0 1rem; }
th, td { border-bottom: 1px solid #e3e6eb; padding: .28rem .5rem; text-align: left; vertical-align: top; }
th { background: #eef1f5; font-weight: 600; }
table.sortable th { cursor: pointer; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
td.path { word-break: break-all; }
tr:hover td { background: #f7f9fb; }
td.mark-new { color: #b3261e; font-weight: 600; }
p.stopped { color: #b3261e; font-weight: 600; }
a { color: #1d56a5; }
footer { margin-top: 2rem; color: #555d6b; }
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  a { color: inherit; text-decoration: none; }
  svg.bars, .key { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  figure, tr, ul.totals li { break-inside: avoid; }
  h2 { break-after: avoid; }
  tr:hover td { background: none; }
}
)";

std::string num(long long n) {
  return std::to_string(n);
}

// `name` goes in as markup without escaping, so pass fixed text only; `numeric` right-aligns the
// heading over cells made by td_n().
std::string th(const char* name, bool numeric = false) {
  return std::string(numeric ? "<th class='n'>" : "<th>") + name + "</th>";
}

std::string td(const std::string& value) {
  return "<td>" + escape::html(value) + "</td>";
}

std::string td_n(const std::string& value) {
  return "<td class='n'>" + escape::html(value) + "</td>";
}

// The link, relative to the output folder, to the file `name` of the run
// folder `folder`; absolute when no relative path leads there.
std::string run_file_link(const std::string& folder, const std::string& output_folder,
                          const char* name) {
  // The error code overload keeps a failure to find the current folder from throwing and ending
  // the page.
  std::error_code ec;
  fs::path from = fs::absolute(output_folder, ec).lexically_normal();
  fs::path to = (fs::absolute(folder, ec) / name).lexically_normal();
  // Worked out from the path text alone, without following links on disk: from /a/out to a file f
  // in /a/runs/h1 this gives ../runs/h1/f. It is empty when the two share no root, as with two
  // Windows drives.
  fs::path relative = to.lexically_relative(from);
  if (relative.empty())
    return "file:///" + escape::html(escape::url_path(to.generic_string()));
  // The URL escaping comes first and the HTML escaping last, because a browser undoes them in the
  // opposite order: it decodes the attribute, then reads the URL.
  return escape::html(escape::url_path(relative.generic_string()));
}

// A name (path, extension, search folder) as the summary report shows it:
// escaped as the run files write it, isolated in a <bdi> element.
std::string shown_name(const std::string& name) {
  // The <bdi> element keeps right-to-left characters in a name from reordering the text around it.
  return "<bdi>" + escape::html(escape::name(name)) + "</bdi>";
}

std::string td_name(const std::string& name) {
  return "<td>" + shown_name(name) + "</td>";
}

// The cell of a reported file's path, linked to the file as the summary
// report links it.
std::string path_cell(const std::string& path) {
  return "<td class='path'><a href=\"" + escape::file_url(path) + "\" title=\"Open the file\">" +
         shown_name(path) + "</a></td>";
}

// `kind` becomes the item's class: "bad" shows the figure red and "good" green, while the empty
// default writes no class and keeps the normal text colour.
std::string total(const std::string& label, long long value, const char* kind = "") {
  std::string out = "<li";
  if (*kind)
    out += std::string(" class='") + kind + "'";
  return out + "><b>" + num(value) + "</b>" + escape::html(label) + "</li>\n";
}

// `chart` as a figure: its caption followed by `key` (markup), the
// picture, and a note when it has more bars than are drawn.
std::string figure(const bar_chart& chart, const std::string& key = "") {
  // The title is plain text and gets escaped, but `key` is inserted as it stands, so it must
  // already be valid markup.
  std::string out = "<figure>\n<figcaption>" + escape::html(chart.title) + key + "</figcaption>\n";
  out += bar_svg(chart);
  const std::size_t hosts = chart.bars.size();
  // bar_svg() draws the first most_bars bars, so the note's claim that these are the hosts with
  // the most holds only when the caller has sorted the bars in descending order, as both picture
  // functions do.
  if (hosts > most_bars) {
    out += "<p class='note'>The " + num(static_cast<long long>(most_bars)) + " of " +
           num(static_cast<long long>(hosts)) +
           " hosts with the most; every host is in the table below.</p>\n";
  }
  return out + "</figure>\n";
}

// A picture of one figure per host, its hosts sorted by that figure.
std::string one_figure_picture(std::vector<host_figures> hosts, long long host_figures::*field,
                               const std::string& svg_class, const std::string& caption) {
  // `hosts` is a copy, so sorting it leaves the caller's order for the tables alone. Hosts with
  // equal figures stay in the order they were passed in.
  std::stable_sort(
      hosts.begin(), hosts.end(),
      [field](const host_figures& a, const host_figures& b) { return a.*field > b.*field; });
  // The single part has an empty name, so the text after a bar is just its number; the caption
  // already says what is counted.
  bar_chart chart{svg_class, caption, {""}, {}};
  for (const host_figures& h : hosts)
    chart.bars.push_back({h.host, {h.*field}});
  return figure(chart);
}

std::string since_picture(std::vector<host_figures> hosts) {
  // New files decide first: a host with 2 new and none else comes before one with 1 new and 50
  // still there. Equal new counts fall back to still there plus gone.
  std::stable_sort(hosts.begin(), hosts.end(), [](const host_figures& a, const host_figures& b) {
    if (a.fresh != b.fresh)
      return a.fresh > b.fresh;
    return a.still + a.gone > b.still + b.gone;
  });
  bar_chart chart{
      "since", "New, still there and gone per host", {"new", "still there", "gone"}, {}};
  // The order of these three values must follow the part names above, the part0 to part2 colours
  // and the key in the caption.
  for (const host_figures& h : hosts)
    chart.bars.push_back({h.host, {h.fresh, h.still, h.gone}});
  return figure(chart,
                " <span class='key new'></span>new<span class='key still'></span>still "
                "there<span class='key gone'></span>gone");
}

// Earlier files as a table: host, earlier count, extension, path.
std::string earlier_table(const char* id, const std::vector<earlier_file>& files) {
  // `id` is written without escaping and must be unique on the page; the callers pass fixed
  // strings.
  std::string out = "<table id='" + std::string(id) + "' class='sortable'>\n<tr>" + th("Host") +
                    th("Count Before", true) + th("File Extension") + th("File Path") + "</tr>\n";
  for (const earlier_file& f : files) {
    out +=
        "<tr>" + td(f.host) + td_n(f.count) + td_name(f.extension) + path_cell(f.path) + "</tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace

// Builds the page front to back in one string. The figures per host come first, since the totals,
// the pictures, the host table and the order of the run sections all derive from them. A null
// `since` means there is no earlier merge, and everything that compares is then left out.
std::string fleet_html(const std::vector<run_folder>& runs, const std::string& output_folder,
                       const comparison* since) {
  const std::vector<host_figures> hosts = figures_by_host(runs, since);
  long long numbers = 0;
  long long files = 0;
  long long exceptions = 0;
  long long fresh = 0;
  long long still = 0;
  for (const host_figures& h : hosts) {
    numbers += h.numbers;
    files += h.files;
    exceptions += h.exceptions;
    fresh += h.fresh;
    still += h.still;
  }
  // Position of each host in the sorted list, so that the run sections below can follow the same
  // order as the host table.
  std::map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < hosts.size(); ++i)
    rank.emplace(hosts[i].host, i);
  // The runs in the hosts' order, each host's runs as given.
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Each run's host has a rank, as figures_by_host() made an entry for it, so the lookup does
    // not insert anything here. Runs of one host compare equal and keep their given order.
    return rank[runs[a].report.host] < rank[runs[b].report.host];
  });

  const std::string title = escape::html(run_identity::title() + " fleet");
  std::string out;
  out += "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n";
  out += "<meta name='viewport' content='width=device-width, initial-scale=1'>\n";
  out += "<title>" + title + "</title>\n";
  out += "<style>\n" + std::string(style_sheet) + "</style>\n";
  // With "defer" the script runs only after the page has been parsed, so the tables exist by then
  // and loading it does not hold up the display.
  out += std::string("<script src=\"") + build_settings::sort_script + "\" defer></script>\n";
  out += "</head>\n<body>\n<header>\n<h1>" + title + "</h1>\n";
  out += "<p class='sub'>" + num(static_cast<long long>(hosts.size())) + " hosts, " +
         num(static_cast<long long>(runs.size())) + " runs";
  if (since)
    out += "; compared with the earlier merge in " + escape::html(since->earlier_folder);
  out += "</p>\n</header>\n";

  out += "<ul class='totals' id='totals'>\n";
  out += total("Hosts", static_cast<long long>(hosts.size()));
  out += total("Runs", static_cast<long long>(runs.size()));
  // Zero findings are shown as good, whereas the exceptions total below stays uncoloured whatever
  // its value.
  out += total("Total Suspect Numbers", numbers, numbers > 0 ? "bad" : "good");
  out += total("Reported Files", files, files > 0 ? "bad" : "good");
  out += total("Exceptions", exceptions);
  if (since) {
    out += total("New", fresh, fresh > 0 ? "bad" : "");
    out += total("Still There", still);
    // Taken from the list itself; the hosts' `gone` figures are not summed in the loop above.
    out += total("Gone", static_cast<long long>(since->gone.size()),
                 since->gone.empty() ? "" : "good");
    // The list has one entry per file, but the total counts hosts: three files of one host and one
    // of another give 2. Only the number of keys is used.
    std::map<std::string, long long> unscanned;
    for (const earlier_file& f : since->not_scanned)
      ++unscanned[f.host];
    out += total("Hosts Not Scanned", static_cast<long long>(unscanned.size()),
                 unscanned.empty() ? "" : "bad");
  }
  out += "</ul>\n";

  // A stopped run's summary lists only the files before where it stopped:
  // each says so here, as its own report does.
  for (std::size_t i : order) {
    const report::summary& s = runs[i].report;
    if (!s.stopped.empty()) {
      out += "<p class='stopped'>Scan of " + escape::html(s.host) + " (" +
             escape::html(s.timestamp) + ") Stopped <bdi>" + escape::html(s.stopped) +
             "</bdi>: the files after it were not searched</p>\n";
    }
  }

  out += "<section id='where'>\n<h2>Where the numbers are</h2>\n";
  // The test is on reported files, not on the sum of valid numbers, matching the condition for the
  // files table further down.
  if (files == 0) {
    out += "<p style='color:blue'>No Sensitive Numbers Were Found On These Hosts</p>\n";
  } else {
    out += one_figure_picture(hosts, &host_figures::files, "files", "Reported files per host");
    out += one_figure_picture(hosts, &host_figures::numbers, "numbers", "Valid numbers per host");
  }
  // Kept outside the branch above because a comparison can have something to show when no file is
  // reported now: all earlier files may be gone.
  if (since && (fresh > 0 || still > 0 || !since->gone.empty()))
    out += since_picture(hosts);
  // The headings here and the cells in the loop below must be added in the same order and under
  // the same `since` condition, or the columns shift.
  out += "<table id='hosts' class='sortable'>\n<tr>" + th("Host") + th("Reported Files", true) +
         th("Total Suspect Numbers", true) + th("Runs", true) + th("Exceptions", true);
  if (since)
    out += th("New", true) + th("Still There", true) + th("Gone", true);
  out += "</tr>\n";
  for (const host_figures& h : hosts) {
    out += "<tr>" + td(h.host) + td_n(num(h.files)) + td_n(num(h.numbers)) + td_n(num(h.runs)) +
           td_n(num(h.exceptions));
    if (since)
      out += td_n(num(h.fresh)) + td_n(num(h.still)) + td_n(num(h.gone));
    out += "</tr>\n";
  }
  out += "</table>\n</section>\n";

  // These files get a section apart from the gone ones, since a host without a run gives no
  // evidence about them either way.
  if (since && !since->not_scanned.empty()) {
    out += "<section id='not-scanned'>\n<h2>Hosts not scanned this time</h2>\n";
    out +=
        "<p class='note'>These hosts had reported files in the earlier merge and no run in "
        "this one: their files are not known to be gone.</p>\n";
    out += earlier_table("not-scanned-files", since->not_scanned);
    out += "</section>\n";
  }

  out += "<section id='runs'>\n<h2>Runs</h2>\n<table summary='runs' class='sortable'>\n<tr>" +
         th("Host") + th("Address") + th("Time") + th("Search For") + th("Search Path") +
         th("Total Suspect Numbers", true) + th("Threshold", true) + th("Reported Files", true) +
         th("Exceptions", true) + "</tr>\n";
  for (std::size_t i : order) {
    const run_folder& r = runs[i];
    const report::summary& s = r.report;
    // Total and threshold are shown as the report's own text, so a total that counted as 0 in the
    // sums above still appears here as it was written.
    out += "<tr>" + td(s.host) + td(s.ip) + td(s.timestamp) + td(s.search_for) +
           td_name(s.search_path) + td_n(s.total) + td_n(s.threshold) +
           td_n(num(static_cast<long long>(s.files.size()))) + "<td class='n'><a href='" +
           run_file_link(r.folder, output_folder, report::exceptions_log_name) +
           "' title='View the exceptions'>" + num(r.exceptions) + "</a></td></tr>\n";
  }
  out += "</table>\n</section>\n";

  if (files > 0) {
    out += "<section id='files'>\n<h2>Reported files</h2>\n";
    out += "<table summary='results' class='sortable'>\n<tr>" + th("Host") +
           th("Suspect Number Count", true);
    if (since)
      out += th("Since") + th("Count Before", true);
    out += th("File Extension") + th("File Path") + "</tr>\n";
    for (std::size_t i : order) {
      const run_folder& r = runs[i];
      // The start of a row is the same for all files of a run, so it is built once. It ends inside
      // an open link, which the loop below closes after adding the file's count.
      const std::string host = "<tr>" + td(r.report.host) + "<td class='n'><a href='" +
                               run_file_link(r.folder, output_folder, report::details_name) +
                               "' title='View the suspect numbers'>";
      for (std::size_t j = 0; j < r.report.files.size(); ++j) {
        const report::reported_file& f = r.report.files[j];
        out += host + escape::html(f.count) + "</a></td>";
        if (since) {
          // Here `i` has to be the run's index in `runs` and not its place on the page, and `j`
          // the file's index in the report, because before[i][j] is matched by both.
          const std::string& before = since->before[i][j];
          out += before.empty() ? "<td class='mark-new'>" + std::string(mark_new) + "</td>"
                                : td(mark_still);
          // For a new file this cell is empty, but it must still be written to keep the extension
          // and path under their headings.
          out += td_n(before);
        }
        out += td_name(f.extension) + path_cell(f.path) + "</tr>\n";
      }
    }
    out += "</table>\n</section>\n";
  }

  // Shown even when no file is reported now, as this section depends only on the comparison and
  // not on the files table.
  if (since && !since->gone.empty()) {
    out += "<section id='gone'>\n<h2>Gone since the earlier merge</h2>\n";
    out +=
        "<p class='note'>Reported in the earlier merge, and no longer by a run of the same "
        "host.</p>\n";
    out += earlier_table("gone-files", since->gone);
    out += "</section>\n";
  }
  out += "<footer>End of report</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace merge
