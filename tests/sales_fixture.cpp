#include "sales_fixture.hpp"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace sales_test {

void SalesDir::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sales-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
  dir_ = pattern;
}

void SalesDir::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SalesDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream file(dir_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << name;
}

std::optional<std::string> SalesDir::read(const std::string& name) const {
  const std::filesystem::path path = dir_ / name;
  std::error_code error;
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
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::int64_t clock_secs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string date_of(std::int64_t secs) {
  const time_t moment = static_cast<time_t>(secs);
  tm day{};
  gmtime_r(&moment, &day);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

std::optional<std::int64_t> first_paid_stamp(const std::string& ledger) {
  std::smatch stamp;
  if (!std::regex_search(ledger, stamp, std::regex(R"("paid":(\d+))"))) return std::nullopt;
  return std::stoll(stamp[1]);
}

}  // namespace sales_test
