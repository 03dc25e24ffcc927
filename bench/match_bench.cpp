// Speed of the text search of a file's content block by block, as the scan
// reads it: prose with a number now and then, and a log dense with digits
// (timestamps, ids, amounts, card numbers and SSNs), in each search mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/run.h"
#include "scan/block_search.h"
#include "scan/matcher.h"

namespace {

// Two generators build pseudo-random texts of 4,194,304 bytes from fixed seeds, and the timed loop
// copies a text piece by piece into the search's own buffer and counts the matches. Each text is
// built once, outside the timing, and kept for every mode, so the modes are compared on the same
// bytes. One search object serves all passes of a run, so each pass has to restart it first.
constexpr std::size_t corpus_bytes = 4 << 20;

struct random_numbers {
  std::uint64_t state;
  std::uint64_t next() {
    // The product wraps modulo 2^64, which unsigned arithmetic allows; the shift then drops the
    // weaker low bits and leaves a 31-bit value.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  // `n` must not be 0, as it is the divisor.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  std::string digits(unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i)
      s += static_cast<char>('0' + below(10));
    return s;
  }
};

std::string prose() {
  static const char* const words[] = {
      "the",    "report", "of",      "quarterly", "results", "shows",    "that",   "our",
      "team",   "has",    "worked",  "with",      "many",    "partners", "across", "regions",
      "and",    "will",   "present", "findings",  "at",      "meeting",  "in",     "spring",
      "budget", "review", "notes",   "customer",  "service", "improved", "since",  "last"};
  random_numbers r{1};
  std::string s;
  while (s.size() < corpus_bytes) {
    // Of 400 rolls, 0 gives a 3-2-4 number, 1 a spaced 16-digit number starting with 4, 2 to 5 a
    // run of one to four digits, and the other 394 a word.
    unsigned roll = r.below(400);
    if (roll == 0) {
      s += r.digits(3) + "-" + r.digits(2) + "-" + r.digits(4);
    } else if (roll == 1) {
      s += "4" + r.digits(3) + " " + r.digits(4) + " " + r.digits(4) + " " + r.digits(4);
    } else if (roll < 6) {
      s += r.digits(1 + r.below(4));
    } else {
      s += words[r.below(std::size(words))];
    }
    s += r.below(12) == 0 ? ".\n" : " ";
  }
  // The last token may overshoot, so the text is cut to the exact size, possibly inside a token.
  s.resize(corpus_bytes);
  return s;
}

std::string digit_log() {
  static const char* const levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
  random_numbers r{2};
  std::string s;
  while (s.size() < corpus_bytes) {
    // Digits are drawn freely, so a day of 87 or an hour of 93 can occur.
    s += "2026-12-" + r.digits(2) + " " + r.digits(2) + ":" + r.digits(2) + ":" + r.digits(2) +
         "." + r.digits(3) + " " + levels[r.below(4)] + " [worker-" + r.digits(1) +
         "] req=" + r.digits(8) + " user=" + r.digits(6) + " amount=" + r.digits(3) + "." +
         r.digits(2);
    switch (r.below(4)) {
      case 0:
        s += " card=4" + r.digits(3) + " " + r.digits(4) + " " + r.digits(4) + " " + r.digits(4);
        break;
      case 1:
        s += " ssn=" + r.digits(3) + "-" + r.digits(2) + "-" + r.digits(4);
        break;
      case 2:
        // Unbroken runs of 9 and 16 digits, as long as the grouped numbers of the other cases but
        // without separators.
        s += " acct=" + r.digits(9) + " ref=" + r.digits(16);
        break;
      default:
        s += " ip=10." + r.digits(1) + "." + r.digits(2) + "." + r.digits(3);
    }
    s += " latency_ms=" + r.digits(2) + "\n";
  }
  s.resize(corpus_bytes);
  return s;
}

void run(benchmark::State& state, const std::string& corpus) {
  const run::search wanted = run::every_search[state.range(0)];
  std::vector<matcher::match> found;
  scan::detail::block_search search;
  std::size_t matches = 0;
  for (auto _ : state) {
    // The copy into the block stands for the read.
    search.restart();
    for (std::size_t at = 0;;) {
      const std::size_t count = std::min(search.room_size(), corpus.size() - at);
      std::memcpy(search.room(), corpus.data() + at, count);
      at += count;
      // Only a piece shorter than the room ends the pass; a text that fills the last room exactly
      // takes one more round with a count of 0.
      const bool end = count < search.room_size();
      search.take(wanted, count, end, found);
      matches += found.size();
      if (end)
        break;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  // Matches and bytes both add up over the iterations, so the rate does not depend on their
  // number: 4,194 matches in one pass give about 1,000 per million bytes.
  state.counters["matches_per_MB"] = benchmark::Counter(
      static_cast<double>(matches) * 1e6 / static_cast<double>(state.iterations() * corpus.size()));
}

void prose_blocks(benchmark::State& state) {
  static const std::string corpus = prose();
  run(state, corpus);
}

void digit_log_blocks(benchmark::State& state) {
  static const std::string corpus = digit_log();
  run(state, corpus);
}

// The arguments 0 to 2 index run::every_search, which must hold at least three entries.
BENCHMARK(prose_blocks)->DenseRange(0, 2)->ArgName("mode");
BENCHMARK(digit_log_blocks)->DenseRange(0, 2)->ArgName("mode");

}  // namespace
