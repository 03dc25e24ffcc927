// An array that one thread appends to while other threads read the
// elements it held when they learnt its size: an element never moves
// once in place, so a reader needs no lock, only the size it read (or a
// count the writer published after it wrote the elements).
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>

namespace walk {

template <typename T>
class append_only {
 public:
  append_only() = default;
  append_only(append_only&& other) noexcept { *this = std::move(other); }
  append_only& operator=(append_only&& other) noexcept {
    segments_ = std::move(other.segments_);
    size_.store(other.size_.exchange(0));
    return *this;
  }

  // Appends `value`. Throws std::length_error past the most elements.
  void push_back(const T& value) {
    const std::size_t i = size_.load(std::memory_order_relaxed);
    const auto [segment, offset] = place(i);
    if (segment >= most_segments)
      throw std::length_error("append_only: too many elements");
    if (offset == 0)
      segments_[segment] = std::make_unique<T[]>(base << segment);
    segments_[segment][offset] = value;
    size_.store(i + 1, std::memory_order_release);
  }

  // The elements appended, as far as this thread has learnt.
  std::size_t size() const { return size_.load(std::memory_order_acquire); }
  bool empty() const { return size() == 0; }

  const T& operator[](std::size_t i) const {
    const auto [segment, offset] = place(i);
    return segments_[segment][offset];
  }
  // The last element, for the appending thread.
  T& back() {
    const auto [segment, offset] = place(size_.load(std::memory_order_relaxed) - 1);
    return segments_[segment][offset];
  }
  const T& back() const { return (*this)[size() - 1]; }

  // Bytes of the segments made.
  std::size_t memory() const {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < most_segments && segments_[k]; ++k)
      bytes += (base << k) * sizeof(T);
    return bytes;
  }

 private:
  // Segment k holds base << k elements, from element base * (2^k - 1) on.
  static constexpr std::size_t base = 16;
  static constexpr std::size_t most_segments = 40;

  static std::pair<std::size_t, std::size_t> place(std::size_t i) {
    const std::size_t segment = std::bit_width(i / base + 1) - 1;
    return {segment, i - base * ((std::size_t{1} << segment) - 1)};
  }

  std::array<std::unique_ptr<T[]>, most_segments> segments_;
  std::atomic<std::size_t> size_{0};
};

}  // namespace walk
