// A target file's bytes read where they lie, for the readers that never
// need a large target whole (archives read as a stream, stores read where
// their index points).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace formats {

class target_bytes {
 public:
  virtual ~target_bytes() = default;
  // The target's size in bytes.
  virtual std::uint64_t size() const = 0;
  // Copies up to `count` bytes from `offset` into `into`. Returns how many
  // (0 only at or past the end), or -1 when the read fails. Never throws:
  // the libraries that call it are C.
  virtual long long read_at(std::uint64_t offset, char* into, std::size_t count) = 0;
};

// A target already in memory.
class held_bytes : public target_bytes {
 public:
  explicit held_bytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  long long read_at(std::uint64_t offset, char* into, std::size_t count) override;

 private:
  std::string_view bytes_;
};

}  // namespace formats
