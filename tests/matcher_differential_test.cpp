// The direct matcher against PCRE2 compiled from the exact pattern text, on
// millions of generated texts in every search mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numbers.h"
#include "pcre2_reference.h"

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

// A text of 0 to 300 bytes, often exactly 256 like a full chunk, cut at
// random places at both ends; now and then with a zero byte after every
// byte, as UTF-16 text is stored.
std::string make_text(random_bytes& r) {
  unsigned roll = r.below(10);
  std::size_t length = roll < 2 ? 256 : roll < 3 ? r.below(21) : r.below(301);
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

std::string shown(std::string_view text, const std::vector<numbers::match>& matches) {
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
  std::vector<numbers::match> direct;
  numbers::find(numbers::pattern{search_for}, text, direct);
  std::vector<numbers::match> expected = regex.find(text);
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

class differential : public testing::TestWithParam<int> {};

TEST_P(differential, GeneratedTexts) {
  const int search_for = GetParam();
  reference::regex regex(search_for, true);
  random_bytes r{20261218};
  tally t;
  for (int i = 0; i < 1000000; ++i) {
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
  reference::regex regex(search_for, true);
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

// The interpreter without JIT agrees too: the reference does not depend on
// how PCRE2 runs the pattern.
TEST_P(differential, InterpreterAgrees) {
  const int search_for = GetParam();
  reference::regex regex(search_for, false);
  random_bytes r{4111111111111111};
  tally t;
  for (int i = 0; i < 100000; ++i) {
    if (!same(search_for, regex, make_text(r), t))
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, differential, testing::Values(0, 1, 2));

}  // namespace
