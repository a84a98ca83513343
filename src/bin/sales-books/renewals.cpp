/*
 * Finds renewals in two passes. RenewalCandidates keeps non-test sales known by the as-of day
 * whose expiry lies within days_ of it. joined_candidates renumbers their lines through the whole
 * file. renewals_of rereads the ledger with one LatestIssued per part to find each candidate
 * installation's latest issue. renewals_within then drops the candidates renewed later and sorts
 * the rest.
 */
#include "renewals.hpp"

#include <algorithm>

#include "books.hpp"
#include "days.hpp"

namespace sales {

void RenewalCandidates::add(const vendor_ledger::Sale& sale, std::uint64_t line) {
  // A sale issued after the day's last second is not yet known, and one without an expiry never
  // runs out.
  if (sale.test || !sale.expires || sale.issued > day_end(as_of_day_)) return;
  const std::int64_t expires_day = day_of(*sale.expires);
  // Days far apart are compared without a subtraction that overflows.
  if (expires_day < as_of_day_ - days_ || expires_day > as_of_day_ + days_) return;
  sales_.push_back(
      {sale.reference, sale.name, sale.machine, sale.plan, sale.issued, expires_day, line});
}

void LatestIssued::add(const vendor_ledger::Sale& sale, std::uint64_t) {
  if (sale.test || sale.issued > day_end(as_of_day_) || !machines_->contains(sale.machine)) return;
  // The first sighting inserts; any later one keeps the greater issue moment.
  auto [found, fresh] = latest_.try_emplace(sale.machine, sale.issued);
  if (!fresh) found->second = std::max(found->second, sale.issued);
}

void LatestIssued::merge(const LatestIssued& other) {
  for (const auto& [machine, issued] : other.latest_) {
    auto [found, fresh] = latest_.try_emplace(machine, issued);
    if (!fresh) found->second = std::max(found->second, issued);
  }
}

std::vector<Renewal> renewals_within(std::vector<RenewalSale> candidates,
                                     const std::unordered_map<std::string, std::int64_t>& latest,
                                     std::int64_t as_of_day) {
  std::vector<Renewal> found;
  for (RenewalSale& sale : candidates) {
    // A sale issued at the same second as the latest is not renewed by it.
    const auto last = latest.find(sale.machine);
    // Only a strictly later issue renews, so a candidate that is itself the latest stays.
    if (last != latest.end() && last->second > sale.issued) continue;
    const std::int64_t left = sale.expires_day - as_of_day;
    // Zero days left counts as due.
    found.push_back({std::move(sale), left, left >= 0});
  }
  std::stable_sort(found.begin(), found.end(), [](const Renewal& a, const Renewal& b) {
    if (a.days != b.days) return a.days < b.days;
    return a.sale.line < b.sale.line;
  });
  return found;
}

std::vector<RenewalSale> joined_candidates(std::span<RenewalCandidates> parts,
                                           std::span<const std::uint64_t> lines_before) {
  std::vector<RenewalSale> all;
  // One part is read per entry of lines_before. The sales are moved out of parts, leaving those
  // vectors' elements moved-from.
  for (std::size_t k = 0; k < lines_before.size(); ++k) {
    for (RenewalSale& sale : parts[k].sales()) {
      sale.line += lines_before[k];
      all.push_back(std::move(sale));
    }
  }
  return all;
}

std::expected<std::vector<Renewal>, std::string> renewals_of(
    std::vector<RenewalSale> candidates, std::int64_t as_of_day,
    vendor_ledger::LedgerCheck& check) {
  // With no candidates, the second pass is skipped.
  if (candidates.empty()) return std::vector<Renewal>{};
  std::unordered_set<std::string> machines;
  for (const RenewalSale& sale : candidates) machines.insert(sale.machine);
  // Each LatestIssued keeps a pointer to machines, which lives until this function returns.
  std::vector<LatestIssued> parts(kMostParts, LatestIssued(as_of_day, machines));
  const auto before = read_books_in_parts(parts, check);
  if (!before) return std::unexpected(before.error());
  // Merges into the first tally as many parts as the read reports.
  for (std::size_t k = 1; k < before->size(); ++k) parts[0].merge(parts[k]);
  return renewals_within(std::move(candidates), parts[0].latest(), as_of_day);
}

}  // namespace sales
