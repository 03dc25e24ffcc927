// A direct matcher for the three fixed search patterns. It gives the match
// list that a backtracking regex engine gives for the patterns' text, with
// ASCII \d, \b between word bytes [A-Za-z0-9_] and all other bytes, and the
// ends of the text counting as non-word.
//
// Every alternative begins with \b\d, so a match can start only at a digit
// that is not preceded by a word byte. The text is classified 64 bytes at a
// time into bit masks (with SSE2 where the compiler offers it, else by a
// table), and only those starts are tried, each mostly from the masks of
// the 64 bytes from it.
#include "scan/matcher.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KIVRANE_SSE2 1
#endif

namespace matcher {
namespace {

enum : std::uint8_t { digit_byte = 1, word_byte = 2, separator_byte = 4 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  for (int b = '0'; b <= '9'; ++b) {
    c[b] = digit_byte | word_byte;
  }
  for (int b = 'A'; b <= 'Z'; ++b) {
    c[b] = word_byte;
    c[b + 'a' - 'A'] = word_byte;
  }
  c['_'] = word_byte;
  c[' '] = separator_byte;
  c['-'] = separator_byte;
  return c;
}
constexpr std::array<std::uint8_t, 256> classes = make_classes();

constexpr std::size_t window = 64;

struct text_view {
  const unsigned char* s;
  std::size_t n;
  bool digit(std::size_t i) const { return classes[s[i]] & digit_byte; }
  bool word(std::size_t i) const { return classes[s[i]] & word_byte; }
  bool separator(std::size_t i) const { return classes[s[i]] & separator_byte; }
  // \b after a word byte at i - 1: the text ends at i or a non-word byte follows.
  bool ends_word(std::size_t i) const { return i == n || !word(i); }
};

// Bit i is set where byte i of a 64-byte window is a digit; a digit,
// space or hyphen (what a card number's run is made of).
struct masks {
  std::uint64_t digit = 0;
  std::uint64_t card = 0;
};

#ifdef KIVRANE_SSE2
std::uint64_t bits(__m128i v) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xffff);
}

// Signed compares: bytes from 128 up are negative, so never digits or
// letters.
__m128i digits_of(__m128i v) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                       _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
}
#endif

// The masks of the 64 bytes at p.
masks classify(const unsigned char* p) {
  masks m;
#ifdef KIVRANE_SSE2
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i hyphen = _mm_set1_epi8('-');
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i digit = digits_of(v);
    __m128i card =
        _mm_or_si128(digit, _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, hyphen)));
    m.digit |= bits(digit) << (16 * k);
    m.card |= bits(card) << (16 * k);
  }
#else
  for (std::size_t i = 0; i < window; ++i) {
    std::uint8_t c = classes[p[i]];
    m.digit |= static_cast<std::uint64_t>((c & digit_byte) != 0) << i;
    m.card |= static_cast<std::uint64_t>((c & (digit_byte | separator_byte)) != 0) << i;
  }
#endif
  return m;
}

// The mask of the word bytes of the 64 bytes at p.
std::uint64_t classify_words(const unsigned char* p) {
  std::uint64_t words = 0;
#ifdef KIVRANE_SSE2
  // Setting bit 5 folds upper-case letters onto lower-case ones.
  const __m128i below_letters = _mm_set1_epi8('a' - 1);
  const __m128i above_letters = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i folded = _mm_or_si128(v, case_bit);
    __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, below_letters), _mm_cmplt_epi8(folded, above_letters));
    __m128i word = _mm_or_si128(_mm_or_si128(digits_of(v), letter), _mm_cmpeq_epi8(v, underscore));
    words |= bits(word) << (16 * k);
  }
#else
  for (std::size_t i = 0; i < window; ++i)
    words |= static_cast<std::uint64_t>((classes[p[i]] & word_byte) != 0) << i;
#endif
  return words;
}

// The masks of the 64 bytes from a start: bit i stands for byte p + i. A
// start's alternatives are decided from these in most cases, without
// reading the text again.
struct view {
  std::uint64_t digit;
  std::uint64_t card;
};

// The view from offset `off` of the window with masks `m`, followed by the
// window with masks `next`. The next window's masks are shifted in two
// steps, so that an offset of 0 needs no branch of its own. Word bytes are
// not in the view: the few tests of them read the text.
view view_at(const masks& m, const masks& next, std::size_t off) {
  const std::size_t back = window - 1 - off;
  return {(m.digit >> off) | ((next.digit << 1) << back),
          (m.card >> off) | ((next.card << 1) << back)};
}

// \b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b at a start p with view v.
// Both forms have the same shape, and the byte after the first group
// decides which one can apply, so their order does not matter. The end of
// the match, or 0.
std::size_t ssn_at(const text_view& t, const view& v, std::size_t p) {
  // Digits at 0-2, 4-5 and 7-10; spaces or hyphens at 3 and 6; no word
  // byte at 11. Bytes past the text's end are in no mask, so the digit at
  // 10 is inside the text.
  constexpr std::uint64_t digits = 0x7b7;
  constexpr std::uint64_t joints = 0x48;
  if ((v.digit & 0xfff) != digits || (v.card & joints) != joints)
    return 0;
  return t.s[p + 3] == t.s[p + 6] && t.ends_word(p + 11) ? p + 11 : 0;
}

// The position of the highest bit set in x (not 0).
std::size_t top_bit(std::uint64_t x) {
  return static_cast<std::size_t>(63 - std::countl_zero(x));
}

// The end of the run of spaces and hyphens from i: the long runs of
// dumps and padded tables are passed 16 bytes at a time.
std::size_t separators_end(const text_view& t, std::size_t i) {
#ifdef KIVRANE_SSE2
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i hyphen = _mm_set1_epi8('-');
  while (t.n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.s + i));
    const auto joint = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, hyphen))));
    if (joint != 0xffff)
      return i + static_cast<std::size_t>(std::countr_one(joint));
    i += 16;
  }
#endif
  while (i < t.n && t.separator(i)) {
    ++i;
  }
  return i;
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
//
// When there is no match and the digits ran out before sixteen, a start at
// any later digit of the same run sees a tail of the same digits and fails
// too; `no_card_before` is then set to the end of the run.
//
// This walks the text byte by byte; card_in_view() answers the same from
// the masks when the run ends within them.
std::size_t card_walk(const text_view& t, std::size_t p, std::size_t& no_card_before) {
  std::array<std::size_t, 16> digit_end;
  std::array<std::size_t, 16> run_end;
  int taken = 0;
  std::size_t i = p;
  while (taken < 16 && i < t.n && t.digit(i)) {
    digit_end[taken] = ++i;
    if (i < t.n && t.separator(i))
      i = separators_end(t, i + 1);
    run_end[taken] = i;
    ++taken;
  }
  for (int k = taken - 1; k >= 12; --k) {
    if (run_end[k] > digit_end[k]) {
      std::size_t after = run_end[k];
      return after < t.n && t.word(after) ? after : digit_end[k];
    }
    if (t.ends_word(digit_end[k])) {
      return digit_end[k];
    }
  }
  if (taken < 16) {
    no_card_before = i;
  }
  return 0;
}

// For every byte value and rank r below 8: the position of its set bit of
// rank r (0 for the lowest), 8 where it has no more than r bits set.
constexpr std::array<std::array<std::uint8_t, 8>, 256> make_byte_ranks() {
  std::array<std::array<std::uint8_t, 8>, 256> ranks{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int i = 0; i < 8; ++i) {
      if ((b >> i) & 1)
        ranks[b][r++] = static_cast<std::uint8_t>(i);
    }
    for (; r < 8; ++r)
      ranks[b][r] = 8;
  }
  return ranks;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> byte_ranks = make_byte_ranks();

// The bits of x counted by bytes and added up: byte j counts the bits set
// in bytes 0 to j, so the top byte is the number of bits set.
std::uint64_t bit_counts(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  return ((x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL) * 0x0101010101010101ULL;
}

// The position of the set bit of x of rank r (0 for the lowest), x having
// more than r bits set and `counts` being bit_counts(x): the bytes whose
// count is not above r come before the one that holds it, and a table
// gives the bit within that byte, without a loop.
std::size_t select_bit(std::uint64_t x, std::uint64_t counts, unsigned r) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t not_above = (((r * ones) | highs) - counts) & highs;
  const unsigned byte = static_cast<unsigned>(((not_above >> 7) * ones) >> 56);
  const unsigned before = byte == 0 ? 0 : static_cast<unsigned>(counts >> (8 * byte - 8)) & 0xff;
  return 8 * byte + byte_ranks[(x >> (8 * byte)) & 0xff][r - before];
}

// card_walk() for a start p whose view holds more than sixteen digits of
// its run of digits, spaces and hyphens, at the bits of `digits` (bit
// counts `counts`, see bit_counts()). A digit after the sixteenth is
// there, so the walk ends at the highest of digits 14 to 17 that follows
// a separator (its byte before is no digit), taking the separators before
// it, and fails when none does: the digits of those ranks come from the
// masks directly.
std::size_t dense_card_at(std::size_t p, std::uint64_t digits, std::uint64_t counts) {
  const std::uint64_t from_14th = digits & (~std::uint64_t{0} << select_bit(digits, counts, 13));
  std::uint64_t from_17th = from_14th & (from_14th - 1);
  from_17th &= from_17th - 1;
  from_17th &= from_17th - 1;
  const std::uint64_t ranks = from_14th & ~(from_17th & (from_17th - 1));
  const std::uint64_t after_separator = ranks & ~(digits << 1);
  return after_separator != 0 ? p + top_bit(after_separator) : 0;
}

// card_walk() for a start p whose run of digits, spaces and hyphens ends
// within its view, `run` bytes long and holding `count` digits (13 to 16)
// at the bits of `digits`: their positions give digit_end and run_end of
// card_walk() directly.
std::size_t card_in_view(const text_view& t, std::size_t p, std::size_t run, std::uint64_t digits,
                         int count, std::size_t& no_card_before) {
  // The bytes tested for \b below are digits inside the run, or the byte
  // after it.
  const bool word_after_run = p + run < t.n && t.word(p + run);
  auto word = [run, word_after_run](std::size_t i) { return i < run || word_after_run; };
  // `next`: where the byte after digit k's separators is, a digit's
  // position or the end of the run.
  std::size_t next = run;
  for (int k = count - 1; k >= 12; --k) {
    const std::size_t at = top_bit(digits);
    const std::size_t end = at + 1;
    if (next > end)
      return p + (word(next) ? next : end);
    // No separator after digit k: \b holds when no word byte follows.
    if (!word(end))
      return p + end;
    digits &= ~(std::uint64_t{1} << at);
    next = at;
  }
  if (count < 16)
    no_card_before = p + run;
  return 0;
}

// card_walk() for a start p with view v, whose run of digits, spaces and
// hyphens is `run` bytes long (13 or more; 64 for a run reaching beyond
// the view, which then holds sixteen digits or fewer).
std::size_t card_at(const text_view& t, const view& v, std::size_t p, std::size_t run,
                    std::size_t& no_card_before) {
  if (run >= window)
    return card_walk(t, p, no_card_before);
  const std::uint64_t digits = v.digit & ((std::uint64_t{1} << run) - 1);
  const std::uint64_t counts = bit_counts(digits);
  const int count = static_cast<int>(counts >> 56);
  if (count < 13) {
    no_card_before = p + run;
    return 0;
  }
  if (count > 16)
    return dense_card_at(p, digits, counts);
  return card_in_view(t, p, run, digits, count, no_card_before);
}

// \b\d{9}\b at a start p with view v: the end of the match, or 0.
std::size_t nine_digits_at(const text_view& t, const view& v, std::size_t p) {
  return (v.digit & 0x3ff) == 0x1ff && t.ends_word(p + 9) ? p + 9 : 0;
}

// The alternatives of the pattern of `search` in their written order at a
// start p: the end of the first that matches, or 0.
template <run::search search>
std::size_t match_at(const text_view& t, const view& v, std::size_t p,
                     std::size_t& no_card_before) {
  if constexpr (search == run::search::both) {
    if (std::size_t e = nine_digits_at(t, v, p)) {
      return e;
    }
  }
  if constexpr (search != run::search::cards) {
    if (std::size_t e = ssn_at(t, v, p)) {
      return e;
    }
  }
  if constexpr (search != run::search::ssns) {
    if (p >= no_card_before) {
      // A run shorter than thirteen bytes cannot hold thirteen digits: the
      // many short numbers of dates, times and ids end here.
      const std::size_t run = static_cast<std::size_t>(std::countr_one(v.card));
      if (run < 13) {
        no_card_before = p + run;
        return 0;
      }
      // No repetition looks past a seventeenth digit, so a run reaching
      // beyond the view is decided from it when the digit is there: the
      // dense runs of digits, spaces and hyphens of tables and dumps.
      if (run >= window) {
        const std::uint64_t counts = bit_counts(v.digit);
        if ((counts >> 56) > 16)
          return dense_card_at(p, v.digit, counts);
      }
      return card_at(t, v, p, run, no_card_before);
    }
  }
  return 0;
}

std::uint64_t from_bit(std::size_t i) {
  return i >= window ? 0 : ~std::uint64_t{0} << i;
}

// The masks of the window at `base`; zero bytes pad a last short window
// and stand for the bytes past the text's end: neither digits nor word
// bytes.
masks window_masks(const text_view& t, std::size_t base) {
  if (base >= t.n)
    return {};
  if (t.n - base >= window)
    return classify(t.s + base);
  unsigned char last[window] = {};
  std::memcpy(last, t.s + base, t.n - base);
  return classify(last);
}

// The word bytes of the window at `base` (within the text), padded as
// window_masks() pads.
std::uint64_t window_words(const text_view& t, std::size_t base) {
  if (t.n - base >= window)
    return classify_words(t.s + base);
  unsigned char last[window] = {};
  std::memcpy(last, t.s + base, t.n - base);
  return classify_words(last);
}

template <run::search search>
void find_all(const text_view& t, std::vector<match>& out) {
  std::size_t resume = 0;  // the end of the last match: none starts before it
  std::size_t no_card_before = 0;
  // Each window is classified once, one window ahead, and its masks serve
  // the window before it too, so that a start's view reaches 64 bytes
  // ahead. Classified in one place only, so that it is inlined. The
  // masks of the byte before the window are kept in bit 0.
  masks m;
  masks before;
  for (std::size_t ahead = 0;; ahead += window) {
    const masks next = window_masks(t, ahead);
    if (ahead > 0) {
      const std::size_t base = ahead - window;
      // A match starts at a digit whose byte before is no word byte: a
      // space or hyphen says so from the masks, a digit says not. Only
      // for a digit after any other byte (or at the text's beginning)
      // are the window's word bytes needed: never in a run of digits,
      // spaces and hyphens.
      const std::uint64_t card_before = (m.card << 1) | before.card;
      std::uint64_t starts = m.digit & card_before & ~((m.digit << 1) | before.digit);
      if (const std::uint64_t others = m.digit & ~card_before) {
        std::uint64_t word_before = window_words(t, base) << 1;
        if (base > 0 && t.word(base - 1))
          word_before |= 1;
        starts |= others & ~word_before;
      }
      before = {m.digit >> 63, m.card >> 63};
      if (resume > base) {
        starts &= from_bit(resume - base);
      }
      while (starts != 0) {
        const std::size_t off = static_cast<std::size_t>(std::countr_zero(starts));
        const std::size_t at = base + off;
        starts &= starts - 1;
        std::size_t end = match_at<search>(t, view_at(m, next, off), at, no_card_before);
        if (end != 0) {
          out.push_back({at, end - at});
          resume = end;
          starts &= from_bit(end - base);
        }
      }
    }
    if (ahead >= t.n)
      return;
    m = next;
  }
}

}  // namespace

const char* pattern_text(run::search search) {
  switch (search) {
    case run::search::ssns:
      return R"(\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b)";
    case run::search::cards:
      return R"(\b(?:\d[ -]*){13,16}\b)";
    case run::search::both:
      break;
  }
  return R"(\b\d{9}\b|\b\d{3}-\d{2}-\d{4}\b|\b\d{3} \d{2} \d{4}\b|\b(?:\d[ -]*){13,16}\b)";
}

void find(run::search search, std::string_view text, std::vector<match>& out) {
  text_view t{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  switch (search) {
    case run::search::ssns:
      return find_all<run::search::ssns>(t, out);
    case run::search::cards:
      return find_all<run::search::cards>(t, out);
    case run::search::both:
      break;
  }
  return find_all<run::search::both>(t, out);
}

}  // namespace matcher
