/*
 * Loads one run folder: checks that it holds exactly one summary, parses that with the reader for
 * its format, and counts the errors in its exceptions log. read_run() leads the steps and turns
 * each failure it finds into a refusal through refuse(). read_whole() hands back an error code
 * instead of throwing, which lets read_run() word a missing log differently from an unreadable
 * one.
 */
#include "merge/run_folder.h"

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/text.h"
#include "platform/platform.h"
#include "report/run_files.h"

namespace merge {
namespace {

namespace fs = std::filesystem;

// The whole content of `path`, or false with the OS error code in `*error`
// (ENOENT when there is no such file).
bool read_whole(const std::string& path, std::string* out, int* error) {
  int fd = platform::open_read(path, error);
  if (fd < 0)
    return false;
  out->clear();
  char buffer[1 << 16];
  while (true) {
    long long n = platform::read(fd, buffer, sizeof buffer, error);
    // On a failed read `*out` keeps the part read so far, so callers must go by the return value.
    if (n < 0) {
      platform::close(fd);
      return false;
    }
    if (n == 0)
      break;
    out->append(buffer, static_cast<std::size_t>(n));
  }
  platform::close(fd);
  return true;
}

[[noreturn]] void refuse(const std::string& folder, const std::string& why) {
  throw refusal(folder + ": " + why);
}

}  // namespace

long long count_exceptions(const std::string& log) {
  long long count = 0;
  std::string_view eol = platform::line_ending();
  std::size_t at = 0;
  while (at < log.size()) {
    std::string_view line(log.data() + at, log.size() - at);
    // Only the start of a line is tested. With "\n" as line ending, "hunt a\nb\ntargets c" counts
    // 2, since "b" is the rest of a broken path. The test comes before the search for the line's
    // end, so a last line without one still counts.
    if (line.starts_with("targets ") || line.starts_with("hunt "))
      ++count;
    std::size_t next = log.find(eol, at);
    if (next == std::string::npos)
      break;
    at = next + eol.size();
  }
  return count;
}

run_folder read_run(const std::string& folder) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  // A folder that does not exist sets ec too, and is refused here with the system's message.
  if (ec)
    refuse(folder, "cannot be read: " + ec.message());
  if (!fs::is_directory(status))
    refuse(folder, "is not a folder");
  run_folder r;
  r.folder = folder;
  bool html =
      fs::is_regular_file(text::join(folder, report::summary_name(run::report_type::web_page)), ec);
  bool csv = fs::is_regular_file(
      text::join(folder, report::summary_name(run::report_type::spreadsheet)), ec);
  if (html && csv)
    refuse(folder, "holds both Vantrel.html and Vantrel.csv; keep the summary of one run only");
  if (!html && !csv)
    refuse(folder, "no Kivrane summary (Vantrel.html or Vantrel.csv): not a Kivrane run folder");
  // Exactly one of the two flags is true from here on, so `html` alone picks both the name and the
  // reader.
  r.summary_name =
      report::summary_name(html ? run::report_type::web_page : run::report_type::spreadsheet);
  std::string path = text::join(folder, r.summary_name);
  std::string content;
  int error = 0;
  if (!read_whole(path, &content, &error))
    refuse(folder, platform::error_text(error, path));
  std::string reason;
  bool read = html ? report::read_html_summary(content, &r.report, &reason)
                   : report::read_csv_summary(content, &r.report, &reason);
  if (!read)
    refuse(folder, r.summary_name + " is not a Kivrane summary: " + reason);
  std::string log_path = text::join(folder, report::exceptions_log_name);
  // An empty log is accepted and gives a count of 0; a missing one is refused.
  if (!read_whole(log_path, &content, &error)) {
    refuse(folder, error == ENOENT
                       ? std::string("no exceptions log (") + report::exceptions_log_name + ")"
                       : platform::error_text(error, log_path));
  }
  r.exceptions = count_exceptions(content);
  return r;
}

}  // namespace merge
