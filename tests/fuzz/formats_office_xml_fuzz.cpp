// Arbitrary bytes as an XML part of an OOXML and of an ODF package, fed in
// uneven chunks: a damaged part ends with an error, never a crash, and the
// text stays within the budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats_fuzz.h"
#include "scan/formats/office_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (formats::package_kind kind : {formats::package_kind::ooxml, formats::package_kind::odf}) {
    formats_fuzz::checking_sink sink;
    formats::nest n;
    n.out = &sink;
    n.budget = 1 << 16;
    try {
      formats::text_out::gather(n, "part", [&](formats::text_out& out) {
        formats::office_xml xml(kind, out);
        std::size_t at = 0;
        for (std::size_t step = 1; at < size; at += step, step = step * 3 % 1000 + 1) {
          if (!xml.feed(bytes.substr(at, step), false))
            return;
        }
        if (!xml.feed({}, true) && xml.error().empty())
          std::abort();
      });
    } catch (const formats::budget_spent&) {
      // The budget ends the part; what came before was handed on.
    }
    if (sink.text > (1u << 16))
      std::abort();
  }
  return 0;
}
