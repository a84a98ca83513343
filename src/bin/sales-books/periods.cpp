#include "periods.hpp"

#include "days.hpp"

namespace sales {

void PeriodTally::add(const vendor_ledger::Sale& sale) {
  if (sale.test) return;
  const std::int64_t issued = month_of(sale.issued);
  MonthTally& in_issued = months_[issued];
  ++in_issued.keys;
  in_issued.invoiced.add(sale.amount_cents);
  if (!sale.paid) {
    in_issued.owing_change.add(sale.amount_cents);
    return;
  }
  const std::int64_t paid = month_of(*sale.paid);
  MonthTally& in_paid = months_[paid];
  in_paid.received.add(sale.amount_cents);
  // Owed at the end of every month from its issue up to, not including,
  // that of its payment; never, when paid in its own month or before.
  if (paid > issued) {
    months_[issued].owing_change.add(sale.amount_cents);
    in_paid.owing_change.subtract(sale.amount_cents);
  }
}

void PeriodTally::merge(const PeriodTally& other) {
  for (const auto& [month, tally] : other.months_) {
    MonthTally& mine = months_[month];
    mine.keys += tally.keys;
    mine.invoiced.add(tally.invoiced);
    mine.received.add(tally.received);
    mine.owing_change.add(tally.owing_change);
  }
}

std::optional<std::int64_t> PeriodTally::first_month() const {
  if (months_.empty()) return std::nullopt;
  return months_.begin()->first;
}

std::optional<std::int64_t> PeriodTally::last_month() const {
  if (months_.empty()) return std::nullopt;
  return months_.rbegin()->first;
}

std::expected<PeriodTable, std::string> period_table(const PeriodTally& tally,
                                                     const PeriodChoice& choice) {
  PeriodTable table;
  auto first = choice.from ? choice.from : tally.first_month();
  auto last = choice.to ? choice.to : tally.last_month();
  // A range given runs to its own end, past the last sale or before the
  // first: its periods still owe what was owed at their ends.
  if (choice.from && !choice.to && (!last || *last < *first)) last = first;
  if (choice.to && !choice.from && (!first || *first > *last)) first = last;
  if (!first || !last || *first > *last) return table;

  // Periods counted so that period p starts with month p * size + start.
  const std::int64_t size = choice.months_per_period;
  const auto period_of = [&](std::int64_t month) {
    return vendor_ledger::floor_div(month - choice.start_month, size);
  };
  const std::int64_t first_period = period_of(*first), last_period = period_of(*last);
  if (last_period - first_period >= kMostPeriods) {
    // The periods named, so that a moment far off (a typing slip) shows.
    return std::unexpected("the books run over " + std::to_string(last_period - first_period + 1) +
                           " periods, from " +
                           month_text(first_period * size + choice.start_month) + " to " +
                           month_text(last_period * size + choice.start_month) + ", more than " +
                           std::to_string(kMostPeriods) +
                           " can be listed; choose fewer with --from and --to");
  }

  // What was owed comes from every month before the first period too.
  MoneyTotal owing;
  auto next = tally.months().begin();
  const auto end = tally.months().end();
  for (std::int64_t p = first_period; p <= last_period; ++p) {
    PeriodRow row;
    row.first_month = p * size + choice.start_month;
    const std::int64_t last_month = row.first_month + size - 1;
    for (; next != end && next->first <= last_month; ++next) {
      owing.add(next->second.owing_change);
      // A range given cuts into a period: only its months count.
      if (next->first < *first || next->first > *last || next->first < row.first_month) continue;
      row.keys += next->second.keys;
      row.invoiced.add(next->second.invoiced);
      row.received.add(next->second.received);
    }
    row.owing = owing;
    table.total.keys += row.keys;
    table.total.invoiced.add(row.invoiced);
    table.total.received.add(row.received);
    table.total.owing = row.owing;
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace sales
