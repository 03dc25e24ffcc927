// The direct matcher against PCRE2 compiled from the exact pattern text, on
// millions of generated texts of every length in every search mode; and
// the block-by-block search of a file's content against the matcher on
// the whole text, at many block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pcre2_reference.h"
#include "scan/block_search.h"
#include "scan/matcher.h"

namespace {

// splitmix64: the same sequence on every platform and standard library.
struct random_bytes {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  char pick(std::string_view from) { return from[below(static_cast<unsigned>(from.size()))]; }
};

void add_digits(random_bytes& r, std::string& s, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    s += static_cast<char>('0' + r.below(10));
}

// What may stand between two groups of digits.
const char* const joints[] = {"",   " ",  "-",  " ", "-",   "  ", " -",
                              "- ", "--", "\t", ".", " \t", "-\t"};

std::string joint(random_bytes& r) {
  return joints[r.below(std::size(joints))];
}

// One piece of text: digit runs, grouped numbers, number shapes, separator
// runs, word bytes, bytes above 127, zero bytes and punctuation.
void add_piece(random_bytes& r, std::string& s) {
  unsigned kind = r.below(100);
  if (kind < 25) {
    add_digits(r, s, r.below(21));
  } else if (kind < 45) {
    unsigned groups = 1 + r.below(6);
    for (unsigned g = 0; g < groups; ++g) {
      if (g > 0)
        s += joint(r);
      add_digits(r, s, 1 + r.below(6));
    }
  } else if (kind < 55) {
    // The SSN shape, its joints sometimes unequal, sometimes with a tail.
    add_digits(r, s, 3);
    s += r.pick(" -");
    add_digits(r, s, 2);
    s += r.pick(" -");
    add_digits(r, s, 4);
    if (r.below(3) == 0) {
      s += joint(r);
      add_digits(r, s, 1 + r.below(5));
    }
  } else if (kind < 65) {
    // Card shapes: 4-4-4-4, 4-6-5, 4-4-4-1, with any joint.
    static const std::vector<std::vector<unsigned>> shapes = {
        {4, 4, 4, 4}, {4, 6, 5}, {4, 4, 4, 1}, {4, 4, 4, 4, 4}, {13}, {16}};
    const auto& shape = shapes[r.below(static_cast<unsigned>(shapes.size()))];
    std::string j = joint(r);
    for (std::size_t g = 0; g < shape.size(); ++g) {
      if (g > 0)
        s += r.below(4) == 0 ? joint(r) : j;
      add_digits(r, s, shape[g]);
    }
  } else if (kind < 77) {
    unsigned count = 1 + r.below(4);
    for (unsigned i = 0; i < count; ++i)
      s += r.pick(" - -\t.");
  } else if (kind < 86) {
    unsigned count = 1 + r.below(3);
    for (unsigned i = 0; i < count; ++i)
      s += r.pick("aZx_");
  } else if (kind < 91) {
    s += static_cast<char>(0x80 + r.below(128));
  } else if (kind < 95) {
    s += '\0';
  } else {
    s += r.pick(",:/\n=(+\r");
  }
}

// A text of `length` bytes, cut from pieces at a random place at its
// start; now and then with a zero byte after every byte, as UTF-16 text is
// stored.
std::string make_text(random_bytes& r, std::size_t length) {
  std::size_t cut = r.below(8);
  std::string s;
  while (s.size() < length + cut)
    add_piece(r, s);
  if (r.below(20) == 0) {
    std::string wide;
    for (char c : s) {
      wide += c;
      wide += '\0';
    }
    s = wide;
  }
  return s.substr(std::min(cut, s.size() - length), length);
}

// A text of random length: mostly up to 300 bytes, some up to 20, some up
// to 2000 and a few up to 10000.
std::string make_text(random_bytes& r) {
  unsigned roll = r.below(20);
  std::size_t length = roll < 4    ? r.below(21)
                       : roll < 16 ? r.below(301)
                       : roll < 19 ? r.below(2001)
                                   : r.below(10001);
  return make_text(r, length);
}

std::string shown(std::string_view text) {
  std::ostringstream o;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      o << c;
    } else {
      static const char hex[] = "0123456789abcdef";
      o << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  return o.str();
}

std::string shown(std::string_view text, const std::vector<matcher::match>& matches) {
  std::string out = "[";
  for (const auto& m : matches) {
    out += " {" + std::to_string(m.offset) + "," + std::to_string(m.length) + " \"" +
           shown(text.substr(m.offset, m.length)) + "\"}";
  }
  return out + " ]";
}

// The kind of a match, so the run can show that every kind was met: the
// three SSN forms, and card numbers by digit count and last byte.
std::string kind(std::string_view m) {
  int digits = 0;
  for (char c : m)
    digits += c >= '0' && c <= '9';
  if (digits == 9 && m.size() == 9)
    return "nine digits";
  if (digits == 9)
    return m[3] == '-' ? "SSN with hyphens" : "SSN with spaces";
  bool trailing = m.back() < '0' || m.back() > '9';
  return "card " + std::to_string(digits) + (trailing ? " with trailing separator" : "");
}

struct tally {
  long texts = 0;
  long matches = 0;
  std::map<std::string, long> kinds;
};

// Compares both matchers on `text`; false (with a failure naming the text)
// when they differ.
bool same(int search_for, const reference::regex& regex, std::string_view text, tally& t) {
  std::vector<matcher::match> direct;
  matcher::find(run::every_search[search_for], text, direct);
  std::vector<matcher::match> expected = regex.find(text);
  ++t.texts;
  t.matches += static_cast<long>(expected.size());
  for (const auto& m : expected)
    ++t.kinds[kind(text.substr(m.offset, m.length))];
  if (direct == expected)
    return true;
  ADD_FAILURE() << "mode " << search_for << ", text \"" << shown(text) << "\" (" << text.size()
                << " bytes)\n  direct: " << shown(text, direct)
                << "\n  PCRE2:  " << shown(text, expected);
  return false;
}

void report(int search_for, const tally& t) {
  std::cout << "mode " << search_for << ": " << t.texts << " texts, " << t.matches << " matches\n";
  for (const auto& [name, count] : t.kinds)
    std::cout << "  " << name << ": " << count << "\n";
}

std::vector<std::string> expected_kinds(int search_for) {
  std::vector<std::string> kinds;
  if (search_for != 1)
    kinds = {"SSN with hyphens", "SSN with spaces"};
  if (search_for == 2)
    kinds.push_back("nine digits");
  if (search_for != 0) {
    for (int digits = 13; digits <= 16; ++digits) {
      kinds.push_back("card " + std::to_string(digits));
      kinds.push_back("card " + std::to_string(digits) + " with trailing separator");
    }
  }
  return kinds;
}

// A text of digits, spaces and hyphens alone, as a digit-dense log with no
// line ends is: groups of 1 to 19 digits, joined by one to three
// separators, and now and then a long run of separators. No byte of it
// ends a run, so the pieces of such a text meet inside the run.
std::string make_dense_text(random_bytes& r, std::size_t length) {
  static const char* const dense_joints[] = {" ", "-", " ", "  ", " - ", "--"};
  std::string s;
  while (s.size() < length) {
    if (r.below(200) == 0) {
      const unsigned count = 50 + r.below(400);
      for (unsigned i = 0; i < count; ++i)
        s += r.pick(" -");
    } else {
      add_digits(r, s, 1 + r.below(19));
      s += dense_joints[r.below(std::size(dense_joints))];
    }
  }
  s.resize(length);
  return s;
}

class differential : public testing::TestWithParam<int> {};

TEST_P(differential, GeneratedTexts) {
  const int search_for = GetParam();
  reference::regex regex(run::every_search[search_for], true);
  random_bytes r{20261218};
  tally t;
  for (int i = 0; i < 300000; ++i) {
    if (!same(search_for, regex, make_text(r), t))
      return;
  }
  report(search_for, t);
  for (const std::string& k : expected_kinds(search_for)) {
    EXPECT_GT(t.kinds[k], 100) << "generated texts gave too few matches of kind " << k;
  }
}

// Every sequence of up to seven of these pieces: all the ways one, two and
// four digits, the two separators, a tab, a full stop and a letter can meet
// around the SSN shapes and the 9 and 13-to-16-digit limits.
TEST_P(differential, AllShortSequences) {
  const int search_for = GetParam();
  reference::regex regex(run::every_search[search_for], true);
  static const char* const pieces[] = {"1", "11", "1111", " ", "-", "\t", ".", "a"};
  constexpr int count = std::size(pieces);
  tally t;
  std::vector<int> at;
  for (int length = 0; length <= 7; ++length) {
    at.assign(length, 0);
    for (;;) {
      std::string text;
      for (int p : at)
        text += pieces[p];
      if (!same(search_for, regex, text, t))
        return;
      int k = length - 1;
      while (k >= 0 && ++at[k] == count)
        at[k--] = 0;
      if (k < 0)
        break;
    }
  }
  report(search_for, t);
}

// Texts of every length from 0 to 2100 bytes: the matcher's windows of 64
// bytes end anywhere in a number.
TEST_P(differential, EveryLength) {
  const int search_for = GetParam();
  reference::regex regex(run::every_search[search_for], true);
  random_bytes r{3782822463};
  tally t;
  for (std::size_t length = 0; length <= 2100; ++length) {
    for (int i = 0; i < 8; ++i) {
      if (!same(search_for, regex, make_text(r, length), t))
        return;
    }
  }
}

// Texts of digits, spaces and hyphens alone, as digit-dense logs are, with
// runs of separators long enough that a start's 64-byte view holds too
// few digits for a card number.
TEST_P(differential, DenseTexts) {
  const int search_for = GetParam();
  reference::regex regex(run::every_search[search_for], true);
  random_bytes r{5105105105105100};
  tally t;
  for (int i = 0; i < 4000; ++i) {
    if (!same(search_for, regex, make_dense_text(r, r.below(3000)), t))
      return;
  }
}

// The interpreter without JIT agrees too: the reference does not depend on
// how PCRE2 runs the pattern.
TEST_P(differential, InterpreterAgrees) {
  const int search_for = GetParam();
  reference::regex regex(run::every_search[search_for], false);
  random_bytes r{4111111111111111};
  tally t;
  for (int i = 0; i < 40000; ++i) {
    if (!same(search_for, regex, make_text(r), t))
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, differential, testing::Values(0, 1, 2));

// A text for the block search: the pieces of make_text(), and now and then
// a long run of digits or of spaces and hyphens, so that runs cross block
// edges at every place and tails of every length are carried.
std::string make_long_text(random_bytes& r, std::size_t length) {
  std::string s;
  while (s.size() < length) {
    unsigned kind = r.below(40);
    if (kind == 0) {
      add_digits(r, s, 10 + r.below(40));
    } else if (kind == 1) {
      unsigned count = 1 + r.below(300);
      for (unsigned i = 0; i < count; ++i)
        s += r.pick(" -");
    } else {
      add_piece(r, s);
    }
  }
  s.resize(length);
  return s;
}

// The matches of `search` over `text` read in blocks of `block` bytes the
// way the scan reads a file (the last read short, or empty when the text
// fills its blocks), as offsets into the text.
std::vector<matcher::match> in_blocks(scan::detail::block_search& search, run::search wanted,
                                      std::string_view text, std::size_t block) {
  std::vector<matcher::match> all;
  std::vector<matcher::match> found;
  search.restart();
  for (std::size_t at = 0;;) {
    const std::size_t count = std::min(block, text.size() - at);
    char* room = search.room();
    std::memcpy(room, text.data() + at, count);
    at += count;
    const bool end = count < block;
    const std::string_view searched = search.take(wanted, count, end, found);
    for (const matcher::match& m : found) {
      EXPECT_EQ(searched.substr(m.offset, m.length),
                text.substr(search.position() + m.offset, m.length));
      all.push_back({search.position() + m.offset, m.length});
    }
    if (end)
      return all;
  }
}

struct blocks_case {
  std::size_t block;
  std::size_t longest;  // the texts' longest length
  int texts;            // per search mode
};

void PrintTo(const blocks_case& c, std::ostream* out) {
  *out << "blocks of " << c.block << " bytes";
}

class block_differential : public testing::TestWithParam<blocks_case> {};

TEST_P(block_differential, SameMatchesAsTheWholeText) {
  const blocks_case c = GetParam();
  scan::detail::block_search search(c.block, scan::detail::carry_limit);
  random_bytes r{c.block};
  for (int search_for = 0; search_for < 3; ++search_for) {
    const run::search wanted = run::every_search[search_for];
    long matches = 0;
    for (int i = 0; i < c.texts; ++i) {
      // Some texts fill their blocks exactly.
      std::size_t length = r.below(8) == 0 ? c.block * (1 + r.below(3))
                                           : r.below(static_cast<unsigned>(c.longest + 1));
      std::string text = make_long_text(r, length);
      std::vector<matcher::match> whole;
      matcher::find(wanted, text, whole);
      std::vector<matcher::match> blocks = in_blocks(search, wanted, text, c.block);
      matches += static_cast<long>(whole.size());
      if (blocks != whole) {
        ADD_FAILURE() << "mode " << search_for << ", blocks of " << c.block << ", text \""
                      << shown(text) << "\" (" << text.size()
                      << " bytes)\n  blocks: " << shown(text, blocks)
                      << "\n  whole:  " << shown(text, whole);
        return;
      }
    }
    EXPECT_GT(matches, c.texts / 2) << "mode " << search_for << ": too few matches to compare";
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, block_differential,
                         testing::Values(blocks_case{1, 3000, 2000}, blocks_case{2, 3000, 2000},
                                         blocks_case{255, 3000, 3000}, blocks_case{256, 3000, 3000},
                                         blocks_case{257, 3000, 3000},
                                         blocks_case{4096, 20000, 1000},
                                         blocks_case{scan::detail::read_block_size,
                                                     3 * scan::detail::read_block_size, 30}),
                         [](const testing::TestParamInfo<blocks_case>& param) {
                           return "Of" + std::to_string(param.param.block);
                         });

// The matches of `text` searched as pieces of `piece` bytes, each on its
// own as a scanning thread searches it (blocks of `block` bytes, tails of
// at most `tail` bytes), put together in order as offsets into the text.
std::vector<matcher::match> in_pieces(run::search wanted, std::string_view text, std::size_t block,
                                      std::size_t tail, std::size_t piece) {
  namespace hd = scan::detail;
  const hd::text_reader read = [text](std::uint64_t offset, char* into, std::size_t size) {
    hd::block_read r;
    r.count = offset >= text.size() ? 0 : std::min<std::size_t>(size, text.size() - offset);
    std::memcpy(into, text.data() + offset, r.count);
    r.end = r.count < size;
    return r;
  };
  hd::block_search search(block, tail);
  std::vector<matcher::match> all;
  std::vector<matcher::match> found;
  for (std::size_t begin = 0; begin == 0 || begin < text.size(); begin += piece) {
    const std::uint64_t end = begin + piece >= text.size() ? hd::text_end : begin + piece;
    search.restart();
    const hd::block_read r =
        hd::search_piece(search, wanted, begin, end, nullptr, read, found, [&](std::string_view) {
          for (const matcher::match& m : found)
            all.push_back({search.position() + m.offset, m.length});
        });
    EXPECT_FALSE(r.failed);
  }
  return all;
}

struct pieces_case {
  std::size_t block;
  std::size_t tail;
  std::size_t piece;
  bool dense = false;  // texts of make_dense_text()
};

void PrintTo(const pieces_case& c, std::ostream* out) {
  *out << "pieces of " << c.piece << " bytes in blocks of " << c.block << ", tails up to " << c.tail
       << (c.dense ? ", dense texts" : "");
}

class piece_differential : public testing::TestWithParam<pieces_case> {};

// However a text is cut into pieces, the pieces find what one search of
// the whole text in the same blocks finds, cuts of long tails included.
TEST_P(piece_differential, PiecesTogetherAreTheWholeSearch) {
  const pieces_case c = GetParam();
  scan::detail::block_search search(c.block, c.tail);
  random_bytes r{c.block * 131 + c.piece};
  for (int search_for = 0; search_for < 3; ++search_for) {
    const run::search wanted = run::every_search[search_for];
    for (int i = 0; i < 400; ++i) {
      // Some texts end at a piece's edge.
      const auto longest = static_cast<unsigned>(std::max<std::size_t>(4000, 4 * c.piece));
      const std::size_t length = r.below(8) == 0 ? c.piece * (1 + r.below(4)) : r.below(longest);
      const std::string text = c.dense ? make_dense_text(r, length) : make_long_text(r, length);
      const std::vector<matcher::match> whole = in_blocks(search, wanted, text, c.block);
      const std::vector<matcher::match> pieces = in_pieces(wanted, text, c.block, c.tail, c.piece);
      if (pieces != whole) {
        ADD_FAILURE() << "mode " << search_for << ", text \"" << shown(text) << "\" ("
                      << text.size() << " bytes)\n  pieces: " << shown(text, pieces)
                      << "\n  whole:  " << shown(text, whole);
        return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, piece_differential,
    testing::Values(pieces_case{16, 64, 16}, pieces_case{16, 64, 48}, pieces_case{64, 40, 128},
                    pieces_case{256, 1024, 256}, pieces_case{256, 65536, 1024},
                    pieces_case{1, 30, 7}, pieces_case{64, 40, 128, true},
                    pieces_case{256, 1024, 512, true}, pieces_case{4096, 65536, 8192, true}),
    [](const testing::TestParamInfo<pieces_case>& param) {
      return "Of" + std::to_string(param.param.piece) + "In" + std::to_string(param.param.block) +
             "Tail" + std::to_string(param.param.tail) + (param.param.dense ? "Dense" : "");
    });

}  // namespace
