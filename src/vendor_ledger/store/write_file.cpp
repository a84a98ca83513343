#include <filesystem>
#include <optional>

#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

std::expected<Written, IoError> write_file_in_pieces(
    const std::string& path, const std::function<bool(const AddBytes&)>& produce,
    const LedgerOptions& options) {
  // Written as the ledger is: a hard link planted at `path` (to the ledger,
  // say) must not have its other name overwritten, and a failure part-way
  // must not leave the file empty or cut short. No lock guards it, so the
  // temporary name is this writer's own: two at once must not share one.
  // The folder forced to disk after the rename is the one that holds the
  // file, which need not be the current one.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const LedgerPaths paths{.file = path, .temp = own_temporary_path(path),
                          .folder = folder.empty() ? std::string(".") : folder.string()};
  auto writer = FileReplacer::create(paths, options.lock_patience);
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::optional<IoError> failed;
  const AddBytes add = [&](std::string_view bytes) {
    if (failed) return false;
    if (auto added = writer->add_text(bytes); !added) failed = std::move(added.error());
    return !failed;
  };
  const bool whole = produce(add);
  if (failed) return std::unexpected(std::move(*failed));
  if (!whole) {
    return std::unexpected(IoError{IoErrorKind::invalid_data, path + " was left unfinished"});
  }
  auto committed = writer->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return std::move(committed->written);
}

std::expected<Written, IoError> write_file(const std::string& path, std::string_view bytes,
                                           const LedgerOptions& options) {
  return write_file_in_pieces(path, [&](const AddBytes& add) { return add(bytes); }, options);
}

}  // namespace vendor_ledger
