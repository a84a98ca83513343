#include "renewals.hpp"

#include <algorithm>

#include "days.hpp"

namespace sales {

void RenewalTally::add(const vendor_ledger::Sale& sale, std::uint64_t line) {
  if (sale.test || sale.issued > day_end(as_of_day_)) return;
  auto [found, fresh] = latest_.try_emplace(sale.machine);
  Latest& latest = found->second;
  if (!fresh && sale.issued < latest.issued) return;
  if (fresh || sale.issued > latest.issued) {
    latest.issued = sale.issued;
    latest.expiring.clear();
  }
  if (sale.expires) {
    latest.expiring.push_back(
        {sale.reference, sale.name, sale.machine, sale.plan, day_of(*sale.expires), line});
  }
}

void RenewalTally::number_from(std::uint64_t lines_before) {
  for (auto& [machine, latest] : latest_) {
    for (RenewalSale& sale : latest.expiring) sale.line += lines_before;
  }
}

void RenewalTally::merge(RenewalTally&& later, std::uint64_t lines_before) {
  for (auto& [machine, theirs] : later.latest_) {
    for (RenewalSale& sale : theirs.expiring) sale.line += lines_before;
    auto [found, fresh] = latest_.try_emplace(machine);
    Latest& mine = found->second;
    if (fresh || theirs.issued > mine.issued) {
      mine = std::move(theirs);
    } else if (theirs.issued == mine.issued) {
      // Issued at the same second: both stand, the earlier line first.
      for (RenewalSale& sale : theirs.expiring) mine.expiring.push_back(std::move(sale));
    }
  }
}

std::vector<Renewal> renewals_within(const RenewalTally& tally, std::int64_t as_of_day,
                                     std::int64_t days) {
  std::vector<Renewal> found;
  for (const auto& [machine, latest] : tally.latest()) {
    for (const RenewalSale& sale : latest.expiring) {
      // Days far apart are compared without a subtraction that overflows.
      if (sale.expires_day < as_of_day - days || sale.expires_day > as_of_day + days) continue;
      const std::int64_t left = sale.expires_day - as_of_day;
      found.push_back({sale, left, left >= 0});
    }
  }
  std::sort(found.begin(), found.end(), [](const Renewal& a, const Renewal& b) {
    if (a.days != b.days) return a.days < b.days;
    return a.sale.line < b.sale.line;
  });
  return found;
}

}  // namespace sales
