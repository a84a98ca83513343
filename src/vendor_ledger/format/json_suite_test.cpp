// The public JSON parsing test suite, each case set as the value of a member
// that names no field in an otherwise valid record: accepted cases must give
// the record, refused cases must make the line unreadable. Of the cases the
// suite leaves to the reader, numbers beyond a double's range must be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string embedded(const std::string& value) {
  return R"({"issued":1,"machine":"m","name":"n","reference":"r","plan":"p","other":)" + value +
         R"(,"amount_cents":2})";
}

// Continuous integration sets CI=true; there a suite that went missing
// must fail the run, not pass it as a skipped test nobody reads.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

TEST(JsonSuite, AcceptsAndRefusesAsStrictJsonDoes) {
  const fs::path dir = JSON_SUITE_DIR;
  if (!fs::is_directory(dir)) {
    if (in_ci()) FAIL() << "no JSON test suite at " << dir;
    GTEST_SKIP() << "no JSON test suite at " << dir;
  }

  int accepted = 0, refused = 0, beyond_range = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string line = embedded(read_file(entry.path()));
    const auto sale = parse_sale_line(line);  // must not crash or hang, whatever the case
    if (name.starts_with("y_")) {
      EXPECT_TRUE(sale.has_value()) << name << ": " << sale.error();
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(sale.has_value()) << name;
      ++refused;
    } else if (name.starts_with("i_number_") &&
               (name.find("overflow") != std::string::npos ||
                name.find("huge") != std::string::npos)) {
      // Beyond a double's range, yet JSON: read and thrown away like any
      // other value of a member that names no field.
      EXPECT_TRUE(sale.has_value()) << name << ": " << sale.error();
      ++beyond_range;
    } else if (name.find("surrogate") != std::string::npos) {
      // Implementation-defined in general; unpaired surrogates are refused here.
      EXPECT_FALSE(sale.has_value()) << name;
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(beyond_range, 6);
}

}  // namespace
}  // namespace vendor_ledger
