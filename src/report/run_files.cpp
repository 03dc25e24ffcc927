/*
 * Creates the four run files in a locked report folder and buffers what is written to them. A
 * run_file owns its handle: write() gathers bytes, flush() hands them over and returns an error
 * code, and put() does both and throws. make_run_files() opens and locks the folder and looks for
 * obstacles at every name before it removes the first old file.
 */
#include "report/run_files.h"

#include <cerrno>

#include "base/stop.h"
#include "base/text.h"

namespace report {
std::string summary_name(run::report_type report_type) {
  return std::string("Vantrel.") + run::name(report_type);
}

run_file::run_file(run_file&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), held_(std::move(other.held_)) {
  // A handle of -1 marks a file that owns nothing, so the destructor of the moved-from object does
  // not close it a second time.
  other.handle_ = -1;
}

run_file& run_file::operator=(run_file&& other) noexcept {
  // Without this test a self-move would close the handle it is about to keep.
  if (this != &other) {
    if (handle_ >= 0)
      platform::close(handle_);
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    held_ = std::move(other.held_);
    other.handle_ = -1;
  }
  return *this;
}

run_file::~run_file() {
  if (handle_ < 0)
    return;
  // Whatever is still held is written out on the way; a failure here has
  // no one left to tell.
  if (!held_.empty())
    platform::write_all(handle_, held_.data(), held_.size());
  platform::close(handle_);
}

// Returns 0 while the bytes are only held, so success does not mean they are written. An error can
// also concern bytes of earlier calls, as the whole buffer goes out once it reaches 65536 bytes.
int run_file::write(std::string_view bytes) {
  constexpr std::size_t piece = std::size_t{64} << 10;
  held_ += bytes;
  return held_.size() >= piece ? flush() : 0;
}

int run_file::flush() {
  if (held_.empty())
    return 0;
  // A file that was never opened or was moved from reports EBADF, but only when there is something
  // to write.
  int err = handle_ < 0 ? EBADF : platform::write_all(handle_, held_.data(), held_.size());
  // Dropped even when the write failed: the bytes are not tried again, and later writes start with
  // an empty buffer.
  held_.clear();
  // clear() keeps the memory, so a buffer that one large write took past 1 MiB is replaced by a
  // new one.
  if (held_.capacity() > (std::size_t{1} << 20))
    held_ = std::string();
  return err;
}

void run_file::put(std::string_view bytes) {
  int err = write(bytes);
  // When write() has already flushed, this finds nothing held and returns 0. Otherwise it also
  // writes what earlier write() calls left.
  if (err == 0)
    err = flush();
  if (err != 0)
    throw file_error(path_, platform::error_text(err, ""));
}

run_files make_run_files(const std::string& path_to_results, run::report_type report_type) {
  // The order must match that of `made` below, which pairs each name with its file by index.
  const std::string names[] = {exceptions_log_name, skip_log_name, details_name,
                               summary_name(report_type)};
  run_files out;
  std::string refusal;
  if (int err = platform::open_report_folder(path_to_results, &out.folder, &refusal); err != 0) {
    throw file_error(path_to_results, refusal.empty() ? platform::error_text(err, "") : refusal);
  }
  // The lock comes before the names are looked at, so that a second run is turned away before it
  // can remove the files of the first.
  if (int err = platform::lock_folder(out.folder); err != 0) {
    throw file_error(path_to_results,
                     err == platform::lock_busy
                         ? "another Kivrane run is writing its reports to this folder; wait "
                           "for it to end, or choose another report folder"
                         : platform::error_text(err, ""));
  }
  // A folder at a name can never be cleared: found before anything is.
  for (const std::string& name : names) {
    bool is_folder = false;
    std::string kind = platform::entry_kind(out.folder, name, &is_folder);
    if (is_folder) {
      throw file_error(text::join(path_to_results, name),
                       kind +
                           " stands at the name of this run file; remove it, or choose "
                           "another report folder");
    }
  }
  run_file* made[] = {&out.exceptions, &out.skip, &out.details, &out.summary};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string& name = names[i];
    const std::string path = text::join(path_to_results, name);
    // Whatever stands at the name goes as an entry: it is never opened, so
    // a link's target, a hard link's data and a FIFO's reader are never
    // reached.
    bool is_folder = false;
    std::string kind = platform::entry_kind(out.folder, name, &is_folder);
    // A throw from here on closes the files made so far, but does not bring back the old ones
    // already removed.
    if (int err = platform::remove_entry(out.folder, name); err != 0) {
      throw file_error(path, kind +
                                 " stands at the name of this run file and this run may not "
                                 "remove it (" +
                                 platform::error_text(err, "") +
                                 "); ask its owner or an administrator to remove it, or choose "
                                 "another report folder");
    }
    platform::file_id id;
    int err = 0;
    int handle = platform::create_run_file(out.folder, name,
                                           name.find(".Vantrel") != std::string::npos, &id, &err);
    if (handle < 0)
      throw file_error(path, platform::error_text(err, ""));
    *made[i] = run_file(path, handle);
    // The identities stand in the order of `names`.
    out.ids.push_back(id);
  }
  return out;
}

}  // namespace report
