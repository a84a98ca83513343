// The beginning and the end that every read-modify-write of the ledger
// shares, whatever it changes in between.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "vendor_ledger/ledger_writer.hpp"
#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// The ledger opened for reading under the writers' lock; nothing when there
// is no ledger to rewrite (absent, or not a regular file), which reads as
// an empty one. A ledger that is there but cannot be opened or locked is an
// error: taken for an empty one, its sales would be reported as never
// recorded.
std::expected<std::optional<platform::LockedFile>, IoError> lock_for_rewrite();

// Completes a rewrite whose lines, up to byte `consumed` of `ledger`, are
// in `writer`: lines other programs appended past that point are carried
// over, the new ledger is renamed over the old one, and lines that still
// arrive in the replaced file are appended to the new.
std::expected<void, IoError> finish_rewrite(platform::File& ledger, std::uint64_t consumed,
                                            LedgerWriter& writer);

}  // namespace vendor_ledger
