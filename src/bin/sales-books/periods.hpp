// Totals per calendar month, or per year of twelve months starting in any
// month (a tax year), as plain numbers for any form of output.
//
// keys and invoiced count the non-test sales issued in a period, received
// the non-test sales paid in it (cash basis), and owing what was issued and
// not yet paid at the period's last second. All by UTC moments.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "money_total.hpp"

namespace sales {

// What one month holds, gathered from the ledger in any order.
struct MonthTally {
  std::int64_t keys = 0;
  MoneyTotal invoiced, received;
  // The change in what is owed from this month on: the sales issued in it
  // that are unpaid at its end, less those issued earlier and paid in it.
  MoneyTotal owing_change;
};

class PeriodTally {
 public:
  void add(const vendor_ledger::Sale& sale);
  void add(const vendor_ledger::Sale& sale, std::uint64_t) { add(sale); }
  // Another part of the ledger's tally; the order does not matter.
  void merge(const PeriodTally& other);

  const std::map<std::int64_t, MonthTally>& months() const { return months_; }
  // The first and last month with a non-test sale issued or paid; none
  // when there is none.
  std::optional<std::int64_t> first_month() const;
  std::optional<std::int64_t> last_month() const;

 private:
  std::map<std::int64_t, MonthTally> months_;
};

struct PeriodRow {
  std::int64_t first_month = 0;  // names the period: "2025-03"
  std::int64_t keys = 0;
  MoneyTotal invoiced, received, owing;
};

struct PeriodTable {
  std::vector<PeriodRow> rows;
  // Sums of keys, invoiced and received over the rows; owing is the last
  // period's (what was owed at the end of them all).
  PeriodRow total;
};

struct PeriodChoice {
  int months_per_period = 1;  // 1 or 12
  int start_month = 0;        // 0 for January .. 11: where a year of periods starts
  std::optional<std::int64_t> from, to;  // months, each within its period
};

// Most periods a table lists, so that a moment thousands of years off does
// not make millions of empty rows.
inline constexpr std::int64_t kMostPeriods = 120000;

// Every period from the first month with something in it (or `from`) to
// the last (or `to`), empty ones included; a message when there would be
// more than kMostPeriods.
std::expected<PeriodTable, std::string> period_table(const PeriodTally& tally,
                                                     const PeriodChoice& choice);

}  // namespace sales
