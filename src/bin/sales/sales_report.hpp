// `sales`, `sales all` and `sales owing`: the table of sales, newest first,
// and the totals of the whole ledger.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// date_text of moments, remembered for the last day asked: rows of a
// ledger in order of issue come many to a day.
class DateTexts {
 public:
  const std::string& of(std::int64_t secs);

 private:
  std::int64_t day_ = 0;
  bool known_ = false;
  std::string text_;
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
