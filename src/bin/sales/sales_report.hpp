// `sales`, `sales all` and `sales owing`: the table of sales, newest first,
// and the totals of the whole ledger.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"
#include "money_total.hpp"

namespace sales {

// Reads the ledger and writes its report to standard output. The records
// are read one at a time, parts of a large ledger on threads at once, and
// only the listed rows are kept, as text.
void list_sales(bool owing_only, Console& console);

// The whole report of these records, as one text. With `cuts`, the records
// are taken in parts, starting at those positions, each into a report of
// its own, then put together, as list_sales puts the parts of the ledger.
std::string report_text(std::span<const vendor_ledger::Sale> ledger, bool owing_only,
                        std::span<const std::size_t> cuts = {});

// ---- Pieces of the report --------------------------------------------------

// date_text of moments, remembered for the days met lately: the rows of a
// ledger in order of issue come many to a day, and sales are paid in the
// days and weeks after they are issued. A few dozen days fit in a little
// memory the processor keeps at hand.
class DateTexts {
 public:
  std::string_view of(std::int64_t secs);

 private:
  struct Day {
    std::int64_t day = INT64_MIN;  // no moment's day
    std::uint8_t length = 0;
    char text[23];  // the longest date, of the earliest moment, has 19 characters
  };
  static constexpr std::size_t kDays = 64;
  std::array<Day, kDays> days_{};
};

void append_header(std::string& out);
void append_row(std::string& out, const vendor_ledger::Sale& sale);
// The same, with the dates of the rows before it remembered.
void append_row(std::string& out, const vendor_ledger::Sale& sale, DateTexts& issued,
                DateTexts& paid);

// Test keys count only in test_keys; every other sale counts in everything,
// paid or not, whatever the table shows.
struct Totals {
  std::uint64_t keys = 0;
  std::uint64_t perpetual = 0;
  std::uint64_t yearly = 0;
  std::uint64_t monthly = 0;
  std::uint64_t test_keys = 0;
  MoneyTotal invoiced;
  MoneyTotal received;
  MoneyTotal owing;
};

void add_to_totals(Totals& totals, const vendor_ledger::Sale& sale);
void add_totals(Totals& totals, const Totals& more);
Totals totals_of(std::span<const vendor_ledger::Sale> ledger);
void append_totals(std::string& out, const Totals& totals);

}  // namespace sales
