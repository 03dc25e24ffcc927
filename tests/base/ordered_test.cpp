#include "base/ordered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "walk/target_list.h"

namespace {

struct slot {
  std::size_t item = 0;
  std::string text;
};

// Work that takes longer for some items, so that later items finish first.
void slow_work(std::size_t i, slot& s) {
  if (i % 7 == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  s.item = i;
  s.text = std::to_string(i);
}

TEST(OrderedRun, CommitsInItemOrderWithinTheWindow) {
  struct row {
    std::size_t items;
    unsigned threads;
    ordered::window limits;
    std::size_t longest_run;
  };
  const row rows[] = {
      {0, 4, {8, 1 << 20}, 1},   {1, 4, {8, 1 << 20}, 1},       {500, 1, {8, 1 << 20}, 5},
      {500, 3, {2, 1 << 20}, 1}, {500, 8, {16, 1}, 1},          {2000, 16, {64, 1 << 20}, 1},
      {500, 3, {2, 1 << 20}, 7}, {2000, 16, {64, 1 << 20}, 16}, {1000, 4, {16, 1}, 40},
  };
  for (const row& r : rows) {
    const std::string label = std::to_string(r.items) + " items, " + std::to_string(r.threads) +
                              " threads, window " + std::to_string(r.limits.items) +
                              ", runs up to " + std::to_string(r.longest_run);
    std::vector<std::size_t> committed;
    std::atomic<std::size_t> taken{0};
    std::size_t most_ahead = 0;
    ordered::run<slot>(
        {r.items, r.threads, r.limits},
        [&](std::size_t i) { return std::min(r.items, i + 1 + i % r.longest_run); },
        [&](unsigned worker, std::size_t i, slot& s, ordered::turn<slot>&) {
          EXPECT_LT(worker, r.threads < 1 ? 1 : r.threads) << label;
          ++taken;
          slow_work(i, s);
        },
        [&](std::size_t i, slot& s) {
          EXPECT_EQ(s.item, i) << label;
          EXPECT_EQ(s.text, std::to_string(i)) << label;
          committed.push_back(i);
          // Items taken beyond those committed never exceed the window.
          const std::size_t ahead = taken.load() - committed.size();
          most_ahead = ahead > most_ahead ? ahead : most_ahead;
        },
        [](const slot& s) { return s.text.size(); });
    ASSERT_EQ(committed.size(), r.items) << label;
    for (std::size_t i = 0; i < committed.size(); ++i)
      ASSERT_EQ(committed[i], i) << label;
    EXPECT_LE(most_ahead, r.limits.items < 2 ? 2 : r.limits.items) << label;
  }
}

TEST(OrderedRun, FailuresComeAtTheirItemsTurn) {
  for (unsigned threads : {1u, 6u}) {
    // A failed work item: every earlier item is committed first.
    std::vector<std::size_t> committed;
    EXPECT_THROW(ordered::run<slot>(
                     {100, threads, {8, 1 << 20}}, [](std::size_t i) { return i + 1; },
                     [](unsigned, std::size_t i, slot& s, ordered::turn<slot>&) {
                       if (i == 40)
                         throw std::runtime_error("work");
                       slow_work(i, s);
                     },
                     [&](std::size_t i, slot&) { committed.push_back(i); },
                     [](const slot&) { return std::size_t{0}; }),
                 std::runtime_error);
    EXPECT_EQ(committed.size(), 40u) << threads;

    // A failed commit stops the workers and propagates.
    std::atomic<std::size_t> worked{0};
    EXPECT_THROW(ordered::run<slot>(
                     {100000, threads, {8, 1 << 20}}, [](std::size_t i) { return i + 1; },
                     [&](unsigned, std::size_t i, slot& s, ordered::turn<slot>&) {
                       ++worked;
                       slow_work(i, s);
                     },
                     [](std::size_t i, slot&) {
                       if (i == 10)
                         throw std::runtime_error("commit");
                     },
                     [](const slot&) { return std::size_t{0}; }),
                 std::runtime_error);
    EXPECT_LT(worked.load(), 100u) << threads;
  }
}

// Items whose work hands its text on in parts while in turn: every
// item's parts and rest come in order and whole, and the text held at any
// time, finished or not, stays near the window whatever the items' size.
TEST(OrderedRun, PartsHandedOnInTurnComeFirstAndKeepWhatIsHeldBounded) {
  constexpr std::size_t chunk = 1000;
  constexpr std::size_t chunks = 50;  // an item's text: far beyond the window
  const ordered::window limits{32, 10 * chunk};
  for (unsigned threads : {1u, 4u}) {
    std::vector<std::string> texts(60);
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> most_live{0};
    ordered::run<slot>(
        {texts.size(), threads, limits}, [](std::size_t i) { return i + 1; },
        [&](unsigned, std::size_t i, slot& s, ordered::turn<slot>& t) {
          slot part;
          for (std::size_t k = 0; k < chunks; ++k) {
            s.text += std::string(chunk, static_cast<char>('a' + (i + k) % 26));
            const std::size_t now = live += chunk;
            for (std::size_t m = most_live; now > m && !most_live.compare_exchange_weak(m, now);) {
            }
            if (t.may_pass(s.text.size())) {
              part.item = i;
              part.text = std::move(s.text);
              s.text.clear();
              t.pass(part);
            }
          }
          s.item = i;
        },
        [&](std::size_t i, slot& s) {
          EXPECT_EQ(s.item, i);
          texts[i] += s.text;
          live -= s.text.size();
          s = slot();
        },
        [](const slot& s) { return s.text.size(); });
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::string whole;
      for (std::size_t k = 0; k < chunks; ++k)
        whole += std::string(chunk, static_cast<char>('a' + (i + k) % 26));
      ASSERT_EQ(texts[i], whole) << threads << " threads, item " << i;
    }
    // The items not in turn wait beyond the window; the one in turn hands
    // on all it has at each step, once in the hands of the committer.
    EXPECT_LE(most_live.load(), 2 * limits.bytes + 2 * (threads + 1) * chunk) << threads;
  }
}

// A part that cannot be committed ends the run as a failed commit does,
// with every item before its own committed whole.
TEST(OrderedRun, FailedPartEndsTheRun) {
  for (unsigned threads : {1u, 6u}) {
    std::vector<std::size_t> committed;
    EXPECT_THROW(ordered::run<slot>(
                     {100, threads, {8, 1 << 20}}, [](std::size_t i) { return i + 1; },
                     [](unsigned, std::size_t i, slot& s, ordered::turn<slot>& t) {
                       slow_work(i, s);
                       slot part;
                       part.item = i;
                       while (i == 7 && t.may_pass(1)) {
                         t.pass(part);
                         part.item = i;
                       }
                     },
                     [&](std::size_t i, slot& s) {
                       if (s.item == 7 && i == 7)
                         throw std::runtime_error("part");
                       committed.push_back(i);
                     },
                     [](const slot&) { return std::size_t{0}; }),
                 std::runtime_error);
    EXPECT_EQ(committed.size(), 7u) << threads;
  }
}

// A slot that packs when it holds no text, as the scan's does when a
// target has no lines.
struct packing_slot {
  std::size_t item = 0;
  std::string text;
  bool flag = false;
  std::uint8_t pack() const { return text.empty() ? static_cast<std::uint8_t>(flag ? 3 : 1) : 0; }
  void unpack(std::uint8_t code) {
    item = ~std::size_t{0};
    flag = code == 3;
  }
};

// Items told by another thread while the run goes on (a list that grows):
// they are worked as they come, no commit comes before the last is known,
// and every item is committed in order, a packed slot as its code says and
// a slot with text whole, whatever the window.
TEST(OrderedRun, ItemsToldWhileItRunsAreWorkedAtOnceAndCommittedOnceAllAreKnown) {
  struct row {
    std::size_t items;
    unsigned threads;
    ordered::window limits;
  };
  const row rows[] = {
      {0, 4, {8, 1 << 20}},    {1, 4, {8, 1 << 20}}, {3000, 1, {8, 1 << 20}},
      {3000, 4, {8, 1 << 20}}, {3000, 16, {2, 1}},   {200000, 8, {64, 1 << 16}},
  };
  for (const row& r : rows) {
    const std::string label = std::to_string(r.items) + " items, " + std::to_string(r.threads) +
                              " threads, window " + std::to_string(r.limits.items);
    // Item i holds text when i % 5 == 0, a flag when i % 3 == 0.
    auto has_text = [](std::size_t i) { return i % 5 == 0; };
    std::atomic<std::size_t> told{0};
    std::atomic<bool> all{false};
    std::atomic<std::size_t> worked_before_all{0};
    // Several threads work ahead of the list's end: the last items are
    // told once one was worked (or after 10 s, and the test fails). One
    // thread waits for the end, as with a list known at the start.
    const bool works_ahead = r.threads > 1 && r.items > 1000;
    std::thread teller([&] {
      for (std::size_t n = 0; n < r.items;) {
        n = std::min(r.items, n + 1 + n / 3);
        if (n == r.items && works_ahead) {
          for (int wait = 0; wait < 10000 && worked_before_all.load() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        told.store(n);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      all.store(true);
    });
    std::vector<std::size_t> committed;
    bool committed_early = false;
    std::size_t told_at_start = 0;
    ordered::run<packing_slot>(
        {.n = 0,
         .threads = r.threads,
         .limits = r.limits,
         .known =
             [&] {
               const bool every = all.load();
               return ordered::known_items{told.load(), every};
             },
         .all_known = [&](std::size_t n) { told_at_start = n; }},
        [&](std::size_t i) { return i + 1 + i % 4; },
        [&](unsigned, std::size_t i, packing_slot& s, ordered::turn<packing_slot>&) {
          if (!all.load())
            ++worked_before_all;
          s.item = i;
          s.flag = i % 3 == 0;
          if (has_text(i))
            s.text = std::to_string(i);
        },
        [&](std::size_t i, packing_slot& s) {
          committed_early = committed_early || !all.load();
          EXPECT_EQ(s.flag, i % 3 == 0) << label << ", item " << i;
          EXPECT_EQ(s.text, has_text(i) ? std::to_string(i) : "") << label << ", item " << i;
          if (has_text(i)) {
            EXPECT_EQ(s.item, i) << label;
          }
          committed.push_back(i);
          s = packing_slot();
        },
        [](const packing_slot& s) { return s.text.size(); });
    teller.join();
    EXPECT_FALSE(committed_early) << label;
    EXPECT_EQ(told_at_start, r.items) << label;
    ASSERT_EQ(committed.size(), r.items) << label;
    for (std::size_t i = 0; i < committed.size(); ++i)
      ASSERT_EQ(committed[i], i) << label;
    if (works_ahead) {
      EXPECT_GT(worked_before_all.load(), 0u) << label;
    }
  }
}

TEST(TargetList, PathsComeBackAsGiven) {
  const std::vector<std::string> given = {
      "/a/b/c.txt", "/a/b/d.txt", "/top",       "relative",
      "x//double",  "dir/",       "/a/b/c.txt", "/a/" + std::string(300, 'n'),
  };
  walk::target_list list = walk::list_of(given);
  EXPECT_EQ(walk::paths(list), given);
  EXPECT_EQ(list.folder_of(0), list.folder_of(1));
  EXPECT_NE(list.folder_of(1), list.folder_of(2));
}

TEST(TargetList, WalkRecordsKeepNamesIdentitiesAndFolders) {
  walk::target_list list;
  std::vector<std::string> expected;
  // Enough names to fill many blocks, and one larger than a block.
  const std::uint32_t first = list.add_folder("/search", {1, 2});
  const std::uint32_t second = list.add_folder("/search/sub/", {1, 3});
  for (std::uint64_t i = 0; i < 100000; ++i) {
    const std::string name = "file_" + std::to_string(i);
    list.add(i % 2 == 0 ? first : second, name, {7, i}, i);
    expected.push_back((i % 2 == 0 ? "/search/" : "/search/sub/") + name);
  }
  const std::string huge(3 << 20, 'h');
  list.add(first, huge, {7, 1}, std::uint64_t{9} << 20);
  expected.push_back("/search/" + huge);
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(walk::paths(list), expected);
  EXPECT_EQ(list.id(12345), (platform::file_id{7, 12345}));
  EXPECT_EQ(list.folder_id(second), (platform::file_id{1, 3}));
  EXPECT_EQ(list.name(99999), "file_99999");
  EXPECT_EQ(list.size(12345), 12345u);
  EXPECT_EQ(list.size(100000), std::uint64_t{9} << 20);
  // 40 bytes a target beside its name, whatever the path's length.
  EXPECT_LT(list.memory(), 100000 * (40 + 11) + (3 << 20) + (4 << 20));
}

}  // namespace
