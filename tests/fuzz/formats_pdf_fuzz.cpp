// Arbitrary bytes read as a PDF (a "%PDF-" put first, so that every input
// reaches poppler), with pdf on. The same bytes read in three shares of
// their pages, each going on from what the one before hands on, give what
// one reading gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "formats_fuzz.h"

namespace {

// Everything handed on, in order, as one text.
struct recording_sink : formats::sink {
  std::string all;
  void piece(std::string_view part, std::string_view text) override {
    all.append(part).append(1, '\0').append(text).append(1, '\1');
  }
  void problem(std::string_view part, std::string_view why) override {
    all.append(part).append(1, '\0').append(why).append(1, '\2');
  }
};

formats::nest small_nest(formats::sink& out) {
  formats::nest n;
  n.on = formats::format_set{false, false, true, false, false};
  n.out = &out;
  n.member_limit = 1 << 20;
  n.budget_limit = 4 << 20;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "%PDF-";
  bytes.append(reinterpret_cast<const char*>(data), size);
  formats_fuzz::read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     formats::format_set{false, false, true, false, false});

  recording_sink whole;
  formats::nest one = small_nest(whole);
  formats::read_target(one, bytes);
  recording_sink shared;
  formats::nest n = small_nest(shared);
  const auto held = std::make_shared<const std::string>(bytes);
  const std::uint64_t total = bytes.size();
  const std::uint64_t cuts[] = {0, total / 3, total * 2 / 3, total};
  formats::page_carry carry;
  for (std::size_t k = 0; k < 3; ++k) {
    if (cuts[k] == cuts[k + 1] && k < 2)
      continue;
    carry = formats::read_target_share(n, held, {cuts[k], cuts[k + 1], total},
                                       [&carry] { return std::move(carry); });
  }
  if (shared.all != whole.all)
    std::abort();
  return 0;
}
