#include "days.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vendor_ledger/vendor_ledger.hpp>

#include "output.hpp"

namespace sales {
namespace {

TEST(Days, DayOfAndItsBounds) {
  EXPECT_EQ(day_of(0), 0);
  EXPECT_EQ(day_of(86399), 0);
  EXPECT_EQ(day_of(86400), 1);
  EXPECT_EQ(day_of(-1), -1);
  EXPECT_EQ(day_of(-86400), -1);
  EXPECT_EQ(day_of(-86401), -2);
  EXPECT_EQ(day_start(1), 86400);
  EXPECT_EQ(day_end(0), 86399);
  EXPECT_EQ(day_of(std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::int64_t>::min() / 86400 - 1);
}

TEST(Days, CivilDaysAgreeWithTheLibrarysDates) {
  // Every day of four centuries around 2000, a leap day and 1900's missing
  // one included, read back the way the library writes it.
  for (std::int64_t day = -40000; day < 110000; ++day) {
    const auto date = vendor_ledger::civil_from_secs(day * 86400);
    ASSERT_EQ(day_from_civil(date.year, date.month, date.day), day);
    ASSERT_EQ(day_text(day), vendor_ledger::date_text(day * 86400));
  }
  EXPECT_EQ(day_text(day_from_civil(2024, 2, 29)), "2024-02-29");
  EXPECT_EQ(day_from_civil(2024, 3, 1) - day_from_civil(2024, 2, 28), 2);
  EXPECT_EQ(day_from_civil(2025, 3, 1) - day_from_civil(2025, 2, 28), 1);
}

TEST(Days, MonthsCountFromYearZero) {
  EXPECT_EQ(month_of(0), 1970 * 12);
  EXPECT_EQ(month_of(-1), 1969 * 12 + 11);
  EXPECT_EQ(month_text(2025 * 12 + 2), "2025-03");
  EXPECT_EQ(month_first_day(1970 * 12 + 1), 31);
  EXPECT_EQ(month_text(-1), "-1-12");
}

TEST(Days, TypedDaysAndMonths) {
  EXPECT_EQ(parse_day("1970-01-01"), 0);
  EXPECT_EQ(parse_day("2024-02-29"), day_from_civil(2024, 2, 29));
  EXPECT_EQ(parse_month("2025-03"), 2025 * 12 + 2);
  for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31",
                          "2025-4-01", "25-04-01", "2025-04-01 ", "", "2025/04/01", "+025-04-01",
                          "2025-04-00"}) {
    EXPECT_EQ(parse_day(bad), std::nullopt) << bad;
  }
  for (const char* bad : {"2025-13", "2025-00", "2025-3", "2025-03-01", "abcd-01", ""}) {
    EXPECT_EQ(parse_month(bad), std::nullopt) << bad;
  }
}

// Typed days read back as they are written, across four centuries, so
// that every leap rule is met: 2000-02-29 is a day, 1900's and 2100's are
// not. The separators are where they belong.
TEST(Days, TypedDaysRoundTripOverFourCenturies) {
  const std::int64_t first = *parse_day("2000-01-01");
  for (std::int64_t day = first; day < first + 146097; ++day) {
    ASSERT_EQ(parse_day(day_text(day)), day) << day_text(day);
  }
  EXPECT_EQ(day_text(*parse_day("2000-02-29")), "2000-02-29");
  EXPECT_EQ(*parse_day("2000-03-01") - *parse_day("2000-02-28"), 2);
  for (const char* bad : {"1900-02-29", "2100-02-29", "2025-03/14", "2025/03-14", "2025-03-14x"}) {
    EXPECT_EQ(parse_day(bad), std::nullopt) << bad;
  }
}

// The first and last moments there are lie in days whose own first and
// last seconds do not fit: those are counted without overflow, and the
// days are named as the library names the moments.
TEST(Days, TheFarthestMomentsAreNamedAsTheLibraryNamesThem) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t moment : {kMin, kMin + 86400, kMax, kMax - 86400}) {
    EXPECT_EQ(day_text(day_of(moment)), vendor_ledger::date_text(moment)) << moment;
    EXPECT_LE(day_start(day_of(moment)), moment);
    EXPECT_GE(day_end(day_of(moment)), moment);
    std::string text;
    append_day(text, day_of(moment));
    EXPECT_EQ(text, vendor_ledger::date_text(moment)) << moment;
  }
  EXPECT_EQ(day_text(day_of(kMin)), "-292277022657-01-27");
  EXPECT_EQ(day_start(day_of(kMin)), kMin);
  EXPECT_EQ(day_end(day_of(kMax)), kMax);
}

}  // namespace
}  // namespace sales
