// The read fault of set_read_fault() as each platform side's read_at()
// looks it up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::detail {

// Whether a read fault is set: one load, all a read pays without one.
bool read_fault_set();

// How many of the `size` bytes at `offset` of the file `id` the fault set
// lets a read take: `size` when it does not reach the bytes that cannot
// be read or starts past them, fewer when it reaches them, or -1 with its
// error in `*error` when it starts among them.
long long readable(const file_id& id, std::uint64_t offset, std::size_t size, int* error);

}  // namespace platform::detail
