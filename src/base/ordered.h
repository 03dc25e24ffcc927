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
  std::size_t bytes;  // bytes of finished results waiting to be committed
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

// Runs `work(worker, i, slot)` for every item i of [0, s.n) on `s.threads`
// threads (worker numbers 0 to threads - 1) and `commit(i, slot)` on the
// calling thread for every item in order of i, each slot once its work is
// done. `size(slot)` gives the bytes a finished slot holds; slots are
// reused (`Slot` must be default constructible, and `commit` leaves it
// ready for the next item). Each worker takes the next run of items as it
// becomes free: the items from i up to `run_end(i)` (above i, at most n),
// so that items cheap apart go to one thread together and slow ones are
// spread over every thread. With one
// thread, or one item, everything runs on the calling thread, each item
// worked and committed in turn. When the system refuses a thread, the run
// goes on with the workers started (s.short_of_threads is told), or on the
// calling thread alone when none was. An exception from `work` is thrown
// from the calling thread at that item's turn; one from `commit` (or from
// s.short_of_threads) stops the workers, which finish the item they are
// on, and propagates.
template <typename Slot, typename RunEnd, typename Work, typename Commit, typename Size>
void run(const sequence& s, RunEnd run_end, Work work, Commit commit, Size size) {
  const std::size_t n = s.n;
  const unsigned threads = s.threads;
  const window limits = s.limits;
  auto in_turn = [&] {
    Slot slot{};
    for (std::size_t i = 0; i < n; ++i) {
      work(0u, i, slot);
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
  std::atomic<std::size_t> next{0};       // the first item of the next run to take
  std::atomic<std::size_t> committed{0};  // items committed so far
  std::atomic<std::size_t> waiting{0};    // bytes of finished, uncommitted items
  std::atomic<bool> stopping{false};

  // An item may be worked once the one before it in its entry is
  // committed and the bytes waiting are within the window; the item the
  // committer needs next is always worked, whatever the bytes, so the run
  // never stalls.
  auto has_room = [&](std::size_t i) {
    const std::size_t c = committed.load(std::memory_order_acquire);
    return i < c + ring && (i == c || waiting.load(std::memory_order_relaxed) < limits.bytes);
  };
  auto worker = [&](unsigned number) {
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
          if (stopping.load(std::memory_order_relaxed))
            return;
          wait.pause();
        }
        if (stopping.load(std::memory_order_relaxed))
          return;
        entry& e = entries[i % ring];
        try {
          work(number, i, e.slot);
          e.bytes = size(e.slot);
        } catch (...) {
          e.failure = std::current_exception();
          e.bytes = 0;
        }
        waiting.fetch_add(e.bytes, std::memory_order_relaxed);
        e.done.store(true, std::memory_order_release);
      }
    }
  };

  std::vector<std::thread> pool;
  auto stop = [&] {
    stopping.store(true, std::memory_order_relaxed);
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
      while (!e.done.load(std::memory_order_acquire))
        wait.pause();
      if (e.failure)
        std::rethrow_exception(e.failure);
      commit(i, e.slot);
      waiting.fetch_sub(e.bytes, std::memory_order_relaxed);
      e.bytes = 0;
      e.done.store(false, std::memory_order_relaxed);
      committed.store(i + 1, std::memory_order_release);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ordered
