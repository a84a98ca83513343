// The Windows platform layer's own texts and clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <string>

#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/utf16.hpp"

namespace vendor_ledger::platform {
namespace {

// The system's text for `code` exactly as FormatMessageW gives it.
std::string system_text(DWORD code) {
  wchar_t text[1024];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 1024, nullptr);
  return utf16::to_utf8(std::wstring_view(text, length));
}

TEST(WindowsErrors, TheSystemsOwnTextOnOneLineThenTheCode) {
  const DWORD codes[] = {ERROR_FILE_NOT_FOUND,    ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                         ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,      ERROR_INVALID_NAME};
  for (const DWORD code : codes) {
    SCOPED_TRACE(code);
    std::string line = system_text(code);
    ASSERT_TRUE(line.ends_with("\r\n") || line.ends_with("\n")) << line;
    while (line.back() == '\n' || line.back() == '\r' || line.back() == ' ') line.pop_back();
    ASSERT_FALSE(line.empty());
    const IoError error = os_error(static_cast<int>(code));
    EXPECT_EQ(error.kind, IoErrorKind::os);
    EXPECT_EQ(error.text, line + " (os error " + std::to_string(code) + ")");
  }
  // A code the system has no text for still says which it was.
  EXPECT_EQ(os_error(99999).text, "Unknown error (os error 99999)");
}

TEST(WindowsClock, WholeSecondsSince1970LikeTheCLibrary) {
  const std::time_t before = std::time(nullptr);
  const std::int64_t now = clock_secs();
  const std::time_t after = std::time(nullptr);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace vendor_ledger::platform
