// Candidate validation: cleaning, the number skip list, the card check and
// recording into the suspect list and the details file.
#include <algorithm>

#include "hunt.h"
#include "hunt_internal.h"
#include "skip.h"

namespace hunt {
namespace {

// The separator bytes removed from a matched text: hyphen, the six
// whitespace bytes, full stop and vertical bar.
bool is_separator(char c) {
  switch (c) {
    case '-':
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '.':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// `s` from `pos`, at most `n` bytes; empty past the end.
std::string_view part(std::string_view s, std::size_t pos, std::size_t n) {
  return pos < s.size() ? s.substr(pos, n) : std::string_view();
}

// Writes one item line to the run file `held`, opening it for appending
// first when this target has not written to it yet.
void put_line(create::handle& held, const std::string& path,
              const std::vector<create::item>& items) {
  if (!held)
    held = create::open_append(path);
  create::write(held, path, create::item_line(items));
}

}  // namespace

bool valid_ccn(const numbers::card_table& cs, std::string_view ccn) {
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
  if (sum % 10 != 0)
    return false;
  // No key begins another, but the rule is still the shortest key first:
  // the first prefix found decides, even when its length does not fit.
  for (std::size_t k = 1; k <= 4 && k <= n; ++k) {
    auto entry = cs.find(std::string(ccn.substr(0, k)));
    if (entry == cs.end())
      continue;
    const std::vector<int>& lengths = entry->second.lengths;
    return std::find(lengths.begin(), lengths.end(), static_cast<int>(n)) != lengths.end();
  }
  return false;
}

std::string mask(std::string_view matched, bool card) {
  std::size_t digits = 0;
  for (char c : matched)
    digits += is_digit(c);
  const std::size_t shown_front = card ? 6 : 0;
  const std::size_t shown_back = digits < 4 ? digits : 4;
  std::string out(matched);
  std::size_t seen = 0;
  for (char& c : out) {
    if (!is_digit(c))
      continue;
    if (seen >= shown_front && seen < digits - shown_back)
      c = '*';
    ++seen;
  }
  return out;
}

namespace detail {

suspect_list make_suspect_list(const std::vector<std::string>& each) {
  suspect_list list;
  std::unordered_map<std::string, std::uint32_t> index;
  for (const std::string& path : each) {
    auto [entry, first] = index.try_emplace(path, static_cast<std::uint32_t>(list.paths.size()));
    if (first)
      list.paths.push_back(path);
    list.entries.push_back(entry->second);
  }
  return list;
}

scan_state start_scan(const numbers::card_table& cs, const numbers::area_table& ag,
                      const std::vector<std::string>& skipped_numbers,
                      const numbers::pattern& reg_exp, const std::string& path_to_results,
                      std::uint64_t member_limit) {
  return scan_state{
      .cs = cs,
      .ag = ag,
      .skipped_numbers = skipped_numbers,
      .reg_exp = reg_exp,
      .exceptions_path = create::join(path_to_results, create::exceptions_log_name),
      .skip_log_path = create::join(path_to_results, create::skip_log_name),
      .details_path = create::join(path_to_results, create::details_name),
      .member_limit = member_limit,
  };
}

void validate(scan_state& state, const std::vector<std::string_view>& batch,
              const std::string& path) {
  for (std::string_view matched : batch) {
    std::string& cleaned = state.cleaned;
    cleaned.clear();
    for (char c : matched) {
      if (!is_separator(c))
        cleaned += c;
    }
    if (skip::is_listed(state.skipped_numbers, cleaned)) {
      put_line(state.skip_log, state.skip_log_path,
               {create::text(path), create::text(cleaned), create::text("\tSkipped Number")});
      continue;
    }
    const bool card = cleaned.size() > 9;
    const bool valid =
        card ? valid_ccn(state.cs, cleaned)
             : valid_ssn(state.ag, part(cleaned, 0, 3), part(cleaned, 3, 2), part(cleaned, 5, 4));
    if (!valid)
      continue;
    // The details file shows the number masked; the suspect list gets the
    // entry before the line, so a failed write still leaves it counted.
    std::string shown = mask(matched, card);
    auto [entry, first] =
        state.listed.try_emplace(path, static_cast<std::uint32_t>(state.suspect.paths.size()));
    if (first)
      state.suspect.paths.push_back(path);
    state.suspect.entries.push_back(entry->second);
    if (first) {
      put_line(state.details, state.details_path,
               {create::text("\n"), create::text("\n"), create::text(path), create::text("\n"),
                create::text(std::move(shown))});
    } else {
      put_line(state.details, state.details_path, {create::text(std::move(shown))});
    }
  }
}

void search(scan_state& state, std::string_view text, const std::string& path) {
  state.matches.clear();
  numbers::find(state.reg_exp, text, state.matches);
  if (state.matches.empty())
    return;
  state.batch.clear();
  for (const numbers::match& m : state.matches) {
    state.batch.push_back(text.substr(m.offset, m.length));
  }
  validate(state, state.batch, path);
}

void finish_target(scan_state& state) {
  create::close(state.details, state.details_path);
  create::close(state.skip_log, state.skip_log_path);
}

void drop_target(scan_state& state) {
  state.details.reset();
  state.skip_log.reset();
}

}  // namespace detail
}  // namespace hunt
