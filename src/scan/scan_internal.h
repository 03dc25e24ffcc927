// Pieces of the scan shared between the units of hunt, and reachable from
// tests and fuzz targets. Not for other modules.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/run.h"
#include "scan/block_search.h"
#include "scan/formats/count_once.h"
#include "scan/formats/pdf.h"
#include "scan/formats/reader.h"
#include "scan/matcher.h"
#include "scan/sink.h"
#include "scan/tables.h"

namespace scan::detail {

// ---- The scan loop, validation and archives ----

using scan::target_output;

// Everything one scan works on from its set-up to the summary report. A
// parallel scan has one per thread; only the committing thread's holds
// the sink and the suspect list.
struct scan_state {
  const numbers::tables& tables;
  const std::vector<std::string>& skipped_numbers;
  // Bit n set when an entry of the number skip list is n bytes long (n up
  // to 63; bit 63 stands for every longer one): most cleaned numbers need
  // no search of the list.
  std::uint64_t skipped_lengths;
  // The entries of the number skip list of at most 16 bytes as fixed-size
  // keys (see skip_key), sorted; longer entries are searched in the list.
  std::vector<std::array<std::uint64_t, 3>> skipped_keys;
  // The card table's prefix and length rule for every four-digit
  // beginning (see valid_card).
  std::vector<std::uint32_t> card_lengths;
  // The issue key (see area_keys) of every area 000-999's highest group.
  std::array<std::uint16_t, 1000> area_keys;
  run::search search;
  // Where the outputs go, in the committing thread's state only.
  scan::sink* to;
  // Archive members whose content is larger than this are refused.
  std::uint64_t member_limit;
  // What the current target gives the run files, until it is committed.
  target_output out = {};
  // Hands the lines of `out` gathered so far on to the committing thread
  // when the target is in turn (see pass_on_lines), leaving `out` without
  // lines or count; unset when lines are never handed on early.
  std::function<void(target_output&)> pass_on = {};
  // Set while the lines of `out` may still be taken back (an archive
  // member's, until it has been read to its end): they are not handed on.
  bool holding = false;
  // The files with valid numbers, filled by commit().
  suspect_list suspect = {};
  // Scratch reused by every batch and member, so searching allocates
  // nothing per block.
  std::string cleaned = {};
  std::string shown = {};
  std::vector<matcher::match> matches = {};
  // The block search of archive members, made for the first.
  std::unique_ptr<block_search> member_blocks = {};
  // The document formats formats.txt turns on (none without it). For a
  // target that a reader takes (`counting`): how often each number was
  // found by the raw search and by the readers, and whether validate() is
  // given the readers' text.
  formats::format_set formats = {};
  bool counting = false;
  formats::count_once once = {};
  bool from_reader = false;
  // Set when the raw search of a target that a reader takes met a failed
  // read (and logged it), so that the readers meeting it too add no line.
  bool read_failed = false;
};

// A scan state for `search` that commits to `to` (nullptr for a scanning
// thread's state, which never commits) with an empty suspect list.
scan_state start_scan(const numbers::tables& tables,
                      const std::vector<std::string>& skipped_numbers, run::search search,
                      scan::sink* to, std::uint64_t member_limit);

// A scanning thread's state for the same scan as `other`, its tables
// copied rather than built again, with no sink and an empty suspect list.
scan_state scan_like(const scan_state& other);

// For every area 000-999 (its three-digit text as the key): the issue key
// of its highest group in `ag`, 0 when the area is absent or its group is
// no number in an issue class. A group is issued by the time of the highest
// group exactly when its key is not above the highest group's key.
std::array<std::uint16_t, 1000> area_keys(const numbers::area_table& ag);

// valid_ssn() with the scan's area table for the first three, next two and
// next four bytes of the cleaned number `ssn`; nine digits are answered
// from the area keys built at set-up.
bool valid_ssn_in_scan(const scan_state& state, std::string_view ssn);

// valid_ccn() with the scan's card table, answered from the table of
// four-digit beginnings built at set-up.
bool valid_card(const scan_state& state, std::string_view ccn);

// Cleans, tests and records into state.out every matched text of `batch`
// (in order) found in the file `path`: skip-log lines for listed numbers,
// the count and details lines for valid ones (commit() puts the heading of
// `path` before a target's first).
void validate(scan_state& state, const std::vector<std::string_view>& batch,
              const std::string& path);

// Hands state.out's lines on through state.pass_on once they hold
// pass_size bytes, unless state.holding, so that a target with many lines
// is written as it is searched rather than held whole.
inline constexpr std::size_t pass_size = std::size_t{64} << 10;
void pass_on_lines(scan_state& state);

// Validates the matches in state.matches, offsets into `text`, if any, as
// one batch. Throws as validate().
void validate_matches(scan_state& state, std::string_view text, const std::string& path);

// Hands the output `out` of target `target`, whose path as its lines show it
// is `path`, to state.to, records its count in the suspect list and empties
// `out`. The outputs of one target's pieces are committed in turn: the first
// of them with a valid number is marked first for the sink, and the suspect
// list gets one entry of their total. Throws what the sink throws.
void commit(scan_state& state, target_output& out, std::size_t target, const std::string& path);

// Empties `out` for the next target, as commit() leaves it.
void discard(target_output& out);

// Tells the sink that the scan has ended. Throws what the sink throws.
void end_scan(scan_state& state);

// Searches the text that the readers of state.formats take from `bytes`,
// the whole content of the target `path`, and validates its matches as the
// readers' (see formats::count_once: a number the raw search found as
// often counts no more). A part that cannot be read gets an
// exceptions-log line tagged "document". Throws as validate().
void search_documents(scan_state& state, std::string_view bytes, const std::string& path);

// Searches the documents' text of the open target `handle`, `size` bytes,
// as above: an archive or a store (formats::reads_in_place) read where it
// lies, so that memory holds only what its members need whatever its size;
// any other document read whole first (the target is within the size
// limit). A failed read ends the readers' part (what the readers say of
// the target after it is not logged: the failure is why) and gets one
// exceptions-log line tagged "document" after what was read before it has
// been searched, unless state.read_failed (the raw search logged it).
// Throws as validate().
void search_documents(scan_state& state, int handle, std::uint64_t size, const std::string& path);

// What one share of a PDF target read on several threads hands on to the
// share after it: the reading's carry and the target's counts of each
// number (see formats::count_once), as they stand after the share.
struct page_handover {
  formats::page_carry carry;
  formats::count_once once;
};

// Where the shares of the PDF targets being read hand over to the share
// after them, each under the work item that hands it on. Any thread may
// hand over or take.
class page_relay {
 public:
  // Keeps what the share of work item `item` hands on.
  void hand_on(std::size_t item, page_handover handover);
  // Waits for what work item `item` hands on and takes it. Returns nothing
  // once `given_up()` is true (asked every millisecond while waiting) and
  // the item still has handed nothing on.
  std::optional<page_handover> take(std::size_t item, const std::function<bool()>& given_up);
  // The bytes of target `target`, shared by its pieces read at the same
  // time: read by `read` when no piece holds them (null when the read
  // fails, which is not shared).
  std::shared_ptr<const std::string> bytes_of(
      std::size_t target, const std::function<std::shared_ptr<const std::string>()>& read);

 private:
  std::mutex mutex_;
  std::condition_variable handed_;
  std::unordered_map<std::size_t, page_handover> items_;
  std::mutex bytes_mutex_;
  std::unordered_map<std::size_t, std::weak_ptr<const std::string>> bytes_;
};

// Searches the share `share` of the PDF target open as `handle` (share.size
// bytes, read whole once for the pieces read at the same time), the target
// `target` at `path`, of work item `item`, as
// search_documents() searches the whole target (see
// formats::read_target_share): a later share takes what the share before
// it hands on from `relay`, waiting for it, and gives up as the reading's
// end once `given_up()`; a share but the last hands on what the share
// after it takes. The first share is searched after the target's raw
// search, as search_documents() is. Returns false when the reading has
// ended, so that the later shares have nothing to search. A failed read
// of the target gets one exceptions-log line tagged "document", unless
// state.read_failed (the raw search logged it) or the reading has already
// ended. Throws as validate().
struct share_search {
  formats::page_share share;
  std::size_t target = 0;
  std::size_t item = 0;
  page_relay* relay = nullptr;
  std::function<bool()> given_up;
};
bool search_document_share(scan_state& state, int handle, const std::string& path,
                           const share_search& s);

// What the header check makes of a file's first bytes.
enum class header_kind {
  plain,      // no signature: the file is searched
  signature,  // a font, font collection or executable: passed over
  too_short,  // a test needs a byte the header lacks: "is_pdf" line
};
header_kind check_header(std::string_view header);

// How far from a file's end the archive test looks for the end record:
// the largest comment and the record itself.
inline constexpr std::size_t end_record_reach = 65536 + 22;

// True when `tail`, the last bytes of a file (at most end_record_reach),
// ends in a zip end-of-central-directory record: its last record signature
// has a whole 22-byte record after it.
bool has_end_record(std::string_view tail);

// A failure inside an archive, with the text for the exceptions log.
struct archive_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An archive whose central directory cannot be read: nothing of it has
// been searched.
struct archive_unopened : archive_error {
  using archive_error::archive_error;
};

// The members of an archive that one search takes: those whose data
// begins within [begin, end), a member's beginning being the compressed
// sizes of the members before it in directory order added up. The
// searches of consecutive ranges, each on an archive of its own, find what
// one search of the whole archive finds, in the same order.
struct member_range {
  std::uint64_t begin = 0;
  std::uint64_t end = text_end;
};

// Searches the members in `range` of the zip archive open as `handle`
// (`size` bytes; when `held` is not null the whole archive is already in
// memory there) and validates each member's matches under `path`. Returns
// true when the archive goes on past the range, false when it ended within
// or before it. Throws archive_unopened when its central directory cannot
// be read, and archive_error for a failed read of the file (its OS error
// under `path`; state.read_failed is set), an unreadable directory entry,
// a member larger than state.member_limit or than its declared size, or a
// member that would take the members' inflated total (from the first
// member on) beyond 10 times state.member_limit (the members before it
// stay searched); such an end before the range is left to the range that
// holds it. A member that cannot be read (encrypted, an unsupported method,
// damaged data) gets its exceptions-log line in state.out, tagged
// is_zipfile, and the search goes on with the next member. Throws as
// validate().
bool search_archive(scan_state& state, int handle, const char* held, std::uint64_t size,
                    const std::string& path, member_range range = {});

}  // namespace scan::detail
