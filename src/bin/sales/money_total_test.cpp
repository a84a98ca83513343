/*
 * Checks that MoneyTotal sums 64-bit amounts without losing anything to overflow, and that
 * `clamped()` and `is_positive()` report that sum. Each case is summed one amount at a time. It is
 * then summed again at every two-way split, with the second total added to the first.
 */
#include "money_total.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace sales {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// `shown` is the expected `clamped()`, the exact sum pulled to the nearest `int64_t` limit.
// `positive` is false for zero, as in "nothing" and "extremes cancel".
struct Case {
  const char* what;
  std::vector<std::int64_t> amounts;
  std::int64_t shown;
  bool positive;
};

TEST(MoneyTotal, SumsExactlyAndShowsTheNearestLimitBeyondRange) {
  // Worked sums: "under the bottom and back" is 2·(kMin+kMax) = 2·(−1) = −2; "far beyond and back
  // into range" is kMax + 3·(kMax+kMin) = kMax − 3.
  const Case cases[] = {
      {"nothing", {}, 0, false},
      {"small amounts", {500000, -150, 99}, 499949, true},
      {"exactly the largest", {kMax - 1, 1}, kMax, true},
      {"one past the largest", {kMax, 1}, kMax, true},
      {"exactly the smallest", {kMin + 1, -1}, kMin, false},
      {"one below the smallest", {kMin, -1}, kMin, false},
      // A clamp at every step would lose the second kMax and end at 0.
      {"over the top and back", {kMax, kMax, -kMax}, kMax, true},
      {"under the bottom and back", {kMin, kMin, kMax, kMax}, -2, false},
      {"extremes cancel", {kMin, kMax, 1}, 0, false},
      {"far beyond", {kMax, kMax, kMax, kMin}, kMax, true},
      {"far beyond and back into range",
       {kMax, kMax, kMax, kMax, kMin, kMin, kMin},
       kMax - 3,
       true},
      {"far beyond and back to just positive", {kMax, kMax, kMin, kMin, 3}, 1, true},
      {"far beyond and back to just negative", {kMax, kMax, kMin, kMin, 1}, -1, false},
      {"far below", {kMin, kMin, kMin, kMax}, kMin, false},
  };
  for (const Case& c : cases) {
    MoneyTotal total;
    for (const std::int64_t amount : c.amounts) total.add(amount);
    EXPECT_EQ(total.clamped(), c.shown) << c.what;
    EXPECT_EQ(total.is_positive(), c.positive) << c.what;

    // Summed in two parts and put together, as the parts of a ledger are.
    for (std::size_t cut = 0; cut <= c.amounts.size(); ++cut) {
      // `cut` runs from 0 to the size inclusive, so one side is empty at each end. This checks
      // adding an empty total and adding to one.
      MoneyTotal first, second;
      for (std::size_t i = 0; i < c.amounts.size(); ++i)
        (i < cut ? first : second).add(c.amounts[i]);
      first.add(second);
      EXPECT_EQ(first.clamped(), c.shown) << c.what << ", cut at " << cut;
      EXPECT_EQ(first.is_positive(), c.positive) << c.what << ", cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace sales
