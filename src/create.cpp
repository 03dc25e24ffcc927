/*
 * Empties the run's output files and appends lines to them. item_line() builds a whole line in
 * memory, and append_line() sends it through open_append(), write() and close(). Failures to
 * create, open, write or close become a file_error naming the path, but only an explicit close()
 * reports a failure at closing.
 */
#include "create.h"

#include <cerrno>

#include "stop.h"

namespace create {
namespace {

bool ends_line(const std::string& s) {
  if (s.empty())
    return false;
  char c = s.back();
  return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Appends `value` with every LF written as the platform's line ending.
void put(std::string& out, const std::string& value) {
  std::string_view eol = platform::line_ending();
  if (eol == "\n") {
    out += value;
    return;
  }
  for (char c : value) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string summary_name(const std::string& report_type) {
  return "Vantrel." + report_type;
}

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || !platform::is_separator(out.back()))
    out += platform::separator();
  out += name;
  return out;
}

item text(std::string value) {
  return {item::kind::text, std::move(value)};
}
item number(long long value) {
  return {item::kind::number, std::to_string(value)};
}
item error(std::string value) {
  return {item::kind::error, std::move(value)};
}

std::string item_line(const std::vector<item>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      // The text "Files:" before the number 3 gives "Files: 3"; "Files:\t" gets no space after its
      // tab. The test looks at the value before put() converts its line ends.
      const item& before = items[i - 1];
      if (before.what != item::kind::text || !ends_line(before.value))
        out += ' ';
    }
    put(out, items[i].value);
  }
  out += platform::line_ending();
  return out;
}

std::vector<platform::file_id> files(const std::string& path_to_results,
                                     const std::string& report_type) {
  const std::string names[] = {exceptions_log_name, skip_log_name, details_name,
                               summary_name(report_type)};
  std::vector<platform::file_id> ids;
  for (const std::string& name : names) {
    std::string path = join(path_to_results, name);
    platform::reset_attributes(path);
    if (int err = platform::create_empty(path); err != 0) {
      throw file_error(path, platform::error_text(err, ""));
    }
    // The leading dot picks out the two logs: "Vantrel.txt" does not contain ".Vantrel". Searching
    // the bare name keeps a folder of that name from matching.
    if (name.find(".Vantrel") != std::string::npos)
      platform::hide(path);
    platform::file_id id;
    // A file that cannot be identified is left out without an error, so positions in the result
    // need not match those in `names`.
    if (platform::identify(path, &id))
      ids.push_back(id);
  }
  return ids;
}

// The result of fclose is dropped here, so this path serves only for cleanup, such as when write()
// throws.
void closer::operator()(std::FILE* f) const {
  if (f != nullptr)
    std::fclose(f);
}

handle open_append(const std::string& path) {
  int err = 0;
  std::FILE* f = platform::open_append(path, &err);
  if (f == nullptr)
    throw file_error(path, platform::error_text(err, ""));
  return handle(f);
}

void write(const handle& file, const std::string& path, std::string_view bytes) {
  // A full count may only mean that the bytes reached the stream's buffer; close() finds out
  // whether they could be flushed.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    throw file_error(path, platform::errno_text(errno, ""));
  }
}

void close(handle& file, const std::string& path) {
  // Ownership is released first, so that the deleter cannot close the stream a second time when
  // this throws. An already closed handle is null and does nothing.
  std::FILE* f = file.release();
  if (f == nullptr)
    return;
  // The error flag is read before fclose, which ends the stream's life and can succeed even after
  // an earlier write failed.
  bool failed = std::ferror(f) != 0;
  int err = errno;
  if (std::fclose(f) != 0) {
    failed = true;
    err = errno;
  }
  if (failed)
    throw file_error(path, platform::errno_text(err, ""));
}

void append_line(const std::string& path, const std::vector<item>& items) {
  handle file = open_append(path);
  write(file, path, item_line(items));
  close(file, path);
}

}  // namespace create
