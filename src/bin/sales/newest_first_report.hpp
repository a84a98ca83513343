// The report of a ledger in order of issue, written while the ledger is
// read from its last range to its first, so that only the rows of the
// ranges being read are ever kept.
//
// A ledger is appended to as keys are issued, so newest first is the file
// backwards: each range's rows go out from its last, each same-second run
// in ledger order. The run a range begins with may go on in the range
// before it, so it is held back until that range has gone out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "sales_report.hpp"

namespace sales {

class NewestFirstReport {
 public:
  using Emit = std::function<void(std::string_view block)>;

  // Ranges are read by up to `readers` at once, each into its own.
  NewestFirstReport(bool owing_only, std::size_t readers, Emit emit);

  // The next record, in ledger order, of the range reader k is reading.
  void add(std::size_t k, const vendor_ledger::Sale& sale);
  // Reader k's range goes out: each range after the ones later in the
  // ledger, and none at the same time as another.
  void flush(std::size_t k);
  // After the first range: the rows held back and the totals, or what is
  // said in place of a table.
  void finish();

  // Whether any of the report has gone out.
  bool started() const { return table_started_; }

 private:
  struct Range {
    std::string text;                                        // the rows, one after another
    std::vector<std::pair<std::int64_t, std::size_t>> rows;  // moment, where the row begins
    Totals totals;
    bool any = false;
    DateTexts issued_dates, paid_dates;
  };

  // The rows from row `from` up to row `to` of `range`, one text.
  static std::string_view rows_text(const Range& range, std::size_t from, std::size_t to);
  void put(std::string_view rows);
  void put_held();

  bool owing_only_;
  Emit emit_;
  std::vector<Range> ranges_;
  Totals totals_;
  bool any_ = false;
  bool table_started_ = false;
  std::string out_;
  // The same-second run the last range to go out began with, in pieces,
  // the later ones in the ledger first.
  std::vector<std::string> held_;
  std::int64_t held_issued_ = 0;
};

// The report of these records, read in parts starting at `cuts` and sent
// out from the last part to the first, as list_sales sends a ledger in
// order of issue. For tests: the records must be in order of issue.
std::string newest_first_text(std::span<const vendor_ledger::Sale> ledger, bool owing_only,
                              std::span<const std::size_t> cuts = {});

}  // namespace sales
