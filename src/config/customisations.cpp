#include "config/customisations.h"

#include <cerrno>
#include <filesystem>

#include "base/stop.h"
#include "config/limits.h"
#include "config/threads.h"
#include "platform/platform.h"

namespace customisations {
namespace {

// Opens the customisation file `name` when a regular file of that name
// exists, and refuses it when it cannot be trusted. Returns the handle, or
// -1 when there is no such file; throws file_error when it cannot be
// opened (when `must_open`) or trusted.
int open_trusted(const std::string& name, bool must_open) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    return -1;
  int err = 0;
  int handle = platform::open_read(name, &err);
  if (handle < 0) {
    if (must_open)
      throw file_error(name, platform::error_text(err, ""));
    return -1;
  }
  std::string why = platform::untrusted_because(handle);
  if (why.empty())
    why = platform::untrusted_link_because(name, handle);
  if (!why.empty()) {
    platform::close(handle);
    throw file_error(name, "not used, since " + why +
                               ", so another user may have chosen its setting: remove it, or "
                               "give it to the user running Kivrane, writable by its owner only");
  }
  return handle;
}

// Reads the customisation file `name` as read() does, but at most `most`
// bytes of it; throws file_error, naming the bound, for a longer one.
std::optional<std::string> read_bounded(const std::string& name, std::size_t most) {
  // Read through the handle that was judged, so the file cannot be swapped
  // between the judgement and the read.
  int handle = open_trusted(name, true);
  if (handle < 0)
    return std::nullopt;
  struct closer {
    int handle;
    ~closer() { platform::close(handle); }
  } guard{handle};
  int err = 0;
  std::string content;
  char buffer[65536];
  for (;;) {
    const std::size_t room = most - content.size() + 1;
    long long n = platform::read(handle, buffer, room < sizeof buffer ? room : sizeof buffer, &err);
    if (n < 0)
      throw file_error(name, platform::error_text(err, ""));
    if (n == 0)
      return content;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > most) {
      throw file_error(name, "longer than " + std::to_string(most) +
                                 " bytes, too long to hold a whole number: not used");
    }
  }
}

}  // namespace

void check_trust(bool with_dialogs) {
  const char* const names[] = {
      "wait_message.txt", "skip_extensions.txt", "skip_files.txt", "skip_folders.txt",
      "skip_numbers.txt", "maxsize.txt",         "threads.txt",    "threshold.txt",
      "end_message.txt",  "formats.txt",
  };
  for (const char* name : names) {
    int handle = open_trusted(name, false);
    if (handle >= 0)
      platform::close(handle);
  }
  if (with_dialogs) {
    int handle = open_trusted("status_message.txt", false);
    if (handle >= 0)
      platform::close(handle);
  }
}

std::optional<std::string> read(const std::string& name) {
  return read_bounded(name, std::string::npos - 1);
}

std::optional<std::string> read_number(const std::string& name) {
  return read_bounded(name, number_bound);
}

contents read_all(bool with_dialogs) {
  contents c;
  if (with_dialogs)
    c.status_message = read("status_message.txt");
  c.skip_extensions = read("skip_extensions.txt");
  c.skip_files = read("skip_files.txt");
  c.skip_folders = read("skip_folders.txt");
  c.maxsize = limits::size_limit(limits::default_maxsize);
  c.threads = threads::count();
  c.skip_numbers = read("skip_numbers.txt");
  c.threshold = limits::threshold();
  c.end_message = read("end_message.txt");
  c.formats = read("formats.txt");
  return c;
}

}  // namespace customisations
