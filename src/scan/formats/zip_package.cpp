#include "scan/formats/zip_package.h"

#include <zip.h>

#include <memory>
#include <string>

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

// Inflates member `index` whole into `into` (its size checked against the
// member limit first). Returns false after handing on a problem.
bool inflate_member(nest& n, zip_t* archive, zip_uint64_t index, zip_uint64_t size,
                    const std::string& name, std::string& into) {
  if (size > n.member_limit) {
    n.out->problem(name, "not read: " + std::to_string(size) + " bytes, beyond the limit of " +
                             std::to_string(n.member_limit));
    return false;
  }
  member_ptr file(zip_fopen_index(archive, index, 0));
  if (!file) {
    n.out->problem(name, std::string("cannot be opened: ") + zip_strerror(archive));
    return false;
  }
  charge(n, size, name);
  into.resize(static_cast<std::size_t>(size));
  zip_uint64_t have = 0;
  while (have < size) {
    zip_int64_t got = zip_fread(file.get(), into.data() + have, size - have);
    if (got <= 0) {
      into.resize(static_cast<std::size_t>(have));
      n.out->problem(name,
                     std::string("damaged: ") + zip_error_strerror(zip_file_get_error(file.get())));
      return !into.empty();
    }
    have += static_cast<zip_uint64_t>(got);
  }
  return true;
}

}  // namespace

void read_zip(nest& n, const part& p) {
  std::string why;
  archive_ptr archive = open_archive(p.bytes, why);
  if (!archive) {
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
  std::string content;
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
    if (package && is_text_part(kind, member_name)) {
      read_text_part(n, archive.get(), index, kind, name);
      continue;
    }
    if (!(st.valid & ZIP_STAT_SIZE) ||
        !inflate_member(n, archive.get(), index, st.size, name, content))
      continue;
    if (!read_part(n, part{content, name, p.level + 1}) && p.level > 1)
      text_out::gather(n, name, [&](text_out& out) { out.add(content); });
  }
}

}  // namespace formats
