// The one way the ledger is rewritten. Under the writers' lock, a new file is
// made beside the ledger holding the old one's bytes with some lines
// replaced; it is forced to disk and renamed over the ledger, so that the
// ledger is at every moment either the old file or the complete new one.
// Every line the change does not touch goes into the new file byte for byte:
// records in any layout, lines that are not records, blank lines, CRLFs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// The ledger opened for reading under the writers' lock.
struct LockedLedger {
  LedgerPaths paths;
  platform::File file;  // the lock lasts until it is closed
  LedgerOptions options;  // how long writers wait for one another and for late lines
};

// Nothing when there is no ledger to rewrite (absent, or not a regular
// file), which reads as an empty one. A ledger that is there but cannot be
// opened or locked is an error, and so is a link that leads nowhere: taken
// for an empty one, its sales would be reported as never recorded.
std::expected<std::optional<LockedLedger>, IoError> lock_for_rewrite(const LedgerOptions& options);

// One line's text (without its line end) replaced by `text`.
struct LineEdit {
  std::uint64_t offset;  // where the line starts
  std::uint64_t length;  // of its text
  std::string text;
};

// Writes the new ledger: the bytes of `ledger` up to `consumed` with the
// edits made (in file order), then lines other programs appended past that
// point, ended by a line feed; renames it over the ledger, and appends to the
// new one any line that still arrives in the file it replaced.
std::expected<Written, IoError> rewrite_ledger(LockedLedger& ledger, std::uint64_t consumed,
                                               std::span<const LineEdit> edits);

}  // namespace vendor_ledger
