// Taking a conflict copy into the ledger. The merged ledger is made by the
// one rewrite engine, so it keeps every line the merge does not touch byte
// for byte and makes every promise the other writers make; the copy is
// renamed, never removed, and only once the merged ledger is on disk for
// good: until then it is the only place some sales are recorded.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "vendor_ledger/format/sale_line_edit.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/store/copy_compare.hpp"
#include "vendor_ledger/store/ledger_lock.hpp"
#include "vendor_ledger/store/ledger_records.hpp"
#include "vendor_ledger/store/ledger_rewrite.hpp"

namespace vendor_ledger {
namespace {

// The ledger under the writers' lock; an absent one is made, empty, so
// that a copy can be taken into it.
std::expected<LockedLedger, IoError> lock_or_make_ledger(const LedgerOptions& options) {
  auto locked = lock_for_rewrite(options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (*locked) return std::move(**locked);
  auto paths = ledger_paths(options);
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto made = lock_ledger(paths->file, platform::LockedOpen::append, options);
  if (!made) return std::unexpected(std::move(made.error()));
  return LockedLedger{std::move(*paths), std::move(made->file), options};
}

// The ledger's lines that the merge writes: each payment stamped into the
// line of the sale it pays, and the missing sales' lines after the last.
std::expected<std::vector<LineEdit>, IoError> merge_edits(std::string_view text,
                                                          const LedgerRecords& ledger,
                                                          const Comparison& comparison) {
  std::vector<LineEdit> edits;
  for (std::size_t k = 0; k < comparison.news.payments.size(); ++k) {
    const std::size_t i = comparison.paid_records[k];
    Sale after = ledger.sales[i];
    after.paid = comparison.news.payments[k].sale.paid;
    auto edited = edit_sale_line(ledger.lines[i], ledger.sales[i], after);
    if (!edited) return std::unexpected(IoError{IoErrorKind::invalid_data, edited.error()});
    edits.push_back({static_cast<std::uint64_t>(ledger.lines[i].data() - text.data()),
                     ledger.lines[i].size(), std::move(*edited)});
  }
  std::sort(edits.begin(), edits.end(),
            [](const LineEdit& a, const LineEdit& b) { return a.offset < b.offset; });
  if (!comparison.news.sales.empty()) {
    // The copy's own lines, so that both sides hold the same bytes; the
    // rewrite ends the last with a line feed.
    std::string added;
    if (ledger.consumed > 0 && text[ledger.consumed - 1] != '\n') added += '\n';
    for (const CopySale& sale : comparison.news.sales) {
      if (&sale != &comparison.news.sales.front()) added += '\n';
      added += sale.line;
    }
    edits.push_back({ledger.consumed, 0, std::move(added)});
  }
  return edits;
}

// The copy's text and which version of the file it is, read from one
// open: the version is taken before the bytes, so that a write during the
// read makes the file another version than the one taken.
struct ReadCopy {
  std::string text;
  platform::FileIdentity identity;
};

std::expected<ReadCopy, IoError> read_copy_version(const std::string& path) {
  auto opened = platform::open_to_read(path.c_str());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::unexpected(platform::os_error(ENOENT));
  auto identity = (*opened)->identity();
  if (!identity) return std::unexpected(std::move(identity.error()));
  auto text = (*opened)->read_from(0);
  if (!text) return std::unexpected(std::move(text.error()));
  return ReadCopy{std::move(*text), *identity};
}

void sync_folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  (void)platform::sync_directory(folder.empty() ? "." : folder.string().c_str());
}

// Renames the copy out of the way of the next look for copies, never over
// another file: an earlier merged copy of the same name is kept. Only the
// version that was read is renamed: a sale the sync service wrote into the
// copy meanwhile, or a newer copy it put at the name, would otherwise sit
// in {name}.merged, which nothing reads. It is looked at before the rename
// and, for a change in between, once more after it: a file that is not the
// one read is put back under its name.
std::expected<std::string, IoError> rename_copy(const std::string& path,
                                                const platform::FileIdentity& read,
                                                bool& changed) {
  const auto changed_meanwhile = [&] {
    changed = true;
    return IoError{IoErrorKind::changed, path + " changed while it was merged"};
  };
  auto before = platform::identity_of(path.c_str());
  if (!before) return std::unexpected(std::move(before.error()));
  if (!*before || **before != read) return std::unexpected(changed_meanwhile());
  std::string target = merged_name(path);
  if (auto renamed = platform::rename_no_replace(path.c_str(), target.c_str()); !renamed) {
    return std::unexpected(std::move(renamed.error()));
  }
  // A rename is itself a change of the inode on most systems: after it, the
  // file, its size and its data's time tell the version.
  auto after = platform::identity_of(target.c_str());
  if (!after || !*after || (*after)->file != read.file || (*after)->size != read.size ||
      (*after)->modified != read.modified) {
    IoError why = after ? changed_meanwhile() : std::move(after.error());
    if (auto back = platform::rename_no_replace(target.c_str(), path.c_str()); !back) {
      why.text += "; it could not be put back (" + back.error().text + "): it is now " + target +
                  ", which is merged only when named";
    } else {
      sync_folder_of(path);  // so that a power cut does not take it back
    }
    return std::unexpected(std::move(why));
  }
  // A rename a power cut takes back leaves the copy where it was: merged
  // again, it takes nothing in. So the folder is forced to disk only so
  // that it seldom comes to that, and a failure to is no failure.
  sync_folder_of(path);
  return target;
}

}  // namespace

std::expected<Merged, IoError> merge_copy(const std::string& path, const LedgerOptions& options) {
  const auto copy = read_copy_version(path);
  if (!copy) return std::unexpected(copy.error());
  auto locked = lock_or_make_ledger(options);
  if (!locked) return std::unexpected(std::move(locked.error()));
  // The ledger named as a copy (by a wildcard, a link or another name for
  // it) finds nothing new in itself, and renamed away it would take every
  // sale with it.
  const auto ledger_identity = locked->file.identity();
  if (!ledger_identity) return std::unexpected(ledger_identity.error());
  if (ledger_identity->file == copy->identity.file) {
    return std::unexpected(IoError{IoErrorKind::same_file,
                                   path + " is the ledger itself, not a copy of it"});
  }
  const auto text = locked->file.read_from(0);
  if (!text) return std::unexpected(text.error());
  const LedgerRecords ledger = read_records(*text);
  if (!ledger.valid) {
    return std::unexpected(IoError{IoErrorKind::invalid_data,
                                   locked->paths.file + " is not UTF-8 text, so it cannot be "
                                   "compared with the copy"});
  }
  Comparison comparison = compare_records(copy->text, ledger.sales);
  Merged merged;
  if (comparison.news.anything_new()) {
    auto edits = merge_edits(*text, ledger, comparison);
    if (!edits) return std::unexpected(std::move(edits.error()));
    auto written = rewrite_ledger(*locked, ledger.consumed, *edits);
    if (!written) return std::unexpected(std::move(written.error()));
    merged.written = std::move(*written);
    merged.taken = std::move(comparison.news);
    // The merged ledger may not be on disk for good (its folder was not
    // forced there): the copy stays until a merge that is.
    if (merged.written.afterwards) {
      merged.not_renamed = merged.written.afterwards;
      return merged;
    }
  } else {
    merged.taken = std::move(comparison.news);
    // The ledger already holds everything, but perhaps not yet on disk.
    // (Windows cannot force to disk a file opened only for reading; its
    // writers forced their lines there before they let go of the lock.)
#ifndef _WIN32
    if (auto synced = locked->file.sync(); !synced) {
      merged.not_renamed = std::move(synced.error());
      return merged;
    }
#endif
  }
  auto renamed = rename_copy(path, copy->identity, merged.copy_changed);
  if (renamed) {
    merged.renamed_to = std::move(*renamed);
  } else {
    merged.not_renamed = std::move(renamed.error());
  }
  return merged;
}

}  // namespace vendor_ledger
