#include <windows.h>

#include <string>

#include "console.hpp"

namespace record_sale {
namespace {

// The program's texts are valid UTF-8: Windows hands over the command line
// as UTF-16, which converts whole.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), size);
  out.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return out;
}

}  // namespace

// Windows never hands a file the number of a missing standard stream: a
// process started without one simply has none, and writes to it fail.
void set_up_standard_streams() {}

bool print(Stream stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A record-sale message is a few lines: one write, far below what any
    // console refuses.
    const std::wstring text16 = wide(text);
    DWORD written = 0;
    return WriteConsoleW(handle, text16.data(), static_cast<DWORD>(text16.size()), &written,
                         nullptr) &&
           written == text16.size();
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace record_sale
