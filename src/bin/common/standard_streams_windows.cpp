// The standard streams on Windows. A console window shows UTF-16, whatever
// its code page: text goes through WriteConsoleW there, so that "—", "×" and
// "é" show as themselves. Redirected to a file or a pipe, the program writes
// the same UTF-8 bytes as on any other system.
#include <windows.h>

#include <algorithm>
#include <string>

#include "vendor_ledger/text/utf16.hpp"

#include "standard_streams.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

bool write_console(HANDLE console, std::string_view text) {
  const std::wstring wide = vendor_ledger::utf16::to_wide(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    // Older consoles refuse very large writes. A piece never ends inside a
    // surrogate pair, which the console would show as two broken halves.
    std::size_t piece = std::min<std::size_t>(rest.size(), 8192);
    if (piece < rest.size() && rest[piece - 1] >= 0xD800 && rest[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(piece), &written, nullptr) ||
        written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

bool write_bytes(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, text.data(), piece, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

// Windows never hands a file the number of a missing standard stream: a
// process started without one simply has none, and writes to it fail.
void keep_standard_streams_open() {}

bool write_whole(StandardStream stream, std::string_view text) {
  std::string shown;
  text = terminal_lines(text, shown);
  const HANDLE handle = GetStdHandle(stream == StandardStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return write_console(handle, text);
  return write_bytes(handle, text);
}

}  // namespace sales
