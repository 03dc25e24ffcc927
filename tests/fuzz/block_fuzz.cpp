// Arbitrary bytes as a file's content, read block by block the way the
// scan reads a file: the first byte picks the search mode, the second the
// block size and the size of the pieces, the rest is the content. The
// matches must be those of the matcher on the whole content, searched
// whole or in pieces; validated as the scan does, they must never fail on
// good run files, and no details line may show more than the mask allows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "scan/block_search.h"
#include "scan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  static constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 63, 64, 65, 255, 256, 257};
  const run::search wanted = run::every_search[data[0] % 3];
  const std::size_t block = block_sizes[data[1] % std::size(block_sizes)];
  scan_fuzz::setting& s = scan_fuzz::prepare();
  scan::detail::scan_state& state = scan_fuzz::lasting_state(wanted, 100000000);
  scan_fuzz::fresh_run_files(s);
  std::string_view content(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<matcher::match> whole;
  matcher::find(state.search, content, whole);
  static scan::detail::block_search search(block_sizes[std::size(block_sizes) - 1],
                                           scan::detail::carry_limit);
  search.restart();
  std::size_t next = 0;  // the next match of `whole` to be given
  for (std::size_t at = 0;;) {
    const std::size_t count = std::min(block, content.size() - at);
    std::memcpy(search.room(), content.data() + at, count);
    at += count;
    const bool end = count < block;
    std::string_view text = search.take(state.search, count, end, state.matches);
    for (const matcher::match& m : state.matches) {
      if (next == whole.size() || whole[next].offset != search.position() + m.offset ||
          whole[next].length != m.length ||
          text.substr(m.offset, m.length) != content.substr(whole[next].offset, m.length)) {
        std::fprintf(stderr, "blocks of %zu: match %zu+%zu differs from the whole text's\n", block,
                     static_cast<std::size_t>(search.position() + m.offset), m.length);
        std::abort();
      }
      ++next;
    }
    scan::detail::validate_matches(state, text, s.target);
    if (end)
      break;
  }
  if (next != whole.size()) {
    std::fprintf(stderr, "blocks of %zu: %zu of %zu matches found\n", block, next, whole.size());
    std::abort();
  }
  // The same content in pieces of one to four blocks, each searched on its
  // own as the threads search a large file's: together they give the
  // whole content's matches.
  namespace hd = scan::detail;
  static std::array<std::unique_ptr<hd::block_search>, std::size(block_sizes)> piece_searches;
  std::unique_ptr<hd::block_search>& pieces = piece_searches[data[1] % std::size(block_sizes)];
  if (!pieces)
    pieces = std::make_unique<hd::block_search>(block, hd::carry_limit);
  const std::size_t piece = block * (1 + data[1] / std::size(block_sizes) % 4);
  const hd::text_reader read = [content](std::uint64_t offset, char* into, std::size_t size) {
    hd::block_read r;
    r.count = offset >= content.size() ? 0 : std::min<std::size_t>(size, content.size() - offset);
    std::memcpy(into, content.data() + offset, r.count);
    r.end = r.count < size;
    return r;
  };
  std::vector<matcher::match> together;
  for (std::size_t begin = 0; begin == 0 || begin < content.size(); begin += piece) {
    const std::uint64_t end = begin + piece >= content.size() ? hd::text_end : begin + piece;
    pieces->restart();
    hd::search_piece(*pieces, state.search, begin, end, nullptr, read, state.matches,
                     [&](std::string_view) {
                       for (const matcher::match& m : state.matches)
                         together.push_back({pieces->position() + m.offset, m.length});
                     });
  }
  if (together != whole) {
    std::fprintf(stderr, "pieces of %zu in blocks of %zu: %zu matches, the whole text %zu\n", piece,
                 block, together.size(), whole.size());
    std::abort();
  }
  scan::detail::commit(state, state.out, 0, s.target);
  scan_fuzz::check_run_files(s, {});
  return 0;
}
