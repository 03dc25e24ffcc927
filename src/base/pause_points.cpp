/*
 * Keeps one process-wide listener pointer, stored with release and loaded with acquire, so
 * reached() sees a fully built listener.
 */
#include "base/pause_points.h"

#include <atomic>

namespace pause_points {
namespace {

std::atomic<listener*> current{nullptr};

}  // namespace

void listen(listener* l) {
  current.store(l, std::memory_order_release);
}

void at(const char* name) {
  if (listener* l = current.load(std::memory_order_acquire))
    l->reached(name);
}

}  // namespace pause_points
