/*
 * Drives MoneyTotal through sums at and beyond the 64-bit edges. Each case is summed whole, split
 * at every cut into two partial sums that are then joined, taken off again one by one and as a
 * sum, and negated. Every route must give the same text and sign. A second test checks the
 * spreadsheet and whole-cent forms.
 */
#include "money_total.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sales {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Case {
  const char* what;
  std::vector<std::int64_t> amounts;
  // The cents are the last two digits, so kMax alone reads R92233720368547758.07.
  std::string shown;  // the exact sum, as money_text writes cents
  // A zero sum counts as not positive, as in the nothing and extremes-cancel cases.
  bool positive;
};

TEST(MoneyTotal, SumsExactlyAndShowsTheWholeSumBeyondSixtyFourBits) {
  // For example, kMin, kMin, kMax, kMax: two kMin make -2^64 and two kMax make 2^64 - 2. The sum
  // is -2 cents, shown as R-0.02, although the running sum passes far below the 64-bit range.
  const Case cases[] = {
      {"nothing", {}, "R0.00", false},
      {"small amounts", {500000, -150, 99}, "R4999.49", true},
      {"exactly the largest", {kMax - 1, 1}, "R92233720368547758.07", true},
      {"one past the largest", {kMax, 1}, "R92233720368547758.08", true},
      {"exactly the smallest", {kMin + 1, -1}, "R-92233720368547758.08", false},
      {"one below the smallest", {kMin, -1}, "R-92233720368547758.09", false},
      // A clamp at every step would lose the second kMax and end at 0.
      {"over the top and back", {kMax, kMax, -kMax}, "R92233720368547758.07", true},
      {"under the bottom and back", {kMin, kMin, kMax, kMax}, "R-0.02", false},
      {"extremes cancel", {kMin, kMax, 1}, "R0.00", false},
      {"far beyond", {kMax, kMax, kMax, kMin}, "R184467440737095516.13", true},
      {"far beyond and back into range",
       {kMax, kMax, kMax, kMax, kMin, kMin, kMin},
       "R92233720368547758.04",
       true},
      {"far beyond and back to just positive", {kMax, kMax, kMin, kMin, 3}, "R0.01", true},
      {"far beyond and back to just negative", {kMax, kMax, kMin, kMin, 1}, "R-0.01", false},
      {"far below", {kMin, kMin, kMin, kMax}, "R-184467440737095516.17", false},
      {"the most 128 bits hold",
       std::vector<std::int64_t>(1000, kMax),
       "R92233720368547758070.00",
       true},
  };
  for (const Case& c : cases) {
    MoneyTotal total;
    for (const std::int64_t amount : c.amounts) total.add(amount);
    EXPECT_EQ(total.text(), c.shown) << c.what;
    EXPECT_EQ(total.is_positive(), c.positive) << c.what;

    // Summed in two parts and put together, as the parts of a ledger are.
    for (std::size_t cut = 0; cut <= c.amounts.size(); ++cut) {
      MoneyTotal first, second;
      for (std::size_t i = 0; i < c.amounts.size(); ++i)
        (i < cut ? first : second).add(c.amounts[i]);
      first.add(second);
      EXPECT_EQ(first.text(), c.shown) << c.what << ", cut at " << cut;
      EXPECT_EQ(first.is_positive(), c.positive) << c.what << ", cut at " << cut;
    }

    // Every amount taken off again, one by one or as a sum, leaves nothing.
    MoneyTotal back = total, whole_back = total;
    for (const std::int64_t amount : c.amounts) back.subtract(amount);
    EXPECT_EQ(back, MoneyTotal{}) << c.what;
    whole_back.subtract(total);
    EXPECT_EQ(whole_back, MoneyTotal{}) << c.what;
    // Taken from nothing, the sum is its own negative.
    MoneyTotal negated;
    negated.subtract(total);
    // The magnitude is the text after R and any minus sign. A zero total is skipped, because its
    // negation still reads R0.00, not R-0.00.
    const std::string magnitude = c.shown.substr(c.shown[1] == '-' ? 2 : 1);
    if (total != MoneyTotal{}) {
      EXPECT_EQ(negated.text(), (c.shown[1] == '-' ? "R" : "R-") + magnitude) << c.what;
    }
  }
}

TEST(MoneyTotal, PlainDecimalAndWholeCents) {
  const struct {
    std::vector<std::int64_t> amounts;
    const char* decimal;
    const char* cents;
  } cases[] = {
      {{}, "0.00", "0"},
      {{5}, "0.05", "5"},
      {{150000}, "1500.00", "150000"},
      {{-50}, "-0.50", "-50"},
      {{-100}, "-1.00", "-100"},
      {{kMin}, "-92233720368547758.08", "-9223372036854775808"},
      {{kMax, kMax}, "184467440737095516.14", "18446744073709551614"},
  };
  // kMin fits in 64 bits, so its cents keep all 19 digits through the quick route. The kMax pair's
  // 18446744073709551614 does not fit, so it takes the 128-bit digit route.
  for (const auto& c : cases) {
    MoneyTotal total;
    for (const std::int64_t amount : c.amounts) total.add(amount);
    EXPECT_EQ(total.decimal_text(), c.decimal);
    EXPECT_EQ(total.cents_text(), c.cents);
  }
}

}  // namespace
}  // namespace sales
