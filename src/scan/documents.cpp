#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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
// each part they cannot read, unless the target's own read has failed
// (`*target_failed`): what they say then comes of the failure, which has
// a line of its own.
struct scan_sink : formats::sink {
  scan_state& state;
  const std::string& path;
  const bool* target_failed = nullptr;

  scan_sink(scan_state& s, const std::string& p) : state(s), path(p) {}

  void piece(std::string_view, std::string_view text) override {
    state.matches.clear();
    matcher::find(state.search, text, state.matches);
    validate_matches(state, text, path);
  }

  // The part's name and the reason, which may quote names of the
  // document, are escaped as the path already is.
  void problem(std::string_view part, std::string_view why) override {
    if (target_failed != nullptr && *target_failed)
      return;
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
// ends or a read fails (bytes.failed tells). Returns how many.
std::size_t fill(file_bytes& bytes, std::uint64_t offset, char* into, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    long long got = bytes.read_at(offset + have, into + have, count - have);
    if (got <= 0)
      break;
    have += static_cast<std::size_t>(got);
  }
  return have;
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
  const std::size_t head = fill(bytes, 0, content.data(), content.size());
  // An archive or a store is read up to a failed read, even one within
  // its first bytes, which tell it as well as they can.
  if (formats::reads_in_place(std::string_view(content).substr(0, head), state.formats)) {
    scan_sink sink(state, path);
    sink.target_failed = &bytes.failed;
    formats::nest n = target_nest(state, sink);
    as_reader(state, [&] { formats::read_target_in_place(n, bytes); });
  } else if (!bytes.failed) {
    // Any other document's reader takes it whole, the target being within
    // the size limit.
    std::size_t have = head;
    if (head == formats::member_head_size && size > head) {
      content.resize(static_cast<std::size_t>(size));
      have += fill(bytes, head, content.data() + head, content.size() - head);
    }
    if (!bytes.failed) {
      content.resize(have);
      search_documents(state, content, path);
    }
  }
  if (bytes.failed && !state.read_failed)
    log_document_failure(state, platform::error_text(bytes.error, path), path);
}

void page_relay::hand_on(std::size_t item, page_handover handover) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.insert_or_assign(item, std::move(handover));
  }
  handed_.notify_all();
}

std::optional<page_handover> page_relay::take(std::size_t item,
                                              const std::function<bool()>& given_up) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto found = items_.find(item);
    if (found != items_.end()) {
      page_handover handover = std::move(found->second);
      items_.erase(found);
      return handover;
    }
    if (given_up()) {
      // What was handed on before the item gave up is still taken.
      found = items_.find(item);
      if (found == items_.end())
        return std::nullopt;
      continue;
    }
    handed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

std::shared_ptr<const std::string> page_relay::bytes_of(
    std::size_t target, const std::function<std::shared_ptr<const std::string>()>& read) {
  std::lock_guard<std::mutex> lock(bytes_mutex_);
  std::erase_if(bytes_, [](const auto& held) { return held.second.expired(); });
  auto found = bytes_.find(target);
  // (The last piece holding them may have given them up since.)
  std::shared_ptr<const std::string> bytes = found != bytes_.end() ? found->second.lock() : nullptr;
  if (!bytes) {
    bytes = read();
    if (bytes)
      bytes_.insert_or_assign(target, bytes);
  }
  return bytes;
}

bool search_document_share(scan_state& state, int handle, const std::string& path,
                           const share_search& s) {
  file_bytes bytes(handle, s.share.size);
  std::shared_ptr<const std::string> content =
      s.relay->bytes_of(s.target, [&]() -> std::shared_ptr<const std::string> {
        auto read = std::make_shared<std::string>(static_cast<std::size_t>(s.share.size), '\0');
        const std::size_t got = fill(bytes, 0, read->data(), read->size());
        if (bytes.failed)
          return nullptr;
        read->resize(got);
        return read;
      });
  auto before = [&state, &s]() -> formats::page_carry {
    std::optional<page_handover> handover = s.relay->take(s.item - 1, s.given_up);
    if (!handover)
      return {};
    state.once = std::move(handover->once);
    return std::move(handover->carry);
  };
  formats::page_carry carry;
  if (content) {
    scan_sink sink(state, path);
    formats::nest n = target_nest(state, sink);
    as_reader(state,
              [&] { carry = formats::read_target_share(n, std::move(content), s.share, before); });
  } else if (s.share.begin == 0 ? !state.read_failed : !before().ended) {
    // A failed read is logged once: by the raw search, or by the first
    // share that meets it while the reading goes on.
    log_document_failure(state, platform::error_text(bytes.error, path), path);
  }
  const bool goes_on = !carry.ended;
  if (!s.share.last())
    s.relay->hand_on(s.item, {std::move(carry), std::move(state.once)});
  return goes_on;
}

}  // namespace scan::detail
