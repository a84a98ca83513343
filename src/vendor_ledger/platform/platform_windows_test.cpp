// The Windows platform layer's own texts, clock and patience.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"
#include "vendor_ledger/text/utf16.hpp"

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

// The C library's time() counts the second from a coarser clock, which can
// tick over a little after the precise one: it bounds the reading from
// below only. system_clock reads the precise clock, and brackets it.
TEST(WindowsClock, WholeSecondsSince1970LikeTheCLibrary) {
  const auto whole_secs = [](std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  const std::time_t coarse_before = std::time(nullptr);
  const std::int64_t before = whole_secs(std::chrono::system_clock::now());
  const std::int64_t now = clock_secs();
  const std::int64_t after = whole_secs(std::chrono::system_clock::now());
  EXPECT_LE(coarse_before, now);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// A virus scanner, the search indexer or a sync client holds the ledger open
// for a moment, without sharing its deletion, so that it cannot be replaced.
class HeldOpen : public InTemporaryDirectory {
 protected:
  // Holds `path` open as such a program does, for `held`, from another thread.
  std::jthread hold(const wchar_t* path, std::chrono::milliseconds held) {
    const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    return std::jthread([handle, held] {
      std::this_thread::sleep_for(held);
      CloseHandle(handle);
    });
  }
  const Sale a_ = test_sale(1, "A");
};

TEST_F(HeldOpen, ARewriteWaitsForTheLedgerToBeLetGo) {
  write(kLedgerFile, test_line(a_));
  const auto mark = [] {
    return update_first_sale([](const Sale&) { return true; }, [](Sale& s) {
      s.paid = 42;
      return true;
    });
  };
  {
    auto holder = hold(L"keys-issued.jsonl", std::chrono::seconds(1));
    const auto marked = mark();
    ASSERT_TRUE(marked.has_value()) << marked.error().text;
  }
  Sale paid = a_;
  paid.paid = 42;
  EXPECT_EQ(read(kLedgerFile), test_line(paid));

  // Held past the writers' patience (5 seconds): the rewrite gives up, the
  // ledger as it was, the temporary file gone.
  write(kLedgerFile, test_line(a_));
  {
    auto holder = hold(L"keys-issued.jsonl", std::chrono::seconds(7));
    const auto marked = mark();
    ASSERT_FALSE(marked.has_value());
    EXPECT_EQ(marked.error().kind, IoErrorKind::busy);
    EXPECT_EQ(marked.error().text, "another program kept keys-issued.jsonl open for 5 seconds");
  }
  EXPECT_EQ(read(kLedgerFile), test_line(a_));
  EXPECT_FALSE(std::filesystem::exists(kLedgerTempFile));
}

TEST_F(HeldOpen, AReceiptWaitsForTheOldOneToBeLetGo) {
  write("receipt-A.txt", "old");
  {
    auto holder = hold(L"receipt-A.txt", std::chrono::seconds(1));
    const auto written = write_file("receipt-A.txt", "new");
    ASSERT_TRUE(written.has_value()) << written.error().text;
  }
  EXPECT_EQ(read("receipt-A.txt"), "new");
}

// A device's name opens the device: never replaced by a page. The ledger's
// name in another letter case is the same file there.
TEST_F(HeldOpen, AWriteNeverReplacesADeviceOrTheLedgerInAnyCase) {
  write(kLedgerFile, test_line(a_));
  const auto device = write_file("NUL", "x");
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error().text, "that is a device, not a file");
  EXPECT_EQ(name_kind("NUL"), NameKind::device);
  for (const char* name : {"KEYS-ISSUED.JSONL", "Keys-Issued.jsonl", "keys-books.JSONL"}) {
    SCOPED_TRACE(name);
    const auto written = write_file(name, "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, IoErrorKind::exists);
  }
  EXPECT_EQ(read(kLedgerFile), test_line(a_));
  EXPECT_EQ(file_identity(kLedgerFile), file_identity("KEYS-ISSUED.JSONL"));
}

}  // namespace
}  // namespace vendor_ledger::platform
