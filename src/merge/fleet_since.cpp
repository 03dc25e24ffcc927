#include "merge/fleet_since.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
      for (++i;; ++i) {
        if (i >= text.size())
          return false;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += text[i];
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

// The key a file is matched by: its host and its path.
std::string key(std::string_view host, std::string_view path) {
  std::string out;
  out.reserve(host.size() + path.size() + 1);
  out.append(host);
  out += '\0';
  out.append(path);
  return out;
}

}  // namespace

std::vector<earlier_file> read_earlier(const std::string& folder) {
  const std::string path = folder + "/fleet.csv";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw refusal(folder +
                  ": no fleet.csv; --since takes the output folder of an earlier kivrane-merge");
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    files.push_back(
        {std::move(fields[0]), std::move(fields[5]), std::move(fields[6]), std::move(fields[7])});
  }
  return files;
}

comparison compare(const std::vector<run_folder>& runs, const std::vector<earlier_file>& earlier,
                   const std::string& earlier_folder) {
  comparison out;
  out.earlier_folder = earlier_folder;
  std::unordered_map<std::string, std::size_t> earlier_at;
  earlier_at.reserve(earlier.size());
  for (std::size_t i = 0; i < earlier.size(); ++i)
    earlier_at.emplace(key(earlier[i].host, earlier[i].path), i);
  std::unordered_set<std::string> scanned;
  std::vector<bool> seen(earlier.size(), false);
  out.before.reserve(runs.size());
  for (const run_folder& r : runs) {
    scanned.insert(r.report.host);
    std::vector<std::string>& before = out.before.emplace_back();
    before.reserve(r.report.files.size());
    for (const report::reported_file& f : r.report.files) {
      auto it = earlier_at.find(key(r.report.host, f.path));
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
