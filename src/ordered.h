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
// ready for the next item). Workers take runs of consecutive items, so
// that threads meet once a run rather than once an item. With one thread,
// or one item, everything runs on the calling thread, each item worked and
// committed in turn. An exception from `work` is thrown from the calling
// thread at that item's turn; one from `commit` stops the workers, which
// finish the run they are on, and propagates.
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
  // Runs long enough to make meeting rare, short enough that every thread
  // has several within the window.
  std::size_t run_size = limits.items / (4 * static_cast<std::size_t>(threads));
  run_size = run_size < 1 ? 1 : run_size > 64 ? 64 : run_size;
  const std::size_t runs = (n + run_size - 1) / run_size;
  std::size_t ring = limits.items / run_size;
  ring = ring < 2 ? 2 : ring;
  struct entry {
    std::vector<Slot> slots;
    bool done = false;
    std::size_t bytes = 0;
    std::size_t failed_at = 0;
    std::exception_ptr failure;
  };
  std::vector<entry> entries(ring);
  for (entry& e : entries)
    e.slots.resize(run_size);
  std::mutex mutex;
  std::condition_variable can_take;
  std::condition_variable finished;
  std::size_t next = 0;       // the next run to take
  std::size_t committed = 0;  // runs committed so far
  std::size_t waiting = 0;    // bytes of finished, uncommitted runs
  std::size_t idle = 0;       // workers waiting to take a run
  bool committer_waits = false;
  bool stopping = false;

  auto worker = [&](unsigned number) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The run the committer needs next is always taken, whatever the
      // bytes waiting, so the scan never stalls.
      ++idle;
      can_take.wait(lock, [&] {
        return stopping || next >= runs ||
               (next < committed + ring && (waiting < limits.bytes || next == committed));
      });
      --idle;
      if (stopping || next >= runs)
        return;
      const std::size_t r = next++;
      entry& e = entries[r % ring];
      lock.unlock();
      const std::size_t first = r * run_size;
      const std::size_t count = n - first < run_size ? n - first : run_size;
      std::size_t bytes = 0;
      for (std::size_t k = 0; k < count; ++k) {
        try {
          work(number, first + k, e.slots[k]);
        } catch (...) {
          e.failure = std::current_exception();
          e.failed_at = k;
          break;
        }
        bytes += size(e.slots[k]);
      }
      lock.lock();
      e.bytes = bytes;
      e.done = true;
      waiting += bytes;
      if (committer_waits)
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
    for (std::size_t r = 0; r < runs; ++r) {
      entry& e = entries[r % ring];
      {
        std::unique_lock<std::mutex> lock(mutex);
        committer_waits = true;
        finished.wait(lock, [&] { return e.done; });
        committer_waits = false;
      }
      const std::size_t first = r * run_size;
      const std::size_t count = n - first < run_size ? n - first : run_size;
      for (std::size_t k = 0; k < count; ++k) {
        if (e.failure && k == e.failed_at)
          std::rethrow_exception(e.failure);
        commit(first + k, e.slots[k]);
      }
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        waiting -= e.bytes;
        e.bytes = 0;
        e.done = false;
        ++committed;
        wake = idle > 0;
      }
      if (wake)
        can_take.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ordered
