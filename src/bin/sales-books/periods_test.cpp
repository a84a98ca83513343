/*
 * Tests period_table on tallies built with PeriodTally::add and merge. The cases cover owing at
 * each period's end, tax years, ranges that cut into or lie beyond the sales, totals past the
 * int64 range, and the kMostPeriods limit at its exact edge.
 */
#include "periods.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "days.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;

// The UTC second at which the given day starts; the day text must parse, because the result is
// dereferenced.
std::int64_t at(const char* day) { return day_start(*parse_day(day)); }

Sale sale(std::int64_t issued, std::int64_t cents, std::optional<std::int64_t> paid = {},
          bool test = false) {
  Sale s;
  s.issued = issued;
  s.amount_cents = cents;
  s.paid = paid;
  s.test = test;
  return s;
}

std::vector<std::string> owing_column(const PeriodTable& table) {
  std::vector<std::string> out;
  // One string per row, the period's first month and its owing, e.g. "2024-01 R1.00".
  for (const PeriodRow& row : table.rows) out.push_back(month_text(row.first_month) + " " + row.owing.text());
  return out;
}

// Owed at a period's last second: issued by then and not paid by then.
TEST(Periods, OwingAtEachPeriodsEnd) {
  PeriodTally tally;
  // Issued in January and paid in February, so it adds +100 to January's owing change and -100 to
  // February's: January owes R1.00, February nothing.
  tally.add(sale(at("2024-01-31") + 86399, 100, at("2024-02-01")));  // paid the next second
  tally.add(sale(at("2024-02-10"), 1000, at("2024-02-20")));          // paid within its month
  // The paid month is before the issued month, so the paid > issued branch is skipped: it is never
  // owed, and it is received in January.
  tally.add(sale(at("2024-03-05"), 5, at("2024-01-01")));             // "paid" before issue
  // Ignored entirely, so keys are 3 and invoiced is 100 + 1000 + 5 = R11.05.
  tally.add(sale(at("2024-02-29"), 7, std::nullopt, true));           // a test key counts nowhere
  const auto table = period_table(tally, {});
  ASSERT_TRUE(table);
  EXPECT_EQ(owing_column(*table),
            (std::vector<std::string>{"2024-01 R1.00", "2024-02 R0.00", "2024-03 R0.00"}));
  EXPECT_EQ(table->total.keys, 3);
  EXPECT_EQ(table->total.invoiced.text(), "R11.05");
  EXPECT_EQ(table->total.received.text(), "R11.05");
}

TEST(Periods, TaxYearsAndARangeWithDebtsFromBeforeIt) {
  PeriodTally first, second;
  first.add(sale(at("2024-02-29"), 300));
  second.add(sale(at("2024-03-01"), 200, at("2025-03-01")));
  first.merge(second);
  // Years start in March: 2024-02-29 falls in the 2023-03 year and owes 300. The 200 sale owes
  // from 2024-03 (R5.00) until it is paid in 2025-03 (back to R3.00).
  const auto years = period_table(first, {12, 2, std::nullopt, std::nullopt});
  ASSERT_TRUE(years);
  EXPECT_EQ(owing_column(*years),
            (std::vector<std::string>{"2023-03 R3.00", "2024-03 R5.00", "2025-03 R3.00"}));
  // No sale falls in June or July, so keys are 0. Owing still sums the changes of every earlier
  // month.
  const auto months = period_table(first, {1, 0, parse_month("2024-06"), parse_month("2024-07")});
  ASSERT_TRUE(months);
  EXPECT_EQ(owing_column(*months), (std::vector<std::string>{"2024-06 R5.00", "2024-07 R5.00"}));
  EXPECT_EQ(months->total.keys, 0);
}

TEST(Periods, ExtremesAreExactAndTooManyPeriodsAreRefused) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  PeriodTally tally;
  // The owing total, 2 × (2^63 − 1), exceeds int64, so MoneyTotal must carry it exactly.
  tally.add(sale(at("2024-01-01"), kMax));
  tally.add(sale(at("2024-01-02"), kMax));
  const auto table = period_table(tally, {});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->total.owing.cents_text(), "18446744073709551614");

  // A sale at the last int64 second puts the last month far past kMostPeriods, so the default
  // table is refused. Bounding it with from and to gives two rows again.
  tally.add(sale(std::numeric_limits<std::int64_t>::max(), 1));
  EXPECT_FALSE(period_table(tally, {}));
  EXPECT_TRUE(period_table(tally, {1, 0, parse_month("2024-01"), parse_month("2024-02")}));
}

// The most periods a table lists is a limit, not one short of it.
TEST(Periods, ExactlyTheMostPeriodsAreListedAndOneMoreIsRefused) {
  PeriodTally tally;
  tally.add(sale(at("2024-01-01"), 100));
  const std::int64_t first = *parse_month("2024-01");
  // last_period − first_period is kMostPeriods − 1, just under the limit.
  const auto most = period_table(tally, {1, 0, first, first + kMostPeriods - 1});
  ASSERT_TRUE(most);
  EXPECT_EQ(most->rows.size(), static_cast<std::size_t>(kMostPeriods));
  EXPECT_FALSE(period_table(tally, {1, 0, first, first + kMostPeriods}));
  // Because first is January and start_month is 0, each block of 12 months is one period.
  const auto years = period_table(tally, {12, 0, first, first + 12 * kMostPeriods - 1});
  ASSERT_TRUE(years);
  EXPECT_EQ(years->rows.size(), static_cast<std::size_t>(kMostPeriods));
  EXPECT_FALSE(period_table(tally, {12, 0, first, first + 12 * kMostPeriods}));
}

// A period's owing is what is owed at its end, in a range that begins
// after the last sale or ends before the first too.
TEST(Periods, ARangeBeyondTheSalesStillOwes) {
  PeriodTally tally;
  tally.add(sale(at("2024-01-15"), 500000));
  tally.add(sale(at("2024-02-15"), 100, at("2024-02-16")));
  // Only from is given, after every sale, so last is set to first and there is a single row. The
  // unpaid January 500000 cents still counts, while the February sale nets to zero.
  const auto after = period_table(tally, {1, 0, parse_month("2025-06"), std::nullopt});
  ASSERT_TRUE(after);
  EXPECT_EQ(owing_column(*after), std::vector<std::string>{"2025-06 R5000.00"});
  EXPECT_EQ(after->total.owing.text(), "R5000.00");
  EXPECT_EQ(after->total.keys, 0);
  // Only to is given, before every sale, so first is set to last and nothing is owed yet.
  const auto before = period_table(tally, {1, 0, std::nullopt, parse_month("2023-11")});
  ASSERT_TRUE(before);
  EXPECT_EQ(owing_column(*before), std::vector<std::string>{"2023-11 R0.00"});
  const auto years = period_table(tally, {12, 2, parse_month("2030-05"), std::nullopt});
  ASSERT_TRUE(years);
  // The row is named by the first month of its March year, not by from.
  EXPECT_EQ(owing_column(*years), std::vector<std::string>{"2030-03 R5000.00"});
}

}  // namespace
}  // namespace sales
