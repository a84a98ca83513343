/*
 * Sorts out a line the quick reader passed on: bad UTF-8 first, then blank, then the full sale
 * reader's verdict.
 */
#include "vendor_ledger/lines/ledger_lines.hpp"

#include "vendor_ledger/format/sale_format.hpp"

namespace vendor_ledger {

LineKind read_other_ledger_line(std::string_view line, Sale& into, std::string* reason) {
  if (!is_valid_utf8(line)) return LineKind::not_utf8;
  if (is_blank(line)) return LineKind::blank;
  auto parsed = read_sale_line(line);
  if (!parsed) {
    if (reason != nullptr) *reason = std::move(parsed.error().plain);
    return LineKind::not_record;
  }
  // `into` changes only when the line is a record.
  into = std::move(*parsed);
  return LineKind::record;
}

}  // namespace vendor_ledger
