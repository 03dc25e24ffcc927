/*
 * Keeps one process-wide read fault and answers how much of a read it leaves. set_read_fault()
 * raises the flag last, so a reader that sees it in read_fault_set() also sees the whole record;
 * readable() relies on that call coming first.
 */
#include "platform/read_fault.h"

#include <atomic>

namespace platform {

namespace {

// Written only while no read runs (see set_read_fault); `set` publishes it.
read_fault fault_set;
std::atomic<bool> set{false};

}  // namespace

void set_read_fault(const read_fault& fault) {
  set.store(false, std::memory_order_relaxed);
  fault_set = fault;
  set.store(true, std::memory_order_release);
}

void clear_read_fault() {
  set.store(false, std::memory_order_release);
}

namespace detail {

bool read_fault_set() {
  return set.load(std::memory_order_acquire);
}

long long readable(const file_id& id, std::uint64_t offset, std::size_t size, int* error) {
  if (!(id == fault_set.id) || offset + size <= fault_set.from || offset >= fault_set.to)
    return static_cast<long long>(size);
  if (offset >= fault_set.from) {
    *error = fault_set.error;
    return -1;
  }
  // With `from` 100, a read of 20 bytes at 90 gets 10.
  return static_cast<long long>(fault_set.from - offset);
}

}  // namespace detail

}  // namespace platform
