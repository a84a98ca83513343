#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger {
namespace {

constexpr std::int64_t kDay = 86400;

}  // namespace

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
      {2932897 * kDay - 1, "9999-12-31"},  // the last day written the quick way
      {-354285 * kDay, "1000-01-01"},      // and the first
      {-354285 * kDay - 1, "999-12-31"},
      {-719162 * kDay, "1-01-01"},
      {-719528 * kDay, "0-01-01"},
      {-719528 * kDay - 1, "-1-12-31"},
      {-25508 * kDay, "1900-03-01"},
      {-25509 * kDay, "1900-02-28"},
      {1741944600, "2025-03-14"},
  };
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
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto days_in = [&](std::int64_t y, std::uint32_t m) -> std::uint32_t {
    static constexpr std::uint32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kLengths[m - 1];
  };
  const std::int64_t first = -1200 * 366, last = 1200 * 366;
  CivilDate previous = civil_from_secs(first * kDay);
  for (std::int64_t day = first + 1; day <= last; ++day) {
    const CivilDate next = civil_from_secs(day * kDay + ((day % 7 + 7) % 7) * 3600);
    CivilDate expected = previous;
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

// now_secs reads the real-time clock that system_clock reads: read between
// two readings of that, it lies between their whole seconds. time() may
// count the second a little later than that clock does (it is updated at
// the system's tick), so it can only bound the reading from below.
TEST(Dates, NowIsTheClockInWholeSeconds) {
  const auto whole_secs = [](std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  const std::int64_t coarse_before = std::time(nullptr);
  const std::int64_t before = whole_secs(std::chrono::system_clock::now());
  const std::int64_t now = now_secs();
  const std::int64_t after = whole_secs(std::chrono::system_clock::now());
  EXPECT_GE(now, coarse_before);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// The Windows clock's count of 100 ns since 1601, at its ends and where a
// count of nanoseconds since 1970 would no longer fit in 64 bits.
TEST(Dates, WindowsClockReadingInWholeSeconds) {
  constexpr std::uint64_t kTicksAt1970 = 116'444'736'000'000'000;
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  struct Case {
    std::uint64_t ticks;
    std::int64_t secs;
    const char* date;
  };
  const Case cases[] = {
      {0, -11'644'473'600, "1601-01-01"},
      {kTicksAt1970 - 1, -1, "1969-12-31"},
      {kTicksAt1970, 0, "1970-01-01"},
      {kTicksAt1970 + kTicksPerSecond - 1, 0, "1970-01-01"},
      {kTicksAt1970 + kTicksPerSecond, 1, "1970-01-01"},
      // 2^63 ns after 1970 and a second past it.
      {kTicksAt1970 + 9'223'372'036'854'775'807 / 100, 9'223'372'036, "2262-04-11"},
      {kTicksAt1970 + 9'223'372'037 * kTicksPerSecond, 9'223'372'037, "2262-04-11"},
      {315'253'728'000'000'000, 19'880'899'200, "2600-01-01"},
      {INT64_MAX, 910'692'730'085, "30828-09-14"},
      {UINT64_MAX, 1'833'029'933'770, "60056-05-28"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::secs_from_filetime(c.ticks), c.secs) << c.ticks;
    EXPECT_EQ(date_text(c.secs), c.date) << c.ticks;
  }
}

}  // namespace
}  // namespace vendor_ledger
