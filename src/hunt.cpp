// The scan stage: set-up, the loop over the target list (header check,
// progress, archive test, archive or text search) and the summary report
// at its end.
#include "hunt.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>

#include "create.h"
#include "hunt_blocks.h"
#include "hunt_internal.h"
#include "interrupt.h"
#include "ordered.h"
#include "platform.h"
#include "progress.h"
#include "stop.h"
#include "test_pause.h"
#include "threads.h"
#include "version.h"

namespace hunt {
namespace {

constexpr std::size_t header_size = 7;

// What reading into a buffer gave: `count` bytes, then the end of the file
// or a failed read (with its OS error code), or neither when it is full.
struct fill_result {
  std::size_t count = 0;
  bool end = false;
  bool failed = false;
  int error = 0;
};

// A handle from platform::open_in, closed when the value goes.
struct open_file {
  int handle = -1;
  ~open_file() {
    if (handle >= 0)
      platform::close(handle);
  }
};

// What one scanning thread keeps from one target to the next.
struct scan_loop {
  detail::scan_state state;
  const targets::target_list& list;
  std::uint64_t limit;
  // Every file's content, its first block read for the header check too.
  detail::block_search blocks = {};
  // The end of a file larger than one block, for the archive test.
  std::unique_ptr<char[]> tail = {};
  // The current target's path, built in place.
  std::string path = {};
  // The folder of the last target, open, or the error opening it gave
  // (`changed` when it is no longer the folder the walk listed).
  std::uint32_t folder = 0;
  bool has_folder = false;
  platform::folder folder_handle = {};
  int folder_error = 0;
  bool folder_changed = false;
  // Bytes of the open target not read yet: its size when it was opened.
  std::uint64_t unread = 0;
  bool private_table = false;
};

void log_failure(detail::scan_state& state, const std::string& description, const std::string& path,
                 const char* tag) {
  state.out.exceptions += create::item_line(
      {create::text("hunt"), create::error(description), create::text(path), create::text(tag)});
}

// Reads up to `size` bytes of the open target into `buffer`, never past
// the size it had when it was opened.
fill_result fill(scan_loop& loop, int handle, char* buffer, std::size_t size) {
  fill_result r;
  while (r.count < size) {
    if (loop.unread == 0) {
      r.end = true;
      return r;
    }
    const std::size_t want =
        loop.unread < size - r.count ? static_cast<std::size_t>(loop.unread) : size - r.count;
    long long n = platform::read(handle, buffer + r.count, want, &r.error);
    if (n < 0) {
      r.failed = true;
      return r;
    }
    if (n == 0) {
      r.end = true;
      return r;
    }
    r.count += static_cast<std::size_t>(n);
    loop.unread -= static_cast<std::uint64_t>(n);
  }
  return r;
}

// Opens target `i` relative to its folder, without following a link, as
// the walk listed it: the same file (identity), within the size limit.
// Returns the handle, or -1 with the description of the failure in
// `*failure`.
int open_target(scan_loop& loop, std::size_t i, std::string* failure) {
  const std::uint32_t folder = loop.list.folder_of(i);
  if (!loop.has_folder || loop.folder != folder) {
    loop.has_folder = true;
    loop.folder = folder;
    loop.folder_handle = platform::folder();
    platform::file_id id;
    loop.folder_error =
        platform::open_folder(std::string(loop.list.folder_path(folder)), &loop.folder_handle, &id);
    loop.folder_changed = loop.folder_error == 0 && !(id == loop.list.folder_id(folder));
  }
  auto changed = [&loop] {
    std::string text = "File changed since the list was built: '";
    text += loop.path;
    text += '\'';
    return text;
  };
  if (loop.folder_changed) {
    *failure = changed();
    return -1;
  }
  if (loop.folder_error != 0) {
    *failure = platform::error_text(loop.folder_error, loop.path);
    return -1;
  }
  platform::open_status st;
  int err = 0;
  int handle = platform::open_in(loop.folder_handle, std::string(loop.list.name(i)), &st, &err);
  if (handle < 0) {
    *failure = platform::is_link_error(err) ? changed() : platform::error_text(err, loop.path);
    return -1;
  }
  // Another file in its place, or one grown past the limit, is not what
  // was listed: reading it could give what the walk never let through.
  if (!(st.id == loop.list.id(i)) || st.size > loop.limit) {
    platform::close(handle);
    *failure = changed();
    return -1;
  }
  loop.unread = st.size;
  test_pause::at("scan.opened");
  return handle;
}

// The archive test of an open file whose first bytes `first` are at
// `block`. Sets `*size` to the file's size. A file it cannot read is no
// archive.
bool is_archive(scan_loop& loop, int handle, const char* block, const fill_result& first,
                std::uint64_t opened_size, std::uint64_t* size) {
  if (first.failed)
    return false;
  if (first.end) {
    *size = first.count;
    std::size_t n = first.count < detail::end_record_reach ? first.count : detail::end_record_reach;
    return detail::has_end_record(std::string_view(block + first.count - n, n));
  }
  *size = opened_size;
  std::uint64_t want = *size < detail::end_record_reach ? *size : detail::end_record_reach;
  if (!loop.tail)
    loop.tail = std::make_unique_for_overwrite<char[]>(detail::end_record_reach);
  int err = 0;
  long long got = platform::read_at(handle, loop.tail.get(), want, *size - want, &err);
  if (got < 0)
    return false;
  return detail::has_end_record(std::string_view(loop.tail.get(), static_cast<std::size_t>(got)));
}

// Searches the file as one text, block by block, from its first block
// `got` already read into the block search's room. Throws on a failed read
// or validation, after validating what the blocks read so far settled.
void text_search(scan_loop& loop, int handle, fill_result got, const std::string& path) {
  for (;;) {
    std::string_view text =
        loop.blocks.take(loop.state.search, got.count, got.end, loop.state.matches);
    detail::validate_matches(loop.state, text, path);
    if (got.failed)
      throw std::runtime_error(platform::error_text(got.error, path));
    if (got.end)
      return;
    got = fill(loop, handle, loop.blocks.room(), loop.blocks.room_size());
  }
}

// Searches an open file of `opened_size` bytes, its first bytes `first`
// already read into the block search's room: as an archive when the
// archive test says so, otherwise as one text. An archive that cannot be
// opened at all is then searched as a text too. A failure is logged with
// the tag of the search that met it.
void search_file(scan_loop& loop, int handle, const fill_result& first, std::uint64_t opened_size) {
  const char* block = loop.blocks.room();
  std::uint64_t size = 0;
  const bool archive = is_archive(loop, handle, block, first, opened_size, &size);
  loop.state.out.tag = archive ? "is_zipfile" : "most_other_files";
  try {
    if (archive) {
      try {
        detail::search_archive(loop.state, handle, first.end ? block : nullptr, size, loop.path);
        return;
      } catch (const detail::archive_unopened& e) {
        // Nothing of it was searched: its bytes still are, as any file's.
        log_failure(loop.state, e.what(), loop.path, loop.state.out.tag);
        loop.state.out.tag = "most_other_files";
      }
    }
    text_search(loop, handle, first, loop.path);
  } catch (const std::exception& e) {
    log_failure(loop.state, e.what(), loop.path, loop.state.out.tag);
  }
}

// Searches target `i` into loop.state.out.
void scan_target(scan_loop& loop, std::size_t i) {
  loop.list.path(i, loop.path);
  const std::string& path = loop.path;
  std::string failure;
  open_file file{open_target(loop, i, &failure)};
  std::uint64_t opened_size = loop.unread;
  fill_result first;
  loop.blocks.restart();
  char* block = loop.blocks.room();
  if (file.handle >= 0)
    first = fill(loop, file.handle, block, loop.blocks.room_size());
  if (file.handle < 0 || (first.failed && first.count < header_size)) {
    log_failure(loop.state, file.handle < 0 ? failure : platform::error_text(first.error, path),
                path, "is_pdf");
  } else {
    std::string_view header(block, first.count < header_size ? first.count : header_size);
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
  loop.state.out.counted = true;
  if (file.handle < 0) {
    // The search opens the file again, as it would on its own: the file
    // may be back, and if not its failure gets its own line.
    file.handle = open_target(loop, i, &failure);
    if (file.handle < 0) {
      log_failure(loop.state, failure, path, "most_other_files");
      return;
    }
    opened_size = loop.unread;
    first = fill(loop, file.handle, block, loop.blocks.room_size());
  }
  search_file(loop, file.handle, first, opened_size);
}

// Thrown where the scan moves on to the next target once a signal asked
// the run to stop.
struct stopped {};

// A target's results on their way from a scanning thread to the
// committing one.
struct scan_slot {
  detail::target_output out;
};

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

void go(const run::settings& run_settings, const numbers::tables& tables, const targets::walk& walk,
        const std::vector<std::string>& skipped_numbers, create::run_files& files,
        progress::view& shown) {
  const targets::target_list& target_file_list = walk.targets;
  const std::uint64_t ms = walk.maxsize;
  std::time_t now = std::time(nullptr);
  const std::string timestamp = scan_timestamp(*std::localtime(&now));
  const long long scan_threshold = threshold();
  const unsigned thread_count = threads::count();
  // Archive members are held whole; the walk's size limit bounds them too.
  // Every scanning thread has a state of its own; the committing thread
  // one more, which holds the run files and the suspect list.
  detail::scan_state committed =
      detail::start_scan(tables, skipped_numbers, run_settings.search, &files, ms);
  std::vector<std::unique_ptr<scan_loop>> loops;
  for (unsigned t = 0; t < thread_count; ++t) {
    loops.push_back(std::make_unique<scan_loop>(scan_loop{
        .state = detail::start_scan(tables, skipped_numbers, run_settings.search, nullptr, ms),
        .list = target_file_list,
        .limit = ms}));
  }
  const std::size_t total = target_file_list.size();
  std::size_t shown_count = 0;
  shown.scan_started(total);
  std::string path;
  // The last target committed, for the line that says where a stopped run
  // stopped.
  std::size_t done = 0;
  bool stop = false;
  // Each thread scans its own targets into a slot; the calling thread
  // writes them out in list order, so every byte written is the one-thread
  // run's.
  try {
    ordered::run<scan_slot>(
        target_file_list.size(), thread_count,
        ordered::window{256 * std::size_t{thread_count}, 64 << 20},
        [&](unsigned worker, std::size_t i, scan_slot& slot) {
          scan_loop& loop = *loops[worker];
          if (!loop.private_table) {
            loop.private_table = true;
            if (thread_count > 1)
              platform::private_handles();
          }
          scan_target(loop, i);
          std::swap(slot.out, loop.state.out);
        },
        [&](std::size_t i, scan_slot& slot) {
          if (interrupt::stop_requested())
            throw stopped{};
          if (slot.out.counted)
            shown.file(++shown_count, total);
          target_file_list.path(i, path);
          detail::commit(committed, slot.out, i, path);
          done = i + 1;
          test_pause::at("target_committed");
        },
        [](const scan_slot& slot) { return slot.out.bytes(); });
  } catch (const stopped&) {
    stop = true;
  }
  // A stop between the last target and here still ends the run as
  // stopped: the report would otherwise claim a whole run.
  stop = stop || interrupt::stop_requested();
  shown.scan_ended();
  detail::end_scan(committed);
  detail::report_values values{
      .report_type = run_settings.report_type,
      .suspect = {.entries = std::move(committed.suspect.entries),
                  .path = [&target_file_list](std::size_t i,
                                              std::string& out) { target_file_list.path(i, out); }},
      .threshold = scan_threshold,
      .timestamp = timestamp,
      .maxsize = ms,
      .search = run_settings.search,
      .search_path = run_settings.search_path,
      .title = version::title(),
      .host = version::host(),
      .ip = version::ip(),
  };
  std::string where = "before the first file";
  if (done > 0) {
    target_file_list.path(done - 1, path);
    where = "after the file '" + path + "'";
  }
  if (stop) {
    files.exceptions.put(create::item_line(
        {create::text("hunt"), create::error("Run stopped by " + interrupt::signal_name()),
         create::text(where)}));
  }
  detail::write_summary(values, [&files](std::string_view piece) { files.summary.put(piece); });
  if (stop) {
    throw run_end{1, "Error - Run stopped by " + interrupt::signal_name() + " " + where + " (" +
                         std::to_string(done) + " of " + std::to_string(target_file_list.size()) +
                         " files searched); the reports hold what was found until then"};
  }
}

}  // namespace hunt
