// The scan stage: set-up, the loop over the target list (header check,
// progress, archive test, archive or text search) and the summary report
// at its end.
#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/escape.h"
#include "base/interrupt.h"
#include "base/item_line.h"
#include "base/ordered.h"
#include "base/pause_points.h"
#include "base/progress.h"
#include "base/stop.h"
#include "platform/platform.h"
#include "scan/block_search.h"
#include "scan/formats/read.h"
#include "scan/formats/sniff.h"
#include "scan/scan_internal.h"
#include "walk/append_only.h"

namespace scan {
namespace {

constexpr std::size_t header_size = 7;

// More than one thread shares out the search of a large file's text in
// pieces (a multiple of the read block size), so that one large file does
// not keep the others waiting, nor its lines held whole: of 1 MiB for a
// file under 32 MiB, so that a few such files keep every thread busy to
// the end, of 2 MiB under 64 MiB and of 4 MiB above, so that a piece's
// own costs (opening the file, where it meets the piece before, a zip
// archive's directory) stay small beside its search.
constexpr std::uint64_t small_piece_size = std::uint64_t{1} << 20;
constexpr std::uint64_t large_piece_size = std::uint64_t{4} << 20;
static_assert(small_piece_size % detail::read_block_size == 0);

// The piece size of a file of `size` bytes, without PDFs read.
std::uint64_t piece_size(std::uint64_t size) {
  std::uint64_t piece = small_piece_size;
  while (piece < large_piece_size && size >= 32 * piece)
    piece *= 2;
  return piece;
}

// With PDFs read, every target is shared out in pieces this small, each
// piece of a PDF reading its share of the pages: poppler takes about a
// second for a megabyte of compressed pages, a thousand times the text
// search, so one PDF of a megabyte or two would otherwise keep the other
// threads waiting. A text or an archive shared out this finely costs one
// more opening a piece.
constexpr std::uint64_t pdf_piece_size = std::uint64_t{256} << 10;
static_assert(pdf_piece_size % detail::read_block_size == 0);

// A handle from platform::open_in, closed when the value goes.
struct open_file {
  int handle = -1;
  ~open_file() {
    if (handle >= 0)
      platform::close(handle);
  }
};

// A work item's results on their way from a scanning thread to the
// committing one.
struct scan_slot {
  detail::target_output out;
  // Whether the target's later pieces are still to be taken.
  bool goes_on = false;

  // A slot without lines or numbers in one code (see ordered::packable):
  // whether the target is counted and whether its later pieces are taken.
  std::uint8_t pack() const {
    if (out.bytes() > 0 || out.count > 0)
      return 0;
    return static_cast<std::uint8_t>(1 | (out.counted ? 2 : 0) | (goes_on ? 4 : 0));
  }
  void unpack(std::uint8_t code) {
    out.counted = (code & 2) != 0;
    goes_on = (code & 4) != 0;
  }
};

// What one scanning thread keeps from one target to the next.
struct scan_loop {
  detail::scan_state state;
  const walk::target_list& list;
  std::uint64_t limit;
  // Every file's content, its first block read for the header check too.
  detail::block_search blocks = {};
  // The end of a file larger than one block, for the archive test.
  std::unique_ptr<char[]> tail = {};
  // The current target's path as its lines show it (escape::name), built
  // in place from its folder's part, which is kept for the next target of
  // the same folder.
  std::string path = {};
  std::string prefix = {};
  std::uint32_t prefix_folder = 0;
  bool has_prefix = false;
  // The folder of the last target, open, or the error opening it gave
  // (`changed` when it is no longer the folder the walk listed).
  std::uint32_t folder = 0;
  bool has_folder = false;
  platform::folder folder_handle = {};
  int folder_error = 0;
  bool folder_changed = false;
  // The open target and the size it had when it was opened: nothing past
  // that size is read.
  int handle = -1;
  std::uint64_t opened_size = 0;
  bool private_table = false;
  // Reads of the open target, and the validation of what a block settled,
  // as the piece search takes them.
  detail::text_reader read = {};
  std::function<void(std::string_view)> validate = {};
  // The lines of the target in turn handed on before its end.
  scan_slot part = {};
  // The current work item, where the shares of a PDF's pages hand over
  // from one piece to the next, and whether the items before it are done
  // (see ordered::turn::before_done).
  std::size_t item = 0;
  detail::page_relay* relay = nullptr;
  std::function<bool()> before_done = {};
};

// Hands the lines and count `out` holds so far on to the committing thread
// through `t` when the target is in turn, and tells `t` how much `out`
// holds otherwise (see ordered::turn).
void pass_part(scan_loop& loop, ordered::turn<scan_slot>& t, detail::target_output& out) {
  if (!t.may_pass(out.held()))
    return;
  detail::target_output& part = loop.part.out;
  part.details.swap(out.details);
  part.skip.swap(out.skip);
  part.exceptions.swap(out.exceptions);
  part.count = std::exchange(out.count, 0);
  part.counted = out.counted;
  part.tag = out.tag;
  // What comes after it decides whether the target's later pieces are
  // taken.
  loop.part.goes_on = true;
  t.pass(loop.part);
}

void log_failure(detail::scan_state& state, const std::string& description, const std::string& path,
                 const char* tag) {
  state.out.exceptions += lines::item_line(
      {lines::text("hunt"), lines::error(description), lines::text(path), lines::text(tag)});
}

// Reads up to `size` bytes of the open target from `offset` into
// `buffer`, never past the size it had when it was opened.
detail::block_read fill(const scan_loop& loop, std::uint64_t offset, char* buffer,
                        std::size_t size) {
  detail::block_read r;
  while (r.count < size) {
    const std::uint64_t at = offset + r.count;
    if (at >= loop.opened_size) {
      r.end = true;
      return r;
    }
    const std::uint64_t left = loop.opened_size - at;
    const std::size_t want =
        left < size - r.count ? static_cast<std::size_t>(left) : size - r.count;
    long long n = platform::read_at(loop.handle, buffer + r.count, want, at, &r.error);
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

// A scanning thread's loop, ready for its first target.
std::unique_ptr<scan_loop> make_loop(detail::scan_state state, const walk::target_list& list,
                                     std::uint64_t limit) {
  auto loop = std::make_unique<scan_loop>(
      scan_loop{.state = std::move(state), .list = list, .limit = limit});
  scan_loop* l = loop.get();
  l->read = [l](std::uint64_t offset, char* into, std::size_t size) {
    return fill(*l, offset, into, size);
  };
  l->validate = [l](std::string_view text) { detail::validate_matches(l->state, text, l->path); };
  return loop;
}

// Builds the path of target `i` in loop.path, as its lines show it.
void build_path(scan_loop& loop, std::size_t i) {
  const std::uint32_t folder = loop.list.folder_of(i);
  if (!loop.has_prefix || loop.prefix_folder != folder) {
    loop.list.folder_prefix(folder, loop.prefix);
    loop.prefix_folder = folder;
    loop.has_prefix = true;
  }
  loop.path.assign(loop.prefix);
  loop.path += loop.list.name(i);
  escape::name_in_place(loop.path);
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
        platform::open_folder(loop.list.folder_path(folder), &loop.folder_handle, &id);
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
  loop.handle = handle;
  loop.opened_size = st.size;
  pause_points::at("scan.opened");
  return handle;
}

// The archive test of the open target whose first bytes `first` are at
// `block`. Sets `*size` to the file's size. A file whose end cannot be
// read is no archive; one whose first bytes could not all be read may
// still be (its members are read where they lie).
bool is_archive(scan_loop& loop, const char* block, const detail::block_read& first,
                std::uint64_t* size) {
  if (first.end) {
    *size = first.count;
    std::size_t n = first.count < detail::end_record_reach ? first.count : detail::end_record_reach;
    return detail::has_end_record(std::string_view(block + first.count - n, n));
  }
  *size = loop.opened_size;
  std::uint64_t want = *size < detail::end_record_reach ? *size : detail::end_record_reach;
  if (!loop.tail)
    loop.tail = std::make_unique_for_overwrite<char[]>(detail::end_record_reach);
  int err = 0;
  long long got = platform::read_at(loop.handle, loop.tail.get(), want, *size - want, &err);
  if (got < 0)
    return false;
  return detail::has_end_record(std::string_view(loop.tail.get(), static_cast<std::size_t>(got)));
}

// Searches the piece [begin, end) of the open target's text (see
// search_piece), from its first block `first` already read into the block
// search's room when given. Throws on a failed read, after validating what
// the blocks read so far settled.
void text_search(scan_loop& loop, std::uint64_t begin, std::uint64_t end,
                 const detail::block_read* first) {
  const detail::block_read r =
      detail::search_piece(loop.blocks, loop.state.search, begin, end, first, loop.read,
                           loop.state.matches, loop.validate);
  if (r.failed) {
    loop.state.read_failed = true;
    throw std::runtime_error(platform::error_text(r.error, loop.path));
  }
}

// Searches the open target, its first bytes `first` already read into the
// block search's room: as an archive when the archive test says so (the
// members up to `end`, see detail::member_range), otherwise as one text up
// to `end`. An archive that cannot be opened at all is then searched whole
// as a text too. A failure is logged with the tag of the search that met
// it. Returns true when the text or the archive was searched up to `end`
// without a failure that ends it, so that the pieces after it are still to
// be searched.
bool search_file(scan_loop& loop, const detail::block_read& first, std::uint64_t end) {
  const char* block = loop.blocks.room();
  std::uint64_t size = 0;
  const bool archive = is_archive(loop, block, first, &size);
  loop.state.out.tag = archive ? "is_zipfile" : "most_other_files";
  try {
    if (archive) {
      try {
        return detail::search_archive(loop.state, loop.handle, first.end ? block : nullptr, size,
                                      loop.path, {0, end});
      } catch (const detail::archive_unopened& e) {
        // Nothing of it was searched: its bytes still are, as any file's.
        log_failure(loop.state, e.what(), loop.path, loop.state.out.tag);
        loop.state.out.tag = "most_other_files";
      }
      text_search(loop, 0, detail::text_end, &first);
      return false;
    }
    text_search(loop, 0, end, &first);
    return true;
  } catch (const std::exception& e) {
    log_failure(loop.state, e.what(), loop.path, loop.state.out.tag);
    return false;
  }
}

// Searches what the document readers take from the open target; a failed
// read or a failure of the search is logged with the document tag.
void search_documents(scan_loop& loop, const std::string& path) {
  try {
    detail::search_documents(loop.state, loop.handle, loop.opened_size, path);
  } catch (const std::exception& e) {
    log_failure(loop.state, e.what(), path, "document");
  }
}

// Searches share `share` of the pages of the open PDF target `i` (see
// detail::search_document_share); a failure is logged with the document
// tag and ends the reading. Returns true when the later shares go on.
bool search_share(scan_loop& loop, std::size_t i, const formats::page_share& share) {
  const std::string& path = loop.path;
  try {
    return detail::search_document_share(loop.state, loop.handle, path,
                                         {.share = share,
                                          .target = i,
                                          .item = loop.item,
                                          .relay = loop.relay,
                                          .given_up = loop.before_done});
  } catch (const std::exception& e) {
    log_failure(loop.state, e.what(), path, "document");
    return false;
  }
}

// Searches target `i` into loop.state.out: its text up to `end` (and its
// archive members, or all of it, when it proves to be an archive). Returns
// what search_file() returns, false when the target is not searched.
bool scan_target(scan_loop& loop, std::size_t i, std::uint64_t end) {
  build_path(loop, i);
  const std::string& path = loop.path;
  std::string failure;
  open_file file{open_target(loop, i, &failure)};
  detail::block_read first;
  loop.blocks.restart();
  char* block = loop.blocks.room();
  if (file.handle >= 0)
    first = fill(loop, 0, block, loop.blocks.room_size());
  if (file.handle < 0 || (first.failed && first.count < header_size)) {
    log_failure(loop.state, file.handle < 0 ? failure : platform::error_text(first.error, path),
                path, "is_pdf");
  } else {
    std::string_view header(block, first.count < header_size ? first.count : header_size);
    switch (detail::check_header(header)) {
      case detail::header_kind::signature:
        return false;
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
      return false;
    }
    first = fill(loop, 0, block, loop.blocks.room_size());
  }
  loop.state.counting =
      loop.state.formats.any() &&
      formats::has_reader(std::string_view(block, first.count), loop.state.formats);
  if (!loop.state.counting)
    return search_file(loop, first, end);
  // A document is searched whole here, its raw bytes first and then the
  // readers' text, so that each number counts once; its later pieces are
  // passed over, but for a PDF's, which read their shares of its pages.
  // (The raw search reads over the first block: what it shows is asked
  // first.)
  const bool shared =
      end != detail::text_end &&
      formats::reads_in_shares(std::string_view(block, first.count), loop.state.formats);
  loop.state.once.clear();
  loop.state.read_failed = false;
  search_file(loop, first, detail::text_end);
  bool goes_on = false;
  if (shared)
    goes_on = search_share(loop, i, {.begin = 0, .end = end, .size = loop.opened_size});
  else
    search_documents(loop, path);
  loop.state.counting = false;
  return goes_on;
}

// Searches the piece [begin, end) of target `i` (begin above 0) into
// loop.state.out when the target is a plain text, or the members whose
// data begins within it when the target is an archive: the first piece's
// search decides everything else. Returns false when a failure ends the
// target's search here.
bool scan_piece(scan_loop& loop, std::size_t i, std::uint64_t begin, std::uint64_t end) {
  build_path(loop, i);
  std::string failure;
  open_file file{open_target(loop, i, &failure)};
  if (file.handle < 0) {
    log_failure(loop.state, failure, loop.path, "most_other_files");
    return false;
  }
  char header[header_size];
  const detail::block_read h = fill(loop, 0, header, header_size);
  if (h.count < header_size ||
      detail::check_header(std::string_view(header, header_size)) != detail::header_kind::plain)
    return true;
  if (loop.state.formats.any()) {
    char head[formats::sniff_size];
    const detail::block_read r = fill(loop, 0, head, sizeof head);
    const std::string_view sniffed(head, r.count);
    if (formats::reads_in_shares(sniffed, loop.state.formats)) {
      loop.state.counting = true;
      loop.state.once.clear();
      const bool goes_on =
          search_share(loop, i, {.begin = begin, .end = end, .size = loop.opened_size});
      loop.state.counting = false;
      return goes_on;
    }
    if (formats::has_reader(sniffed, loop.state.formats))
      return true;
  }
  std::uint64_t size = 0;
  if (is_archive(loop, header, h, &size)) {
    // The archive's members that begin within the piece, on an archive
    // opened here: an archive that cannot be opened now, although the
    // first piece could, ends here.
    loop.state.out.tag = "is_zipfile";
    try {
      return detail::search_archive(loop.state, loop.handle, nullptr, size, loop.path,
                                    {begin, end});
    } catch (const std::exception& e) {
      log_failure(loop.state, e.what(), loop.path, loop.state.out.tag);
      return false;
    }
  }
  loop.blocks.restart();
  try {
    text_search(loop, begin, end, nullptr);
  } catch (const std::exception& e) {
    log_failure(loop.state, e.what(), loop.path, "most_other_files");
    return false;
  }
  return true;
}

// The work items of a scan: one for every target, and for every target
// listed at two pieces or more one for each of its pieces instead, when
// they are to be shared out. The plan grows with the target list: one
// thread at a time takes in the targets listed, while any thread reads
// the items it told of.
class work_plan {
 public:
  struct item {
    std::size_t target;
    std::uint64_t begin;  // of the piece: 0 for a whole target
    std::uint64_t end;    // detail::text_end for the last piece
  };

  // Targets listed at two pieces or more are split, when `shared`, in
  // pieces of pdf_piece_size bytes when `pdf`, else of piece_size().
  work_plan(const walk::target_list& list, bool shared, bool pdf)
      : list_(list), shared_(shared), pdf_(pdf) {}

  // Takes in the targets before `targets` (never fewer than the last
  // call's); returns the items known, which never falls.
  std::size_t extend(std::size_t targets) {
    for (; taken_ < targets; ++taken_) {
      const std::uint64_t size = shared_ ? list_.size(taken_) : 0;
      const std::uint64_t piece = pdf_ ? pdf_piece_size : piece_size(size);
      if (size < 2 * piece) {
        ++count_;
        continue;
      }
      const auto pieces = static_cast<std::size_t>((size + piece - 1) / piece);
      split_.push_back({taken_, count_, pieces, piece});
      count_ += pieces;
    }
    items_.store(count_, std::memory_order_release);
    return count_;
  }

  std::size_t items() const { return items_.load(std::memory_order_acquire); }

  // Item `i`, one of those known.
  item at(std::size_t i) const {
    // The splits before the first whose first item is past i.
    std::size_t low = 0;
    std::size_t high = split_.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (split_[mid].first_item <= i)
        low = mid + 1;
      else
        high = mid;
    }
    if (low == 0)
      return {i, 0, detail::text_end};
    const split& s = split_[low - 1];
    if (i >= s.first_item + s.pieces)
      return {s.target + (i - s.first_item - s.pieces) + 1, 0, detail::text_end};
    const std::size_t k = i - s.first_item;
    return {s.target, k * s.piece, k + 1 == s.pieces ? detail::text_end : (k + 1) * s.piece};
  }

  // The end of the run of items one thread takes from item `i` on (within
  // the items known): a piece alone, whole targets together while they
  // are few and small, so that the small files of a folder share one
  // opening of the folder.
  std::size_t run_end(std::size_t i) const {
    constexpr std::size_t most_targets = 16;
    constexpr std::uint64_t most_bytes = std::uint64_t{256} << 10;
    const std::size_t known = items();
    item w = at(i);
    if (w.end != detail::text_end)
      return i + 1;
    std::uint64_t bytes = list_.size(w.target);
    std::size_t j = i + 1;
    for (; j < known && j - i < most_targets && bytes < most_bytes; ++j) {
      w = at(j);
      if (w.end != detail::text_end)
        break;
      bytes += list_.size(w.target);
    }
    return j;
  }

 private:
  struct split {
    std::size_t target;
    std::size_t first_item;
    std::size_t pieces;
    std::uint64_t piece;
  };
  const walk::target_list& list_;
  const bool shared_;
  const bool pdf_;
  walk::append_only<split> split_;
  // The targets taken in and their items, the extending thread's alone;
  // the items told of.
  std::size_t taken_ = 0;
  std::size_t count_ = 0;
  std::atomic<std::size_t> items_{0};
};

// Thrown where the scan moves on to the next target once a signal asked
// the run to stop.
struct stopped {};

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

outcome search_targets(const request& r, sink& to, progress::view& shown) {
  const walk::target_list& target_file_list = r.walk.targets;
  const std::uint64_t ms = r.walk.maxsize;
  const unsigned cores = r.threads;
  const walk::feed* const walk_feed = r.walk_feed;
  work_plan plan(target_file_list, cores > 1, r.formats.pdf);
  if (!walk_feed)
    plan.extend(target_file_list.size());
  // No more threads than work items, when they are known.
  const unsigned thread_count = walk_feed || plan.items() >= cores
                                    ? cores
                                    : static_cast<unsigned>(plan.items() > 0 ? plan.items() : 1);
  // The walk's size limit bounds archive members too. Every scanning
  // thread has a state of its own; the committing thread one more, which
  // holds the run files and the suspect list.
  detail::scan_state committed = detail::start_scan(r.tables, r.skipped_numbers, r.search, &to, ms);
  committed.formats = r.formats;
  detail::page_relay relay;
  std::vector<std::unique_ptr<scan_loop>> loops;
  for (unsigned t = 0; t < thread_count; ++t) {
    loops.push_back(make_loop(detail::scan_like(committed), target_file_list, ms));
    loops.back()->relay = &relay;
  }
  // The threads a run of the items known asks for, for the line that says
  // when the system refused some.
  unsigned asked = thread_count;
  constexpr std::size_t none = ~std::size_t{0};
  std::size_t total = 0;
  std::size_t shown_count = 0;
  std::string path;
  // The last target committed, for the line that says where a stopped run
  // stopped.
  std::size_t done = 0;
  bool stop = false;
  // Whether the pieces of the target being committed are still taken.
  bool taken = true;
  // The target whose path `path` holds.
  std::size_t path_of = none;
  // The work item whose first commit (of a part or of its slot) is made.
  std::size_t begun = none;
  // Each thread scans its own items into a slot; the calling thread
  // writes them out in list order, so every byte written is the one-thread
  // run's. The target in turn hands its lines on as they come; the others
  // hold 8 MiB of lines together at most (the window's bytes), beyond
  // which they wait for their turn. While the walk goes on, targets are
  // searched as they are listed and nothing is written: a target without
  // lines waits for its turn in one byte.
  try {
    ordered::run<scan_slot>(
        {.n = plan.items(),
         .threads = thread_count,
         .limits = {256 * std::size_t{thread_count}, std::size_t{8} << 20},
         .short_of_threads =
             [&](unsigned started, int error) {
               target_output line;
               line.exceptions = lines::item_line(
                   {lines::text("hunt"),
                    lines::error(ordered::shortfall_text(started, asked, error, "the search"))});
               to.take(line, std::string(), false);
             },
         .known = walk_feed ? std::function<ordered::known_items()>([&plan, walk_feed] {
           const bool ended = walk_feed->ended();
           return ordered::known_items{plan.extend(walk_feed->listed()), ended};
         })
                            : nullptr,
         .all_known =
             [&](std::size_t) {
               if (walk_feed && r.walk_ended)
                 r.walk_ended();
               total = target_file_list.size();
               if (plan.items() < asked)
                 asked = static_cast<unsigned>(plan.items() > 0 ? plan.items() : 1);
               shown.scan_started(total);
             }},
        [&plan](std::size_t i) { return plan.run_end(i); },
        [&](unsigned worker, std::size_t i, scan_slot& slot, ordered::turn<scan_slot>& t) {
          scan_loop& loop = *loops[worker];
          loop.state.pass_on = [&loop, &t](target_output& out) { pass_part(loop, t, out); };
          loop.item = i;
          loop.before_done = [&t] { return t.before_done(); };
          if (!loop.private_table) {
            loop.private_table = true;
            if (thread_count > 1)
              platform::private_handles();
          }
          const work_plan::item w = plan.at(i);
          slot.goes_on = w.begin == 0 ? scan_target(loop, w.target, w.end)
                                      : scan_piece(loop, w.target, w.begin, w.end);
          std::swap(slot.out, loop.state.out);
        },
        [&](std::size_t i, scan_slot& slot) {
          const work_plan::item w = plan.at(i);
          // The first of an item's commits: its parts handed on early come
          // before its slot.
          if (w.begin == 0 && begun != i) {
            begun = i;
            // A run stops between targets only, each searched whole.
            if (interrupt::stop_requested())
              throw stopped{};
            if (slot.out.counted)
              shown.file(++shown_count, total);
            taken = true;
          }
          if (!taken) {
            detail::discard(slot.out);
            return;
          }
          taken = slot.goes_on;
          // Most targets leave no line: their paths are never built here.
          if (path_of != w.target && (slot.out.bytes() > 0 || slot.out.count > 0)) {
            target_file_list.path(w.target, path);
            escape::name_in_place(path);
            path_of = w.target;
          }
          detail::commit(committed, slot.out, w.target, path);
          done = w.target + 1;
          pause_points::at("target_committed");
        },
        [](const scan_slot& slot) { return slot.out.held(); });
  } catch (const stopped&) {
    stop = true;
  }
  // A stop between the last target and here still ends the run as
  // stopped: the report would otherwise claim a whole run.
  stop = stop || interrupt::stop_requested();
  shown.scan_ended();
  detail::end_scan(committed);
  return {
      .suspects = {.entries = std::move(committed.suspect.entries),
                   .path = [&target_file_list](
                               std::size_t i, std::string& out) { target_file_list.path(i, out); }},
      .stopped = stop,
      .searched = done,
  };
}

}  // namespace scan
