/*
 * Recognises compressed RTF and inflates it, either by copying the stored bytes or by decoding
 * literals and references into a circular 4096-byte window. inflate_rtf reads the 16-byte header
 * unchecked, so compressed_rtf_content or a like check of the length has to come first. Text is
 * handed on before damage is reported.
 */
#include "scan/formats/compressed_rtf.h"

#include <array>
#include <cstdint>

#include "scan/formats/little_endian.h"
#include "scan/formats/text_out.h"

namespace formats {

namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t window_size = 4096;

// The window's first bytes before any output: the text every compressor
// starts from, so that common RTF words are references from the start.
constexpr std::string_view preset =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// References name absolute window positions and output starts right after this text, so a change
// in its length would shift what they copy.
static_assert(preset.size() == 207);

}  // namespace

bool compressed_rtf_content(std::string_view head, std::uint64_t size) {
  if (head.size() < header_size)
    return false;
  std::string_view type = head.substr(8, 4);
  // The size field leaves out its own four bytes: a value of 96 covers a stream of 100. The 64-bit
  // constant keeps the sum from wrapping.
  return (type == "LZFu" || type == "MELA") && u32_at(head, 0) + 4ULL >= size;
}

bool inflate_rtf(std::string_view bytes, std::uint64_t limit, std::string& into) {
  std::uint64_t raw_size = u32_at(bytes, 4);
  if (raw_size < limit)
    limit = raw_size;
  std::string_view data = bytes.substr(header_size);
  if (bytes.substr(8, 4) == "MELA") {
    into.assign(data.substr(0, static_cast<std::size_t>(limit)));
    return true;
  }
  std::array<char, window_size> window{};
  std::copy(preset.begin(), preset.end(), window.begin());
  std::size_t write = preset.size();
  std::size_t at = 0;
  auto put = [&](char c) {
    into += c;
    window[write] = c;
    write = (write + 1) % window_size;
  };
  while (at < data.size()) {
    auto control = static_cast<unsigned char>(data[at++]);
    for (int bit = 0; bit < 8; ++bit) {
      if (into.size() >= limit)
        return true;
      if ((control & (1u << bit)) == 0) {
        if (at >= data.size())
          return false;
        put(data[at++]);
        continue;
      }
      if (at + 2 > data.size())
        return false;
      unsigned reference =
          static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
      at += 2;
      // The upper 12 bits are the position, the lower 4 the length less 2. Bytes 00 13 give
      // position 1 and length 5, which at the start copies "\rtf1" from the preset.
      std::size_t offset = reference >> 4;
      std::size_t length = (reference & 15) + 2;
      // A reference to the write position itself is the end mark.
      if (offset == write)
        return true;
      // Copied byte by byte because the source may overlap the output: a position one behind
      // `write` repeats the last byte.
      for (std::size_t i = 0; i < length && into.size() < limit; ++i)
        put(window[(offset + i) % window_size]);
    }
  }
  return false;
}

void read_compressed_rtf(nest& n, const part& p) {
  std::string rtf;
  bool whole = inflate_rtf(p.bytes, n.member_limit, rtf);
  text_out::gather(n, p.name, [&](text_out& out) { out.add(rtf); });
  if (!whole)
    n.out->problem(p.name, "damaged: the compressed RTF body ends early");
}

}  // namespace formats
