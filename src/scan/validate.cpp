// Candidate validation: cleaning, the number skip list, the card check and
// recording into the suspect list and the details file.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KIVRANE_SSE2 1
#endif

#include "base/item_line.h"
#include "base/stop.h"
#include "platform/platform.h"
#include "scan/checks.h"
#include "scan/scan.h"
#include "scan/scan_internal.h"
#include "walk/skip.h"

namespace scan {
namespace {

// The separator bytes removed from a matched text: hyphen, the six
// whitespace bytes, full stop and vertical bar. A table, since every byte
// of every match is tested.
constexpr std::array<bool, 256> make_separators() {
  std::array<bool, 256> table{};
  for (unsigned char c : {'-', ' ', '\t', '\n', '\v', '\f', '\r', '.', '|'})
    table[c] = true;
  return table;
}
constexpr std::array<bool, 256> separators = make_separators();

bool is_separator(char c) {
  return separators[static_cast<unsigned char>(c)];
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::uint64_t length_bit(std::size_t length) {
  return std::uint64_t{1} << (length < 63 ? length : 63);
}

std::uint64_t length_bits(const std::vector<std::string>& entries) {
  std::uint64_t bits = 0;
  for (const std::string& entry : entries)
    bits |= length_bit(entry.size());
  return bits;
}

// `text` (at most 16 bytes) as a key: its bytes zero-padded into two
// words, and its length, so that texts differing in a zero byte differ too.
std::array<std::uint64_t, 3> skip_key(std::string_view text) {
  char bytes[16] = {};
  std::memcpy(bytes, text.data(), text.size());
  std::array<std::uint64_t, 3> key{0, 0, text.size()};
  std::memcpy(&key[0], bytes, 8);
  std::memcpy(&key[1], bytes + 8, 8);
  return key;
}

std::vector<std::array<std::uint64_t, 3>> skip_keys(const std::vector<std::string>& entries) {
  std::vector<std::array<std::uint64_t, 3>> keys;
  for (const std::string& entry : entries) {
    if (entry.size() <= 16)
      keys.push_back(skip_key(entry));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Whether the cleaned number `cleaned` is on the number skip list.
bool skipped(const detail::scan_state& state, std::string_view cleaned) {
  if ((state.skipped_lengths & length_bit(cleaned.size())) == 0)
    return false;
  if (cleaned.size() > 16)
    return skip::is_listed(state.skipped_numbers, cleaned);
  return std::binary_search(state.skipped_keys.begin(), state.skipped_keys.end(),
                            skip_key(cleaned));
}

// Appends `matched` to `out` as the details file shows it (see mask()).
void append_masked(std::string_view matched, bool card, std::string& out) {
  std::size_t digits = 0;
  for (char c : matched)
    digits += is_digit(c);
  const std::size_t shown_front = card ? 6 : 0;
  const std::size_t shown_back = digits < 4 ? digits : 4;
  const std::size_t start = out.size();
  out.append(matched);
  std::size_t seen = 0;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (!is_digit(out[i]))
      continue;
    if (seen >= shown_front && seen < digits - shown_back)
      out[i] = '*';
    ++seen;
  }
}

// True when the digits of `ccn` pass the Luhn checksum; false when it holds
// any other byte.
bool luhn_passes(std::string_view ccn) {
  const std::size_t n = ccn.size();
  const std::size_t oddeven = n % 2;
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(ccn[i]))
      return false;
    int value = ccn[i] - '0';
    if (i % 2 == oddeven) {
      value *= 2;
      if (value > 9)
        value -= 9;
    }
    sum += value;
  }
  return sum % 10 == 0;
}

// The card table entry that decides for a number beginning with `digits`:
// that of the first of its first 1, 2, 3 and 4 digits that is a key, even
// when a longer prefix would be a key too; nullptr when none is.
const numbers::card_entry* deciding_entry(const numbers::card_table& cs, std::string_view digits) {
  for (std::size_t k = 1; k <= 4 && k <= digits.size(); ++k) {
    auto entry = cs.find(std::string(digits.substr(0, k)));
    if (entry != cs.end())
      return &entry->second;
  }
  return nullptr;
}

// For every four-digit beginning, in numeric order: bit n set when the
// entry that decides for it allows n digits.
std::vector<std::uint32_t> card_lengths(const numbers::card_table& cs) {
  std::vector<std::uint32_t> bits(10000, 0);
  for (int p = 0; p < 10000; ++p) {
    const char digits[4] = {static_cast<char>('0' + p / 1000),
                            static_cast<char>('0' + p / 100 % 10),
                            static_cast<char>('0' + p / 10 % 10), static_cast<char>('0' + p % 10)};
    const numbers::card_entry* entry = deciding_entry(cs, std::string_view(digits, 4));
    if (entry == nullptr)
      continue;
    for (int length : entry->lengths) {
      if (length >= 0 && length < 32)
        bits[p] |= std::uint32_t{1} << length;
    }
  }
  return bits;
}

// For a target the readers read, whether the number `cleaned` is recorded
// (in the details or the skip log): every time
// the raw search finds it, and from the readers' text only when they have
// found it more often than the raw search.
bool counts_once(detail::scan_state& state, std::string_view cleaned) {
  if (!state.from_reader) {
    state.once.raw(cleaned);
    return true;
  }
  return state.once.from_reader(cleaned);
}

// The number of bits set in x, inline where the compiler may not assume a
// popcnt instruction.
int bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Bit i set where byte i of the 16 at p is a digit, in `digits`, and where
// it is neither a digit, a space nor a hyphen, in `others`.
void classify16(const char* p, std::uint64_t& digits, std::uint64_t& others) {
#ifdef KIVRANE_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i joint =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
  others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, joint))) & 0xffff;
#else
  digits = 0;
  others = 0;
  for (int i = 0; i < 16; ++i) {
    digits |= std::uint64_t{is_digit(p[i])} << i;
    others |= std::uint64_t{!is_digit(p[i]) && p[i] != ' ' && p[i] != '-'} << i;
  }
#endif
}

// What the bytes of a match tell of it before it is validated in full.
enum class verdict { invalid, valid, skipped, unknown };

// The verdict of validate() on the match `m` of `text`, told from its
// digits alone when it has nine to sixteen of them and no other bytes than
// digits, spaces and hyphens (unknown otherwise), so that its digits are
// the cleaned number: the digits are found by bit masks of 16 bytes at a
// time, and a card number of a length the skip list has no entry of is
// turned away by its first four digits and its length before its digits
// are gathered, as valid_card() would. A valid or skipped number's digits
// are left in `number`, `*n` of them. Most matches of a digit-dense text
// are turned away here, without being cleaned.
verdict judge(const detail::scan_state& state, std::string_view text, const matcher::match& m,
              char (&number)[16], std::size_t* n) {
  // Masks of the match's first 64 bytes, and its digits counted to the end.
  constexpr std::size_t masked = 64;
  const char* s = text.data() + m.offset;
  std::uint64_t first_digits = 0;
  // Digits past the first 64 bytes are counted as they come, those within
  // them once at the end.
  std::size_t count = 0;
  for (std::size_t at = 0; at < m.length; at += 16) {
    std::uint64_t digits = 0;
    std::uint64_t others = 0;
    const std::size_t in_text = text.size() - m.offset - at;
    if (in_text >= 16) {
      classify16(s + at, digits, others);
    } else {
      char last[16] = {};
      std::memcpy(last, s + at, in_text);
      classify16(last, digits, others);
    }
    const std::size_t left = m.length - at;
    const std::uint64_t inside = left >= 16 ? 0xffff : (std::uint64_t{1} << left) - 1;
    if ((others & inside) != 0)
      return verdict::unknown;
    digits &= inside;
    if (at < masked)
      first_digits |= digits << at;
    else
      count += static_cast<std::size_t>(bit_count(digits));
  }
  count += static_cast<std::size_t>(bit_count(first_digits));
  if (count < 9 || count > 16)
    return verdict::unknown;
  // A number of a length the skip list holds is looked up there before
  // it is checked.
  const bool skip_length = (state.skipped_lengths & length_bit(count)) != 0;
  // Up to four digits from the masks; all nine or more when the match
  // lies within them.
  std::size_t gathered = 0;
  auto gather = [&](std::size_t up_to) {
    for (; gathered < up_to && first_digits != 0; first_digits &= first_digits - 1)
      number[gathered++] = s[std::countr_zero(first_digits)];
  };
  if (count > 9 && !skip_length) {
    gather(4);
    if (gathered < 4)
      return verdict::unknown;
    const std::size_t p = (number[0] - '0') * 1000 + (number[1] - '0') * 100 +
                          (number[2] - '0') * 10 + (number[3] - '0');
    if ((state.card_lengths[p] >> count & 1) == 0)
      return verdict::invalid;
  }
  gather(count);
  if (gathered < count)
    return verdict::unknown;
  const std::string_view cleaned(number, count);
  *n = count;
  if (skip_length && skipped(state, cleaned))
    return verdict::skipped;
  const bool valid =
      count == 9 ? detail::valid_ssn_in_scan(state, cleaned) : detail::valid_card(state, cleaned);
  return valid ? verdict::valid : verdict::invalid;
}

// Records the valid number `matched`, `cleaned` once cleaned, into
// state.out: its count and its masked details line (unless a target the
// readers read has recorded it already, see counts_once()).
void record_valid(detail::scan_state& state, std::string_view matched, std::string_view cleaned) {
  if (state.counting && !counts_once(state, cleaned))
    return;
  target_output& out = state.out;
  ++out.count;
  // The details file shows the number masked.
  const std::size_t start = out.details.size();
  append_masked(matched, cleaned.size() > 9, out.details);
  const std::string_view shown = std::string_view(out.details).substr(start);
  if (shown.find('\n') == std::string_view::npos) {
    // The item line of one text without a newline in it is that text and
    // the line ending.
    out.details += platform::line_ending();
    return;
  }
  std::string text(shown);
  out.details.resize(start);
  out.details += lines::item_line({lines::text(std::move(text))});
}

// Records the number `cleaned`, found in the file `path`, on the number
// skip list into state.out's skip-log lines (unless a target the readers
// read has recorded it already, see counts_once()).
void record_skipped(detail::scan_state& state, std::string_view cleaned, const std::string& path) {
  if (state.counting && !counts_once(state, cleaned))
    return;
  state.out.skip += lines::item_line(
      {lines::text(path), lines::text(std::string(cleaned)), lines::text("\tSkipped Number")});
}

// Cleans, tests and records the matched text `matched` (see validate()).
void validate_one(detail::scan_state& state, std::string_view matched, const std::string& path) {
  // Cleaned in place in a buffer kept by the scan: no allocation once it
  // has grown to the longest match.
  if (state.cleaned.size() < matched.size())
    state.cleaned.resize(matched.size());
  char* cleaned_bytes = state.cleaned.data();
  std::size_t n = 0;
  for (char c : matched) {
    cleaned_bytes[n] = c;
    n += !is_separator(c);
  }
  const std::string_view cleaned(cleaned_bytes, n);
  if (skipped(state, cleaned)) {
    record_skipped(state, cleaned, path);
    return;
  }
  const bool valid = cleaned.size() > 9 ? detail::valid_card(state, cleaned)
                                        : detail::valid_ssn_in_scan(state, cleaned);
  if (valid)
    record_valid(state, matched, cleaned);
}

}  // namespace

bool valid_ccn(const numbers::card_table& cs, std::string_view ccn) {
  if (!luhn_passes(ccn))
    return false;
  const numbers::card_entry* entry = deciding_entry(cs, ccn);
  if (entry == nullptr)
    return false;
  return std::find(entry->lengths.begin(), entry->lengths.end(), static_cast<int>(ccn.size())) !=
         entry->lengths.end();
}

std::string mask(std::string_view matched, bool card) {
  std::string out;
  append_masked(matched, card, out);
  return out;
}

namespace detail {

scan_state start_scan(const numbers::tables& tables,
                      const std::vector<std::string>& skipped_numbers, run::search search,
                      scan::sink* to, std::uint64_t member_limit) {
  return scan_state{
      .tables = tables,
      .skipped_numbers = skipped_numbers,
      .skipped_lengths = length_bits(skipped_numbers),
      .skipped_keys = skip_keys(skipped_numbers),
      .card_lengths = card_lengths(tables.cards),
      .area_keys = area_keys(tables.areas),
      .search = search,
      .to = to,
      .member_limit = member_limit,
  };
}

scan_state scan_like(const scan_state& other) {
  return scan_state{
      .tables = other.tables,
      .skipped_numbers = other.skipped_numbers,
      .skipped_lengths = other.skipped_lengths,
      .skipped_keys = other.skipped_keys,
      .card_lengths = other.card_lengths,
      .area_keys = other.area_keys,
      .search = other.search,
      .to = nullptr,
      .member_limit = other.member_limit,
      .formats = other.formats,
  };
}

bool valid_card(const scan_state& state, std::string_view ccn) {
  const std::size_t n = ccn.size();
  if (n < 4 || n >= 32 || !is_digit(ccn[0]) || !is_digit(ccn[1]) || !is_digit(ccn[2]) ||
      !is_digit(ccn[3]))
    return false;
  const std::size_t p =
      (ccn[0] - '0') * 1000 + (ccn[1] - '0') * 100 + (ccn[2] - '0') * 10 + (ccn[3] - '0');
  // The beginning and length rule turns most candidates away before the
  // checksum is summed.
  return (state.card_lengths[p] >> n & 1) != 0 && luhn_passes(ccn);
}

void validate(scan_state& state, const std::vector<std::string_view>& batch,
              const std::string& path) {
  for (std::string_view matched : batch)
    validate_one(state, matched, path);
  pass_on_lines(state);
}

void pass_on_lines(scan_state& state) {
  if (state.pass_on && !state.holding && state.out.bytes() >= pass_size)
    state.pass_on(state.out);
}

void validate_matches(scan_state& state, std::string_view text, const std::string& path) {
  if (state.matches.empty())
    return;
  char number[16];
  std::size_t n = 0;
  for (const matcher::match& m : state.matches) {
    const std::string_view matched = text.substr(m.offset, m.length);
    switch (judge(state, text, m, number, &n)) {
      case verdict::invalid:
        break;
      case verdict::valid:
        record_valid(state, matched, std::string_view(number, n));
        break;
      case verdict::skipped:
        record_skipped(state, std::string_view(number, n), path);
        break;
      case verdict::unknown:
        validate_one(state, matched, path);
        break;
    }
  }
  pass_on_lines(state);
}

void commit(scan_state& state, target_output& out, std::size_t target, const std::string& path) {
  // A target searched in pieces has one entry, and one heading before its
  // first valid number.
  bool first = false;
  if (out.count > 0) {
    first = state.suspect.entries.empty() || state.suspect.entries.back().target != target;
    if (first)
      state.suspect.entries.push_back({target, out.count});
    else
      state.suspect.entries.back().count += out.count;
  }
  state.to->take(out, path, first);
  discard(out);
}

void discard(target_output& out) {
  // The buffers are let go rather than kept for the targets after it: a
  // parallel scan has many outputs in flight and thousands of slots, and
  // what each kept would add up. (Assigning an empty string would keep the
  // buffer: a swap gives it up.)
  for (std::string* lines : {&out.details, &out.skip, &out.exceptions})
    std::string().swap(*lines);
  out.count = 0;
  out.counted = false;
  out.tag = "most_other_files";
}

void end_scan(scan_state& state) {
  state.to->end();
}

}  // namespace detail
}  // namespace scan
