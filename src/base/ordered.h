// Work on a numbered sequence of items by several threads, with the results
// taken in sequence order by the calling thread: what the results are
// turned into (files, console lines, dialogs) is the same as with one
// thread, while the work itself runs on every thread given.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace ordered {

// Limits of the work done ahead of the calling thread.
struct window {
  std::size_t items;  // items taken but not yet committed
  std::size_t bytes;  // bytes of results, finished or not, not yet committed
};

namespace detail {

// Waits a moment for another thread's progress: a few yields first, then
// short sleeps. A thread that waits this way is never woken, so finishing
// an item costs its worker nothing beyond a store; on many small items
// that is cheaper than waking the waiting thread for each.
class backoff {
 public:
  void pause() {
    if (rounds_ < 16) {
      ++rounds_;
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  unsigned rounds_ = 0;
};

}  // namespace detail

// How many items a run knows of at one moment, and whether that is all.
struct known_items {
  std::size_t n;
  bool all;
};

// The items a run works on and the threads it works with.
struct sequence {
  std::size_t n;     // the items are 0 to n - 1, unless `known` is set
  unsigned threads;  // worker threads, the calling thread among them
  window limits;
  // Called on the calling thread, before the first commit, when the
  // system refused a thread: with how many workers were started (0 when
  // none was, and the calling thread works alone) and the errno value of
  // the refusal.
  std::function<void(unsigned started, int error)> short_of_threads = {};
  // Set when the items are not all known at the start (a list that grows
  // while it is worked on): asked, one call at a time and from any of the
  // run's threads, how many items are known now, a number that never
  // falls. Items are worked on as soon as they are known; the first
  // commit waits until all are.
  std::function<known_items()> known = {};
  // Called on the calling thread once every item is known, before
  // s.short_of_threads and the first commit. What it throws ends the run
  // as a failed commit does.
  std::function<void(std::size_t n)> all_known = {};
};

// A slot that says in one small code all it holds when it holds little:
// pack() gives a code from 1 to 127, or 0 when the slot holds more than
// a code can say. A finished item whose slot packs keeps only its code
// until its commit, which gets a slot as commit leaves one, unpack(code)
// applied; so items worked far ahead of their commit (while the list
// grows) cost a byte each unless they hold results.
template <typename Slot>
concept packable = requires(const Slot& s, Slot& t, std::uint8_t code) {
  { s.pack() } -> std::convertible_to<std::uint8_t>;
  t.unpack(code);
};

// The text of an exceptions-log line for a pool that could start only
// `started` of the `asked` threads (the system refused the next with
// errno value `error`): "Only 3 of 16 threads could be started (...);
// `work` goes on with 3", or "... with the calling thread alone".
inline std::string shortfall_text(unsigned started, unsigned asked, int error,
                                  const std::string& work) {
  return "Only " + std::to_string(started) + " of " + std::to_string(asked) +
         " threads could be started (" + platform::errno_text(error, "") + "); " + work +
         " goes on with " + (started > 0 ? std::to_string(started) : "the calling thread alone");
}

namespace detail {

// What the workers, the committing thread and each item's turn share.
template <typename Slot>
struct shared {
  std::size_t most_held = 0;              // the window's bytes
  std::atomic<std::size_t> committed{0};  // items committed so far
  std::atomic<std::size_t> held{0};       // bytes held by items taken, as last told
  std::atomic<bool> stopping{false};
  // Set once commits have begun: until then no item is in turn.
  std::atomic<bool> open{false};
  // The part handed on by the item in turn, waiting for the committing
  // thread while `full`.
  Slot part{};
  std::atomic<bool> full{false};
};

// One byte for every item known and not yet committed: 0 until it is
// done, then its slot's code (see packable) or `held` when its slot is
// held whole. The bytes come in chunks, made by the thread that tells of
// new items before it tells of them, and freed by the committing thread
// once it has committed every item of a chunk.
class item_states {
 public:
  static constexpr std::uint8_t not_done = 0;
  static constexpr std::uint8_t held = 0x80;

  item_states() : chunks_(new std::atomic<std::uint8_t>*[most_chunks]()) {}
  ~item_states() {
    for (std::size_t k = 0; k < made_; ++k)
      delete[] chunks_[k];
  }
  item_states(const item_states&) = delete;
  item_states& operator=(const item_states&) = delete;

  // Makes the bytes of items [0, n). Throws std::length_error past the
  // most items a run can have.
  void cover(std::size_t n) {
    if (n > most_chunks * chunk)
      throw std::length_error("too many items");
    for (; made_ * chunk < n; ++made_)
      chunks_[made_] = new std::atomic<std::uint8_t>[chunk]();
  }

  std::atomic<std::uint8_t>& at(std::size_t i) { return chunks_[i / chunk][i % chunk]; }

  // Frees the chunk that item i - 1 ended, if it did: every item before i
  // is committed.
  void committed_before(std::size_t i) {
    if (i % chunk != 0)
      return;
    delete[] chunks_[i / chunk - 1];
    chunks_[i / chunk - 1] = nullptr;
  }

 private:
  static constexpr std::size_t chunk = std::size_t{1} << 16;
  static constexpr std::size_t most_chunks = std::size_t{1} << 16;
  std::unique_ptr<std::atomic<std::uint8_t>*[]> chunks_;
  std::size_t made_ = 0;  // the telling thread's alone
};

}  // namespace detail

// What the work on one item sees of the run: whether every item before it
// is committed, so that the results it has so far can be handed on to the
// committing thread while it goes on. A long item's results are then
// written as they come rather than held whole.
template <typename Slot>
class turn {
 public:
  // Tells the run that the item's results so far hold `bytes`. Returns
  // true when the item is in turn, so that pass() may hand them on. When
  // it is not and the bytes held by every item taken, finished or not, are
  // beyond the window, waits until there is room again or the item's turn
  // comes. Returns false once the run is stopping, or with one thread once
  // a part has failed.
  bool may_pass(std::size_t bytes) {
    if (direct_)
      return !failure_;
    s_->held.fetch_add(bytes, std::memory_order_relaxed);
    s_->held.fetch_sub(told_, std::memory_order_relaxed);
    told_ = bytes;
    detail::backoff wait;
    for (;;) {
      if (s_->stopping.load(std::memory_order_relaxed))
        return false;
      if (s_->open.load(std::memory_order_acquire) &&
          s_->committed.load(std::memory_order_acquire) == item_)
        return true;
      if (s_->held.load(std::memory_order_relaxed) <= s_->most_held)
        return false;
      wait.pause();
    }
  }

  // True when every item before this one is committed (always with one
  // thread, which works the items in turn), or once the run is stopping:
  // nothing the items before it would still do is to be waited for.
  bool before_done() const {
    return direct_ || s_->stopping.load(std::memory_order_relaxed) ||
           s_->committed.load(std::memory_order_acquire) == item_;
  }

  // Hands `part` (results of the item in turn, as may_pass() found it) on:
  // they are committed, commit(i, part), before the item's later parts and
  // its slot. `part` comes back as commit leaves a slot. Waits while the
  // part handed on before is not yet committed; drops `part` when the run
  // is stopping.
  void pass(Slot& part) {
    if (direct_) {
      try {
        direct_(item_, part);
      } catch (...) {
        failure_ = std::current_exception();
      }
      return;
    }
    detail::backoff wait;
    while (s_->full.load(std::memory_order_acquire)) {
      if (s_->stopping.load(std::memory_order_relaxed))
        return;
      wait.pause();
    }
    using std::swap;
    swap(s_->part, part);
    s_->held.fetch_sub(told_, std::memory_order_relaxed);
    told_ = 0;
    s_->full.store(true, std::memory_order_release);
  }

 private:
  template <typename S, typename RunEnd, typename Work, typename Commit, typename Size>
  friend void run(const sequence&, RunEnd, Work, Commit, Size);

  explicit turn(detail::shared<Slot>* s) : s_(s) {}
  explicit turn(std::function<void(std::size_t, Slot&)> direct) : direct_(std::move(direct)) {}

  void start(std::size_t item) {
    item_ = item;
    told_ = 0;
  }

  detail::shared<Slot>* s_ = nullptr;
  // With one thread, parts are committed at once through this, and the
  // first failure kept for the item's end.
  std::function<void(std::size_t, Slot&)> direct_;
  std::exception_ptr failure_;
  std::size_t item_ = 0;
  std::size_t told_ = 0;  // bytes last told to may_pass()
};

// Runs `work(worker, i, slot, turn)` for every item i of [0, s.n) on
// `s.threads` threads (worker numbers 0 to threads - 1) and `commit(i,
// slot)` on the calling thread for every item in order of i, each slot
// once its work is done, after the parts the work handed on through its
// `turn` (see turn<Slot>), each its own commit(i, part). `size(slot)`
// gives the bytes a finished slot holds; slots are reused (`Slot` must be
// default constructible and swappable, and `commit` leaves it ready for
// the next item). Each worker takes the next run of items as it becomes
// free: the items from i up to `run_end(i)` (above i, at most n), so that
// items cheap apart go to one thread together and slow ones are spread
// over every thread. With s.known set the items are those it tells of,
// worked on as they come (a run that reaches past the items known waits
// for more, until all are known), committed once they are all known (see
// sequence). With one thread, or one item,
// everything runs on the calling thread, each item worked and committed
// in turn, its parts committed as they are handed on. When the system
// refuses a thread, the run goes on with the workers started
// (s.short_of_threads is told), or on the calling thread alone when none
// was. An exception from `work` is thrown from the calling thread at that
// item's turn; one from `commit` (or from s.short_of_threads or
// s.all_known) stops the workers, which finish the item they are on, and
// propagates (with one thread, at the end of the item whose part failed).
template <typename Slot, typename RunEnd, typename Work, typename Commit, typename Size>
void run(const sequence& s, RunEnd run_end, Work work, Commit commit, Size size) {
  const unsigned threads = s.threads;
  const window limits = s.limits;
  // The items known, all of them once `all` is set (stored after `known`).
  std::atomic<std::size_t> known{s.known ? 0 : s.n};
  std::atomic<bool> all{!s.known};
  std::mutex telling;
  detail::item_states states;
  // Asks s.known how many items there are, unless another thread is
  // asking now. Returns whether every item is known.
  auto ask = [&] {
    if (all.load(std::memory_order_acquire))
      return true;
    std::unique_lock<std::mutex> lock(telling, std::try_to_lock);
    if (lock.owns_lock() && !all.load(std::memory_order_relaxed)) {
      const known_items k = s.known();
      states.cover(k.n);
      known.store(k.n, std::memory_order_release);
      if (k.all)
        all.store(true, std::memory_order_release);
    }
    return all.load(std::memory_order_acquire);
  };
  auto wait_for_all = [&] {
    detail::backoff wait;
    while (!ask())
      wait.pause();
    const std::size_t n = known.load(std::memory_order_acquire);
    if (s.all_known)
      s.all_known(n);
    return n;
  };
  auto in_turn = [&](std::size_t n) {
    Slot slot{};
    turn<Slot> t([&commit](std::size_t i, Slot& part) { commit(i, part); });
    for (std::size_t i = 0; i < n; ++i) {
      t.start(i);
      try {
        work(0u, i, slot, t);
      } catch (...) {
        if (!t.failure_)
          throw;
      }
      if (t.failure_)
        std::rethrow_exception(t.failure_);
      commit(i, slot);
    }
  };
  if (threads <= 1 || (!s.known && s.n <= 1)) {
    in_turn(wait_for_all());
    return;
  }
  states.cover(known.load(std::memory_order_relaxed));
  // A finished item's slot, held whole until its commit.
  struct held_slot {
    Slot slot{};
    std::size_t bytes = 0;
    std::exception_ptr failure;
  };
  // Slots held, by item, and slots committed, ready for reuse, in shards
  // by item so that the workers seldom wait for one another's.
  struct alignas(64) shard {
    std::mutex lock;
    std::unordered_map<std::size_t, std::unique_ptr<held_slot>> held;
    std::vector<std::unique_ptr<held_slot>> spare;
  };
  constexpr std::size_t shards = 64;
  std::unique_ptr<shard[]> holding(new shard[shards]);
  detail::shared<Slot> shared;
  shared.most_held = limits.bytes;
  // Slots that do not pack are held for at most `ring` items; slots that
  // do are held for the items taken and not yet packed or committed.
  const std::size_t ring = limits.items < 2 ? 2 : limits.items;
  std::atomic<std::size_t> unpacked{0};
  std::atomic<std::size_t> next{0};  // the first item of the next run to take

  // An item may be worked once there is room for its slot and the bytes
  // held are within the window; the item the committer needs next is
  // always worked, whatever the bytes, so the run never stalls.
  auto has_room = [&](std::size_t i) {
    const std::size_t c = shared.committed.load(std::memory_order_acquire);
    if (i == c)
      return true;
    if (packable<Slot> ? unpacked.load(std::memory_order_relaxed) >= ring : i >= c + ring)
      return false;
    return shared.held.load(std::memory_order_relaxed) < limits.bytes;
  };
  // Whether item i is known, waiting while it may still come; false once
  // every item is known and i is not one, or once the run is stopping.
  auto is_known = [&](std::size_t i) {
    detail::backoff wait;
    for (;;) {
      const bool every = all.load(std::memory_order_acquire);
      if (i < known.load(std::memory_order_acquire))
        return true;
      if (every || shared.stopping.load(std::memory_order_relaxed))
        return false;
      ask();
      wait.pause();
    }
  };
  auto worker = [&](unsigned number) {
    turn<Slot> t(&shared);
    auto mine = std::make_unique<held_slot>();
    for (;;) {
      std::size_t first = next.load(std::memory_order_relaxed);
      std::size_t last = 0;
      for (detail::backoff wait;;) {
        if (!is_known(first))
          return;
        last = run_end(first);
        // A run cut short by the end of the items known waits for more
        // while more may come: its items are cheap apart, and taken alone
        // each would cost the setting up it was to share.
        const bool every = all.load(std::memory_order_acquire);
        const std::size_t now = known.load(std::memory_order_acquire);
        if (last >= now && !every) {
          if (shared.stopping.load(std::memory_order_relaxed))
            return;
          ask();
          wait.pause();
          first = next.load(std::memory_order_relaxed);
          continue;
        }
        last = std::min(last, now);
        if (next.compare_exchange_weak(first, last, std::memory_order_relaxed))
          break;
      }
      for (std::size_t i = first; i < last; ++i) {
        detail::backoff wait;
        while (!has_room(i)) {
          if (shared.stopping.load(std::memory_order_relaxed))
            return;
          wait.pause();
        }
        if (shared.stopping.load(std::memory_order_relaxed))
          return;
        if constexpr (packable<Slot>)
          unpacked.fetch_add(1, std::memory_order_relaxed);
        held_slot& e = *mine;
        t.start(i);
        try {
          work(number, i, e.slot, t);
          e.bytes = size(e.slot);
        } catch (...) {
          e.failure = std::current_exception();
          e.bytes = 0;
        }
        std::uint8_t code = detail::item_states::held;
        if constexpr (packable<Slot>) {
          if (!e.failure) {
            if (const std::uint8_t packed = e.slot.pack(); packed != 0) {
              code = packed;
              e.slot = Slot{};
              e.bytes = 0;
              unpacked.fetch_sub(1, std::memory_order_relaxed);
            }
          }
        }
        shared.held.fetch_add(e.bytes, std::memory_order_relaxed);
        shared.held.fetch_sub(t.told_, std::memory_order_relaxed);
        if (code == detail::item_states::held) {
          shard& h = holding[i % shards];
          std::lock_guard<std::mutex> lock(h.lock);
          h.held.emplace(i, std::move(mine));
          if (h.spare.empty()) {
            mine = std::make_unique<held_slot>();
          } else {
            mine = std::move(h.spare.back());
            h.spare.pop_back();
          }
        }
        states.at(i).store(code, std::memory_order_release);
      }
    }
  };

  std::vector<std::thread> pool;
  auto stop = [&] {
    shared.stopping.store(true, std::memory_order_relaxed);
    for (std::thread& t : pool)
      t.join();
  };
  // Starts workers up to `threads`; returns the errno value of a refusal.
  auto start_workers = [&](unsigned wanted) {
    try {
      for (auto t = static_cast<unsigned>(pool.size()); t < wanted; ++t)
        pool.emplace_back(worker, t);
    } catch (const std::system_error& e) {
      return e.code().value();
    }
    return 0;
  };
  try {
    int refused = start_workers(threads);
    const std::size_t n = wait_for_all();
    // With the items told as they came, the threads are those a run of n
    // items would ask for (no more than the items), and those refused
    // while the list grew are asked for again, the work beside it ended.
    unsigned wanted = threads;
    if (s.known) {
      wanted = n < threads ? static_cast<unsigned>(n) : threads;
      if (pool.size() < wanted && wanted > 1)
        refused = start_workers(wanted);
    }
    if (pool.size() < wanted && wanted > 1 && s.short_of_threads)
      s.short_of_threads(static_cast<unsigned>(pool.size()), refused);
    if (pool.empty()) {
      in_turn(n);
      return;
    }
    shared.open.store(true, std::memory_order_release);
    Slot unpacked_slot{};
    for (std::size_t i = 0; i < n; ++i) {
      std::atomic<std::uint8_t>& state = states.at(i);
      detail::backoff wait;
      // A part handed on is committed before the item's end: the worker
      // makes it full before it makes the item done.
      for (;;) {
        const bool done = state.load(std::memory_order_acquire) != detail::item_states::not_done;
        if (shared.full.load(std::memory_order_acquire)) {
          commit(i, shared.part);
          shared.full.store(false, std::memory_order_release);
          wait = {};
          continue;
        }
        if (done)
          break;
        wait.pause();
      }
      const std::uint8_t code = state.load(std::memory_order_acquire);
      if (code == detail::item_states::held) {
        shard& h = holding[i % shards];
        std::unique_ptr<held_slot> e;
        {
          std::lock_guard<std::mutex> lock(h.lock);
          auto at = h.held.find(i);
          e = std::move(at->second);
          h.held.erase(at);
        }
        if (e->failure)
          std::rethrow_exception(e->failure);
        commit(i, e->slot);
        shared.held.fetch_sub(e->bytes, std::memory_order_relaxed);
        e->bytes = 0;
        if constexpr (packable<Slot>)
          unpacked.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(h.lock);
        h.spare.push_back(std::move(e));
      } else if constexpr (packable<Slot>) {
        unpacked_slot.unpack(code);
        commit(i, unpacked_slot);
      }
      shared.committed.store(i + 1, std::memory_order_release);
      states.committed_before(i + 1);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ordered
