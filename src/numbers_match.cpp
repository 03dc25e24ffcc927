// A direct matcher for the three fixed search patterns. It gives the match
// list that a backtracking regex engine gives for the patterns' text, with
// ASCII \d, \b between word bytes [A-Za-z0-9_] and all other bytes, and the
// ends of the text counting as non-word.
//
// Every alternative begins with \b\d, so a match can start only at a digit
// that is not preceded by a word byte. Between such starts the text is
// skipped: to the next digit (16 bytes at a time where SSE2 is available),
// and over the rest of a word once a digit turns out to sit inside one.
#include "numbers.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KIVRANE_SSE2 1
#endif

namespace numbers {
namespace {

enum : std::uint8_t { digit_byte = 1, word_byte = 2, separator_byte = 4 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  for (int b = '0'; b <= '9'; ++b)
    c[b] = digit_byte | word_byte;
  for (int b = 'A'; b <= 'Z'; ++b)
    c[b] = word_byte;
  for (int b = 'a'; b <= 'z'; ++b)
    c[b] = word_byte;
  c['_'] = word_byte;
  c[' '] = separator_byte;
  c['-'] = separator_byte;
  return c;
}
constexpr std::array<std::uint8_t, 256> classes = make_classes();

struct text_view {
  const unsigned char* s;
  std::size_t n;
  bool digit(std::size_t i) const { return classes[s[i]] & digit_byte; }
  bool word(std::size_t i) const { return classes[s[i]] & word_byte; }
  bool separator(std::size_t i) const { return classes[s[i]] & separator_byte; }
  // \b after a word byte at i - 1: the text ends at i or a non-word byte follows.
  bool ends_word(std::size_t i) const { return i == n || !word(i); }
  bool digits(std::size_t i, std::size_t count) const {
    for (std::size_t k = i; k < i + count; ++k) {
      if (!digit(k))
        return false;
    }
    return true;
  }
};

// The offset of the first digit at or after i, or t.n.
std::size_t next_digit(const text_view& t, std::size_t i) {
#ifdef KIVRANE_SSE2
  const __m128i below = _mm_set1_epi8('0' - 1);
  const __m128i above = _mm_set1_epi8('9' + 1);
  for (; i + 16 <= t.n; i += 16) {
    // Signed compares: bytes from 128 up are negative and never digits.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.s + i));
    __m128i in = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in));
    if (mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  while (i < t.n && !t.digit(i))
    ++i;
  return i;
}

// \b\d{9}\b at a start p: the end of the match, or 0.
std::size_t nine_digits_at(const text_view& t, std::size_t p) {
  if (p + 9 > t.n || !t.digits(p, 9) || !t.ends_word(p + 9))
    return 0;
  return p + 9;
}

// \b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b at a start p. Both forms have
// the same shape, and the byte after the first group decides which one can
// apply, so their order does not matter.
std::size_t ssn_at(const text_view& t, std::size_t p) {
  if (p + 11 > t.n)
    return 0;
  unsigned char joint = t.s[p + 3];
  if ((joint != '-' && joint != ' ') || t.s[p + 6] != joint)
    return 0;
  if (!t.digits(p, 3) || !t.digits(p + 4, 2) || !t.digits(p + 7, 4))
    return 0;
  return t.ends_word(p + 11) ? p + 11 : 0;
}

// \b(?:\d[ -]*){13,16}\b at a start p: the end of the match, or 0.
//
// Only the last repetition's run of separators can usefully give back
// bytes (any earlier one must be followed by the next digit), so the
// backtracking search reduces to this: for k = 16 down to 13 digits taken,
// with the separator run after digit k of length L,
//  - L > 0: \b holds after the whole run when a word byte follows it, and
//    otherwise right after digit k (never inside the run); a match either way;
//  - L = 0: \b holds right after digit k when no word byte follows (a digit
//    following means more digits were there to take: no match with k).
std::size_t card_at(const text_view& t, std::size_t p) {
  std::array<std::size_t, 16> digit_end;
  std::array<std::size_t, 16> run_end;
  int taken = 0;
  std::size_t i = p;
  while (taken < 16 && i < t.n && t.digit(i)) {
    digit_end[taken] = ++i;
    while (i < t.n && t.separator(i))
      ++i;
    run_end[taken] = i;
    ++taken;
  }
  for (int k = taken - 1; k >= 12; --k) {
    if (run_end[k] > digit_end[k]) {
      std::size_t after = run_end[k];
      return after < t.n && t.word(after) ? after : digit_end[k];
    }
    if (t.ends_word(digit_end[k]))
      return digit_end[k];
  }
  return 0;
}

template <int search_for>
std::size_t match_at(const text_view& t, std::size_t p) {
  if constexpr (search_for == 0) {
    return ssn_at(t, p);
  } else if constexpr (search_for == 1) {
    return card_at(t, p);
  } else {
    if (std::size_t e = nine_digits_at(t, p))
      return e;
    if (std::size_t e = ssn_at(t, p))
      return e;
    return card_at(t, p);
  }
}

template <int search_for>
void find_all(const text_view& t, std::vector<match>& out) {
  std::size_t i = 0;
  for (;;) {
    i = next_digit(t, i);
    if (i == t.n)
      return;
    if (i == 0 || !t.word(i - 1)) {
      if (std::size_t e = match_at<search_for>(t, i)) {
        out.push_back({i, e - i});
        i = e;
        continue;
      }
    }
    // No match starts inside a word: every byte of it follows a word byte.
    while (i < t.n && t.word(i))
      ++i;
  }
}

}  // namespace

void find(const pattern& reg_exp, std::string_view text, std::vector<match>& out) {
  text_view t{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  switch (reg_exp.search_for) {
    case 0:
      return find_all<0>(t, out);
    case 1:
      return find_all<1>(t, out);
    default:
      return find_all<2>(t, out);
  }
}

}  // namespace numbers
