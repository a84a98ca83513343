// The pieces of the writers' lock that differ between systems. open_locked
// (platform_lock.cpp) is written once over them.
#pragma once

#include <expected>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger::platform {

// Opens `path` as open_locked does, without locking; a file that is not a
// regular one is an error.
std::expected<LockedFile, IoError> open_for_lock(const char* path, LockedOpen mode);

// Takes the writers' exclusive lock on `file` without waiting: true when
// taken, false when another holds it (exclusive or shared).
std::expected<bool, IoError> try_lock(File& file);

// Whether `path` names `file` now, and not a file renamed into its place.
bool still_named(File& file, const char* path);

}  // namespace vendor_ledger::platform
