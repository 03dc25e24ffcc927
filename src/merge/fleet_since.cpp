#include "merge/fleet_since.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/escape.h"
#include "base/text.h"

namespace merge {
namespace {

// The headers fleet.csv has, without and with the comparison columns.
constexpr std::string_view plain_header = "Host,IP,Date,Search_For,Search_Path,#,Ext,Path";
constexpr std::string_view compared_header =
    "Host,IP,Date,Search_For,Search_Path,#,Ext,Path,Since,#_Before";

// The fields of the RFC 4180 record at `*at`, which is moved past its
// CRLF. Returns false when a quoted field is never closed or a quote
// stands inside a field.
bool record(std::string_view text, std::size_t* at, std::vector<std::string>* fields) {
  fields->clear();
  std::size_t i = *at;
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      // Up to each quote at once; a doubled one stands for itself.
      for (++i;;) {
        std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos)
          return false;
        field.append(text.substr(i, quote - i));
        i = quote + 1;
        if (i < text.size() && text[i] == '"') {
          field += '"';
          ++i;
          continue;
        }
        break;
      }
    } else {
      std::size_t end = text.find_first_of(",\r\"", i);
      if (end == std::string_view::npos)
        end = text.size();
      if (end < text.size() && text[end] == '"')
        return false;
      field.assign(text.substr(i, end - i));
      i = end;
    }
    fields->push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (i == text.size()) {
      *at = i;
      return true;
    }
    if (text.substr(i, 2) != "\r\n")
      return false;
    *at = i + 2;
    return true;
  }
}

std::string joined(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i)
    out += (i ? "," : "") + fields[i];
  return out;
}

// Appends the key a file is matched by, its host and its path, to `out`.
void append_key(std::string& out, std::string_view host, std::string_view path) {
  out.append(host);
  out += '\0';
  out.append(path);
}

}  // namespace

std::vector<earlier_file> read_earlier(const std::string& folder) {
  const std::string path = folder + "/fleet.csv";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw refusal(folder +
                  ": no fleet.csv; --since takes the output folder of an earlier kivrane-merge");
  }
  std::string text;
  in.seekg(0, std::ios::end);
  text.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0, std::ios::beg);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in)
    throw refusal(folder + ": fleet.csv cannot be read");
  auto refuse = [&folder](const std::string& why) {
    throw refusal(folder + ": fleet.csv is not a fleet report of kivrane-merge: " + why);
  };
  std::size_t at = 0;
  std::vector<std::string> fields;
  if (!record(text, &at, &fields))
    refuse("its header is broken");
  std::string header = joined(fields);
  if (header != plain_header && header != compared_header)
    refuse("the first line is not its header");
  const std::size_t width = fields.size();
  std::vector<earlier_file> files;
  while (at < text.size()) {
    if (!record(text, &at, &fields))
      refuse("line " + std::to_string(files.size() + 2) + " is broken");
    if (fields.size() != width || !text::all_digits(fields[5])) {
      refuse("line " + std::to_string(files.size() + 2) + " has not the header's fields");
    }
    // The cells as fleet_csv() had them: formula quotes taken out, and the
    // names' escape undone.
    files.push_back({escape::csv_text_undone(fields[0]), std::move(fields[5]),
                     escape::name_undone(escape::csv_text_undone(fields[6])),
                     escape::name_undone(escape::csv_text_undone(fields[7]))});
  }
  return files;
}

comparison compare(const std::vector<run_folder>& runs, const std::vector<earlier_file>& earlier,
                   const std::string& earlier_folder) {
  comparison out;
  out.earlier_folder = earlier_folder;
  // Every earlier key in one buffer, found through views of it; one more
  // buffer for the key looked up.
  std::size_t key_bytes = 0;
  for (const earlier_file& f : earlier)
    key_bytes += f.host.size() + f.path.size() + 1;
  std::string keys;
  keys.reserve(key_bytes);
  for (const earlier_file& f : earlier)
    append_key(keys, f.host, f.path);
  std::unordered_map<std::string_view, std::size_t> earlier_at;
  earlier_at.reserve(earlier.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    const std::size_t size = earlier[i].host.size() + earlier[i].path.size() + 1;
    earlier_at.emplace(std::string_view(keys).substr(at, size), i);
    at += size;
  }
  std::string probe;
  std::unordered_set<std::string> scanned;
  std::vector<bool> seen(earlier.size(), false);
  out.before.reserve(runs.size());
  for (const run_folder& r : runs) {
    scanned.insert(r.report.host);
    std::vector<std::string>& before = out.before.emplace_back();
    before.reserve(r.report.files.size());
    for (const report::reported_file& f : r.report.files) {
      probe.clear();
      append_key(probe, r.report.host, f.path);
      auto it = earlier_at.find(probe);
      if (it == earlier_at.end()) {
        before.emplace_back();
        continue;
      }
      before.push_back(earlier[it->second].count);
      seen[it->second] = true;
    }
  }
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (seen[i])
      continue;
    (scanned.count(earlier[i].host) ? out.gone : out.not_scanned).push_back(earlier[i]);
  }
  return out;
}

}  // namespace merge
