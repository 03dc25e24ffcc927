// Outlook's compressed RTF (the body stream of a .msg or .oft message,
// PidTagRtfCompressed): told by its header and inflated to RTF text.
#pragma once

#include <string>
#include <string_view>

#include "scan/formats/reader.h"

namespace formats {

// Whether `head` starts with a compressed RTF header ("LZFu" or "MELA")
// whose compressed size is no less than `size`, the whole stream's (less
// is a stream cut short).
bool compressed_rtf_content(std::string_view head, std::uint64_t size);

// Inflates the compressed RTF `bytes` into `into` (at most `limit` bytes).
// Returns false when the stream ends early or points outside its window;
// `into` then holds what came before.
bool inflate_rtf(std::string_view bytes, std::uint64_t limit, std::string& into);

// Reads the compressed RTF `p`: its RTF text, charged to the budget, is
// handed on; a damaged stream gives one problem after what came before.
// Throws budget_spent.
void read_compressed_rtf(nest& n, const part& p);

}  // namespace formats
