#include <string>
#include <string_view>

#include "base/escape.h"
#include "base/item_line.h"
#include "platform/platform.h"
#include "scan/formats/read.h"
#include "scan/matcher.h"
#include "scan/scan_internal.h"

namespace scan::detail {

namespace {

void log_document_failure(scan_state& state, const std::string& description,
                          const std::string& path) {
  state.out.exceptions += lines::item_line(
      {lines::text("hunt"), lines::error(description), lines::text(path), lines::text("document")});
}

// Searches each piece the readers hand on as a text of its own, and logs
// each part they cannot read.
struct scan_sink : formats::sink {
  scan_state& state;
  const std::string& path;

  scan_sink(scan_state& s, const std::string& p) : state(s), path(p) {}

  void piece(std::string_view, std::string_view text) override {
    state.matches.clear();
    matcher::find(state.search, text, state.matches);
    validate_matches(state, text, path);
  }

  // The part's name and the reason, which may quote names of the
  // document, are escaped as the path already is.
  void problem(std::string_view part, std::string_view why) override {
    std::string description = part.empty() ? "Document" : "Part '" + escape::name(part) + "'";
    description += " ";
    description += escape::name(why);
    description += ": '" + path + "'";
    log_document_failure(state, description, path);
  }
};

// The open target's bytes up to `size` (the size it had when opened),
// read where they lie; the first failed read's OS code is kept for the
// log.
class file_bytes : public formats::target_bytes {
 public:
  file_bytes(int handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::uint64_t size() const override { return size_; }
  long long read_at(std::uint64_t offset, char* into, std::size_t count) override {
    if (offset >= size_)
      return 0;
    if (count > size_ - offset)
      count = static_cast<std::size_t>(size_ - offset);
    int err = 0;
    long long got = platform::read_at(handle_, into, count, offset, &err);
    if (got < 0 && !failed) {
      failed = true;
      error = err;
    }
    return got;
  }
  bool failed = false;
  int error = 0;

 private:
  int handle_;
  std::uint64_t size_;
};

// Reads `count` bytes from `offset` into `into`, fewer where the target
// ends. Returns how many, or -1 when a read fails.
long long fill(file_bytes& bytes, std::uint64_t offset, char* into, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    long long got = bytes.read_at(offset + have, into + have, count - have);
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}

formats::nest target_nest(const scan_state& state, scan_sink& sink) {
  formats::nest n;
  n.on = state.formats;
  n.out = &sink;
  n.member_limit = state.member_limit;
  n.budget_limit = 10 * state.member_limit;
  return n;
}

// Runs `read` with validate() taking its numbers as the readers'.
template <typename Read>
void as_reader(scan_state& state, Read read) {
  state.from_reader = true;
  try {
    read();
  } catch (...) {
    state.from_reader = false;
    throw;
  }
  state.from_reader = false;
}

}  // namespace

void search_documents(scan_state& state, std::string_view bytes, const std::string& path) {
  scan_sink sink(state, path);
  formats::nest n = target_nest(state, sink);
  as_reader(state, [&] { formats::read_target(n, bytes); });
}

void search_documents(scan_state& state, int handle, std::uint64_t size, const std::string& path) {
  file_bytes bytes(handle, size);
  std::string content(formats::member_head_size, '\0');
  long long got = fill(bytes, 0, content.data(), content.size());
  if (got >= 0 &&
      formats::reads_in_place(std::string_view(content).substr(0, static_cast<std::size_t>(got)),
                              state.formats)) {
    scan_sink sink(state, path);
    formats::nest n = target_nest(state, sink);
    as_reader(state, [&] { formats::read_target_in_place(n, bytes); });
  } else if (got >= 0) {
    // Any other document's reader takes it whole, the target being within
    // the size limit.
    const std::size_t head = static_cast<std::size_t>(got);
    long long rest = 0;
    if (head == formats::member_head_size && size > head) {
      content.resize(static_cast<std::size_t>(size));
      rest = fill(bytes, head, content.data() + head, content.size() - head);
    }
    if (rest >= 0) {
      content.resize(head + static_cast<std::size_t>(rest));
      search_documents(state, content, path);
    }
  }
  if (bytes.failed)
    log_document_failure(state, platform::error_text(bytes.error, path), path);
}

}  // namespace scan::detail
