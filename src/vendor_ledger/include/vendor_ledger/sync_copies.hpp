// The copies of the ledger that a sync service makes when two computers
// change it before they hear from each other: one version keeps the ledger's
// name, the other is renamed beside it, and a sale recorded on one side can
// sit only in that copy. These find such copies, say what they hold that
// the ledger lacks, and take it into the ledger.
//
// Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vendor_ledger/io_error.hpp"
#include "vendor_ledger/ledger.hpp"
#include "vendor_ledger/sale.hpp"

namespace vendor_ledger {

// Whether `file_name` (a name in a folder, no folder part) is how a sync
// service names a conflicting copy of keys-issued.jsonl:
//   keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl
//   keys-issued (Desk's conflicted copy 2026-12-13).jsonl
//   keys-issued (conflicted copy 2026-12-13 101500).jsonl
//   keys-issued-DESKTOP-ABC.jsonl              (the other computer's name)
bool is_conflict_copy_name(std::string_view file_name);

// Whether `file_name` is keys-issued….jsonl, neither the ledger nor named as
// a sync service names a copy: a seller's own keys-issued-backup.jsonl, or
// a copy under a name of some other form. Never taken for a copy: it is
// merged only when named.
bool is_look_alike_name(std::string_view file_name);

// A conflict copy found beside the ledger.
struct ConflictCopy {
  std::string name;  // its file name, as the folder lists it
  std::string path;  // where to open it: the name in the ledger's folder

  friend bool operator==(const ConflictCopy&, const ConflictCopy&) = default;
};

// The conflict copies in the folder of the ledger, or of the file it leads to
// when it is a symbolic link (the sync service makes them beside the file it
// syncs), in name order. One listing of that folder: a ledger without copies
// costs nothing more. A folder that cannot be listed has none.
std::vector<ConflictCopy> find_conflict_copies(const LedgerOptions& options = {});

// The same for a caller that must know the folder was looked through: a
// folder that cannot be listed is an error (a link that leads nowhere too).
std::expected<std::vector<ConflictCopy>, IoError> list_conflict_copies(
    const LedgerOptions& options = {});

// The look-alikes beside the ledger, as find_conflict_copies finds copies;
// none when the folder cannot be listed.
std::vector<ConflictCopy> find_look_alikes(const LedgerOptions& options = {});

// A sale of the copy, and the line it stands on there.
struct CopySale {
  Sale sale;
  std::string line;  // as the copy holds it, without its line end
  std::uint64_t number = 0;  // of that line in the copy, counting from 1

  friend bool operator==(const CopySale&, const CopySale&) = default;
};

// What a copy holds that the ledger does not. Two records are the same sale
// when every field but `paid` is equal; each record of the ledger stands for
// one record of the copy, so that a sale the copy holds twice and the
// ledger once is lacking once.
struct CopyNews {
  // The copy's sales the ledger lacks, in the copy's order.
  std::vector<CopySale> sales;
  // Sales unpaid in the ledger and paid in the copy, as the copy holds them.
  std::vector<CopySale> payments;
  // Sales paid on both sides with different stamps, as the copy holds them:
  // the ledger's stamp stands.
  std::vector<CopySale> other_stamps;
  // Lines of the copy that are neither blank nor a record: never taken in.
  std::vector<UnreadLine> unread;

  // Whether merging would change the ledger.
  bool anything_new() const { return !sales.empty() || !payments.empty(); }
  friend bool operator==(const CopyNews&, const CopyNews&) = default;
};

// Compares the records of a copy's text with the ledger's records.
CopyNews compare_copy(std::string_view copy_text, std::span<const Sale> ledger);

// Reads the copy at `path`, a block at a time, and compares it with the
// ledger's records, or with the ledger as it stands (read as load_ledger
// reads it). The copy is an error when it cannot be read (absent, not a
// regular file).
std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   std::span<const Sale> ledger);
std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   const LedgerOptions& options = {});

// How many sales and payments a copy holds that the ledger lacks: what
// CopyNews holds, counted, for a caller that only says how many.
struct CopyCounts {
  std::size_t sales = 0;
  std::size_t payments = 0;

  bool anything_new() const { return sales != 0 || payments != 0; }
  friend bool operator==(const CopyCounts&, const CopyCounts&) = default;
};

// compare_copy_file for each of `copies`, counted, in their order: the
// ledger is read once for them all (not at all for none), and each copy a
// block at a time, a line that cannot be a record never held past a block.
// What this keeps grows with the ledger's records, a few machine words
// each, never with a copy. A copy that cannot be read is its error.
std::vector<std::expected<CopyCounts, IoError>> count_copy_news(
    std::span<const ConflictCopy> copies, const LedgerOptions& options = {});

// What merge_copy did.
struct Merged {
  CopyNews taken;  // what went into the ledger (other_stamps and unread were not)
  Written written;  // the ledger's rewrite; unchanged when nothing was new
  // Where the copy now is ({path}.merged), once renamed; nothing when it
  // still stands, `not_renamed` then saying why.
  std::optional<std::string> renamed_to;
  std::optional<IoError> not_renamed;
  // The copy was not the version read when it was to be renamed (written
  // to, or replaced, meanwhile): it stands, and merging it again takes in
  // what it holds now.
  bool copy_changed = false;
};

// Takes into the ledger what the copy at `path` holds that it lacks: its
// missing sales appended in the copy's order, each on the copy's own line,
// and on the ledger's unpaid sales the copy's `paid`. No other line of the
// ledger changes. The ledger is rewritten under the writers' lock, as
// update_ledger rewrites it (through a symbolic link, forced to disk,
// renamed into place); an absent ledger is made. Once the merged ledger is
// on disk for good, the copy is renamed to {path}.merged, never removed; a
// copy with nothing new is renamed too, the ledger forced to disk first;
// a copy that changed after it was read is not renamed (`copy_changed`).
// The ledger itself, by any name or link, is refused as a copy. An
// error means the ledger is unchanged and the copy still stands, as does a
// ledger that is not UTF-8 (it cannot be compared): that is an error too.
std::expected<Merged, IoError> merge_copy(const std::string& path,
                                          const LedgerOptions& options = {});

// The name a merged copy is given.
std::string merged_name(const std::string& path);

}  // namespace vendor_ledger
