#include "scan/formats/pdf_attachments.h"

// qpdf's C interface: its C++ headers (JSON.hh) do not compile under
// clang in C++20, and the C interface hands back a stream's raw bytes,
// which are inflated here within the member limit (qpdf's own decoding
// would hold a stream whole, however far it inflates).
#include <qpdf/qpdf-c.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scan/formats/inflate.h"
#include "scan/formats/member.h"

namespace formats {

namespace {

// Hands on one attachment's bytes as a single block.
class held_source : public block_source {
 public:
  explicit held_source(const std::string& bytes) : bytes_(bytes) {}
  bool next(std::string_view& block, std::string&) override {
    if (done_)
      return false;
    done_ = true;
    block = bytes_;
    return !block.empty();
  }

 private:
  const std::string& bytes_;
  bool done_ = false;
};

struct attachment {
  std::string name;
  qpdf_oh stream;
};

// A name tree or a page tree nested deeper than this is damaged.
constexpr int deepest_tree = 32;

class listing {
 public:
  explicit listing(qpdf_data pdf) : pdf_(pdf) {}

  // The attached files: the document's name tree's, then the file
  // attachment annotations' page by page, each stream once.
  std::vector<attachment> files() {
    qpdf_oh names = key(qpdf_get_root(pdf_), "/Names");
    walk_names(key(names, "/EmbeddedFiles"), 0);
    int pages = qpdf_get_num_pages(pdf_);
    for (int i = 0; i < pages; ++i) {
      qpdf_oh annotations = key(qpdf_get_page_n(pdf_, static_cast<std::size_t>(i)), "/Annots");
      int count =
          qpdf_oh_is_array(pdf_, annotations) ? qpdf_oh_get_array_n_items(pdf_, annotations) : 0;
      for (int j = 0; j < count; ++j) {
        qpdf_oh note = qpdf_oh_get_array_item(pdf_, annotations, j);
        if (qpdf_oh_is_name_and_equals(pdf_, key(note, "/Subtype"), "/FileAttachment"))
          add(key(note, "/FS"), "page " + std::to_string(i + 1) + " attachment");
      }
    }
    return std::move(found_);
  }

 private:
  qpdf_oh key(qpdf_oh dictionary, const char* name) {
    return qpdf_oh_get_key_if_dict(pdf_, dictionary, name);
  }

  std::string text(qpdf_oh string) {
    std::size_t length = 0;
    const char* value = qpdf_oh_get_binary_utf8_value(pdf_, string, &length);
    return value == nullptr ? std::string() : std::string(value, length);
  }

  // A name tree node: its /Names pairs of key and file entry (the
  // dictionary that names an attached file), and its /Kids.
  void walk_names(qpdf_oh node, int depth) {
    if (depth > deepest_tree || !qpdf_oh_is_dictionary(pdf_, node) ||
        !seen_.insert({qpdf_oh_get_object_id(pdf_, node), qpdf_oh_get_generation(pdf_, node)})
             .second)
      return;
    qpdf_oh names = key(node, "/Names");
    int count = qpdf_oh_is_array(pdf_, names) ? qpdf_oh_get_array_n_items(pdf_, names) : 0;
    for (int i = 0; i + 1 < count; i += 2)
      add(qpdf_oh_get_array_item(pdf_, names, i + 1), text(qpdf_oh_get_array_item(pdf_, names, i)));
    qpdf_oh kids = key(node, "/Kids");
    count = qpdf_oh_is_array(pdf_, kids) ? qpdf_oh_get_array_n_items(pdf_, kids) : 0;
    for (int i = 0; i < count; ++i)
      walk_names(qpdf_oh_get_array_item(pdf_, kids, i), depth + 1);
  }

  // A file entry: its embedded file (/EF /UF, or /EF /F), named by its
  // /UF or /F, or `fallback`.
  void add(qpdf_oh entry, const std::string& fallback) {
    qpdf_oh embedded = key(entry, "/EF");
    qpdf_oh stream = key(embedded, "/UF");
    if (!qpdf_oh_is_stream(pdf_, stream))
      stream = key(embedded, "/F");
    if (!qpdf_oh_is_stream(pdf_, stream) ||
        !seen_.insert({qpdf_oh_get_object_id(pdf_, stream), qpdf_oh_get_generation(pdf_, stream)})
             .second)
      return;
    std::string name = text(key(entry, "/UF"));
    if (name.empty())
      name = text(key(entry, "/F"));
    found_.push_back({name.empty() ? fallback : name, stream});
  }

  qpdf_data pdf_;
  std::set<std::pair<int, int>> seen_;
  std::vector<attachment> found_;
};

struct pdf_closer {
  qpdf_data pdf;
  ~pdf_closer() { qpdf_cleanup(&pdf); }
};

// qpdf makes its default logger, which every qpdf_data shares, when the
// first is made: it is made here, once, so that threads reading PDFs side
// by side share one made before them (ThreadSanitizer sees no order
// between them otherwise, qpdf guarding it where it cannot look).
qpdf_data make_qpdf() {
  static std::once_flag once;
  std::call_once(once, [] {
    qpdf_data first = qpdf_init();
    qpdf_cleanup(&first);
  });
  return qpdf_init();
}

}  // namespace

void read_pdf_attachments(nest& n, const part& p) {
  pdf_closer closer{make_qpdf()};
  qpdf_data pdf = closer.pdf;
  qpdf_silence_errors(pdf);
  qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  if (qpdf_read_memory(pdf, "pdf", p.bytes.data(), p.bytes.size(), nullptr) & QPDF_ERRORS) {
    n.out->problem(p.name, "damaged: its attached files cannot be listed");
    return;
  }
  std::vector<attachment> files = listing(pdf).files();
  for (const attachment& file : files) {
    std::string name = inner_name(p.name, file.name);
    qpdf_oh filter = qpdf_oh_get_key_if_dict(pdf, qpdf_oh_get_dict(pdf, file.stream), "/Filter");
    if (qpdf_oh_is_array(pdf, filter) && qpdf_oh_get_array_n_items(pdf, filter) == 1)
      filter = qpdf_oh_get_array_item(pdf, filter, 0);
    bool flate = qpdf_oh_is_name_and_equals(pdf, filter, "/FlateDecode") ||
                 qpdf_oh_is_name_and_equals(pdf, filter, "/Fl");
    if (!flate && !qpdf_oh_is_null(pdf, filter)) {
      n.out->problem(name, "not read: encoded by a filter other than Flate");
      continue;
    }
    unsigned char* raw = nullptr;
    std::size_t raw_size = 0;
    QPDF_BOOL filtered = QPDF_FALSE;
    if (qpdf_oh_get_stream_data(pdf, file.stream, qpdf_dl_none, &filtered, &raw, &raw_size) &
        QPDF_ERRORS) {
      std::free(raw);
      n.out->problem(name, "damaged: the attached file cannot be read");
      continue;
    }
    std::string_view data(reinterpret_cast<const char*>(raw), raw_size);
    std::string held;
    bool whole = true;
    if (flate) {
      std::size_t used = 0;
      whole = inflate_within(n, data, deflate_wrapping::zlib, n.member_limit, name, held, used);
    } else if (data.size() <= n.member_limit) {
      held.assign(data);
    } else {
      held.assign(data.substr(0, n.member_limit + 1));
    }
    std::free(raw);
    if (held.size() > n.member_limit) {
      n.out->problem(
          name, "not read: larger than the limit of " + std::to_string(n.member_limit) + " bytes");
      continue;
    }
    held_source source(held);
    read_member(n, name, p.level + 1, source);
    if (!whole)
      n.out->problem(name, "damaged: the attached file cannot be inflated whole");
  }
}

}  // namespace formats
