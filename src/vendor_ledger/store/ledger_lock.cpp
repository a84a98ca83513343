/*
 * Takes the writers' lock on the ledger through platform::open_locked. A busy error's text is
 * rewritten to say how long the wait lasted.
 */
#include "vendor_ledger/store/ledger_lock.hpp"

namespace vendor_ledger {

std::expected<platform::LockedFile, IoError> lock_ledger(const std::string& file,
                                                         platform::LockedOpen mode,
                                                         const LedgerOptions& options) {
  auto locked = platform::open_locked(file.c_str(), mode, options.lock_patience);
  // Only a busy error is reworded; every other failure passes through unchanged.
  if (!locked && locked.error().kind == IoErrorKind::busy) {
    locked.error().text = "another program kept the ledger locked for " +
                          platform::duration_text(options.lock_patience);
  }
  return locked;
}

}  // namespace vendor_ledger
