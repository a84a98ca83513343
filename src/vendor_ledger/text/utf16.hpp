// Between the UTF-8 of the rest of the code and the UTF-16 of the Windows
// interfaces (paths, the command line, the console, system messages).
#pragma once

#include <string>
#include <string_view>

namespace vendor_ledger::utf16 {

// An unpaired surrogate becomes U+FFFD; everything else maps one to one.
std::string to_utf8(std::u16string_view text);
// Each invalid UTF-8 sequence becomes one U+FFFD, as utf8::decode cuts them.
std::u16string from_utf8(std::string_view text);

#ifdef _WIN32
// The same for wchar_t, which is UTF-16 on Windows.
std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);
#endif

}  // namespace vendor_ledger::utf16
