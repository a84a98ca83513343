// How long a writer waited, as its message says it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger::platform {
namespace {

// Below 1000 ms the count is printed as milliseconds; from 1000 up it is printed as seconds with
// the fraction's trailing zeros dropped, so 1250 gives 1.25 and 1001 keeps 1.001, and only exactly
// 1000 is singular.
TEST(DurationText, SaysMillisecondsBelowASecondAndSecondsWithTheirFraction) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 ms"},           {200, "200 ms"},         {999, "999 ms"},
      {1000, "1 second"},    {1500, "1.5 seconds"},   {1250, "1.25 seconds"},
      {1001, "1.001 seconds"}, {5000, "5 seconds"},   {60000, "60 seconds"},
  };
  for (const auto& [ms, text] : cases) {
    // Each failure names its millisecond count.
    EXPECT_EQ(duration_text(std::chrono::milliseconds(ms)), text) << ms;
  }
}

}  // namespace
}  // namespace vendor_ledger::platform
