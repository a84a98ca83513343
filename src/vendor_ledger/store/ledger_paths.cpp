/*
 * Turns the options' folder into the ledger's file name, then follows any links so writers get the
 * real file, its temporary name beside it and the folder holding both.
 */
#include "vendor_ledger/store/ledger_paths.hpp"

#include <filesystem>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger {

std::string temporary_path(std::string_view path) {
  return std::string(path) + ".tmp";
}

std::string ledger_file(const LedgerOptions& options) {
  // The current folder's ledger goes by its bare name, as it always did in
  // what the programs say.
  if (options.folder.empty() || options.folder == ".") return kLedgerFile;
  // A folder already ending in a separator gets none added, so "data/" and "data" both give
  // "data/" followed by kLedgerFile.
  const char last = options.folder.back();
  return options.folder + (last == '/' || last == '\\' ? "" : "/") + kLedgerFile;
}

std::expected<LedgerPaths, IoError> ledger_paths(const LedgerOptions& options) {
  const std::string file = ledger_file(options);
  auto followed = platform::follow_links(file);
  if (!followed) return std::unexpected(std::move(followed.error()));
  LedgerPaths paths;
  // An unchanged name means no link was followed, so the options' folder stands, "." when empty.
  if (*followed == file) {
    paths.file = file;
    paths.temp = temporary_path(file);
    paths.folder = options.folder.empty() ? "." : options.folder;
    return paths;
  }
  paths.file = std::move(*followed);
  paths.temp = temporary_path(paths.file);
  // A link target with no folder part has an empty parent, so "." is used.
  const std::filesystem::path folder = std::filesystem::path(paths.file).parent_path();
  paths.folder = folder.empty() ? "." : folder.string();
  return paths;
}

}  // namespace vendor_ledger
