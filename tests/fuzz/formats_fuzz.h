// What the document readers' fuzz targets share: a sink that checks what
// a reader hands on, and one read of a target with the given formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/formats/read.h"

namespace formats_fuzz {

// Counts what is handed on; a piece or problem that breaks the readers'
// promises ends the run.
struct checking_sink : formats::sink {
  std::uint64_t text = 0;
  void piece(std::string_view, std::string_view t) override {
    if (t.empty())
      std::abort();
    text += t.size();
  }
  void problem(std::string_view, std::string_view why) override {
    if (why.empty())
      std::abort();
  }
};

// Reads `data` as a target with the formats `on`, a small member limit
// and budget so that a bomb stays small, and checks that the text handed
// on stays within the budget. An archive, which the scan reads as a
// stream where it lies, is read that way too (a store is read through the
// same byte range either way).
inline void read(const std::uint8_t* data, std::size_t size, const formats::format_set& on) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const formats::format_set streams{false, false, false, false, on.archives};
  for (bool in_place : {false, true}) {
    if (in_place && !formats::reads_in_place(bytes.substr(0, formats::member_head_size), streams))
      return;
    checking_sink sink;
    formats::nest n;
    n.on = on;
    n.out = &sink;
    n.member_limit = 1 << 20;
    n.budget_limit = 4 << 20;
    formats::held_bytes held(bytes);
    if (in_place)
      formats::read_target_in_place(n, held);
    else
      formats::read_target(n, bytes);
    if (sink.text > n.budget_limit)
      std::abort();
  }
}

}  // namespace formats_fuzz
