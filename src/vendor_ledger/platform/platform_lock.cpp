#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "vendor_ledger/platform/platform_lock.hpp"

namespace vendor_ledger::platform {

std::string duration_text(std::chrono::milliseconds duration) {
  const std::int64_t ms = duration.count();
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string text = std::to_string(ms / 1000);
  if (const std::int64_t rest = ms % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);  // three digits
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + (ms == 1000 ? " second" : " seconds");
}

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
            IoError{IoErrorKind::busy, "another program kept " + std::string(path) +
                                           " locked for " + duration_text(patience)});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (still_named(opened->file, path)) return opened;
    // Replaced or removed while we waited: start again on what is there now.
  }
}

}  // namespace vendor_ledger::platform
