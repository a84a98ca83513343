// argv on Windows is in the ANSI code page, which cannot hold every
// character a seller may type; the system keeps the command line in UTF-16.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "command_line.hpp"
#include "vendor_ledger/text/utf16.hpp"

namespace sales {

std::vector<std::string> command_line_words(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return {};
  // The program's own name is never examined.
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(vendor_ledger::utf16::to_utf8(words[i]));
  LocalFree(words);
  return out;
}

std::optional<std::string> whole_command_line() {
  return vendor_ledger::utf16::to_utf8(GetCommandLineW());
}

}  // namespace sales
