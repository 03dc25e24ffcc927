#include "scan/formats/zip_package.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "scan/formats/inflate.h"
#include "scan/formats/member.h"
#include "scan/formats/office_xml.h"
#include "scan/formats/read.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

struct archive_closer {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct member_closer {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using archive_ptr = std::unique_ptr<zip_t, archive_closer>;
using member_ptr = std::unique_ptr<zip_file_t, member_closer>;

constexpr std::size_t chunk_size = 64 * 1024;

// Opens the zip held in `bytes`. Returns null and sets `why` when libzip
// cannot read its central directory.
archive_ptr open_archive(std::string_view bytes, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  archive_ptr archive;
  if (source != nullptr) {
    archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive)
      zip_source_free(source);
  }
  if (!archive)
    why = std::string("not a readable zip archive: ") + zip_error_strerror(&error);
  zip_error_fini(&error);
  return archive;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.ends_with(end);
}

// Which office package the archive is, if any (false when none).
bool package_of(zip_t* archive, package_kind& kind) {
  if (zip_name_locate(archive, "[Content_Types].xml", 0) >= 0) {
    kind = package_kind::ooxml;
    return true;
  }
  zip_int64_t mimetype = zip_name_locate(archive, "mimetype", 0);
  if (mimetype < 0)
    return false;
  member_ptr file(zip_fopen_index(archive, static_cast<zip_uint64_t>(mimetype), 0));
  char head[64];
  zip_int64_t got = file ? zip_fread(file.get(), head, sizeof head) : -1;
  if (got > 0 && std::string_view(head, static_cast<std::size_t>(got))
                     .starts_with("application/vnd.oasis.opendocument")) {
    kind = package_kind::odf;
    return true;
  }
  return false;
}

// True when an ODF package's manifest says its parts are encrypted.
bool odf_encrypted(zip_t* archive, nest& n, const std::string& name) {
  zip_int64_t index = zip_name_locate(archive, "META-INF/manifest.xml", 0);
  if (index < 0)
    return false;
  member_ptr file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file)
    return false;
  std::string manifest;
  char chunk[4096];
  zip_int64_t got;
  while ((got = zip_fread(file.get(), chunk, sizeof chunk)) > 0) {
    charge(n, static_cast<std::uint64_t>(got), name);
    manifest.append(chunk, static_cast<std::size_t>(got));
    if (manifest.find("encryption-data") != std::string::npos)
      return true;
    if (manifest.size() > 4096)
      manifest.erase(0, manifest.size() - 64);
  }
  return false;
}

// True for an OOXML part that Word, Excel and PowerPoint fill with
// definitions alone (styles, themes, fonts, numbering, settings), never
// with a document's text: in a document of a few pages these are most of
// the package's XML, so they are not read at all.
bool is_definitions_part(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash);
  constexpr std::string_view files[] = {
      "styles.xml",    "stylesWithEffects.xml", "fontTable.xml",
      "settings.xml",  "webSettings.xml",       "numbering.xml",
      "presProps.xml", "viewProps.xml",         "tableStyles.xml",
  };
  for (std::string_view f : files) {
    if (file == f)
      return true;
  }
  return folder.ends_with("/theme") || folder == "theme";
}

bool is_text_part(package_kind kind, std::string_view name) {
  if (!ends_with(name, ".xml") || name == "[Content_Types].xml")
    return false;
  if (kind == package_kind::odf)
    return name == "content.xml" || name == "styles.xml" || name == "meta.xml" ||
           name.find('/') != std::string_view::npos;
  return true;
}

// Streams the XML part `index` through an office_xml into its own text.
void read_text_part(nest& n, zip_t* archive, zip_uint64_t index, package_kind kind,
                    const std::string& name) {
  member_ptr file(zip_fopen_index(archive, index, 0));
  if (!file) {
    n.out->problem(name, std::string("cannot be opened: ") + zip_strerror(archive));
    return;
  }
  text_out::gather(n, name, [&](text_out& out) {
    office_xml xml(kind, out);
    std::string chunk(chunk_size, '\0');
    while (true) {
      zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
      if (got < 0) {
        n.out->problem(
            name, std::string("damaged: ") + zip_error_strerror(zip_file_get_error(file.get())));
        xml.feed({}, true);
        return;
      }
      charge(n, static_cast<std::uint64_t>(got), name);
      if (!xml.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), got == 0)) {
        n.out->problem(name, "damaged: " + xml.error());
        return;
      }
      if (got == 0)
        return;
    }
  });
}

// A member's bytes through libzip a chunk at a time, after the head that
// was read first to tell its format (and the damage, if any, met in it).
class member_source : public block_source {
 public:
  member_source(zip_file_t* file, std::string head, std::string head_why)
      : file_(file), head_(std::move(head)), head_why_(std::move(head_why)) {}
  bool next(std::string_view& block, std::string& why) override {
    if (!head_given_) {
      head_given_ = true;
      if (!head_.empty()) {
        block = head_;
        return true;
      }
    }
    if (!head_why_.empty() || head_.size() < member_head_size) {
      why = head_why_;
      return false;
    }
    zip_int64_t got = zip_fread(file_, chunk_.data(), chunk_.size());
    if (got < 0) {
      why = std::string("damaged: ") + zip_error_strerror(zip_file_get_error(file_));
      return false;
    }
    block = std::string_view(chunk_.data(), static_cast<std::size_t>(got));
    return got > 0;
  }

 private:
  zip_file_t* file_;
  std::string head_;
  std::string head_why_;
  bool head_given_ = false;
  std::string chunk_ = std::string(chunk_size, '\0');
};

// The first member_head_size bytes of `file` (fewer when it is shorter);
// `why` is set when its data is damaged within them.
std::string read_head(zip_file_t* file, std::string& why) {
  std::string head(member_head_size, '\0');
  std::size_t have = 0;
  while (have < head.size()) {
    zip_int64_t got = zip_fread(file, head.data() + have, head.size() - have);
    if (got < 0)
      why = std::string("damaged: ") + zip_error_strerror(zip_file_get_error(file));
    if (got <= 0)
      break;
    have += static_cast<std::size_t>(got);
  }
  head.resize(have);
  return head;
}

// Reads a member by its format at `level`, or hands it on as text when no
// reader takes it and it is nested (`level` above 2).
void read_inflated(nest& n, const std::string& content, const std::string& name, int level) {
  if (!read_part(n, part{content, name, level}) && level > 2)
    text_out::gather(n, name, [&](text_out& out) { out.add(content); });
}

std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

constexpr std::string_view local_mark("PK\x03\x04", 4);
constexpr std::size_t local_header_size = 30;

// Reads a zip whose central directory is lost (cut short, or damaged) from
// its local file headers, in order, up to the first that is not one: each
// member stored or deflated is inflated within the member limit (a member
// cut short up to its cut) and read as read_zip reads it. Returns the
// number of members read.
int read_local_headers(nest& n, const part& p) {
  std::string_view bytes = p.bytes;
  package_kind kind = package_kind::ooxml;
  bool package = false;
  if (n.on.office) {
    if (bytes.find("[Content_Types].xml") != std::string_view::npos) {
      package = true;
    } else if (bytes.size() > local_header_size &&
               bytes.substr(local_header_size)
                   .starts_with("mimetypeapplication/vnd.oasis.opendocument")) {
      package = true;
      kind = package_kind::odf;
    }
  }
  int read = 0;
  std::size_t at = 0;
  std::string content;
  while (at + local_header_size <= bytes.size() &&
         bytes.substr(at, local_mark.size()) == local_mark) {
    std::uint32_t flags = le16(bytes, at + 6);
    std::uint32_t method = le16(bytes, at + 8);
    std::uint64_t packed = le32(bytes, at + 18);
    std::size_t name_size = le16(bytes, at + 26);
    std::size_t data = at + local_header_size + name_size + le16(bytes, at + 28);
    if (data > bytes.size())
      break;
    std::string_view member_name = bytes.substr(at + local_header_size, name_size);
    std::string_view rest = bytes.substr(data);
    bool sized = !(flags & 0x08) && packed != UINT32_MAX;
    std::size_t used = sized && packed < rest.size() ? packed : rest.size();
    content.clear();
    if ((flags & 0x01) || (method != 0 && method != 8)) {
      // Encrypted or packed by another method: passed over.
    } else if (method == 8) {
      inflate_within(n, rest, deflate_wrapping::raw, n.member_limit,
                     inner_name(p.name, member_name), content, used);
    } else if (sized) {
      charge(n, used, inner_name(p.name, member_name));
      content.assign(rest.substr(0, used));
    }
    if (!member_name.ends_with("/") && !content.empty()) {
      std::string name = inner_name(p.name, member_name);
      if (content.size() > n.member_limit ||
          (package && kind == package_kind::ooxml && is_definitions_part(member_name))) {
        // Not read, as a listed member past the limit or of definitions
        // is not.
      } else if (package && is_text_part(kind, member_name)) {
        text_out::gather(n, name, [&](text_out& out) {
          office_xml xml(kind, out);
          xml.feed(content, true);
        });
      } else {
        read_inflated(n, content, name, p.level + 1);
      }
      ++read;
    }
    std::size_t next = bytes.find(local_mark, data + used);
    if (next == std::string_view::npos)
      break;
    at = next;
  }
  return read;
}

}  // namespace

void read_zip(nest& n, const part& p) {
  std::string why;
  archive_ptr archive = open_archive(p.bytes, why);
  if (!archive) {
    int members = read_local_headers(n, p);
    if (members > 0)
      why += "; " + std::to_string(members) + " members read from their local headers";
    n.out->problem(p.name, why);
    return;
  }
  package_kind kind = package_kind::ooxml;
  bool package = n.on.office && package_of(archive.get(), kind);
  if (package && kind == package_kind::odf && odf_encrypted(archive.get(), n, p.name)) {
    n.out->problem(p.name, "encrypted: the document needs a password");
    return;
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || st.name == nullptr)
      continue;
    std::string_view member_name(st.name);
    if (member_name.ends_with("/"))
      continue;
    std::string name = inner_name(p.name, member_name);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      n.out->problem(name, "encrypted: not read");
      continue;
    }
    if (package && kind == package_kind::ooxml && is_definitions_part(member_name))
      continue;
    if (package && is_text_part(kind, member_name)) {
      read_text_part(n, archive.get(), index, kind, name);
      continue;
    }
    member_ptr file(zip_fopen_index(archive.get(), index, 0));
    if (!file) {
      n.out->problem(name, std::string("cannot be opened: ") + zip_strerror(archive.get()));
      continue;
    }
    // A member is told by its head: one no reader takes is streamed as
    // text when the zip is nested, and passed over in a target's own zip,
    // whose members the scan's archive search reads.
    std::string head_why;
    std::string head = read_head(file.get(), head_why);
    bool taken = has_reader(head, n.on);
    if (!taken && p.level == 1)
      continue;
    if (taken && (st.valid & ZIP_STAT_SIZE) && st.size > n.member_limit) {
      n.out->problem(name, "not read: " + std::to_string(st.size) + " bytes, beyond the limit of " +
                               std::to_string(n.member_limit));
      continue;
    }
    member_source source(file.get(), std::move(head), std::move(head_why));
    read_member(n, name, p.level + 1, source);
  }
}

}  // namespace formats
