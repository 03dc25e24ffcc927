// Work on a numbered sequence of items by several threads, with the results
// taken in sequence order by the calling thread: what the results are
// turned into (files, console lines, dialogs) is the same as with one
// thread, while the work itself runs on every thread given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ordered {

// Limits of the work done ahead of the calling thread.
struct window {
  std::size_t items;  // items taken but not yet committed
  std::size_t bytes;  // bytes of finished results waiting to be committed
};

// Runs `work(worker, i, slot)` for every item i of [0, n) on `threads`
// threads (worker numbers 0 to threads - 1) and `commit(i, slot)` on the
// calling thread for every item in order of i, each slot once its work is
// done. `size(slot)` gives the bytes a finished slot holds; slots are
// reused (`Slot` must be default constructible, and `commit` leaves it
// ready for the next item). With one thread, or one item, everything runs
// on the calling thread, each item worked and committed in turn. An
// exception from `work` is thrown from the calling thread at that item's
// turn; one from `commit` stops the workers, which finish the item they are
// on, and propagates.
template <typename Slot, typename Work, typename Commit, typename Size>
void run(std::size_t n, unsigned threads, window limits, Work work, Commit commit, Size size) {
  if (threads <= 1 || n <= 1) {
    Slot slot{};
    for (std::size_t i = 0; i < n; ++i) {
      work(0u, i, slot);
      commit(i, slot);
    }
    return;
  }
  const std::size_t ring = limits.items < 2 ? 2 : limits.items;
  struct entry {
    Slot slot{};
    bool done = false;
    std::size_t bytes = 0;
    std::exception_ptr failure;
  };
  std::vector<entry> slots(ring);
  std::mutex mutex;
  std::condition_variable can_take;
  std::condition_variable finished;
  std::size_t next = 0;       // the next item to take
  std::size_t committed = 0;  // items committed so far
  std::size_t waiting = 0;    // bytes of finished, uncommitted slots
  bool stopping = false;

  auto worker = [&](unsigned number) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The item the committer needs next is always taken, whatever the
      // bytes waiting, so the run never stalls.
      can_take.wait(lock, [&] {
        return stopping || next >= n ||
               (next < committed + ring && (waiting < limits.bytes || next == committed));
      });
      if (stopping || next >= n)
        return;
      const std::size_t i = next++;
      entry& e = slots[i % ring];
      lock.unlock();
      try {
        work(number, i, e.slot);
      } catch (...) {
        e.failure = std::current_exception();
      }
      const std::size_t bytes = size(e.slot);
      lock.lock();
      e.bytes = bytes;
      e.done = true;
      waiting += bytes;
      finished.notify_one();
    }
  };

  std::vector<std::thread> pool;
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    can_take.notify_all();
    for (std::thread& t : pool)
      t.join();
  };
  try {
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back(worker, t);
    for (std::size_t i = 0; i < n; ++i) {
      entry& e = slots[i % ring];
      {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return e.done; });
      }
      if (e.failure)
        std::rethrow_exception(e.failure);
      commit(i, e.slot);
      {
        std::lock_guard<std::mutex> lock(mutex);
        waiting -= e.bytes;
        e.bytes = 0;
        e.done = false;
        ++committed;
      }
      can_take.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ordered
