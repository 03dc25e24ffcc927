#include "scan/formats/ole.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-shared-memory.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "scan/formats/read.h"
#include "scan/formats/text_out.h"
#include "scan/formats/utf16.h"
#include "scan/formats/whole_number.h"

namespace formats {

namespace {

struct unref {
  void operator()(void* object) const { g_object_unref(object); }
};

// libgsf reports damage through GLib's log as well as through its
// results; the scan's output is its own, so GLib's log is silenced once.
// libgsf also registers its types on first use without a lock, and two
// threads opening their first compound files at once crash in it (the
// shared memory behind a memory input as well as the input's own type):
// gsf_init() registers every type, and the classes the reader uses are
// made here, once, before any is used.
void quiet_glib() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    gsf_init();
    g_type_class_unref(g_type_class_ref(GSF_SHARED_MEMORY_TYPE));
    g_type_class_unref(g_type_class_ref(GSF_INPUT_MEMORY_TYPE));
    g_type_class_unref(g_type_class_ref(GSF_INFILE_MSOLE_TYPE));
  });
}

// A stream name as a part name: control bytes (as in "\x05SummaryInformation")
// written as "\x05".
std::string printable(std::string_view name) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) | static_cast<std::uint32_t>(u16_at(b, at + 2))
                                                         << 16;
}

double f64_at(std::string_view b, std::size_t at) {
  std::uint64_t bits = static_cast<std::uint64_t>(u32_at(b, at)) |
                       static_cast<std::uint64_t>(u32_at(b, at + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An RK value: a 30-bit whole number or the high 30 bits of a double, each
// possibly divided by 100.
double rk_value(std::uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) ? value / 100 : value;
}

void add_number(text_out& out, double value) {
  if (std::optional<std::string> digits = whole_digits(value)) {
    out.add(*digits);
    out.add("\n");
  }
}

// The whole numbers of a workbook stream's cells. Returns false when the
// workbook is encrypted (a FILEPASS record).
bool workbook_numbers(nest& n, std::string_view stream, const std::string& name) {
  bool encrypted = false;
  text_out::gather(n, name, [&](text_out& out) {
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
      std::uint16_t type = u16_at(stream, at);
      std::size_t length = u16_at(stream, at + 2);
      std::string_view data = stream.substr(at + 4, length);
      if (data.size() < length) {
        n.out->problem(
            name, "damaged: a record runs past the stream's end at byte " + std::to_string(at));
        return;
      }
      if (type == 0x002F) {
        encrypted = true;
        return;
      } else if (type == 0x0203 && length >= 14) {
        add_number(out, f64_at(data, 6));
      } else if (type == 0x027E && length >= 10) {
        add_number(out, rk_value(u32_at(data, 6)));
      } else if (type == 0x00BD && length >= 6) {
        for (std::size_t cell = 4; cell + 6 + 2 <= length; cell += 6)
          add_number(out, rk_value(u32_at(data, cell + 2)));
      }
      at += 4 + length;
    }
  });
  return !encrypted;
}

bool same_name(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && g_ascii_strncasecmp(a.data(), b, a.size()) == 0;
}

struct walk {
  nest& n;
  int level;
  std::string file_name;
  bool reported_encrypted = false;

  void encrypted() {
    if (!reported_encrypted)
      n.out->problem(file_name, "encrypted: the document needs a password");
    reported_encrypted = true;
  }

  void stream(std::string_view bytes, std::string_view stream_name, const std::string& name) {
    if (same_name(stream_name, "EncryptedPackage")) {
      encrypted();
      return;
    }
    if (read_part(n, part{bytes, name, level + 1}))
      return;
    if (same_name(stream_name, "WordDocument") && bytes.size() >= 12 &&
        (u16_at(bytes, 10) & 0x0100))
      encrypted();
    if ((same_name(stream_name, "Workbook") || same_name(stream_name, "Book")) &&
        !workbook_numbers(n, bytes, name))
      encrypted();
    text_out::gather(n, name, [&](text_out& out) {
      out.add(bytes);
      out.line();
      std::string runs;
      utf16_runs(bytes, byte_order::little, 4, runs);
      out.add(runs);
    });
  }

  void storage(GsfInfile* dir, const std::string& dir_name) {
    int count = gsf_infile_num_children(dir);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<GsfInput, unref> child(gsf_infile_child_by_index(dir, i));
      if (!child)
        continue;
      const char* raw_name = gsf_input_name(child.get());
      std::string_view stream_name = raw_name != nullptr ? raw_name : "";
      std::string name = inner_name(dir_name, printable(stream_name));
      if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
        storage(GSF_INFILE(child.get()), name);
        continue;
      }
      gsf_off_t size = gsf_input_size(child.get());
      if (size < 0 || static_cast<std::uint64_t>(size) > n.member_limit) {
        n.out->problem(name, "not read: " + std::to_string(size) + " bytes, beyond the limit of " +
                                 std::to_string(n.member_limit));
        continue;
      }
      charge(n, static_cast<std::uint64_t>(size), name);
      bytes.resize(static_cast<std::size_t>(size));
      if (size > 0 && gsf_input_read(child.get(), static_cast<std::size_t>(size),
                                     reinterpret_cast<guint8*>(bytes.data())) == nullptr) {
        n.out->problem(name, "damaged: the stream cannot be read whole");
        continue;
      }
      stream(bytes, stream_name, name);
    }
  }
};

}  // namespace

void read_ole(nest& n, const part& p) {
  quiet_glib();
  std::unique_ptr<GsfInput, unref> input(
      gsf_input_memory_new(reinterpret_cast<const guint8*>(p.bytes.data()),
                           static_cast<gsf_off_t>(p.bytes.size()), FALSE));
  GError* error = nullptr;
  std::unique_ptr<GsfInfile, unref> file(gsf_infile_msole_new(input.get(), &error));
  if (!file) {
    n.out->problem(p.name, std::string("damaged: not a readable compound file: ") +
                               (error != nullptr ? error->message : "unknown error"));
    if (error != nullptr)
      g_error_free(error);
    return;
  }
  walk w{n, p.level, p.name};
  w.storage(file.get(), p.name);
}

}  // namespace formats
