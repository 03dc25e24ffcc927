// Text between the program's UTF-8 and the UTF-16 of Win32 calls, on
// Windows alone.
#pragma once

#include <string>
#include <string_view>

namespace wide_text {

// `text` as UTF-16; bytes that are not UTF-8 become U+FFFD. Empty for empty
// `text`, and when Windows cannot convert it.
std::wstring wide(std::string_view text);

// `text` as UTF-8; unpaired surrogates become U+FFFD. Empty for empty
// `text`, and when Windows cannot convert it.
std::string narrow(std::wstring_view text);

// The null-terminated `text` as UTF-8, as narrow() above; empty for a null
// pointer.
std::string narrow(const wchar_t* text);

}  // namespace wide_text
