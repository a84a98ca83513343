// Adding one sale at the end of the ledger, forced to disk before it counts.
#include <filesystem>

#include "vendor_ledger/store/ledger_lock.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

namespace {

// A failed append leaves the ledger as it was: part of a line would stay
// there unreadable, and a whole one the caller was told is missing would be
// recorded twice when it tries again. We still hold the lock, so no writer
// of ours has added anything since; what follows the old end is cut only
// when it is our own bytes, so that a line a program without the lock added
// meanwhile is never lost. The cut goes by path: while we hold the lock no
// writer of ours can rename another file into the ledger's place.
IoError take_back(platform::File& file, const std::string& path, std::uint64_t old_size,
                  std::string_view line, IoError failure) {
  const auto tail = file.read_from(old_size);
  if (tail && line.starts_with(*tail)) {
    std::error_code ignored;
    std::filesystem::resize_file(path, old_size, ignored);
  }
  return failure;
}

}  // namespace

std::expected<Written, IoError> append_sale(const Sale& sale, const LedgerOptions& options) {
  if (auto ok = check_writable(sale); !ok) return std::unexpected(ok.error());
  std::string line = sale_json(sale);
  line += '\n';

  auto paths = ledger_paths(options);
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto locked =
      lock_ledger(paths->file, platform::LockedOpen::append, options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  platform::File& file = locked->file;

  // A hand-edited ledger may end without a line feed; without one first the
  // new record would join that last line and both would be unreadable.
  const auto last = file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') line.insert(line.begin(), '\n');

  const auto old_size = file.size();
  if (!old_size) return std::unexpected(old_size.error());
  if (auto written = file.write_all(line); !written) {
    return std::unexpected(take_back(file, paths->file, *old_size, line, written.error()));
  }
  if (auto synced = file.sync(); !synced) {
    return std::unexpected(take_back(file, paths->file, *old_size, line, synced.error()));
  }
  // The line is on disk: the sale is recorded, whatever fails from here on.
  Written written{.changed = true, .afterwards = {}};
  if (auto closed = file.close(); !closed) written.afterwards = std::move(closed.error());
  if (locked->created && !written.afterwards) {
    if (auto synced = platform::sync_directory(paths->folder.c_str()); !synced) {
      written.afterwards = std::move(synced.error());
    }
  }
  return written;
}

}  // namespace vendor_ledger
