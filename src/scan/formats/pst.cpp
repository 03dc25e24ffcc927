#include "scan/formats/pst.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/formats/member.h"
#include "scan/formats/pst_ltp.h"
#include "scan/formats/pst_ndb.h"
#include "scan/formats/read.h"
#include "scan/formats/text_out.h"
#include "scan/formats/utf16.h"

namespace formats {

namespace {

using pst::damage;
using pst::heap;
using pst::node;
using pst::property;
using pst::store_file;
using pst::table;

constexpr std::uint32_t root_folder = 0x122;
constexpr std::uint32_t hierarchy_table = 11;  // added to a folder's node id
constexpr std::uint32_t contents_table = 12;
constexpr std::uint32_t recipient_table = 0x692;
constexpr std::uint32_t attachment_table = 0x671;
constexpr std::uint8_t property_heap = 0xBC;
constexpr std::uint16_t display_name = 0x3001;
constexpr std::uint16_t attach_data = 0x3701;
constexpr std::uint16_t attach_method = 0x3705;
constexpr std::uint16_t attach_long_filename = 0x3707;
// Folders nest no deeper than this (a damaged store could nest them
// without end).
constexpr std::size_t deepest_folder = 256;
// The longest folder name and attachment file name taken, in UTF-8 bytes.
constexpr std::size_t longest_folder_name = 255;
constexpr std::size_t longest_file_name = 1023;

std::string damaged(const damage& d) {
  return (d.unread ? "not read: " : "damaged: ") + d.why;
}

// A string property's UTF-16 as UTF-8, up to its first NUL, a leading
// byte-order mark passed over, a lone surrogate U+FFFD. False when it is
// no UTF-16 (an odd size, a high surrogate at its very end).
bool unicode_text(std::string_view raw, std::string& out) {
  out.clear();
  if (raw.size() % 2 != 0)
    return false;
  std::size_t at = 0;
  if (raw.size() >= 2 &&
      ((raw[0] == '\xFF' && raw[1] == '\xFE') || (raw[0] == '\xFE' && raw[1] == '\xFF')))
    at = 2;
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i]) |
                                      static_cast<unsigned char>(raw[i + 1]) << 8);
  };
  while (at + 1 < raw.size()) {
    std::uint32_t c = unit(at);
    at += 2;
    if (c == 0)
      break;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at + 1 >= raw.size())
        return false;
      const std::uint32_t low = unit(at);
      at += 2;
      c = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    put_utf8(c, out);
  }
  return true;
}

// An 8-bit string property (Windows-1252) as UTF-8, up to its first NUL.
void ansi_text(std::string_view raw, std::string& out) {
  static constexpr std::uint16_t high[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  out.clear();
  for (char ch : raw) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b == 0)
      break;
    put_utf8(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b, out);
  }
}

// A string value's text, or nothing when it is none or larger than
// `longest` bytes of UTF-8.
std::optional<std::string> string_value(heap& h, std::uint16_t type, std::uint32_t hnid,
                                        std::uint64_t longest, std::string& raw) {
  const std::uint64_t raw_limit = type == pst::type_unicode ? 2 * longest + 4 : longest + 1;
  if (pst::value_bytes(h, hnid, raw_limit, raw) > raw_limit)
    return std::nullopt;
  std::string text;
  if (type == pst::type_unicode) {
    if (!unicode_text(raw, text))
      return std::nullopt;
  } else {
    ansi_text(raw, text);
  }
  if (text.empty() || text.size() > longest)
    return std::nullopt;
  return text;
}

bool is_string(std::uint16_t type) {
  return type == pst::type_unicode || type == pst::type_string8;
}

// An attachment's data, a block at a time; damage ends it.
class attachment_blocks : public block_source {
 public:
  attachment_blocks(heap& h, std::uint32_t hnid) : h_(h), hnid_(hnid) {}
  bool next(std::string_view& block, std::string& why) override {
    try {
      if (!blocks_)
        blocks_.emplace(h_, hnid_);
      return blocks_->next(block);
    } catch (const damage& d) {
      why = damaged(d);
      return false;
    }
  }

 private:
  heap& h_;
  std::uint32_t hnid_;
  std::optional<pst::value_blocks> blocks_;
};

struct store_walk {
  nest& n;
  store_file& store;
  std::vector<std::uint32_t> folders;  // the folders being read, outermost first
  std::string raw;                     // a value's bytes, reused

  // A string value as a line of `out`, or a binary value that a reader
  // takes read by its format.
  void value(heap& h, std::uint16_t type, std::uint32_t hnid, text_out& out,
             const std::string& name, int level) {
    if (is_string(type)) {
      // The text and its ending NUL within the member limit.
      if (n.member_limit == 0)
        return;
      if (std::optional<std::string> text = string_value(h, type, hnid, n.member_limit - 1, raw)) {
        out.add(*text);
        out.line();
      }
      return;
    }
    if (type != pst::type_binary)
      return;
    const std::uint64_t size = pst::value_bytes(h, hnid, n.member_limit, raw);
    if (size == 0 || size > n.member_limit)
      return;
    if (!has_reader(std::string_view(raw).substr(0, member_head_size), n.on))
      return;
    charge(n, size, name);
    out.flush();
    const std::string bytes = std::move(raw);
    read_part(n, part{bytes, name, level});
  }

  // The string properties of the property context on `h` as text, one a
  // line, and its binary ones a reader takes. Damage gives one problem.
  void properties(heap& h, const std::string& name, int level) {
    text_out::gather(n, name, [&](text_out& out) {
      try {
        pst::walk_properties(
            h, [&](const property& p) { value(h, p.type, p.cell, out, name, level); });
      } catch (const damage& d) {
        out.flush();
        n.out->problem(name, damaged(d));
      }
    });
  }

  // Every row's string cells of the table `at` as text, and its binary
  // cells a reader takes.
  void table_text(const node& at, const std::string& name, int level) {
    text_out::gather(n, name, [&](text_out& out) {
      try {
        table t(store, at);
        t.rows([&](std::uint32_t, std::string_view row) {
          for (const table::column& c : t.columns()) {
            const std::uint16_t type = static_cast<std::uint16_t>(c.tag & 0xFFFF);
            if ((is_string(type) || type == pst::type_binary) && c.size == 4 && t.has(row, c)) {
              std::uint32_t hnid = 0;
              for (int i = 3; i >= 0; --i)
                hnid = hnid << 8 |
                       static_cast<unsigned char>(row[c.offset + static_cast<std::size_t>(i)]);
              value(t.cells(), type, hnid, out, name, level);
            }
          }
        });
      } catch (const damage& d) {
        out.flush();
        n.out->problem(name, damaged(d));
      }
    });
  }

  // A message at `level` (a container: its properties and recipients are
  // read at one level more, its attachments too).
  void message(const node& at, const std::string& name, int level) {
    if (level > deepest_container) {
      n.out->problem(name, "not opened: a container at level " + std::to_string(level) +
                               ", deeper than " + std::to_string(deepest_container));
      return;
    }
    // Its recipients and attachments are nodes of their own, read whether
    // or not its properties were; damage to the message's own nodes gives
    // one problem.
    bool reported = false;
    auto report = [&](const damage& d) {
      if (!reported)
        n.out->problem(name, damaged(d));
      reported = true;
    };
    try {
      heap h(store, at, property_heap);
      properties(h, name, level + 1);
    } catch (const damage& d) {
      report(d);
    }
    std::optional<node> recipients, attachments;
    try {
      recipients = pst::find_subnode(store, at.subnodes, recipient_table);
      attachments = pst::find_subnode(store, at.subnodes, attachment_table);
    } catch (const damage& d) {
      report(d);
      return;
    }
    if (recipients)
      table_text(*recipients, inner_name(name, "recipients"), level + 1);
    if (!attachments)
      return;
    try {
      table t(store, *attachments);
      int index = 0;
      t.row_ids([&](std::uint32_t id) { attachment(at, id, ++index, name, level + 1); });
    } catch (const damage& d) {
      report(d);
    }
  }

  void attachment(const node& message_node, std::uint32_t id, int index,
                  const std::string& message_name, int level) {
    std::string name = inner_name(message_name, "attachment " + std::to_string(index));
    try {
      std::optional<node> at = pst::find_subnode(store, message_node.subnodes, id);
      if (!at)
        throw damage{"it is not among its message's subnodes"};
      heap h(store, *at, property_heap);
      std::optional<std::uint32_t> method;
      property file{}, data{};
      pst::walk_properties(h, [&](const property& p) {
        if (p.id == attach_method && p.type == pst::type_long)
          method = p.cell;
        else if (p.id == attach_long_filename && is_string(p.type))
          file = p;
        else if (p.id == attach_data)
          data = p;
      });
      if (file.id != 0)
        if (std::optional<std::string> shown =
                string_value(h, file.type, file.cell, longest_file_name, raw))
          name = inner_name(message_name, *shown);
      if (!method)
        throw damage{"it has no attachment method"};
      // By reference: the data lies elsewhere, not in the store.
      if (*method == 2)
        return;
      if (*method != 1 && *method != 5 && *method != 6)
        throw damage{"its attachment method " + std::to_string(*method) + " is none"};
      if (data.id == 0)
        throw damage{"it has no data"};
      if (data.type == pst::type_object && *method == 5) {
        attached_message(h, *at, data.cell, name, level);
        return;
      }
      if (data.type != pst::type_binary && !(data.type == pst::type_object && *method == 6))
        throw damage{"its data is of no type an attachment has"};
      std::uint32_t hnid = data.cell;
      if (data.type == pst::type_object)
        hnid = object_node(h, data.cell);
      attachment_blocks blocks(h, hnid);
      read_member(n, name, level, blocks);
    } catch (const damage& d) {
      n.out->problem(name, damaged(d));
    }
  }

  // The subnode an object value names (its first 4 bytes).
  std::uint32_t object_node(heap& h, std::uint32_t cell) {
    if ((cell & 0x1F) != 0)
      return cell;
    pst::heap_item v = h.item(cell);
    if (v.bytes.size() < 4)
      throw damage{"its object value is shorter than a node id"};
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
      id = id << 8 | static_cast<unsigned char>(v.bytes[static_cast<std::size_t>(i)]);
    return id;
  }

  void attached_message(heap& h, const node& attachment_node, std::uint32_t cell,
                        const std::string& name, int level) {
    const std::uint32_t id = object_node(h, cell);
    std::optional<node> inner = pst::find_subnode(store, attachment_node.subnodes, id);
    if (!inner)
      if (std::optional<pst::indexed_node> indexed = store.find_node(id))
        inner = indexed->at;
    if (!inner)
      throw damage{"its attached message is not in the store"};
    message(*inner, name, level);
  }

  // The folder `nid` named `name`: its messages, then its folders.
  void folder(std::uint32_t nid, const std::string& name, int level) {
    folders.push_back(nid);
    try {
      if (std::optional<pst::indexed_node> contents = store.find_node(nid + contents_table)) {
        table t(store, contents->at);
        int index = 0;
        t.row_ids([&](std::uint32_t id) {
          std::string message_name = inner_name(name, "message " + std::to_string(++index));
          try {
            std::optional<pst::indexed_node> m = store.find_node(id);
            if (!m || m->parent != nid)
              throw damage{"it is not in the node index under its folder"};
            message(m->at, message_name, level + 1);
          } catch (const damage& d) {
            n.out->problem(message_name, damaged(d));
          }
        });
      }
    } catch (const damage& d) {
      n.out->problem(name, damaged(d));
    }
    try {
      if (std::optional<pst::indexed_node> hierarchy = store.find_node(nid + hierarchy_table)) {
        table t(store, hierarchy->at);
        int index = 0;
        t.row_ids([&](std::uint32_t id) { sub_folder(nid, id, ++index, name, level); });
      }
    } catch (const damage& d) {
      n.out->problem(name, damaged(d));
    }
    folders.pop_back();
  }

  void sub_folder(std::uint32_t parent, std::uint32_t id, int index, const std::string& parent_name,
                  int level) {
    std::string shown = "folder " + std::to_string(index);
    try {
      std::optional<pst::indexed_node> f = store.find_node(id);
      if (!f || f->parent != parent)
        throw damage{"it is not in the node index under its folder"};
      if (std::find(folders.begin(), folders.end(), id) != folders.end())
        throw damage{"it is inside itself"};
      if (folders.size() >= deepest_folder)
        throw damage{"folders nest deeper than " + std::to_string(deepest_folder), true};
      try {
        heap h(store, f->at, property_heap);
        pst::walk_properties(h, [&](const property& p) {
          if (p.id == display_name && is_string(p.type))
            if (std::optional<std::string> text =
                    string_value(h, p.type, p.cell, longest_folder_name, raw))
              shown = *text;
        });
      } catch (const damage&) {
        // A folder whose name cannot be read is shown by its place; its
        // tables may still be read.
      }
    } catch (const damage& d) {
      n.out->problem(inner_name(parent_name, shown), damaged(d));
      return;
    }
    folder(id, inner_name(parent_name, shown), level);
  }
};

}  // namespace

bool pst_content(std::string_view head) {
  return head.starts_with("!BDN");
}

void read_pst(nest& n, const part& p) {
  held_bytes bytes(p.bytes);
  read_pst_in_place(n, bytes, p.name, p.level);
}

void read_pst_in_place(nest& n, target_bytes& bytes, const std::string& name, int level) {
  try {
    store_file store(bytes);
    if (!store.find_node(root_folder)) {
      n.out->problem(name, "damaged: its root folder is not in the node index");
      return;
    }
    store_walk walk{n, store, {}, {}};
    walk.folder(root_folder, name, level);
  } catch (const damage& d) {
    n.out->problem(name, damaged(d));
  }
}

}  // namespace formats
