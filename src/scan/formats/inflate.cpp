#include "scan/formats/inflate.h"

#include <zlib.h>

#include "scan/formats/text_out.h"

namespace formats {

namespace {

struct stream_end {
  z_stream& z;
  ~stream_end() { inflateEnd(&z); }
};

}  // namespace

bool inflate_within(nest& n, std::string_view data, deflate_wrapping wrapping, std::uint64_t limit,
                    const std::string& name, std::string& into, std::size_t& used) {
  used = 0;
  z_stream z{};
  if (inflateInit2(&z, wrapping == deflate_wrapping::raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
    return false;
  stream_end end{z};
  std::string chunk(text_out::piece_size, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size() < UINT32_MAX ? data.size() : UINT32_MAX);
  int status = Z_OK;
  while (status == Z_OK && into.size() <= limit) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    std::size_t got = chunk.size() - z.avail_out;
    if (got == 0 && status == Z_OK)
      break;
    std::uint64_t room = limit + 1 - into.size();
    if (got > room)
      got = static_cast<std::size_t>(room);
    used = data.size() - z.avail_in;
    charge(n, got, name);
    into.append(chunk.data(), got);
  }
  used = data.size() - z.avail_in;
  return status == Z_STREAM_END;
}

}  // namespace formats
