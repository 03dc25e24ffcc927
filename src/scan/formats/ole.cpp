#include "scan/formats/ole.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scan/formats/compound_file.h"
#include "scan/formats/little_endian.h"
#include "scan/formats/read.h"
#include "scan/formats/text_out.h"
#include "scan/formats/utf16.h"
#include "scan/formats/whole_number.h"

namespace formats {

namespace {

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

bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

struct walk {
  nest& n;
  compound_file& file;
  int level;
  std::string file_name;
  bool reported_encrypted = false;
  bool reported_damage = false;

  void encrypted() {
    if (!reported_encrypted)
      n.out->problem(file_name, "encrypted: the document needs a password");
    reported_encrypted = true;
  }

  // One damage a compound file: what it leaves readable is read.
  void damaged(const std::string& name, const std::string& why) {
    if (!reported_damage)
      n.out->problem(name, "damaged: " + why);
    reported_damage = true;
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
    text(bytes, name);
  }

  // A stream's bytes as 8-bit text and its UTF-16 runs.
  void text(std::string_view bytes, const std::string& name) {
    text_out::gather(n, name, [&](text_out& out) {
      out.add(bytes);
      out.line();
      std::string runs;
      utf16_runs(bytes, byte_order::little, 4, runs);
      out.add(runs);
    });
  }

  // Every stream under the root, each storage's entries in order, a
  // storage's own before the entries after it. The storages open are
  // kept on a list rather than the call stack: a damaged file may nest
  // thousands.
  void streams() {
    struct open_storage {
      std::size_t index;
      std::size_t next = 0;
      std::string name;
    };
    std::vector<open_storage> open{{0, 0, file_name}};
    std::string bytes;
    while (!open.empty()) {
      open_storage& top = open.back();
      const std::vector<std::size_t>& children = file.entries()[top.index].children;
      if (top.next == children.size()) {
        open.pop_back();
        continue;
      }
      std::size_t child = children[top.next++];
      const compound_entry& e = file.entries()[child];
      std::string name = inner_name(top.name, printable(e.name));
      if (e.storage) {
        open.push_back({child, 0, std::move(name)});
        continue;
      }
      if (e.size > n.member_limit) {
        n.out->problem(name, "not read: " + std::to_string(e.size) +
                                 " bytes, beyond the limit of " + std::to_string(n.member_limit));
        continue;
      }
      charge(n, e.size, name);
      std::string why = file.read(child, bytes);
      if (why.empty()) {
        stream(bytes, e.name, name);
        continue;
      }
      // A stream read in part is only searched as text: the format it
      // shows cannot be read from a part.
      damaged(name, "the stream cannot be read whole: " + why);
      text(bytes, name);
    }
  }
};

}  // namespace

void read_ole(nest& n, const part& p) {
  std::string why;
  std::optional<compound_file> file = compound_file::open(p.bytes, why);
  if (!file) {
    n.out->problem(p.name, "damaged: not a readable compound file: " + why);
    return;
  }
  walk w{n, *file, p.level, p.name};
  if (!file->damage().empty())
    w.damaged(p.name, file->damage());
  w.streams();
}

}  // namespace formats
