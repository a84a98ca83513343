// Finding the copies a sync service made of the ledger: by name only, with
// one listing of the ledger's folder, so that `sales` pays nothing more on a
// ledger that has none.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/sync_copies.hpp"

namespace vendor_ledger {
namespace {

constexpr std::string_view kStem = "keys-issued";
constexpr std::string_view kExtension = ".jsonl";

bool is_digits(std::string_view text, std::size_t count) {
  return text.size() == count &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// .sync-conflict-YYYYMMDD-HHMMSS-DEVICE, DEVICE the first seven characters
// of the other side's device ID.
bool is_sync_conflict(std::string_view middle) {
  constexpr std::string_view kMark = ".sync-conflict-";
  if (!middle.starts_with(kMark)) return false;
  middle.remove_prefix(kMark.size());
  if (middle.size() != 8 + 1 + 6 + 1 + 7 || middle[8] != '-' || middle[15] != '-') return false;
  const std::string_view device = middle.substr(16);
  return is_digits(middle.substr(0, 8), 8) && is_digits(middle.substr(9, 6), 6) &&
         std::all_of(device.begin(), device.end(), is_upper_or_digit);
}

// " (Desk's conflicted copy 2026-12-13)" and " (conflicted copy 2026-12-13
// 101500)", each perhaps numbered as a second copy of the same day.
bool is_conflicted_copy(std::string_view middle) {
  return middle.starts_with(" (") && middle.ends_with(")") &&
         middle.find("conflicted copy ") != std::string_view::npos;
}

// "-DESKTOP-ABC": the other computer's name as Windows gives it, in upper
// case, at most 15 letters, digits and hyphens. Only that form: a seller's
// own keys-issued-backup.jsonl is no copy. At least one letter, so that a
// seller's keys-issued-2025.jsonl is not taken for one either.
bool is_computer_named(std::string_view middle) {
  if (!middle.starts_with('-')) return false;
  middle.remove_prefix(1);
  if (middle.empty() || middle.size() > 15) return false;
  bool letter = false;
  for (const char c : middle) {
    const bool is_letter = c >= 'A' && c <= 'Z';
    letter = letter || is_letter;
    if (!is_letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return letter;
}

// The part of `file_name` between the ledger's stem and its extension, or
// nothing when it is not keys-issued….jsonl.
std::optional<std::string_view> middle_of(std::string_view file_name) {
  if (!file_name.starts_with(kStem) || !file_name.ends_with(kExtension)) return std::nullopt;
  if (file_name.size() < kStem.size() + kExtension.size()) return std::nullopt;
  return file_name.substr(kStem.size(), file_name.size() - kStem.size() - kExtension.size());
}

// The names in the ledger's folder that `wanted` picks, each with the path
// to open it by, in name order.
std::expected<std::vector<ConflictCopy>, IoError> list_beside_ledger(
    const LedgerOptions& options, bool (*wanted)(std::string_view)) {
  const auto paths = ledger_paths(options);
  if (!paths) return std::unexpected(paths.error());
  const std::filesystem::path folder(paths->folder);
  std::vector<ConflictCopy> copies;
  std::error_code error;
  // A listing a signal interrupted is started again, a few times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    copies.clear();
    error.clear();
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
      const std::u8string utf8 = entry->path().filename().u8string();
      const std::string name(utf8.begin(), utf8.end());
      if (!wanted(name)) continue;
      // The current folder's copies go by their bare names, as the ledger does.
      if (paths->folder == ".") {
        copies.push_back({name, name});
      } else {
        const char last = paths->folder.back();
        copies.push_back({name, paths->folder + (last == '/' || last == '\\' ? "" : "/") + name});
      }
    }
    if (error != std::errc::interrupted) break;
  }
  if (error) {
    return std::unexpected(IoError{IoErrorKind::os, "could not look through " + paths->folder +
                                                        ": " + error.message() + " (os error " +
                                                        std::to_string(error.value()) + ")"});
  }
  std::sort(copies.begin(), copies.end(),
            [](const ConflictCopy& a, const ConflictCopy& b) { return a.name < b.name; });
  return copies;
}

}  // namespace

bool is_conflict_copy_name(std::string_view file_name) {
  const auto middle = middle_of(file_name);
  return middle &&
         (is_sync_conflict(*middle) || is_conflicted_copy(*middle) || is_computer_named(*middle));
}

bool is_look_alike_name(std::string_view file_name) {
  const auto middle = middle_of(file_name);
  return middle && !middle->empty() && !is_conflict_copy_name(file_name);
}

std::expected<std::vector<ConflictCopy>, IoError> list_conflict_copies(
    const LedgerOptions& options) {
  return list_beside_ledger(options, is_conflict_copy_name);
}

std::vector<ConflictCopy> find_look_alikes(const LedgerOptions& options) {
  auto found = list_beside_ledger(options, is_look_alike_name);
  return found ? std::move(*found) : std::vector<ConflictCopy>{};
}

std::vector<ConflictCopy> find_conflict_copies(const LedgerOptions& options) {
  // A link that leads nowhere, or a folder that cannot be listed, has none
  // to tell of here; the readers say why the ledger could not be read.
  auto copies = list_conflict_copies(options);
  return copies ? std::move(*copies) : std::vector<ConflictCopy>{};
}

std::string merged_name(const std::string& path) { return path + ".merged"; }

}  // namespace vendor_ledger
