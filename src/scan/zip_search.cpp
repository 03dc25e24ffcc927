// Zip archives: the archive test by the end-of-central-directory record,
// and the search of every member through libzip.
#include <zip.h>

#include <cstring>
#include <limits>

#include "base/escape.h"
#include "base/item_line.h"
#include "platform/platform.h"
#include "scan/block_search.h"
#include "scan/scan_internal.h"

namespace scan::detail {
namespace {

// libzip reads the archive through this, from the handle the scan opened
// (never blocking) or from the bytes already in memory.
struct archive_source {
  int handle;
  const char* held;
  std::uint64_t size;
  std::uint64_t offset;
  zip_error_t error;
  // The OS error of the first read of the file that failed, 0 while none
  // has.
  int read_error;
};

zip_int64_t read_source(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* source = static_cast<archive_source*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t left = source->offset < source->size ? source->size - source->offset : 0;
      std::uint64_t want = length < left ? length : left;
      if (want == 0)
        return 0;
      if (source->held != nullptr) {
        std::memcpy(data, source->held + source->offset, want);
        source->offset += want;
        return static_cast<zip_int64_t>(want);
      }
      int err = 0;
      long long got =
          platform::read_at(source->handle, static_cast<char*>(data), want, source->offset, &err);
      if (got < 0) {
        if (source->read_error == 0)
          source->read_error = err;
        zip_error_set(&source->error, ZIP_ER_READ, err);
        return -1;
      }
      source->offset += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(source->offset, source->size, data, length,
                                                      &source->error);
      if (to < 0)
        return -1;
      source->offset = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string describe(zip_error_t* error) {
  return zip_error_strerror(error);
}

// A member's failure as its exceptions-log line shows it; its name is
// escaped, so that a planted name cannot forge a line.
std::string member_text(const std::string& what, const char* name) {
  return what + ": '" + escape::name(name != nullptr ? name : "") + "'";
}

// A member that cannot be read (encrypted, an unsupported method, damaged
// data): it gets its line and the search goes on with the next member.
struct member_error : archive_error {
  using archive_error::archive_error;
};

// Throws what a failure of libzip on `archive_source` is: the file's own
// failed read (an archive_error with its OS error under `path`, which
// ends the archive as it ends a text's search, the raw search logged as
// having met it), or `otherwise`.
template <typename error>
[[noreturn]] void fail(scan_state& state, const archive_source& source, const std::string& path,
                       error otherwise) {
  if (source.read_error != 0) {
    state.read_failed = true;
    throw archive_error(platform::error_text(source.read_error, path));
  }
  throw otherwise;
}

struct archive_closer {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct member_closer {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Searches member `index` (declared `size` bytes) as one text read in
// blocks, and validates its matches under `path`. Data longer than its
// header says is caught as soon as a read passes the declared size (an
// archive_error, which ends the archive), and so is a failed read of the
// file (see fail); a member that cannot be opened or read otherwise throws
// member_error. On a failure nothing of the member stays in
// state.out, as if it had not been searched.
void search_member(scan_state& state, const archive_source& source, zip_t* archive,
                   zip_uint64_t index, std::uint64_t size, const char* name,
                   const std::string& path) {
  std::unique_ptr<zip_file_t, member_closer> file(zip_fopen_index(archive, index, 0));
  if (!file)
    fail(state, source, path, member_error(member_text(describe(zip_get_error(archive)), name)));
  if (!state.member_blocks)
    state.member_blocks = std::make_unique<block_search>();
  const std::size_t details = state.out.details.size();
  const std::size_t skip = state.out.skip.size();
  const std::uint64_t count = state.out.count;
  std::uint64_t got = 0;
  // A member is read in order from its start, so the offset asked for is
  // always the one reached.
  auto read = [&](std::uint64_t, char* into, std::size_t want) {
    block_read r;
    while (r.count < want && !r.end) {
      zip_int64_t n = zip_fread(file.get(), into + r.count, want - r.count);
      if (n < 0) {
        fail(state, source, path,
             member_error(member_text(describe(zip_file_get_error(file.get())), name)));
      }
      r.end = n == 0;
      r.count += static_cast<std::size_t>(n);
      got += static_cast<std::uint64_t>(n);
      if (got > size) {
        throw archive_error(member_text(
            "Member data larger than its declared size of " + std::to_string(size) + " bytes",
            name));
      }
    }
    return r;
  };
  // Until the member has been read to its end, its lines may yet be taken
  // back: none is handed on.
  struct hold {
    scan_state& state;
    ~hold() { state.holding = false; }
  } held{state};
  state.holding = true;
  try {
    state.member_blocks->restart();
    search_piece(*state.member_blocks, state.search, 0, text_end, nullptr, read, state.matches,
                 [&](std::string_view text) { validate_matches(state, text, path); });
  } catch (const archive_error&) {
    state.out.details.resize(details);
    state.out.skip.resize(skip);
    state.out.count = count;
    throw;
  }
}

// How many bytes an archive's members may inflate to together: ten times
// the size limit of one member, saturating. Each member alone stays within
// the limit, so without this an archive of many members at the limit would
// cost an inflation of their total.
std::uint64_t inflate_budget(std::uint64_t member_limit) {
  constexpr std::uint64_t times = 10;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return member_limit > most / times ? most : member_limit * times;
}

bool search_members(scan_state& state, const archive_source& source, zip_t* archive,
                    const std::string& path, member_range range) {
  const std::uint64_t budget = inflate_budget(state.member_limit);
  std::uint64_t inflated = 0;
  // Where the current member begins, by the compressed sizes before it.
  std::uint64_t at = 0;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && at < range.end; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const bool ours = at >= range.begin;
    // An end of the archive is told by the range that holds the member.
    auto end_here = [ours](const std::string& text) {
      if (ours)
        throw archive_error(text);
      return false;
    };
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) != 0)
      return end_here(describe(zip_get_error(archive)));
    const char* name = (st.valid & ZIP_STAT_NAME) != 0 ? st.name : nullptr;
    if ((st.valid & ZIP_STAT_SIZE) == 0)
      return end_here(member_text("Member size unknown", name));
    if ((st.valid & ZIP_STAT_COMP_SIZE) != 0)
      at += st.comp_size;
    // Folder entries and empty files hold nothing to search.
    if (st.size == 0)
      continue;
    if (st.size > state.member_limit) {
      return end_here(member_text("Member of " + std::to_string(st.size) +
                                      " bytes too large to hold in memory (limit " +
                                      std::to_string(state.member_limit) + " bytes)",
                                  name));
    }
    if (st.size > budget - inflated) {
      return end_here(member_text("Members inflate to more than " + std::to_string(budget) +
                                      " bytes together (10 times the size limit); the "
                                      "archive's search ends before member",
                                  name));
    }
    inflated += st.size;
    if (!ours)
      continue;
    try {
      search_member(state, source, archive, index, st.size, name, path);
    } catch (const member_error& e) {
      state.out.exceptions += lines::item_line({lines::text("hunt"), lines::error(e.what()),
                                                lines::text(path), lines::text("is_zipfile")});
    }
    pass_on_lines(state);
  }
  return true;
}

}  // namespace

bool has_end_record(std::string_view tail) {
  constexpr std::size_t record = 22;
  // The third signature byte, 05, is rare in text, so memchr on it skims a
  // text file's tail at memory speed.
  const char* p = tail.data();
  const std::size_t n = tail.size();
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 2; i + 1 < n;) {
    const void* hit = std::memchr(p + i, 0x05, n - 1 - i);
    if (hit == nullptr)
      break;
    std::size_t at = static_cast<const char*>(hit) - p;
    if (p[at - 2] == 'P' && p[at - 1] == 'K' && p[at + 1] == 0x06)
      last = at - 2;
    i = at + 1;
  }
  return last != std::string_view::npos && last + record <= n;
}

bool search_archive(scan_state& state, int handle, const char* held, std::uint64_t size,
                    const std::string& path, member_range range) {
  archive_source source{handle, held, size, 0, {}, 0};
  zip_error_init(&source.error);
  // Runs last, after the archive (declared below) has been discarded.
  struct cleanup {
    archive_source& source;
    ~cleanup() { zip_error_fini(&source.error); }
  } guard{source};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* from = zip_source_function_create(read_source, &source, &error);
  zip_t* opened = from != nullptr ? zip_open_from_source(from, ZIP_RDONLY, &error) : nullptr;
  if (opened == nullptr) {
    std::string text = describe(&error);
    zip_error_fini(&error);
    if (from == nullptr)
      throw archive_error(text);
    zip_source_free(from);
    // The central directory could not be read: the file is no archive
    // after all, unless a read of it failed.
    fail(state, source, path, archive_unopened(text));
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, archive_closer> archive(opened);
  return search_members(state, source, archive.get(), path, range);
}

}  // namespace scan::detail
