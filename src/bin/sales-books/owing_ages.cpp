#include "owing_ages.hpp"

#include <algorithm>
#include <unordered_map>

#include "days.hpp"

namespace sales {

std::size_t age_group(std::int64_t age_days) {
  if (age_days <= 30) return 0;
  if (age_days <= 60) return 1;
  if (age_days <= 90) return 2;
  return 3;
}

void OwingTally::add(const vendor_ledger::Sale& sale, std::uint64_t line) {
  if (sale.test) return;
  const std::int64_t end = day_end(as_of_day_);
  if (sale.issued > end) return;
  if (sale.paid && *sale.paid <= end) return;
  const std::int64_t issued_day = day_of(sale.issued);
  sales_.push_back({sale.reference, sale.name, sale.machine, issued_day, sale.amount_cents,
                    as_of_day_ - issued_day, line});
}

OwingReport owing_report(std::span<OwingTally> parts, std::span<const std::uint64_t> lines_before) {
  OwingReport report;
  std::array<std::size_t, kAgeGroups.size()> sizes{};
  for (std::size_t k = 0; k < lines_before.size(); ++k) {
    for (const OwingSale& sale : parts[k].sales()) ++sizes[age_group(sale.age_days)];
  }
  for (std::size_t g = 0; g < kAgeGroups.size(); ++g) {
    report.groups[g].name = kAgeGroups[g];
    report.groups[g].sales.reserve(sizes[g]);
  }
  for (std::size_t k = 0; k < lines_before.size(); ++k) {
    for (OwingSale& sale : parts[k].sales()) {
      OwingGroup& group = report.groups[age_group(sale.age_days)];
      group.total.add(sale.amount_cents);
      report.total.add(sale.amount_cents);
      sale.line += lines_before[k];
      group.sales.push_back(std::move(sale));
      ++report.count;
    }
    parts[k].sales() = {};
  }
  return report;
}

OwingReport owing_report(std::vector<OwingSale> sales) {
  OwingTally one(0);
  one.sales() = std::move(sales);
  const std::uint64_t none = 0;
  return owing_report(std::span(&one, 1), std::span(&none, 1));
}

std::vector<CustomerOwing> owing_by_customer(const OwingReport& report) {
  struct Latest {
    CustomerOwing row;
    std::uint64_t line = 0;
  };
  std::unordered_map<std::string_view, Latest> by_machine;
  for (const OwingGroup& group : report.groups) {
    for (const OwingSale& sale : group.sales) {
      Latest& latest = by_machine[sale.machine];
      CustomerOwing& row = latest.row;
      if (row.sales == 0 || sale.line > latest.line) {
        row.name = sale.name;
        latest.line = sale.line;
      }
      row.machine = sale.machine;
      ++row.sales;
      row.owing.add(sale.amount_cents);
      row.oldest_age_days = std::max(row.oldest_age_days, sale.age_days);
    }
  }
  std::vector<CustomerOwing> rows;
  rows.reserve(by_machine.size());
  for (auto& [machine, latest] : by_machine) rows.push_back(std::move(latest.row));
  std::sort(rows.begin(), rows.end(), [](const CustomerOwing& a, const CustomerOwing& b) {
    if (a.oldest_age_days != b.oldest_age_days) return a.oldest_age_days > b.oldest_age_days;
    return a.machine < b.machine;
  });
  return rows;
}

}  // namespace sales
