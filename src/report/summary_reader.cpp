#include "report/summary_reader.h"

#include <cstddef>
#include <optional>

#include "base/escape.h"
#include "base/text.h"
#include "platform/platform.h"

namespace report {
namespace {

// `s` with the platform's line ending read back as LF.
std::string unix_lines(std::string_view s) {
  std::string_view eol = platform::line_ending();
  if (eol == "\n")
    return std::string(s);
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t next = s.find(eol, at);
    if (next == std::string_view::npos)
      break;
    out.append(s.substr(at, next - at));
    out += '\n';
    at = next + eol.size();
  }
  out.append(s.substr(at));
  return out;
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// A numeric character reference below 256 (&#39; or &#x27;) as its byte.
std::optional<char> numeric_reference(std::string_view body) {
  if (body.empty())
    return std::nullopt;
  unsigned base = 10;
  if (body[0] == 'x' || body[0] == 'X') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty() || body.size() > 3)
    return std::nullopt;
  unsigned value = 0;
  for (char c : body) {
    std::optional<unsigned> d = hex_digit(c);
    if (!d || *d >= base)
      return std::nullopt;
    value = value * base + *d;
  }
  if (value > 255)
    return std::nullopt;
  return static_cast<char>(value);
}

// `s` with the character references that the report's escaper writes, and
// numeric ones below 256, turned back into their bytes; anything else that
// starts with & stays as it is.
std::string html_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 8) {
      out += s[i];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::optional<char> c;
    if (name == "amp") {
      c = '&';
    } else if (name == "lt") {
      c = '<';
    } else if (name == "gt") {
      c = '>';
    } else if (name == "quot") {
      c = '"';
    } else if (name == "apos") {
      c = '\'';
    } else if (!name.empty() && name[0] == '#') {
      c = numeric_reference(name.substr(1));
    }
    if (!c) {
      out += s[i];
      continue;
    }
    out += *c;
    i = semi;
  }
  return out;
}

// `s` without the <bdi> element around it that isolates a name (or the
// stopped notice) in the report; a report written before names were
// isolated has none. Escaped text holds no '<', so the tags are the
// writer's.
std::string_view without_bdi(std::string_view s) {
  constexpr std::string_view open = "<bdi>";
  constexpr std::string_view close = "</bdi>";
  if (s.starts_with(open) && s.ends_with(close) && s.size() >= open.size() + close.size())
    return s.substr(open.size(), s.size() - open.size() - close.size());
  return s;
}

// A name in the report read back: its <bdi> element, its character
// references and its escape::name() undone.
std::string name_read(std::string_view s) {
  return escape::name_undone(unix_lines(html_unescape(without_bdi(s))));
}

// A cursor over an HTML summary.
struct html_reader {
  std::string_view text;
  std::size_t at = 0;
  std::string_view eol = platform::line_ending();

  bool skip_past(std::string_view marker) {
    std::size_t found = text.find(marker, at);
    if (found == std::string_view::npos)
      return false;
    at = found + marker.size();
    return true;
  }

  // A particulars line: `prefix`, the value and its closing text `end`
  // directly followed by the line ending. The value is what lies between,
  // less the one space that the item line puts after it (absent when the
  // value ends in a line-ending byte), with its <bdi> element and its
  // references undone.
  bool particular(std::string_view prefix, std::string_view end, std::string* value) {
    if (text.substr(at, prefix.size()) != prefix)
      return false;
    std::size_t start = at + prefix.size();
    std::string closing = std::string(end) + std::string(eol);
    std::size_t found = text.find(closing, start);
    if (found == std::string_view::npos)
      return false;
    std::string_view raw = text.substr(start, found - start);
    if (!raw.empty() && raw.back() == ' ')
      raw.remove_suffix(1);
    *value = unix_lines(html_unescape(without_bdi(raw)));
    at = found + closing.size();
    return true;
  }
};

bool fail(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// The text of the element that ends at `end` (at "</"): what lies after
// the last '>' before it. Escaped text holds no '>', so this is the shown
// text whatever the tag's attributes are.
std::string_view shown_text(std::string_view text, std::size_t end) {
  std::size_t open = text.rfind('>', end);
  if (open == std::string_view::npos)
    return {};
  return text.substr(open + 1, end - open - 1);
}

// The rows of the findings table, from `r.at` to "</table>".
bool html_rows(html_reader& r, summary* out, std::string* reason) {
  std::string eol(r.eol);
  const std::string row_start = "<tr><td align='center'>";
  const std::string count_end = "</a></td>" + eol;
  const std::string extension_start = "<td align='center'>";
  const std::string extension_end = "</td>" + eol;
  const std::string path_end = "</a></td></tr>" + eol;
  std::size_t table_end = r.text.find("</table>", r.at);
  if (table_end == std::string_view::npos)
    return fail(reason, "the table of files has no end");
  while (true) {
    std::size_t row = r.text.find(row_start, r.at);
    if (row == std::string_view::npos || row > table_end)
      return true;
    reported_file f;
    std::size_t count_at = r.text.find(count_end, row);
    if (count_at == std::string_view::npos)
      return fail(reason, "a row of files is cut short");
    f.count = std::string(shown_text(r.text, count_at));
    if (!text::all_digits(f.count))
      return fail(reason, "a row of files has no count");
    std::size_t line = count_at + count_end.size();
    if (r.text.substr(line, extension_start.size()) != extension_start)
      return fail(reason, "a row of files has no extension cell");
    std::size_t extension_at = r.text.find(extension_end, line);
    if (extension_at == std::string_view::npos)
      return fail(reason, "a row of files is cut short");
    std::size_t extension_from = line + extension_start.size();
    f.extension = name_read(r.text.substr(extension_from, extension_at - extension_from));
    std::size_t path_line = extension_at + extension_end.size();
    std::size_t path_at = r.text.find(path_end, path_line);
    if (path_at == std::string_view::npos || path_at > table_end)
      return fail(reason, "a row of files has no path cell");
    std::size_t shown_end = path_at;
    if (r.text.substr(0, path_at).ends_with("</bdi>"))
      shown_end -= std::string_view("</bdi>").size();
    f.path = name_read(shown_text(r.text, shown_end));
    out->files.push_back(std::move(f));
    r.at = path_at + path_end.size();
  }
}

// The fields of one CSV record starting at `*at`, which is moved past the
// record's line ending. Returns false when a quoted field is never closed.
bool csv_record(std::string_view text, std::size_t* at, std::vector<std::string>* fields) {
  fields->clear();
  std::string field;
  std::size_t i = *at;
  while (true) {
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (true) {
        if (i >= text.size())
          return false;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    }
    while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
           !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      field += text[i++];
    }
    fields->push_back(escape::csv_text_undone(unix_lines(field)));
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (i < text.size())
      i += text[i] == '\r' ? 2 : 1;
    *at = i;
    return true;
  }
}

const char* const csv_header =
    "#,Ext,Path,Host,IP,Date,Total,Threshold,Maxsize,Search_For,Search_Path";

}  // namespace

bool read_html_summary(std::string_view text, summary* out, std::string* reason) {
  *out = summary{};
  if (text.empty())
    return fail(reason, "the summary is empty: the run did not finish");
  html_reader r{text};
  if (!r.skip_past("<h1>") || !r.skip_past(std::string("</h1>") + std::string(r.eol)))
    return fail(reason, "no Kivrane report heading");
  // Each label is a text ending in a space, after which the item line
  // puts one more.
  if (!r.particular("Host  ", " | ", &out->host) || !r.particular("", " | ", &out->ip) ||
      !r.particular("", " | ", &out->timestamp) ||
      !r.particular("Total Suspect Numbers  ", " | ", &out->total) ||
      !r.particular("Threshold  ", " | ", &out->threshold) ||
      !r.particular("Max File Size  ", " | ", &out->maxsize) ||
      !r.particular("Search For  ", "<br><br>", &out->search_for) ||
      !r.particular("Search Path  ", "<br><br>", &out->search_path)) {
    return fail(reason, "the run's particulars are not laid out as Kivrane writes them");
  }
  out->search_path = escape::name_undone(out->search_path);
  if (!text::all_digits(out->total))
    return fail(reason, "the total is not a number");
  if (text.substr(r.at).starts_with("<p style='color:red'>Scan Stopped ") &&
      !r.particular("<p style='color:red'>Scan Stopped ",
                    ": the files after it were not searched</p>", &out->stopped)) {
    return fail(reason, "the notice of a stopped scan is not laid out as Kivrane writes it");
  }
  std::string_view rest = text.substr(r.at);
  if (rest.starts_with("<p style='color:blue'>No Sensitive Numbers Were Found"))
    return true;
  if (!rest.starts_with("<table"))
    return fail(reason, "neither a table of files nor its notice");
  return html_rows(r, out, reason);
}

bool read_csv_summary(std::string_view text, summary* out, std::string* reason) {
  *out = summary{};
  if (text.empty())
    return fail(reason, "the summary is empty: the run did not finish");
  std::size_t at = 0;
  std::vector<std::string> fields;
  csv_record(text, &at, &fields);
  std::string header;
  for (std::size_t i = 0; i < fields.size(); ++i)
    header += (i ? "," : "") + fields[i];
  if (header != csv_header)
    return fail(reason, "the first line is not Kivrane's CSV header");
  bool particulars = false;
  while (at < text.size()) {
    if (!csv_record(text, &at, &fields))
      return fail(reason, "a quoted field is never closed");
    if (fields.size() != 11)
      return fail(reason, "a line has " + std::to_string(fields.size()) + " fields, not 11");
    bool no_data = fields[0] == "NO" && fields[1] == "DATA" && fields[2] == "FOUND";
    if (fields[0] == "SCAN" && fields[1] == "STOPPED" && !particulars) {
      out->stopped = fields[2];
      no_data = true;
    }
    if (!no_data && !text::all_digits(fields[0]))
      return fail(reason, "a line has no count");
    if (!particulars) {
      out->host = fields[3];
      out->ip = fields[4];
      out->timestamp = fields[5];
      out->total = fields[6];
      out->threshold = fields[7];
      out->maxsize = fields[8];
      out->search_for = fields[9];
      out->search_path = escape::name_undone(fields[10]);
      particulars = true;
    }
    if (!no_data)
      out->files.push_back(
          {fields[0], escape::name_undone(fields[1]), escape::name_undone(fields[2])});
  }
  if (!particulars)
    return fail(reason, "the summary has a header but no line after it");
  if (!text::all_digits(out->total))
    return fail(reason, "the total is not a number");
  return true;
}

}  // namespace report
