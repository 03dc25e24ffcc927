#include "targets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>

#include "create.h"
#include "skip.h"
#include "stop.h"
#include "text.h"

namespace targets {
namespace {

constexpr std::uint64_t smallest_size = 48;

const char* const files_phrase = "while attempting to remove files from the search";
const char* const folders_phrase = "while attempting to remove folders from the search";

// Reads `s` as a decimal whole number with an optional sign. Returns
// nullopt for anything else; a negative number reads as 0, since it can
// never raise a limit, and one beyond 64 bits saturates at the largest.
std::optional<std::uint64_t> limit_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return std::nullopt;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  return negative ? 0 : value;
}

// Everything one walk writes to and collects into.
struct walker {
  std::uint64_t limit;
  const std::vector<std::string>& ext_skip_list;
  const std::vector<std::string>& file_skip_list;
  const std::vector<std::string>& folder_skip_list;
  const std::vector<platform::file_id>& run_files;
  std::string skip_path;
  std::string exceptions_path;
  create::handle skip_log;
  std::vector<std::string> target_file_list;

  // Writes one skip-log line through the held handle. On failure returns
  // the error's description and clears the stream's error, so that only
  // this line's failure is reported.
  std::optional<std::string> skip_line(const std::string& path, const char* reason) {
    std::string line = create::item_line({create::text(path), create::text(reason)});
    std::FILE* f = skip_log.get();
    if (std::fwrite(line.data(), 1, line.size(), f) == line.size())
      return std::nullopt;
    std::string description = platform::errno_text(errno, skip_path);
    std::clearerr(f);
    return description;
  }

  void exception_line(const std::string& description, const char* phrase) {
    create::append_line(exceptions_path, {create::text("targets"), create::error(description),
                                          create::text(phrase)});
  }

  // Tests a folder entry; true when the walk is to descend into it.
  bool keep_folder(const std::string& path, const platform::folder_entry& e) {
    if (skip::is_listed(folder_skip_list, text::lower(e.name))) {
      if (auto failure = skip_line(path, "\tParticular Folder")) {
        exception_line(*failure, folders_phrase);
      }
      return false;
    }
    return !e.link;
  }

  bool is_run_file(const std::string& path, const platform::folder_entry& e) {
    if (run_files.empty())
      return false;
    platform::file_id id = e.id;
    if (!e.has_id && !platform::identify(path, &id))
      return false;
    return std::find(run_files.begin(), run_files.end(), id) != run_files.end();
  }

  // Tests an other entry: the first test that holds decides.
  void test_file(std::string&& path, const platform::folder_entry& e) {
    if (e.error != 0) {
      exception_line(platform::error_text(e.error, path), files_phrase);
      return;
    }
    const char* reason = nullptr;
    if (e.size > limit) {
      reason = "\tToo Large";
    } else if (e.size < smallest_size) {
      reason = "\tToo Small";
    } else if (e.link) {
      reason = "\tSymbolic Link";
    } else if (is_run_file(path, e)) {
      // A log of this run could otherwise grow while the scan reads it.
      reason = "\tParticular File";
    } else if (skip::is_listed(file_skip_list, text::lower(e.name))) {
      reason = "\tParticular File";
    } else if (skip::is_listed(ext_skip_list, text::lower(text::extension(e.name)))) {
      reason = "\tExtension Skipped";
    }
    if (reason == nullptr) {
      target_file_list.push_back(std::move(path));
    } else if (auto failure = skip_line(path, reason)) {
      exception_line(*failure, files_phrase);
    }
  }
};

}  // namespace

std::uint64_t size_limit(std::uint64_t base) {
  std::optional<std::string> content = text::read_customisation("maxsize.txt");
  if (!content)
    return base;
  std::optional<std::uint64_t> number = limit_number(text::trim(*content));
  return number && *number > base ? *number : base;
}

walk files(const std::string& search_path, const std::vector<std::string>& ext_skip_list,
           const std::vector<std::string>& file_skip_list,
           const std::vector<std::string>& folder_skip_list, const std::string& path_to_results,
           const std::string& mode, const std::vector<platform::file_id>& run_files,
           std::uint64_t maxsize) {
  walker w{size_limit(maxsize),
           ext_skip_list,
           file_skip_list,
           folder_skip_list,
           run_files,
           create::join(path_to_results, create::skip_log_name),
           create::join(path_to_results, create::exceptions_log_name),
           nullptr,
           {}};
  if (mode != "gui") {
    std::fputs("Building file list... please wait.\n", stdout);
    std::fflush(stdout);
  }
  w.skip_log = create::open_append(w.skip_path);

  // An explicit stack instead of recursion, so a deep tree cannot exhaust
  // the call stack. Subfolders go on in reverse so the first is walked
  // first, which keeps the order a recursive walk would give.
  std::vector<std::string> pending{search_path};
  std::vector<platform::folder_entry> entries;
  std::vector<std::string> descend;
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    if (platform::list_folder(folder, &entries) != 0)
      continue;
    descend.clear();
    for (const platform::folder_entry& e : entries) {
      if (!e.folder)
        continue;
      std::string path = create::join(folder, e.name);
      if (w.keep_folder(path, e))
        descend.push_back(std::move(path));
    }
    for (const platform::folder_entry& e : entries) {
      if (!e.folder)
        w.test_file(create::join(folder, e.name), e);
    }
    for (auto it = descend.rbegin(); it != descend.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  create::close(w.skip_log, w.skip_path);
  return {std::move(w.target_file_list), w.limit};
}

}  // namespace targets
