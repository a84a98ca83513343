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

namespace {

// Whether the sale is owed at the end of the day: not a test key, issued by
// then and not paid by then.
bool owed_on(const vendor_ledger::Sale& sale, std::int64_t day) {
  const std::int64_t end = day_end(day);
  return !sale.test && sale.issued <= end && !(sale.paid && *sale.paid <= end);
}

}  // namespace

void OwingTally::add(const vendor_ledger::Sale& sale, std::uint64_t line) {
  if (!owed_on(sale, as_of_day_)) return;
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

void CustomerTally::add(const vendor_ledger::Sale& sale, std::uint64_t) {
  if (!owed_on(sale, as_of_day_)) return;
  auto row = rows_.find(std::string_view(sale.machine));
  if (row == rows_.end()) {
    row = rows_.emplace(sale.machine, CustomerOwing{sale.machine, sale.name, 0, {}, 0}).first;
  } else {
    row->second.name = sale.name;  // a part's lines come in file order
  }
  CustomerOwing& owing = row->second;
  ++owing.sales;
  owing.owing.add(sale.amount_cents);
  owing.oldest_age_days = std::max(owing.oldest_age_days, as_of_day_ - day_of(sale.issued));
  total_.add(sale.amount_cents);
  ++count_;
}

CustomersOwing owing_by_customer(std::span<CustomerTally> parts) {
  CustomersOwing all;
  if (parts.empty()) return all;
  // The parts' rows join the first's; a later part has the later name.
  auto& rows = parts[0].rows_;
  all.total = parts[0].total_;
  all.count = parts[0].count_;
  for (CustomerTally& part : parts.subspan(1)) {
    for (auto& [machine, later] : part.rows_) {
      auto [row, added] = rows.try_emplace(machine, std::move(later));
      if (added) continue;
      CustomerOwing& earlier = row->second;
      earlier.name = std::move(later.name);
      earlier.sales += later.sales;
      earlier.owing.add(later.owing);
      earlier.oldest_age_days = std::max(earlier.oldest_age_days, later.oldest_age_days);
    }
    part.rows_ = {};
    all.total.add(part.total_);
    all.count += part.count_;
  }
  all.rows.reserve(rows.size());
  for (auto& [machine, row] : rows) all.rows.push_back(std::move(row));
  rows = {};
  std::sort(all.rows.begin(), all.rows.end(), [](const CustomerOwing& a, const CustomerOwing& b) {
    if (a.oldest_age_days != b.oldest_age_days) return a.oldest_age_days > b.oldest_age_days;
    return a.machine < b.machine;
  });
  return all;
}

}  // namespace sales
