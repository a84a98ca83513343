/*
 * Splits the ledger text into lines, keeping each record with its line, noting any byte that is
 * not UTF-8 and counting how many bytes are accounted for.
 */
#include "vendor_ledger/store/ledger_records.hpp"

#include "vendor_ledger/lines/ledger_lines.hpp"

namespace vendor_ledger {

LedgerRecords read_records(std::string_view text) {
  LedgerRecords ledger;
  ledger.consumed = text.size();
  ledger.sales.reserve(text.size() / 128 + 1);
  Sale scratch;
  for_each_line(text, [&](std::string_view line, bool terminated) {
    switch (read_ledger_line(line, scratch)) {
      case LineKind::record:
        ledger.sales.push_back(std::move(scratch));
        ledger.lines.push_back(line);
        break;
      case LineKind::not_utf8: ledger.valid = false; break;
      case LineKind::not_record:
        // An unterminated line can only come last, so consumed ends where it starts: in 10 bytes
        // whose unfinished last line starts at 7, consumed is 7.
        if (!terminated) ledger.consumed = static_cast<std::uint64_t>(line.data() - text.data());
        break;
      case LineKind::blank: break;
    }
  });
  return ledger;
}

}  // namespace vendor_ledger
