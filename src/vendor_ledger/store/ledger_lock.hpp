// The writers' lock on the ledger, as every writer takes it.
#pragma once

#include <expected>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// platform::open_locked on the ledger's file, waiting as long as the options
// say; a lock that is not let go in time is told as the ledger's.
std::expected<platform::LockedFile, IoError> lock_ledger(const std::string& file,
                                                         platform::LockedOpen mode,
                                                         const LedgerOptions& options);

}  // namespace vendor_ledger
