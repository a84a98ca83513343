/*
 * Gives each SalesDir test a fresh, randomly named folder under the system temporary directory and
 * takes it away afterwards; `write`, `read` and `names` all work relative to `dir_`, so `SetUp`
 * must have succeeded first. The free helpers read the real-time clock, turn a moment into its UTC
 * day, make and detect symbolic links on each platform, format Windows error text and pull the
 * first paid stamp out of ledger text.
 */
#include "sales_fixture.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace sales_test {

void SalesDir::SetUp() {
  // A name nobody else has: create_directory says false for one that exists.
  std::mt19937_64 random(std::random_device{}());
  // Up to 100 random 64-bit names are tried, stopping at the first one created; if all exist,
  // `dir_` stays empty and the assertion fails the test.
  for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sales-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(dir)) dir_ = dir;
  }
  ASSERT_FALSE(dir_.empty());
}

void SalesDir::TearDown() {
  std::error_code ignored;
  // The `error_code` form keeps a failed removal from throwing during teardown.
  std::filesystem::remove_all(dir_, ignored);
}

void SalesDir::write(const std::string& name, std::string_view bytes) const {
  // The file is opened with `trunc`, so any earlier content is replaced.
  std::ofstream file(dir_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << name;
}

std::optional<std::string> SalesDir::read(const std::string& name) const {
  const std::filesystem::path path = dir_ / name;
  std::error_code error;
  // `symlink_status` does not follow links, so a link, even one to a regular file, reads as none,
  // just like a folder or a missing name.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

std::vector<std::string> SalesDir::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    // `is_directory` follows links, so `is_symlink` is checked too: only real folders get "/".
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::int64_t clock_secs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // `floor` rounds toward earlier times, even for moments before 1970.
  return std::chrono::floor<std::chrono::seconds>(now).count();
}

std::string date_of(std::int64_t secs) {
  using namespace std::chrono;
  // Flooring to days gives the UTC day: 86399 seconds is 1970-01-01, and 86400 is 1970-01-02.
  const year_month_day day{floor<days>(sys_seconds{seconds{secs}})};
  char text[32];
  std::snprintf(text, sizeof text, "%d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

#ifdef _WIN32
bool is_symbolic_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Any reparse point counts here, not only a symbolic link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The link is checked after creation, since the call can succeed on a system that makes a plain
  // file instead.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), unprivileged) && is_symbolic_link(link);
}
#else
bool is_symbolic_link(const std::filesystem::path& path) {
  return std::filesystem::is_symlink(path);
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}
#endif

#ifdef _WIN32
std::string windows_error(unsigned long code) {
  wchar_t text[1024];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 1024, nullptr);
  // The system text ends in CR, LF or spaces, which are trimmed from the end.
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  // Three UTF-8 bytes per UTF-16 unit is the most a conversion can need; a failed conversion
  // leaves the text empty.
  std::string utf8(static_cast<std::size_t>(length) * 3, '\0');
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
  return utf8 + " (os error " + std::to_string(code) + ")";
}
#endif

std::optional<std::int64_t> first_paid_stamp(const std::string& ledger) {
  std::smatch stamp;
  // Matches the first `"paid":` directly followed by digits; a space after the colon does not
  // match, and `stoll` throws on a value beyond 64 bits.
  if (!std::regex_search(ledger, stamp, std::regex(R"("paid":(\d+))"))) return std::nullopt;
  return std::stoll(stamp[1]);
}

}  // namespace sales_test
