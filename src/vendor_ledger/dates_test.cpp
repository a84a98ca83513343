/*
 * Tests the conversion from seconds since 1970 to a civil date. It checks fixed worked values,
 * both 64-bit extremes, a day-by-day walk against an independent Gregorian rule, and now_secs
 * against the C clock.
 */
#include <gtest/gtest.h>

#include <vendor_ledger/vendor_ledger.hpp>

namespace vendor_ledger {
namespace {

// Being int64, it keeps products like 2932897 * kDay (about 2.5e11) in 64 bits instead of
// overflowing int.
constexpr std::int64_t kDay = 86400;

}  // namespace

// Lets gtest print a CivilDate as year-month-day in failure messages; gtest finds it by
// argument-dependent lookup, so it must sit in CivilDate's namespace.
void PrintTo(const CivilDate& d, std::ostream* os) {
  *os << d.year << '-' << d.month << '-' << d.day;
}

namespace {

TEST(Dates, WorkedValues) {
  // 2000-02-29 is day 11016 after 1970-01-01; 0001-01-01 is day -719162;
  // 0000-01-01 is day -719528; 10000-01-01 is day 2932897.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {-1, "1969-12-31"},
      {-86400, "1969-12-31"},
      {-86401, "1969-12-30"},
      {11016 * kDay, "2000-02-29"},
      {11016 * kDay + 86399, "2000-02-29"},
      {11017 * kDay, "2000-03-01"},
      {2932897 * kDay, "10000-01-01"},
      {-719162 * kDay, "1-01-01"},
      {-719528 * kDay, "0-01-01"},
      {-719528 * kDay - 1, "-1-12-31"},
      {-25508 * kDay, "1900-03-01"},
      {-25509 * kDay, "1900-02-28"},
      {1741944600, "2025-03-14"},
  };
  // Each failure names the seconds that gave it. Cases such as -1 and -86401 show that seconds
  // before midnight belong to the earlier day: the division floors rather than truncating.
  for (const auto& [secs, text] : cases) EXPECT_EQ(date_text(secs), text) << secs;
}

TEST(Dates, ExtremesConvertWithoutOverflow) {
  // floor(INT64_MAX / 86400) days after 1970 falls in year 292277026596.
  EXPECT_EQ(date_text(INT64_MAX), "292277026596-12-04");
  EXPECT_EQ(date_text(INT64_MIN), "-292277022657-01-27");
}

// Walking day by day over several eras, each date must follow the previous
// one by the Gregorian rules: this checks every month length and leap rule.
TEST(Dates, ConsecutiveDaysFollowTheGregorianCalendar) {
  // 1900 is not leap and 2000 is; for negative years a multiple of 4 still leaves remainder 0, so
  // the rule holds there too.
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto days_in = [&](std::int64_t y, std::uint32_t m) -> std::uint32_t {
    static constexpr std::uint32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kLengths[m - 1];
  };
  // 439200 days each way is about 1202 years around 1970, so the walk crosses centuries that are
  // leap (1600, 2000) and centuries that are not (1700, 1900).
  const std::int64_t first = -1200 * 366, last = 1200 * 366;
  CivilDate previous = civil_from_secs(first * kDay);
  for (std::int64_t day = first + 1; day <= last; ++day) {
    // Adds 0 to 6 hours so times other than midnight are converted too. The +7 keeps the remainder
    // non-negative: for day -3, -3 % 7 is -3, and (-3 + 7) % 7 gives 4 hours.
    const CivilDate next = civil_from_secs(day * kDay + ((day % 7 + 7) % 7) * 3600);
    CivilDate expected = previous;
    // Advances the previous date by one day, rolling the day into the month and the month into the
    // year.
    if (++expected.day > days_in(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
    ASSERT_EQ(next, expected) << "day " << day;
    previous = next;
  }
}

// time() read before and after brackets now_secs, so it must be on the same clock and counted in
// seconds; a count in milliseconds would fail the upper bound.
TEST(Dates, NowIsTheClockInWholeSeconds) {
  const std::int64_t before = std::time(nullptr);
  const std::int64_t now = now_secs();
  const std::int64_t after = std::time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace vendor_ledger
