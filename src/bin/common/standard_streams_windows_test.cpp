// What a seller sees in a console window: the text arrives as the same
// characters, through the console's wide-character interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "standard_streams.hpp"

namespace sales {
namespace {

// The characters of the console's first `count` cells of row `row`.
std::wstring row_text(HANDLE console, SHORT row, DWORD count) {
  std::wstring cells(count, L'\0');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, cells.data(), count, COORD{0, row}, &read);
  cells.resize(read);
  return cells;
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsConsole, ShowsNonAsciiTextAsTheSameCharacters) {
  // Wine shows a console only on a terminal, which the test
  // console_under_wine drives from outside; a console made here stays blank.
  if (under_wine()) GTEST_SKIP() << "Wine: see WindowsConsole.ShowsNonAsciiTextUnderWine";
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  if (!GetConsoleMode(screen, &mode)) {
    CloseHandle(screen);
    FreeConsole();
    GTEST_SKIP() << "the console made here cannot be written";
  }
  // A code page that cannot show these characters: bytes written as they
  // are would come out as other characters.
  SetConsoleOutputCP(437);
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  const bool written = write_whole(StandardStream::out,
                                   "Marked paid: CM-E9F1 \u2014 \u00C9b\u00E9nisterie\n"
                                   "  2 \u00D7 perpetual\n");
  SetStdHandle(STD_OUTPUT_HANDLE, previous);

  EXPECT_TRUE(written);
  const std::wstring first = L"Marked paid: CM-E9F1 \u2014 \u00C9b\u00E9nisterie";
  EXPECT_EQ(row_text(screen, 0, static_cast<DWORD>(first.size())), first);
  EXPECT_EQ(row_text(screen, 1, 13), L"  2 \u00D7 perpetual");
  CloseHandle(screen);
  FreeConsole();
}

}  // namespace
}  // namespace sales
