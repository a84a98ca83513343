#include "renewals.hpp"

#include <gtest/gtest.h>

#include "days.hpp"
#include "owing_ages.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;

Sale sale(const char* machine, const char* issued, std::optional<const char*> expires,
          bool test = false) {
  Sale s;
  s.machine = machine;
  s.reference = std::string("CM-") + machine;
  s.issued = day_start(*parse_day(issued)) + 3600;
  if (expires) s.expires = day_start(*parse_day(*expires)) + 3600;
  s.test = test;
  return s;
}

std::vector<std::string> listed(const RenewalTally& tally, const char* as_of, std::int64_t days) {
  std::vector<std::string> out;
  for (const Renewal& r : renewals_within(tally, *parse_day(as_of), days)) {
    out.push_back(r.sale.machine + " " + std::to_string(r.days) + (r.due ? " due" : " lapsed") +
                  " line " + std::to_string(r.sale.line));
  }
  return out;
}

// Read in two parts, as a large ledger is: the later part's sales are the
// later ones, and the lines count on through both.
TEST(Renewals, LatestSalePerInstallationAcrossParts) {
  const auto as_of = *parse_day("2025-03-15");
  RenewalTally first(as_of), second(as_of);
  first.add(sale("A", "2024-03-01", "2025-03-01"), 1);   // renewed below
  first.add(sale("B", "2025-02-15", "2025-03-15"), 2);   // runs out on the day
  first.add(sale("C", "2025-01-01", "2025-02-13"), 3);   // 30 days past
  second.add(sale("A", "2025-03-01", "2025-04-14"), 1);  // line 4
  second.add(sale("B", "2025-03-01", "2025-04-01", true), 2);  // a test key renews nothing
  second.add(sale("D", "2025-03-16", "2025-03-20"), 3);        // issued after the day
  second.add(sale("E", "2025-01-01", std::nullopt), 4);        // never runs out
  first.merge(std::move(second), 3);
  EXPECT_EQ(listed(first, "2025-03-15", 30),
            (std::vector<std::string>{"C -30 lapsed line 3", "B 0 due line 2", "A 30 due line 4"}));
  EXPECT_EQ(listed(first, "2025-03-15", 29), (std::vector<std::string>{"B 0 due line 2"}));
}

TEST(OwingAges, GroupsAndCustomers) {
  EXPECT_EQ(age_group(0), 0u);
  EXPECT_EQ(age_group(30), 0u);
  EXPECT_EQ(age_group(31), 1u);
  EXPECT_EQ(age_group(60), 1u);
  EXPECT_EQ(age_group(61), 2u);
  EXPECT_EQ(age_group(90), 2u);
  EXPECT_EQ(age_group(91), 3u);

  const auto as_of = *parse_day("2025-03-31");
  OwingTally tally(as_of);
  Sale late = sale("A", "2025-03-31", std::nullopt);
  late.issued = day_end(as_of);  // the day's last second: owed
  late.amount_cents = 100;
  tally.add(late, 1);
  Sale after = sale("A", "2025-04-01", std::nullopt);  // not yet issued
  tally.add(after, 2);
  Sale old = sale("A", "2024-12-01", std::nullopt);
  old.amount_cents = 50;
  old.name = "A later name";
  old.paid = day_end(as_of) + 1;  // paid after the day: still owed on it
  tally.add(old, 3);
  Sale paid = sale("B", "2024-12-01", std::nullopt);
  paid.paid = day_end(as_of);
  tally.add(paid, 4);
  const OwingReport report = owing_report(std::move(tally.sales()));
  EXPECT_EQ(report.count, 2u);
  EXPECT_EQ(report.groups[0].sales.size(), 1u);
  EXPECT_EQ(report.groups[3].sales.size(), 1u);
  EXPECT_EQ(report.groups[3].sales[0].age_days, 120);
  EXPECT_EQ(report.total.text(), "R1.50");
  const auto customers = owing_by_customer(report);
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(customers[0].sales, 2);
  EXPECT_EQ(customers[0].oldest_age_days, 120);
  EXPECT_EQ(customers[0].name, "A later name");  // the latest line's
}

}  // namespace
}  // namespace sales
