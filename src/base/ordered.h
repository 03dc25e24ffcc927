// Work on a numbered sequence of items by several threads, with the results
// taken in sequence order by the calling thread: what the results are
// turned into (files, console lines, dialogs) is the same as with one
// thread, while the work itself runs on every thread given.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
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

// The items a run works on and the threads it works with.
struct sequence {
  std::size_t n;     // the items are 0 to n - 1
  unsigned threads;  // worker threads, the calling thread among them
  window limits;
  // Called on the calling thread, before the first commit, when the
  // system refused a thread: with how many workers were started (0 when
  // none was, and the calling thread works alone) and the errno value of
  // the refusal.
  std::function<void(unsigned started, int error)> short_of_threads = {};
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
  // The part handed on by the item in turn, waiting for the committing
  // thread while `full`.
  Slot part{};
  std::atomic<bool> full{false};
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
      if (s_->committed.load(std::memory_order_acquire) == item_)
        return true;
      if (s_->held.load(std::memory_order_relaxed) <= s_->most_held)
        return false;
      wait.pause();
    }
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
// over every thread. With one thread, or one item, everything runs on the
// calling thread, each item worked and committed in turn, its parts
// committed as they are handed on. When the system refuses a thread, the
// run goes on with the workers started (s.short_of_threads is told), or on
// the calling thread alone when none was. An exception from `work` is
// thrown from the calling thread at that item's turn; one from `commit`
// (or from s.short_of_threads) stops the workers, which finish the item
// they are on, and propagates (with one thread, at the end of the item
// whose part failed).
template <typename Slot, typename RunEnd, typename Work, typename Commit, typename Size>
void run(const sequence& s, RunEnd run_end, Work work, Commit commit, Size size) {
  const std::size_t n = s.n;
  const unsigned threads = s.threads;
  const window limits = s.limits;
  auto in_turn = [&] {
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
  if (threads <= 1 || n <= 1) {
    in_turn();
    return;
  }
  // Item i lives in entry i % ring until it is committed.
  const std::size_t ring = limits.items < 2 ? 2 : limits.items;
  struct entry {
    Slot slot{};
    std::size_t bytes = 0;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
  };
  std::unique_ptr<entry[]> entries(new entry[ring]);
  detail::shared<Slot> shared;
  shared.most_held = limits.bytes;
  std::atomic<std::size_t> next{0};  // the first item of the next run to take

  // An item may be worked once the one before it in its entry is
  // committed and the bytes held are within the window; the item the
  // committer needs next is always worked, whatever the bytes, so the run
  // never stalls.
  auto has_room = [&](std::size_t i) {
    const std::size_t c = shared.committed.load(std::memory_order_acquire);
    return i < c + ring && (i == c || shared.held.load(std::memory_order_relaxed) < limits.bytes);
  };
  auto worker = [&](unsigned number) {
    turn<Slot> t(&shared);
    for (;;) {
      std::size_t first = next.load(std::memory_order_relaxed);
      std::size_t last = 0;
      do {
        if (first >= n)
          return;
        last = run_end(first);
      } while (!next.compare_exchange_weak(first, last, std::memory_order_relaxed));
      for (std::size_t i = first; i < last; ++i) {
        detail::backoff wait;
        while (!has_room(i)) {
          if (shared.stopping.load(std::memory_order_relaxed))
            return;
          wait.pause();
        }
        if (shared.stopping.load(std::memory_order_relaxed))
          return;
        entry& e = entries[i % ring];
        t.start(i);
        try {
          work(number, i, e.slot, t);
          e.bytes = size(e.slot);
        } catch (...) {
          e.failure = std::current_exception();
          e.bytes = 0;
        }
        shared.held.fetch_add(e.bytes, std::memory_order_relaxed);
        shared.held.fetch_sub(t.told_, std::memory_order_relaxed);
        e.done.store(true, std::memory_order_release);
      }
    }
  };

  std::vector<std::thread> pool;
  auto stop = [&] {
    shared.stopping.store(true, std::memory_order_relaxed);
    for (std::thread& t : pool)
      t.join();
  };
  try {
    int refused = 0;
    try {
      for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker, t);
    } catch (const std::system_error& e) {
      refused = e.code().value();
    }
    if (pool.size() < threads && s.short_of_threads)
      s.short_of_threads(static_cast<unsigned>(pool.size()), refused);
    if (pool.empty()) {
      in_turn();
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      entry& e = entries[i % ring];
      detail::backoff wait;
      // A part handed on is committed before the item's end: the worker
      // makes it full before it makes the item done.
      for (;;) {
        const bool done = e.done.load(std::memory_order_acquire);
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
      if (e.failure)
        std::rethrow_exception(e.failure);
      commit(i, e.slot);
      shared.held.fetch_sub(e.bytes, std::memory_order_relaxed);
      e.bytes = 0;
      e.done.store(false, std::memory_order_relaxed);
      shared.committed.store(i + 1, std::memory_order_release);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ordered
