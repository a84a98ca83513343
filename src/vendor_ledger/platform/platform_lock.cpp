#include <chrono>
#include <string>
#include <thread>

#include "vendor_ledger/platform/platform_lock.hpp"

namespace vendor_ledger::platform {

std::expected<LockedFile, IoError> open_locked(const char* path, LockedOpen mode,
                                               std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto opened = open_for_lock(path, mode);
    if (!opened) return opened;
    // Poll rather than block, so that a writer that never lets go costs us
    // `patience` and not a hang.
    for (;;) {
      const auto locked = try_lock(opened->file);
      if (!locked) return std::unexpected(locked.error());
      if (*locked) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(
            IoError{IoErrorKind::busy, "another program kept the ledger locked for " +
                                           std::to_string(patience.count() / 1000) + " seconds"});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (still_named(opened->file, path)) return opened;
    // Replaced or removed while we waited: start again on what is there now.
  }
}

}  // namespace vendor_ledger::platform
