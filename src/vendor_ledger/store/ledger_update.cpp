// Changing any records: every record is read into a list the caller may
// change, and the rewrite writes anew just the lines of records it changed.
#include <string>
#include <vector>

#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/ledger_records.hpp"
#include "vendor_ledger/store/ledger_rewrite.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/format/sale_line_edit.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

std::expected<Written, IoError> update_ledger(
    const std::function<bool(std::vector<Sale>&)>& change, const LedgerOptions& options) {
  std::vector<Sale> none;
  auto locked = lock_for_rewrite(options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (!*locked) {
    change(none);
    return Written{};
  }
  const auto text = (*locked)->file.read_from(0);
  if (!text) return std::unexpected(text.error());
  LedgerRecords ledger = read_records(*text);
  if (!ledger.valid) {
    change(none);
    return Written{};
  }
  const std::size_t count = ledger.sales.size();
  if (!change(ledger.sales)) return Written{};
  // Each record is compared with its own line: with one added or removed
  // they would no longer pair up, and a rewrite would drop or double sales.
  if (ledger.sales.size() != count) {
    return std::unexpected(IoError{
        IoErrorKind::invalid_data,
        "the change added or removed records (" + std::to_string(count) + " before, " +
            std::to_string(ledger.sales.size()) + " after); it may only change them"});
  }

  // The caller may have changed any record: each line is read again and
  // compared, rather than every record kept twice.
  std::vector<LineEdit> edits;
  Sale before;
  for (std::size_t i = 0; i < ledger.sales.size(); ++i) {
    const std::string_view line = ledger.lines[i];
    read_ledger_line(line, before);
    if (before == ledger.sales[i]) continue;
    if (auto ok = check_writable(ledger.sales[i]); !ok) return std::unexpected(ok.error());
    auto edited = edit_sale_line(line, before, ledger.sales[i]);
    if (!edited) return std::unexpected(IoError{IoErrorKind::invalid_data, edited.error()});
    edits.push_back({static_cast<std::uint64_t>(line.data() - text->data()), line.size(),
                     std::move(*edited)});
  }
  return rewrite_ledger(**locked, ledger.consumed, edits);
}

}  // namespace vendor_ledger
