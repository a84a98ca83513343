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

// Candidates from two parts of the ledger, the later part's lines counted
// on after the earlier's, and the second pass over the same sales.
std::vector<std::string> listed(const std::vector<std::vector<Sale>>& parts, const char* day,
                                std::int64_t days) {
  const std::int64_t as_of = *parse_day(day);
  std::vector<RenewalCandidates> candidates(parts.size(), RenewalCandidates(as_of, days));
  std::vector<std::uint64_t> before;
  std::uint64_t lines = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    before.push_back(lines);
    for (const Sale& s : parts[k]) candidates[k].add(s, ++lines - before[k]);
  }
  std::vector<RenewalSale> joined = joined_candidates(candidates, before);
  std::unordered_set<std::string> machines;
  for (const RenewalSale& s : joined) machines.insert(s.machine);
  std::vector<LatestIssued> latest(parts.size(), LatestIssued(as_of, machines));
  for (std::size_t k = 0; k < parts.size(); ++k) {
    for (const Sale& s : parts[k]) latest[k].add(s, 0);
    if (k > 0) latest[0].merge(latest[k]);
  }
  std::vector<std::string> out;
  for (const Renewal& r : renewals_within(std::move(joined), latest[0].latest(), as_of)) {
    out.push_back(r.sale.machine + " " + std::to_string(r.days) + (r.due ? " due" : " lapsed") +
                  " line " + std::to_string(r.sale.line));
  }
  return out;
}

TEST(Renewals, LatestSalePerInstallationAcrossParts) {
  const std::vector<std::vector<Sale>> parts = {
      {
          sale("A", "2024-03-01", "2025-03-01"),  // line 1, renewed below
          sale("B", "2025-02-15", "2025-03-15"),  // line 2, runs out on the day
          sale("C", "2025-01-01", "2025-02-13"),  // line 3, 30 days past
      },
      {
          sale("A", "2025-03-01", "2025-04-14"),        // line 4
          sale("B", "2025-03-01", "2025-04-01", true),  // a test key renews nothing
          sale("D", "2025-03-16", "2025-03-20"),        // issued after the day
          sale("E", "2025-01-01", std::nullopt),        // never runs out
          sale("C", "2025-03-16", std::nullopt),        // after the day: renews nothing yet
      },
  };
  EXPECT_EQ(listed(parts, "2025-03-15", 30),
            (std::vector<std::string>{"C -30 lapsed line 3", "B 0 due line 2", "A 30 due line 4"}));
  EXPECT_EQ(listed(parts, "2025-03-15", 29), (std::vector<std::string>{"B 0 due line 2"}));
  // A perpetual licence bought later ends the rental's renewals.
  EXPECT_EQ(listed({{sale("F", "2025-01-01", "2025-03-20"), sale("F", "2025-02-01", std::nullopt)}},
                   "2025-03-15", 30),
            std::vector<std::string>{});
}

// The as-of day is counted whole: a sale issued at its last second is
// known by then, one issued the next second is not. Renewals with the same
// days left come in ledger order, whichever part read them.
TEST(Renewals, TheWholeAsOfDayAndLedgerOrderForTies) {
  Sale last_second = sale("A", "2025-03-15", "2025-03-20");
  last_second.issued = day_end(*parse_day("2025-03-15"));
  Sale next_second = sale("B", "2025-03-15", "2025-03-20");
  next_second.issued = day_end(*parse_day("2025-03-15")) + 1;
  EXPECT_EQ(listed({{last_second, next_second}}, "2025-03-15", 30),
            std::vector<std::string>{"A 5 due line 1"});
  EXPECT_EQ(listed({{sale("C", "2025-01-01", "2025-03-20"), sale("B", "2025-01-02", "2025-03-20")},
                    {sale("A", "2025-01-03", "2025-03-20")}},
                   "2025-03-15", 30),
            (std::vector<std::string>{"C 5 due line 1", "B 5 due line 2", "A 5 due line 3"}));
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
  const std::uint64_t none = 0;
  const OwingReport report = owing_report(std::span(&tally, 1), std::span(&none, 1));
  EXPECT_EQ(report.count, 2u);
  EXPECT_EQ(report.groups[0].sales.size(), 1u);
  EXPECT_EQ(report.groups[3].sales.size(), 1u);
  EXPECT_EQ(report.groups[3].sales[0]->age_days, 120);
  EXPECT_EQ(report.groups[3].sales[0]->name, "A later name");
  EXPECT_EQ(report.groups[3].total.text(), "R0.50");
  EXPECT_EQ(report.total.text(), "R1.50");
  // Counting only: the same groups and totals, no sales kept.
  OwingTally counting(as_of, /*keep_sales=*/false);
  for (const Sale* s : {&late, &after, &old, &paid}) counting.add(*s, 1);
  const OwingReport counted = owing_report(std::span(&counting, 1), std::span(&none, 1));
  EXPECT_TRUE(counting.sales().empty());
  EXPECT_EQ(counted.groups[0].count, 1u);
  EXPECT_EQ(counted.groups[3].count, 1u);
  EXPECT_EQ(counted.groups[3].total.text(), "R0.50");
  EXPECT_EQ(counted.total.text(), "R1.50");

  // Per customer, the same sales read as two parts of the ledger: the
  // later part's name is the latest line's.
  std::vector<CustomerTally> parts;
  parts.emplace_back(as_of);
  parts.emplace_back(as_of);
  parts[0].add(late, 1);
  parts[0].add(after, 2);
  parts[1].add(old, 1);
  parts[1].add(paid, 2);
  Sale other = sale("C", "2025-03-01", std::nullopt);  // only in the first part
  other.amount_cents = 7;
  parts[0].add(other, 3);
  const CustomersOwing customers = owing_by_customer(parts);
  ASSERT_EQ(customers.rows.size(), 2u);
  EXPECT_EQ(customers.rows[0].machine, "A");  // the oldest debt first
  EXPECT_EQ(customers.rows[0].sales, 2);
  EXPECT_EQ(customers.rows[0].oldest_age_days, 120);
  EXPECT_EQ(customers.rows[0].owing.text(), "R1.50");
  EXPECT_EQ(customers.rows[0].name, "A later name");
  EXPECT_EQ(customers.rows[1].machine, "C");
  EXPECT_EQ(customers.rows[1].oldest_age_days, 30);
  EXPECT_EQ(customers.count, 3u);
  EXPECT_EQ(customers.total.text(), "R1.57");
}

}  // namespace
}  // namespace sales
