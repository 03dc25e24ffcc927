/*
 * Turns the output of the walk and the scan into lines of the run files. Details and skip-log
 * lines gather in their run_file buffers while `held_` remembers whose they are, so that a late
 * write failure can still be logged against those targets. Exceptions-log lines go through put(),
 * which writes at once and throws on failure. After the scan, close_run() adds where it stopped
 * and the summary.
 */
#include "report/run_file_sink.h"

#include "base/escape.h"
#include "base/interrupt.h"
#include "base/item_line.h"
#include "base/stop.h"
#include "platform/platform.h"

namespace report {
namespace {

// The lines that head a target's valid numbers in the details file: the
// item line of its first number without the number and its line ending.
std::string details_heading(const std::string& path) {
  std::string heading = lines::item_line(
      {lines::text("\n"), lines::text("\n"), lines::text(path), lines::text("\n")});
  heading.resize(heading.size() - platform::line_ending().size());
  return heading;
}

}  // namespace

void run_file_sink::log_held(const run_file& file, int code) {
  std::string failed;
  // Used only for its text, which names the run file that failed; it is not thrown.
  const file_error failure(file.path(), platform::error_text(code, ""));
  for (const auto& [path, tag] : held_) {
    failed += lines::item_line(
        {lines::text("hunt"), lines::error(failure.what()), lines::text(path), lines::text(tag)});
  }
  // Emptied so that no target is logged twice for one failure.
  held_.clear();
  files_.exceptions.put(failed);
}

void run_file_sink::take(const scan::target_output& out, const std::string& path, bool first) {
  constexpr std::size_t most_held = 64;
  if (!out.exceptions.empty())
    files_.exceptions.put(out.exceptions);
  if (out.details.empty() && out.skip.empty())
    return;
  // Output for the same path in successive calls shares one entry, so comparing with the last one
  // is enough.
  if (held_.empty() || held_.back().first != path)
    held_.emplace_back(path, out.tag);
  // A heading that cannot be written takes its numbers with it, so that no
  // number stands under another file's heading.
  int code = first ? files_.details.write(details_heading(path)) : 0;
  if (code == 0)
    code = files_.details.write(out.details);
  if (code != 0)
    log_held(files_.details, code);
  if (code = files_.skip.write(out.skip); code != 0)
    log_held(files_.skip, code);
  // At the 64th entry both files are flushed and the list starts again, which bounds the lines one
  // failure can log.
  if (held_.size() >= most_held)
    end();
}

void run_file_sink::end() {
  for (run_file* file : {&files_.details, &files_.skip}) {
    if (int code = file->flush(); code != 0 && !held_.empty())
      log_held(*file, code);
  }
  // Both buffers are empty by now, so no later failure can concern these targets.
  held_.clear();
}

std::optional<std::string> walk_log::skip(std::string_view lines) {
  // The failure is returned as text, not thrown. It may concern lines of earlier calls, since
  // write() holds them back.
  if (int err = files_.skip.write(lines); err != 0)
    return platform::error_text(err, files_.skip.path());
  return std::nullopt;
}

void walk_log::exception(std::string_view lines) {
  files_.exceptions.put(lines);
}

void walk_log::end() {
  // Putting nothing still flushes the lines held by skip(), and throws if that fails.
  files_.skip.put("");
}

std::string stopped_where(const walk::target_list& targets, std::size_t searched) {
  if (searched == 0)
    return "before the first file";
  std::string path;
  // `searched` is a count and targets are indexed from 0: after 3 files the last one is index 2.
  targets.path(searched - 1, path);
  return "after the file '" + escape::name(path) + "'";
}

void close_run(run_files& files, const report_values& values, const scan::outcome& found,
               const walk::target_list& targets) {
  if (found.stopped) {
    files.exceptions.put(lines::item_line(
        {lines::text("hunt"), lines::error("Run stopped by " + interrupt::signal_name()),
         lines::text(stopped_where(targets, found.searched))}));
  }
  // A copy, so that the caller's values stay without the stop text.
  report_values summary = values;
  if (found.stopped)
    summary.stopped =
        "by " + interrupt::signal_name() + " " + stopped_where(targets, found.searched);
  write_summary(summary, [&files](std::string_view piece) { files.summary.put(piece); });
}

}  // namespace report
