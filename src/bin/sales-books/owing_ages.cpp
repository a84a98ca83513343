/*
 * Finds what is owed at the end of one day, one part of the ledger at a time, and then joins the
 * parts. An OwingTally counts and sums each owed sale in one of four age groups, and can keep the
 * sale too. owing_report adds up the groups and points each group at the sales the parts kept,
 * moving their line numbers on to file lines. A CustomerTally folds owed sales into one row per
 * installation number, and owing_by_customer merges the later parts' rows into the first part's
 * and sorts them.
 */
#include "owing_ages.hpp"

#include <algorithm>

#include "days.hpp"

namespace sales {

// The bounds are inclusive: 30 days is group 0, 31 is group 1 and 91 is group 3.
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
  // Ages are whole calendar days: as of day 100, a sale issued on day 45 is 55 days old, which
  // puts it in group 1.
  const std::int64_t age = as_of_day_ - issued_day;
  const std::size_t group = age_group(age);
  totals_[group].add(sale.amount_cents);
  ++counts_[group];
  if (!keep_sales_) return;
  sales_.push_back({texts_.keep(sale.reference), texts_.keep(sale.name), texts_.keep(sale.machine), issued_day,
                    sale.amount_cents, age, line});
}

OwingReport owing_report(std::span<OwingTally> parts, std::span<const std::uint64_t> lines_before) {
  OwingReport report;
  for (std::size_t g = 0; g < kAgeGroups.size(); ++g) {
    OwingGroup& group = report.groups[g];
    group.name = kAgeGroups[g];
    for (std::size_t k = 0; k < lines_before.size(); ++k) {
      group.total.add(parts[k].totals_[g]);
      group.count += parts[k].counts_[g];
    }
    // count holds every owed sale of the group, so the pushes below do not have to regrow the
    // vector.
    group.sales.reserve(group.count);
    report.total.add(group.total);
    report.count += group.count;
  }
  for (std::size_t k = 0; k < lines_before.size(); ++k) {
    for (OwingSale& sale : parts[k].sales_) {
      // The shift is made in the part's own sale, so its line becomes a file line.
      sale.line += lines_before[k];
      report.groups[age_group(sale.age_days)].sales.push_back(&sale);
    }
  }
  return report;
}

CustomerOwing& CustomerTally::row_of(std::string_view machine, bool& added) {
  const auto found = places_.find_or_add(machine, TextPlaces::hash_of(machine),
                                         [this](std::size_t i) { return rows_[i].machine; });
  added = !found;
  if (found) return rows_[*found];
  rows_.push_back({machine, {}, 0, {}, 0});
  return rows_.back();
}

void CustomerTally::add(const vendor_ledger::Sale& sale, std::uint64_t) {
  if (!owed_on(sale, as_of_day_)) return;
  bool added = false;
  CustomerOwing& owing = row_of(sale.machine, added);
  // The new row still views the sale's text, so it is given a copy kept in the tally's blocks.
  if (added) owing.machine = texts_.keep(sale.machine);
  // A part's lines come in file order: the name is the latest line's.
  if (added || owing.name != sale.name) owing.name = texts_.keep(sale.name);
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
  CustomerTally& first = parts[0];
  all.total = first.total_;
  all.count = first.count_;
  for (CustomerTally& part : parts.subspan(1)) {
    for (CustomerOwing& later : part.rows_) {
      // The later part's texts stay in its blocks.
      bool added = false;
      CustomerOwing& earlier = first.row_of(later.machine, added);
      // A row new to the first part is copied whole, and its views still point into the later
      // part's blocks.
      if (added) {
        earlier = later;
        continue;
      }
      earlier.name = later.name;
      earlier.sales += later.sales;
      earlier.owing.add(later.owing);
      earlier.oldest_age_days = std::max(earlier.oldest_age_days, later.oldest_age_days);
    }
    // Emptied to free their memory; the texts stay, because the merged rows still refer to them.
    part.rows_ = {};
    part.places_ = {};  // its texts are kept
    all.total.add(part.total_);
    all.count += part.count_;
  }
  first.places_ = {};
  all.rows = std::move(first.rows_);
  // Ties are broken by installation number, so the order does not depend on how the ledger was
  // split.
  std::sort(all.rows.begin(), all.rows.end(), [](const CustomerOwing& a, const CustomerOwing& b) {
    if (a.oldest_age_days != b.oldest_age_days) return a.oldest_age_days > b.oldest_age_days;
    return a.machine < b.machine;
  });
  return all;
}

}  // namespace sales
