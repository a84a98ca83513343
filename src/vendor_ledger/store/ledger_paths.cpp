#include "vendor_ledger/store/ledger_paths.hpp"

#include <atomic>
#include <filesystem>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger {
namespace {

#ifdef _WIN32
constexpr std::string_view kPathSeparators = "/\\";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

}  // namespace

std::string temporary_path(std::string_view path) {
  return std::string(path) + ".tmp";
}

std::string own_temporary_path(std::string_view path) {
  static std::atomic<std::uint64_t> made{0};
  const std::string suffix = "." + std::to_string(platform::process_id()) + "-" +
                             std::to_string(made.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  // A name may be as long as 255 bytes, and the suffix at most 46: the last
  // part of the path is cut to 200 bytes, at a character's start.
  constexpr std::size_t kKept = 200;
  const std::size_t name_at = path.find_last_of(kPathSeparators) + 1;  // npos + 1 is 0
  std::size_t end = path.size();
  if (end - name_at > kKept) {
    end = name_at + kKept;
    while (end > name_at && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(path.substr(0, end)) + suffix;
}

std::string ledger_file(const LedgerOptions& options) {
  // The current folder's ledger goes by its bare name, as it always did in
  // what the programs say.
  if (options.folder.empty() || options.folder == ".") return kLedgerFile;
  const char last = options.folder.back();
  return options.folder + (last == '/' || last == '\\' ? "" : "/") + kLedgerFile;
}

std::expected<LedgerPaths, IoError> ledger_paths(const LedgerOptions& options) {
  const std::string file = ledger_file(options);
  auto followed = platform::follow_links(file);
  if (!followed) return std::unexpected(std::move(followed.error()));
  LedgerPaths paths;
  if (*followed == file) {
    paths.file = file;
    paths.temp = temporary_path(file);
    paths.folder = options.folder.empty() ? "." : options.folder;
    return paths;
  }
  paths.file = std::move(*followed);
  paths.temp = temporary_path(paths.file);
  const std::filesystem::path folder = std::filesystem::path(paths.file).parent_path();
  paths.folder = folder.empty() ? "." : folder.string();
  return paths;
}

}  // namespace vendor_ledger
