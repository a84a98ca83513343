#include <chrono>
#include <string>
#include <thread>

#include "vendor_ledger/platform/platform_lock.hpp"

namespace vendor_ledger::platform {

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds patience) {
  // A caller's "for ever" (milliseconds::max()) would overflow the sum, and
  // the deadline would lie in the past.
  const auto now = std::chrono::steady_clock::now();
  const auto room =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
  if (patience >= room) return std::chrono::steady_clock::time_point::max();
  return now + patience;
}

std::expected<LockedFile, IoError> open_locked(const char* path, LockedOpen mode,
                                               std::chrono::milliseconds patience) {
  const auto deadline = deadline_after(patience);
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
