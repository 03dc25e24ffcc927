#include "scan/formats/pst.h"

#include <libbfio.h>
#include <libpff.h>

#include <array>
#include <cstdio>
#include <string>

#include "scan/formats/member.h"
#include "scan/formats/read.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

// The library's text for `error`, which it frees, leaving `error` null for
// the next call that may fail.
std::string error_text(libpff_error_t*& error, const char* fallback) {
  if (error == nullptr)
    return fallback;
  std::array<char, 512> text{};
  libpff_error_sprint(error, text.data(), text.size());
  libpff_error_free(&error);
  std::string shown(text.data());
  // Its lines name the functions that passed the error on; the first
  // says what went wrong.
  if (std::size_t end = shown.find('\n'); end != std::string::npos)
    shown.resize(end);
  return shown.empty() ? fallback : shown;
}

struct item_ref {
  libpff_item_t* item = nullptr;
  item_ref() = default;
  item_ref(const item_ref&) = delete;
  item_ref& operator=(const item_ref&) = delete;
  ~item_ref() {
    if (item != nullptr)
      libpff_item_free(&item, nullptr);
  }
};

struct record_set_ref {
  libpff_record_set_t* set = nullptr;
  record_set_ref() = default;
  record_set_ref(const record_set_ref&) = delete;
  record_set_ref& operator=(const record_set_ref&) = delete;
  ~record_set_ref() {
    if (set != nullptr)
      libpff_record_set_free(&set, nullptr);
  }
};

struct record_entry_ref {
  libpff_record_entry_t* entry = nullptr;
  record_entry_ref() = default;
  record_entry_ref(const record_entry_ref&) = delete;
  record_entry_ref& operator=(const record_entry_ref&) = delete;
  ~record_entry_ref() {
    if (entry != nullptr)
      libpff_record_entry_free(&entry, nullptr);
  }
};

// An attachment's data, a block at a time.
class attachment_blocks : public block_source {
 public:
  explicit attachment_blocks(libpff_item_t* attachment) : attachment_(attachment) {}
  bool next(std::string_view& block, std::string& why) override {
    libpff_error_t* error = nullptr;
    ssize_t got = libpff_attachment_data_read_buffer(
        attachment_, reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size(), &error);
    if (got < 0) {
      why = "damaged: " + error_text(error, "its data cannot be read");
      return false;
    }
    if (got == 0)
      return false;
    block = std::string_view(buffer_.data(), static_cast<std::size_t>(got));
    return true;
  }

 private:
  libpff_item_t* attachment_;
  std::array<char, 64 * 1024> buffer_{};
};

// An attachment's long file name, or "" when it has none.
std::string long_filename(libpff_item_t* attachment) {
  record_set_ref set;
  record_entry_ref entry;
  std::size_t size = 0;
  if (libpff_item_get_record_set_by_index(attachment, 0, &set.set, nullptr) != 1 ||
      libpff_record_set_get_entry_by_type(
          set.set, LIBPFF_ENTRY_TYPE_ATTACHMENT_FILENAME_LONG, 0, &entry.entry,
          LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, nullptr) != 1 ||
      libpff_record_entry_get_data_as_utf8_string_size(entry.entry, &size, nullptr) != 1 ||
      size <= 1 || size > 1024)
    return "";
  std::string name(size, '\0');
  if (libpff_record_entry_get_data_as_utf8_string(
          entry.entry, reinterpret_cast<std::uint8_t*>(name.data()), size, nullptr) != 1)
    return "";
  name.resize(size - 1);
  return name;
}

struct store_walk {
  nest& n;

  // Every record set's string entries of `item` as text, one a line, and
  // its binary entries that a reader takes by their format.
  void properties(libpff_item_t* item, const std::string& name, int level) {
    int sets = 0;
    if (libpff_item_get_number_of_record_sets(item, &sets, nullptr) != 1)
      return;
    std::string value;
    text_out::gather(n, name, [&](text_out& out) {
      for (int s = 0; s < sets; ++s) {
        record_set_ref set;
        if (libpff_item_get_record_set_by_index(item, s, &set.set, nullptr) != 1)
          continue;
        int entries = 0;
        libpff_record_set_get_number_of_entries(set.set, &entries, nullptr);
        for (int e = 0; e < entries; ++e) {
          record_entry_ref entry;
          if (libpff_record_set_get_entry_by_index(set.set, e, &entry.entry, nullptr) == 1)
            entry_value(entry.entry, out, name, level, value);
        }
      }
    });
  }

  void entry_value(libpff_record_entry_t* entry, text_out& out, const std::string& name, int level,
                   std::string& value) {
    std::uint32_t type = 0;
    if (libpff_record_entry_get_value_type(entry, &type, nullptr) != 1)
      return;
    if (type == LIBPFF_VALUE_TYPE_STRING_ASCII || type == LIBPFF_VALUE_TYPE_STRING_UNICODE) {
      std::size_t size = 0;
      if (libpff_record_entry_get_data_as_utf8_string_size(entry, &size, nullptr) != 1 ||
          size <= 1 || size > n.member_limit)
        return;
      value.resize(size);
      if (libpff_record_entry_get_data_as_utf8_string(
              entry, reinterpret_cast<std::uint8_t*>(value.data()), size, nullptr) != 1)
        return;
      value.resize(size - 1);
      out.add(value);
      out.line();
      return;
    }
    if (type != LIBPFF_VALUE_TYPE_BINARY_DATA)
      return;
    std::size_t size = 0;
    if (libpff_record_entry_get_data_size(entry, &size, nullptr) != 1 || size == 0 ||
        size > n.member_limit)
      return;
    value.resize(size);
    if (libpff_record_entry_get_data(entry, reinterpret_cast<std::uint8_t*>(value.data()), size,
                                     nullptr) != 1)
      return;
    if (!has_reader(std::string_view(value).substr(0, member_head_size), n.on))
      return;
    charge(n, size, name);
    out.flush();
    read_part(n, part{value, name, level});
  }

  // A message at `level` (a container: its properties are read at that
  // level, its attachments one deeper).
  void message(libpff_item_t* item, const std::string& name, int level) {
    if (level > deepest_container) {
      n.out->problem(name, "not opened: a container at level " + std::to_string(level) +
                               ", deeper than " + std::to_string(deepest_container));
      return;
    }
    properties(item, name, level + 1);
    item_ref recipients;
    if (libpff_message_get_recipients(item, &recipients.item, nullptr) == 1)
      properties(recipients.item, inner_name(name, "recipients"), level + 1);
    int count = 0;
    libpff_error_t* error = nullptr;
    if (libpff_message_get_number_of_attachments(item, &count, &error) != 1) {
      n.out->problem(name, "damaged: " + error_text(error, "its attachments cannot be listed"));
      return;
    }
    for (int i = 0; i < count; ++i)
      attachment(item, i, name, level + 1);
  }

  void attachment(libpff_item_t* message_item, int index, const std::string& message_name,
                  int level) {
    item_ref att;
    libpff_error_t* error = nullptr;
    std::string name = inner_name(message_name, "attachment " + std::to_string(index + 1));
    if (libpff_message_get_attachment(message_item, index, &att.item, &error) != 1) {
      n.out->problem(name, "damaged: " + error_text(error, "it cannot be read"));
      return;
    }
    if (std::string file = long_filename(att.item); !file.empty())
      name = inner_name(message_name, file);
    // The library opens an attachment when it is asked for its type: one
    // whose data is missing fails here.
    int type = 0;
    if (libpff_attachment_get_type(att.item, &type, &error) != 1) {
      n.out->problem(name, "damaged: " + error_text(error, "it cannot be read"));
      return;
    }
    if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
      item_ref inner;
      if (libpff_attachment_get_item(att.item, &inner.item, nullptr) == 1)
        message(inner.item, name, level);
      return;
    }
    if (type != LIBPFF_ATTACHMENT_TYPE_DATA)
      return;
    attachment_blocks blocks(att.item);
    read_member(n, name, level, blocks);
  }

  void folder(libpff_item_t* item, const std::string& name, int level) {
    libpff_error_t* error = nullptr;
    int messages = 0;
    if (libpff_folder_get_number_of_sub_messages(item, &messages, &error) != 1) {
      n.out->problem(name, "damaged: " + error_text(error, "its messages cannot be listed"));
      messages = 0;
    }
    for (int i = 0; i < messages; ++i) {
      item_ref m;
      std::string message_name = inner_name(name, "message " + std::to_string(i + 1));
      if (libpff_folder_get_sub_message(item, i, &m.item, &error) != 1) {
        n.out->problem(message_name, "damaged: " + error_text(error, "it cannot be read"));
        continue;
      }
      message(m.item, message_name, level + 1);
    }
    int folders = 0;
    if (libpff_folder_get_number_of_sub_folders(item, &folders, &error) != 1) {
      n.out->problem(name, "damaged: " + error_text(error, "its folders cannot be listed"));
      return;
    }
    for (int i = 0; i < folders; ++i) {
      item_ref sub;
      if (libpff_folder_get_sub_folder(item, i, &sub.item, &error) != 1) {
        n.out->problem(inner_name(name, "folder " + std::to_string(i + 1)),
                       "damaged: " + error_text(error, "it cannot be read"));
        continue;
      }
      std::array<char, 256> folder_name{};
      std::string shown = "folder " + std::to_string(i + 1);
      if (libpff_folder_get_utf8_name(sub.item, reinterpret_cast<std::uint8_t*>(folder_name.data()),
                                      folder_name.size(), nullptr) == 1 &&
          folder_name[0] != '\0')
        shown = folder_name.data();
      folder(sub.item, inner_name(name, shown), level);
    }
  }
};

// The store's bytes as a libbfio handle, read where they lie. libbfio's
// own memory range (Debian 12's 2017 version) copies a whole request even
// past the range's end, so a damaged store whose offsets point past its
// end would read outside the part; this one gives only what lies inside.
struct byte_range {
  target_bytes* bytes = nullptr;
  size64_t offset = 0;
  bool open = false;

  static byte_range* of(intptr_t* handle) { return reinterpret_cast<byte_range*>(handle); }
  static int free_range(intptr_t**, libbfio_error_t**) { return 1; }
  static int clone_range(intptr_t**, intptr_t*, libbfio_error_t**) { return -1; }
  static int open_range(intptr_t* handle, int, libbfio_error_t**) {
    of(handle)->open = true;
    return 1;
  }
  static int close_range(intptr_t* handle, libbfio_error_t**) {
    of(handle)->open = false;
    return 0;
  }
  // Fills the whole request but where the store ends: the library takes
  // a short read for damage.
  static ssize_t read(intptr_t* handle, std::uint8_t* buffer, size_t size, libbfio_error_t**) {
    byte_range* r = of(handle);
    size_t have = 0;
    while (have < size) {
      const long long got =
          r->bytes->read_at(r->offset, reinterpret_cast<char*>(buffer) + have, size - have);
      if (got < 0)
        return -1;
      if (got == 0)
        break;
      r->offset += static_cast<size64_t>(got);
      have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
  }
  static ssize_t write(intptr_t*, const std::uint8_t*, size_t, libbfio_error_t**) { return -1; }
  static off64_t seek(intptr_t* handle, off64_t offset, int whence, libbfio_error_t**) {
    byte_range* r = of(handle);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(r->offset)
                   : whence == SEEK_END ? static_cast<off64_t>(r->bytes->size())
                                        : -1;
    if (base < 0 || offset < -base)
      return -1;
    r->offset = static_cast<size64_t>(base + offset);
    return static_cast<off64_t>(r->offset);
  }
  static int exists(intptr_t*, libbfio_error_t**) { return 1; }
  static int is_open(intptr_t* handle, libbfio_error_t**) { return of(handle)->open ? 1 : 0; }
  static int get_size(intptr_t* handle, size64_t* size, libbfio_error_t**) {
    *size = of(handle)->bytes->size();
    return 1;
  }
};

struct store {
  byte_range range;
  libbfio_handle_t* handle = nullptr;
  libpff_file_t* file = nullptr;
  bool opened = false;
  store() = default;
  store(const store&) = delete;
  store& operator=(const store&) = delete;
  ~store() {
    if (opened)
      libpff_file_close(file, nullptr);
    if (file != nullptr)
      libpff_file_free(&file, nullptr);
    if (handle != nullptr)
      libbfio_handle_free(&handle, nullptr);
  }
};

}  // namespace

bool pst_content(std::string_view head) {
  return head.starts_with("!BDN");
}

void read_pst(nest& n, const part& p) {
  // The handle reads the part's own bytes, never copied whole; the
  // library's cache holds what it has parsed of them.
  held_bytes bytes(p.bytes);
  read_pst_in_place(n, bytes, p.name, p.level);
}

void read_pst_in_place(nest& n, target_bytes& bytes, const std::string& name, int level) {
  store s;
  libpff_error_t* error = nullptr;
  s.range.bytes = &bytes;
  if (libbfio_handle_initialize(&s.handle, reinterpret_cast<intptr_t*>(&s.range),
                                byte_range::free_range, byte_range::clone_range,
                                byte_range::open_range, byte_range::close_range, byte_range::read,
                                byte_range::write, byte_range::seek, byte_range::exists,
                                byte_range::is_open, byte_range::get_size,
                                LIBBFIO_FLAG_IO_HANDLE_NON_MANAGED, nullptr) != 1 ||
      libpff_file_initialize(&s.file, &error) != 1) {
    n.out->problem(name, "not read: " + error_text(error, "the store cannot be opened"));
    return;
  }
  if (libpff_file_open_file_io_handle(s.file, s.handle, LIBPFF_OPEN_READ, &error) != 1) {
    n.out->problem(name, "damaged: " + error_text(error, "not a readable store"));
    return;
  }
  s.opened = true;
  item_ref root;
  if (libpff_file_get_root_folder(s.file, &root.item, &error) != 1) {
    n.out->problem(name, "damaged: " + error_text(error, "its folders cannot be read"));
    return;
  }
  store_walk walk{n};
  walk.folder(root.item, name, level);
}

}  // namespace formats
