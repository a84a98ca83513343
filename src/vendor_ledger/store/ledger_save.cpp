// Replacing the ledger with records given, each in the writer's layout.
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/store/ledger_lock.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/format/sale_format.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

std::expected<Written, IoError> save_ledger(std::span<const Sale> sales,
                                            const LedgerOptions& options) {
  for (const Sale& sale : sales) {
    if (auto ok = check_writable(sale); !ok) return std::unexpected(ok.error());
  }
  auto paths = ledger_paths(options);
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Take turns with other writers when there is a ledger to lock; a ledger
  // that is not a regular file is never replaced.
  auto locked =
      lock_ledger(paths->file, platform::LockedOpen::read, options);
  if (!locked && locked.error().kind != IoErrorKind::os) {
    return std::unexpected(std::move(locked.error()));
  }

  auto writer = FileReplacer::create(*paths, options.lock_patience);
  if (!writer) return std::unexpected(std::move(writer.error()));
  for (const Sale& sale : sales) {
    if (auto added = writer->add_line(sale_json(sale)); !added) {
      return std::unexpected(added.error());
    }
  }
  auto committed = writer->commit(locked ? &locked->file : nullptr);
  if (!committed) return std::unexpected(std::move(committed.error()));
  return std::move(committed->written);
}

}  // namespace vendor_ledger
