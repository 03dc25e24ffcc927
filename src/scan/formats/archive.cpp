#include "scan/formats/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "scan/formats/member.h"
#include "scan/formats/rar5_headers.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

struct archive_closer {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using archive_ptr = std::unique_ptr<struct archive, archive_closer>;

bool at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// The library's word for what went wrong, or `fallback` when it has none.
std::string why_of(struct archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? text : fallback;
}

// Whether the library's error says the content is encrypted: 7z archives
// with encrypted headers and RAR's encrypted members fail with such a word
// rather than a flag.
bool says_encrypted(std::string_view why) {
  return why.find("ncrypt") != std::string_view::npos ||
         why.find("assphrase") != std::string_view::npos;
}

// Feeds libarchive the target a block at a time, from its first byte or
// where the library seeks (7z keeps its listing at the end); a read that
// fails keeps its word for the one problem.
struct stream_reader {
  target_bytes& target;
  std::uint64_t offset = 0;
  std::string why = {};
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(block_size);

  static constexpr std::size_t block_size = 256 * 1024;

  static la_ssize_t read(struct archive*, void* self, const void** buffer) {
    auto* reader = static_cast<stream_reader*>(self);
    if (!reader->why.empty())
      return 0;
    const long long got = reader->target.read_at(reader->offset, reader->buffer.get(), block_size);
    if (got < 0) {
      reader->why = "damaged: the file cannot be read past byte " + std::to_string(reader->offset);
      return 0;
    }
    reader->offset += static_cast<std::uint64_t>(got);
    *buffer = reader->buffer.get();
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t seek(struct archive*, void* self, la_int64_t offset, int whence) {
    auto* reader = static_cast<stream_reader*>(self);
    const auto size = static_cast<la_int64_t>(reader->target.size());
    const la_int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<la_int64_t>(reader->offset)
                            : whence == SEEK_END ? size
                                                 : -1;
    if (base < 0 || offset < -base || base + offset > size)
      return ARCHIVE_FATAL;
    reader->offset = static_cast<std::uint64_t>(base + offset);
    return base + offset;
  }

  static la_int64_t skip(struct archive*, void* self, la_int64_t request) {
    auto* reader = static_cast<stream_reader*>(self);
    const std::uint64_t left =
        reader->target.size() - std::min(reader->offset, reader->target.size());
    const auto take =
        static_cast<std::uint64_t>(request) < left ? static_cast<std::uint64_t>(request) : left;
    reader->offset += take;
    return static_cast<la_int64_t>(take);
  }
};

// Every compression the library knows, and the archive formats read here.
// Zip is left to read_zip, and "raw" takes a compressed stream that holds
// no archive as one member (libarchive bids it last).
archive_ptr new_archive() {
  archive_ptr a(archive_read_new());
  if (!a)
    return a;
  archive_read_support_filter_all(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_cpio(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_iso9660(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_raw(a.get());
  return a;
}

// The open failure's problem text.
std::string open_problem(struct archive* a) {
  std::string text = a != nullptr ? why_of(a, "not a readable archive") : "not a readable archive";
  return (says_encrypted(text) ? "encrypted: " : "damaged: ") + text;
}

archive_ptr open_archive(std::string_view bytes, std::string& why) {
  archive_ptr a = new_archive();
  if (!a || archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    why = open_problem(a.get());
    a.reset();
  }
  return a;
}

constexpr std::uint64_t entry_cost = 512;

// A libarchive member's blocks.
class archive_blocks : public block_source {
 public:
  explicit archive_blocks(struct archive* a) : archive_(a) {}
  bool next(std::string_view& block, std::string& why) override {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(archive_, &data, &size, &offset);
    if (status == ARCHIVE_EOF)
      return false;
    if (status < ARCHIVE_WARN) {
      std::string text = why_of(archive_, "damaged");
      why = (says_encrypted(text) ? "encrypted: " : "damaged: ") + text;
      fatal = status == ARCHIVE_FATAL;
      return false;
    }
    block = std::string_view(static_cast<const char*>(data), size);
    return true;
  }
  bool fatal = false;

 private:
  struct archive* archive_;
};

// Reads every entry of the open archive `a`, the part `archive_name` at
// `level`; a member named in `encrypted` (rar5_encrypted_members) is not
// read, as one the library knows to be encrypted.
void read_entries(nest& n, struct archive* a, const std::string& archive_name, int level,
                  const std::unordered_set<std::string>& encrypted) {
  struct archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF)
      return;
    if (status < ARCHIVE_WARN) {
      std::string text = why_of(a, "damaged");
      n.out->problem(archive_name, (says_encrypted(text) ? "encrypted: " : "damaged: ") + text);
      return;
    }
    const char* path = archive_entry_pathname(entry);
    std::string name = inner_name(archive_name, path != nullptr && *path != '\0' ? path : "data");
    // Every entry costs a tar header's worth, so that a listing of
    // countless empty entries ends at the budget too.
    charge(n, entry_cost, name);
    if (archive_entry_filetype(entry) != AE_IFREG)
      continue;
    if (archive_entry_is_data_encrypted(entry) || (path != nullptr && encrypted.contains(path))) {
      n.out->problem(name, "encrypted: not read");
      continue;
    }
    archive_blocks blocks(a);
    if (!read_member(n, name, level + 1, blocks) && blocks.fatal)
      return;
  }
}

}  // namespace

bool archive_content(std::string_view bytes) {
  using namespace std::string_view_literals;
  return at(bytes, 0, "\x1F\x8B\x08"sv) ||
         (at(bytes, 0, "BZh"sv) && bytes.size() > 3 && bytes[3] >= '1' && bytes[3] <= '9') ||
         at(bytes, 0,
            "\xFD"
            "7zXZ\x00"sv) ||
         at(bytes, 0, "\x28\xB5\x2F\xFD"sv) || at(bytes, 0, "7z\xBC\xAF\x27\x1C"sv) ||
         at(bytes, 0, "Rar!\x1A\x07"sv) || at(bytes, 257, "ustar"sv) || at(bytes, 0, "070707"sv) ||
         at(bytes, 0, "070701"sv) || at(bytes, 0, "070702"sv) || at(bytes, 32769, "CD001"sv);
}

void read_archive(nest& n, const part& p) {
  std::string why;
  archive_ptr a = open_archive(p.bytes, why);
  if (!a) {
    n.out->problem(p.name, why);
    return;
  }
  held_bytes bytes(p.bytes);
  read_entries(n, a.get(), p.name, p.level, rar5_encrypted_members(bytes));
}

void read_archive_stream(nest& n, target_bytes& target) {
  archive_ptr a = new_archive();
  stream_reader reader{target};
  if (a) {
    archive_read_set_callback_data(a.get(), &reader);
    archive_read_set_read_callback(a.get(), stream_reader::read);
    archive_read_set_seek_callback(a.get(), stream_reader::seek);
    archive_read_set_skip_callback(a.get(), stream_reader::skip);
  }
  if (!a || archive_read_open1(a.get()) != ARCHIVE_OK) {
    n.out->problem("", reader.why.empty() ? open_problem(a.get()) : reader.why);
    return;
  }
  read_entries(n, a.get(), "", 1, rar5_encrypted_members(target));
  if (!reader.why.empty())
    n.out->problem("", reader.why);
}

}  // namespace formats
