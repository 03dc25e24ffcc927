// The scan stage: set-up, the loop over the target list (header check,
// progress, archive test, archive or chunk search) and the summary report
// at its end.
#include "hunt.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "create.h"
#include "gui.h"
#include "hunt_internal.h"
#include "platform.h"
#include "version.h"

namespace hunt {
namespace {

constexpr std::size_t chunk_size = 256;
// Files are read in blocks of many chunks, so a file costs few system
// calls while the matcher still gets exactly the 256-byte chunks that
// 256-byte reads would give.
constexpr std::size_t block_size = 512 * chunk_size;
constexpr std::size_t header_size = 7;

// What reading into a buffer gave: `count` bytes, then the end of the file
// or a failed read (with its OS error code), or neither when it is full.
struct fill_result {
  std::size_t count = 0;
  bool end = false;
  bool failed = false;
  int error = 0;
};

fill_result fill(int handle, char* buffer, std::size_t size) {
  fill_result r;
  while (r.count < size) {
    long long n = platform::read(handle, buffer + r.count, size - r.count, &r.error);
    if (n < 0) {
      r.failed = true;
      return r;
    }
    if (n == 0) {
      r.end = true;
      return r;
    }
    r.count += static_cast<std::size_t>(n);
  }
  return r;
}

// A handle from platform::open_read, closed when the value goes.
struct open_file {
  int handle = -1;
  ~open_file() {
    if (handle >= 0)
      platform::close(handle);
  }
};

// What the loop keeps from one target to the next.
struct scan_loop {
  detail::scan_state& state;
  bool gui_mode;
  std::size_t total;
  std::size_t count = 0;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(block_size);
  // The end of a file larger than one block, for the archive test.
  std::unique_ptr<char[]> tail = {};
};

void log_failure(const detail::scan_state& state, const std::string& description,
                 const std::string& path, const char* tag) {
  create::append_line(state.exceptions_path, {create::text("hunt"), create::error(description),
                                              create::text(path), create::text(tag)});
}

void show_progress(scan_loop& loop) {
  ++loop.count;
  char text[80];
  std::snprintf(text, sizeof text, "Searching file %zu of %zu", loop.count, loop.total);
  if (loop.gui_mode) {
    gui::progress_update(static_cast<int>(loop.count), text);
    return;
  }
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The archive test of an open file whose first bytes `first` are in the
// block. Sets `*size` to the file's size. A file it cannot read is no
// archive.
bool is_archive(scan_loop& loop, int handle, const fill_result& first, std::uint64_t* size) {
  if (first.failed)
    return false;
  if (first.end) {
    *size = first.count;
    std::size_t n = first.count < detail::end_record_reach ? first.count : detail::end_record_reach;
    return detail::has_end_record(std::string_view(loop.block.get() + first.count - n, n));
  }
  int err = 0;
  long long bytes = platform::size(handle, &err);
  if (bytes < 0)
    return false;
  *size = static_cast<std::uint64_t>(bytes);
  std::uint64_t want = *size < detail::end_record_reach ? *size : detail::end_record_reach;
  if (!loop.tail)
    loop.tail = std::make_unique_for_overwrite<char[]>(detail::end_record_reach);
  long long got = platform::read_at(handle, loop.tail.get(), want, *size - want, &err);
  if (got < 0)
    return false;
  return detail::has_end_record(std::string_view(loop.tail.get(), static_cast<std::size_t>(got)));
}

// Hands the file to the matcher chunk by chunk: the complete chunks of
// every block, and what is left over moved to the block's front so that
// the next read completes it. Throws on a failed read or validation.
void chunk_search(scan_loop& loop, int handle, fill_result got, const std::string& path) {
  char* block = loop.block.get();
  std::size_t have = got.count;
  for (;;) {
    const std::size_t whole = have - have % chunk_size;
    for (std::size_t at = 0; at < whole; at += chunk_size) {
      detail::search(loop.state, std::string_view(block + at, chunk_size), path);
    }
    const std::size_t rest = have - whole;
    if (got.failed)
      throw std::runtime_error(platform::error_text(got.error, path));
    if (got.end) {
      if (rest > 0)
        detail::search(loop.state, std::string_view(block + whole, rest), path);
      return;
    }
    std::memmove(block, block + whole, rest);
    got = fill(handle, block + rest, block_size - rest);
    have = rest + got.count;
  }
}

// Searches an open file, its first bytes `first` already read: as an
// archive when the archive test says so, otherwise chunk by chunk. A
// failure is logged with the tag of the search that met it.
void search_file(scan_loop& loop, int handle, const fill_result& first, const std::string& path) {
  std::uint64_t size = 0;
  const bool archive = is_archive(loop, handle, first, &size);
  std::string failure;
  try {
    if (archive) {
      detail::search_archive(loop.state, handle, first.end ? loop.block.get() : nullptr, size,
                             path);
    } else {
      chunk_search(loop, handle, first, path);
    }
    detail::finish_target(loop.state);
    return;
  } catch (const std::exception& e) {
    detail::drop_target(loop.state);
    failure = e.what();
  }
  log_failure(loop.state, failure, path, archive ? "is_zipfile" : "most_other_files");
}

void scan_target(scan_loop& loop, const std::string& path) {
  int err = 0;
  open_file file{platform::open_read(path, &err)};
  fill_result first;
  if (file.handle >= 0)
    first = fill(file.handle, loop.block.get(), block_size);
  if (file.handle < 0 || (first.failed && first.count < header_size)) {
    log_failure(loop.state, platform::error_text(file.handle < 0 ? err : first.error, path), path,
                "is_pdf");
  } else {
    std::string_view header(loop.block.get(),
                            first.count < header_size ? first.count : header_size);
    switch (detail::check_header(header)) {
      case detail::header_kind::signature:
        return;
      case detail::header_kind::too_short:
        log_failure(loop.state,
                    "File header of " + std::to_string(header.size()) +
                        " bytes too short for the signature test: '" + path + "'",
                    path, "is_pdf");
        break;
      case detail::header_kind::plain:
        break;
    }
  }
  show_progress(loop);
  if (file.handle < 0) {
    // The search opens the file again, as it would on its own: the file
    // may be back, and if not its failure gets its own line.
    file.handle = platform::open_read(path, &err);
    if (file.handle < 0) {
      log_failure(loop.state, platform::error_text(err, path), path, "most_other_files");
      return;
    }
    first = fill(file.handle, loop.block.get(), block_size);
  }
  search_file(loop, file.handle, first, path);
}

}  // namespace

namespace detail {

header_kind check_header(std::string_view header) {
  static constexpr std::string_view signatures[] = {std::string_view("\x00\x01\x00\x00\x00", 5),
                                                    "ttcf", "MZ"};
  for (std::string_view signature : signatures) {
    std::size_t i = 0;
    for (; i < signature.size(); ++i) {
      if (i >= header.size())
        return header_kind::too_short;
      if (header[i] != signature[i])
        break;
    }
    if (i == signature.size())
      return header_kind::signature;
  }
  return header_kind::plain;
}

}  // namespace detail

void go(const numbers::card_table& cs, const numbers::area_table& ag, std::uint64_t ms,
        const std::string& search_path, const std::string& report_type,
        const std::vector<std::string>& skipped_numbers,
        const std::vector<std::string>& target_file_list, const std::string& path_to_results,
        const numbers::pattern& reg_exp, const std::string& search_for_value,
        const std::string& mode) {
  const bool gui_mode = mode == "gui";
  std::time_t now = std::time(nullptr);
  detail::report_values values{
      .report_type = report_type,
      .suspect = {},
      .threshold = 0,
      .timestamp = scan_timestamp(*std::localtime(&now)),
      .maxsize = ms,
      .search_for_value = search_for_value,
      .search_path = search_path,
      .title = version::title(),
      .host = version::host(),
      .ip = version::ip(),
  };
  // Archive members are held whole; the walk's size limit bounds them too.
  detail::scan_state state =
      detail::start_scan(cs, ag, skipped_numbers, reg_exp, path_to_results, ms);
  values.threshold = threshold();
  const std::string report_path = create::join(path_to_results, create::summary_name(report_type));
  create::handle report = create::open_append(report_path);
  scan_loop loop{.state = state, .gui_mode = gui_mode, .total = target_file_list.size()};
  if (gui_mode) {
    gui::progress_start(version::title(), static_cast<int>(target_file_list.size()));
  }
  for (const std::string& path : target_file_list)
    scan_target(loop, path);
  detail::end_scan(state);
  if (gui_mode)
    gui::progress_end();
  values.suspect = std::move(state.suspect);
  create::write(report, report_path, detail::summary(values));
  create::close(report, report_path);
}

}  // namespace hunt
