// What is owed on a day, and for how long: every non-test sale issued by the
// end of that day and not paid by then, with its age in calendar days,
// grouped 0-30, 31-60, 61-90 and over 90 days; or the same per installation
// number. Plain numbers for any form of output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "money_total.hpp"
#include "text_blocks.hpp"
#include "text_places.hpp"

namespace sales {

inline constexpr std::array<std::string_view, 4> kAgeGroups = {"0-30", "31-60", "61-90",
                                                                "over 90"};
// The group of an age in days: 0 to 3.
std::size_t age_group(std::int64_t age_days);

// An owing sale; its texts are held by the OwingTally that read it.
struct OwingSale {
  std::string_view reference, name, machine;
  std::int64_t issued_day = 0;
  std::int64_t amount_cents = 0;
  std::int64_t age_days = 0;
  std::uint64_t line = 0;
};

struct OwingReport;

// One part of the ledger's owing sales, in file order, their texts kept in
// blocks of the tally's. With `keep_sales` false, only the groups'
// counts and totals are kept.
class alignas(64) OwingTally {
 public:
  explicit OwingTally(std::int64_t as_of_day, bool keep_sales = true)
      : as_of_day_(as_of_day), keep_sales_(keep_sales) {}
  void add(const vendor_ledger::Sale& sale, std::uint64_t line);

  std::span<OwingSale> sales() { return sales_; }
  std::int64_t as_of_day() const { return as_of_day_; }

 private:
  friend OwingReport owing_report(std::span<OwingTally>, std::span<const std::uint64_t>);
  std::int64_t as_of_day_;
  bool keep_sales_;
  std::vector<OwingSale> sales_;
  TextBlocks texts_;
  std::array<MoneyTotal, 4> totals_;
  std::array<std::size_t, 4> counts_{};
};

struct OwingGroup {
  std::string_view name;
  std::vector<const OwingSale*> sales;  // in file order, held by the parts
  MoneyTotal total;
  std::size_t count = 0;
};

struct OwingReport {
  std::array<OwingGroup, 4> groups;
  MoneyTotal total;
  std::size_t count = 0;
};

// The owing sales of the parts of the ledger, sorted into their groups,
// part k's lines numbered after lines_before[k] lines of the file. The
// groups point into the parts, which must outlive the report.
OwingReport owing_report(std::span<OwingTally> parts, std::span<const std::uint64_t> lines_before);

// A customer's texts are held by the CustomerTally that read them.
struct CustomerOwing {
  std::string_view machine, name;  // the name on the customer's latest owing sale
  std::int64_t sales = 0;
  MoneyTotal owing;
  std::int64_t oldest_age_days = 0;
};

struct CustomersOwing;
class CustomerTally;
CustomersOwing owing_by_customer(std::span<CustomerTally> parts);

// One part of the ledger's owing sales, summed per installation number as
// they are read: a customer costs a row, not each of their sales. The rows
// sit in one array in the order first seen, found through an open table of
// their places, their texts in blocks of the tally's: a row costs no
// allocation of its own.
class alignas(64) CustomerTally {
 public:
  explicit CustomerTally(std::int64_t as_of_day) : as_of_day_(as_of_day) {}
  void add(const vendor_ledger::Sale& sale, std::uint64_t line);

 private:
  friend CustomersOwing owing_by_customer(std::span<CustomerTally> parts);
  // The row of `machine`; one made for it when there is none yet, as
  // `added` then says, holds `machine` as given, for the caller to keep.
  CustomerOwing& row_of(std::string_view machine, bool& added);

  std::int64_t as_of_day_;
  std::vector<CustomerOwing> rows_;
  TextBlocks texts_;
  TextPlaces places_;  // where each row is, by installation number
  MoneyTotal total_;
  std::size_t count_ = 0;
};

struct CustomersOwing {
  std::vector<CustomerOwing> rows;
  MoneyTotal total;
  std::size_t count = 0;  // sales
};

// One row per installation number (its stored text, exactly), the oldest
// debts first, then by installation number; the parts in file order. The
// rows' texts are held by the parts, which must outlive them.
CustomersOwing owing_by_customer(std::span<CustomerTally> parts);

}  // namespace sales
