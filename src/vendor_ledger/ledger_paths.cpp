/*
 * Finds where the ledger really lies once symbolic links are followed, and derives from that
 * target the temporary file and the folder a rewrite uses.
 */
#include "vendor_ledger/ledger_paths.hpp"

#include <filesystem>

#include "vendor_ledger/platform.hpp"

namespace vendor_ledger {

std::expected<LedgerPaths, IoError> ledger_paths() {
  auto followed = platform::follow_links(kLedgerFile);
  if (!followed) return std::unexpected(std::move(followed.error()));
  LedgerPaths paths;
  // No link was followed: the defaults of LedgerPaths stand unchanged.
  if (*followed == kLedgerFile) return paths;
  paths.file = std::move(*followed);
  paths.temp = paths.file + ".tmp";
  const std::filesystem::path folder = std::filesystem::path(paths.file).parent_path();
  // A target with no folder part, such as "x.jsonl", lies in the current folder, ".".
  paths.folder = folder.empty() ? "." : folder.string();
  return paths;
}

}  // namespace vendor_ledger
