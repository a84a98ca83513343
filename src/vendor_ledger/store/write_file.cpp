#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

using platform::NameKind;

#ifdef _WIN32
constexpr std::string_view kPathSeparators = "/\\";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

std::string_view file_name_of(std::string_view path) {
  return path.substr(path.find_last_of(kPathSeparators) + 1);  // npos + 1 is 0
}

// Windows takes a name in any letter case for the same file.
bool same_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
#else
  return a == b;
#endif
}

IoError choose_another(std::string what) {
  return IoError{IoErrorKind::exists, "that is " + std::move(what) + "; choose another name"};
}

// What a rename would turn into a regular file.
std::optional<IoError> not_a_file(NameKind kind) {
  const char* what = nullptr;
  switch (kind) {
    case NameKind::absent:
    case NameKind::file:
    case NameKind::link: return std::nullopt;
    case NameKind::folder: what = "a folder"; break;
    case NameKind::pipe: what = "a named pipe"; break;
    case NameKind::device: what = "a device"; break;
    case NameKind::socket: what = "a socket"; break;
    case NameKind::other: return IoError{IoErrorKind::not_regular, "that is not a regular file"};
  }
  return IoError{IoErrorKind::not_regular, "that is " + std::string(what) + ", not a file"};
}

// A name the ledger's own files go by, in any folder: a page or receipt
// there would be read as the ledger, its copy or the journal.
std::optional<IoError> kept_name(std::string_view name) {
  if (same_name(name, kLedgerFile)) return choose_another("the ledger's name");
  if (same_name(name, kLedgerTempFile)) return choose_another("the name the ledger is rewritten under");
  if (same_name(name, kJournalFile)) return choose_another("the name of the journal of the books");
  if (is_conflict_copy_name(name)) return choose_another("the name of a sync service's copy of the ledger");
  return std::nullopt;
}

// Whether `path` (through links) is `kept` (through links); a kept file
// that is not there is no file.
bool same_file(const platform::FileIdentity::Id& target, const std::string& kept) {
  const auto identity = platform::file_identity(kept.c_str());
  return identity && *identity == target;
}

// Why nothing may be written at `path`, if anything forbids it.
std::expected<void, IoError> check_output_name(const std::string& path,
                                               const LedgerOptions& options) {
  const auto kind = platform::name_kind(path.c_str());
  if (!kind) return std::unexpected(kind.error());
  if (auto refused = not_a_file(*kind)) return std::unexpected(std::move(*refused));
  if (*kind == NameKind::absent) {
    if (auto refused = kept_name(file_name_of(path))) return std::unexpected(std::move(*refused));
    return {};
  }
  // What stands there, links followed. One that cannot be followed is only
  // a link, which the rename replaces without touching anything else.
  const auto identity = platform::file_identity(path.c_str());
  if (!identity && *kind == NameKind::file) return std::unexpected(identity.error());
  if (identity) {
    const std::string ledger = ledger_file(options);
    if (same_file(*identity, ledger)) {
      return std::unexpected(same_name(file_name_of(path), kLedgerFile)
                                 ? choose_another("the ledger")
                                 : choose_another("the ledger under another name (" + ledger + ")"));
    }
    const std::string journal =
        ledger.substr(0, ledger.size() - std::strlen(kLedgerFile)) + kJournalFile;
    if (same_file(*identity, journal)) {
      return std::unexpected(choose_another("the journal of the books (" + journal + ")"));
    }
  }
  if (auto refused = kept_name(file_name_of(path))) return std::unexpected(std::move(*refused));
  if (*kind == NameKind::link) {
    if (const auto followed = platform::follow_links(path)) {
      if (auto refused = kept_name(file_name_of(*followed))) return std::unexpected(std::move(*refused));
    }
  }
  return {};
}

}  // namespace

std::expected<Written, IoError> write_file_in_pieces(
    const std::string& path, const std::function<bool(const AddBytes&)>& produce,
    const LedgerOptions& options) {
  // Nothing is written over the ledger, its companions, or what is no
  // regular file: asked before the temporary file is made, so that a
  // refusal leaves nothing behind.
  if (auto allowed = check_output_name(path, options); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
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
