// The ledger file: reading it, and changing it safely. One Sale per line of
// keys-issued.jsonl, in the current directory unless LedgerOptions name
// another folder.
//
// Nothing here throws of its own. Loading never fails (an unreadable ledger
// is an empty one); writing returns an IoError whose text the caller prints
// whole.
//
// A callback of the caller's (`visit`, `wanted`, `matches`, `change`, the
// visitors) may throw: the exception reaches the caller of the function
// that called it, as it was thrown, on the caller's own thread, also when
// the callback ran on a reading thread. By then every reading thread has
// ended, the writers' lock is let go, nothing is written and no temporary
// file is left. When callbacks on several threads throw, the caller gets
// the one thrown in the earliest part of the ledger; the others are
// dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "vendor_ledger/io_error.hpp"
#include "vendor_ledger/sale.hpp"

namespace vendor_ledger {

inline constexpr const char* kLedgerFile = "keys-issued.jsonl";
// The name a rewrite makes its new ledger under, beside the old one.
inline constexpr const char* kLedgerTempFile = "keys-issued.jsonl.tmp";
// The books' journal, which sales-books keeps beside the ledger.
inline constexpr const char* kJournalFile = "keys-books.jsonl";

// What a writer reports once its change is made for good (the line forced
// to disk, the new ledger renamed into place). Whatever failed after that
// point (closing the file, forcing the folder to disk, carrying over a line
// another program appended late) cannot take the change back, so it is told
// here rather than as an error: a caller told of a failure would make the
// change again.
struct Written {
  bool changed = false;  // false: nothing needed writing
  std::optional<IoError> afterwards;

  explicit operator bool() const { return changed; }
  friend bool operator==(const Written&, const Written&) = default;
};

// Where the ledger is, and how its readers and writers go about it. Every
// store function below takes these as its last parameter; the defaults are
// the programs' own.
struct LedgerOptions {
  // The folder that holds keys-issued.jsonl.
  std::string folder = ".";
  // How long a writer waits for another to let go of the ledger (and, on
  // Windows, for another program to let go of a file a rename replaces).
  std::chrono::milliseconds lock_patience{5000};
  // How long a rewrite waits for another program to finish a last line it
  // has begun (one without its line feed) before copying it as it stands.
  std::chrono::milliseconds unfinished_line_patience{100};
  // How long the file a rewrite replaced must stay quiet before the lines
  // a program still appended to it are taken to be all; it is watched ten
  // times as long at most.
  std::chrono::milliseconds late_line_patience{50};
  // How many threads share the reading of a large ledger; 0 for one per
  // core, up to 4.
  std::size_t reading_threads = 0;
};

// Every readable record of the ledger, in file order. An absent, unreadable
// or non-UTF-8 ledger is empty; unreadable lines are skipped.
std::vector<Sale> load_ledger(const LedgerOptions& options = {});

// Calls `visit` with each record load_ledger would give, in file order, one
// Sale reused for all, until `visit` returns false; the rest of the file is
// then still checked for UTF-8. False when the ledger is absent, unreadable
// or not UTF-8: whatever `visit` saw must then be forgotten, as load_ledger
// would have given no records.
bool scan_ledger(const std::function<bool(const Sale&)>& visit,
                 const LedgerOptions& options = {});

// The first record, in file order, for which `wanted(machine, reference)`
// holds: a search by installation number or reference. A line in the
// writer's layout is read only as far as its reference unless it is
// wanted, and parts of a large ledger are searched by threads at once, so
// `wanted` must be safe to call from several threads. Nothing when no
// record is wanted, or, as for scan_ledger, when the ledger is absent,
// unreadable or not UTF-8.
std::optional<Sale> find_first_sale(
    const std::function<bool(std::string_view machine, std::string_view reference)>& wanted,
    const LedgerOptions& options = {});

// scan_ledger for readers that visit every record and can put parts of
// the ledger together afterwards: the ledger is cut into at most
// `visitors.size()` consecutive parts (fewer for a small one), read by
// threads at once, part k visited by visitors[k] in file order. Every
// record of part k comes before those of part k + 1 in the file. False, as
// for scan_ledger, when the ledger is absent, unreadable or not UTF-8.
bool scan_ledger_in_parts(std::span<const std::function<void(const Sale&)>> visitors,
                          const LedgerOptions& options = {});

// A line that is neither blank nor a record (a note typed by hand, a damaged
// line): the readers pass over it, and a rewrite keeps it where it stands.
struct UnreadLine {
  std::uint64_t number = 0;  // counting from 1, every line of the file included
  std::string reason;        // what parse_sale_line said of it

  friend bool operator==(const UnreadLine&, const UnreadLine&) = default;
};

// What a reading of the ledger did not count, for a caller that tells its
// user so. The readers below fill it in as they read, in the same pass: a
// line that is a record costs nothing more, and only a line that is not one
// is ever told apart.
struct LedgerCheck {
  // In: how many unread lines to keep with their reasons; the rest are only
  // counted, so that a ledger of nothing but notes costs no memory for them.
  std::size_t listed_at_most = 10;

  // Lines neither blank nor a record: how many, and the first of them, in
  // file order. Once the ledger is not UTF-8, none of it is read: every line
  // that is not blank counts, and none is listed.
  std::uint64_t unread_count = 0;
  std::vector<UnreadLine> unread;
  // The ledger is there but not UTF-8: the first line that is not.
  std::optional<std::uint64_t> not_utf8_line;
  // The ledger is there but could not be read (not a regular file, a link
  // that leads nowhere, or the system refused): nothing is counted then.
  std::optional<IoError> unreadable;

  friend bool operator==(const LedgerCheck&, const LedgerCheck&) = default;
};

// load_ledger, scan_ledger and scan_ledger_in_parts, each also saying in
// `check` what it did not count. Lines past the point where scan_ledger's
// visit stops are only checked for UTF-8. Lines are numbered through the
// whole file however it was shared out between threads.
std::vector<Sale> load_ledger(LedgerCheck& check, const LedgerOptions& options = {});
bool scan_ledger(const std::function<bool(const Sale&)>& visit, LedgerCheck& check,
                 const LedgerOptions& options = {});
bool scan_ledger_in_parts(std::span<const std::function<void(const Sale&)>> visitors,
                          LedgerCheck& check,
                          const LedgerOptions& options = {});

// Readers that name a record by its line (an export, a check for doubled
// sales): each record comes with its line number, counting from 1 with
// every line of the file included, blank and unread ones too.
using NumberedVisit = std::function<bool(const Sale&, std::uint64_t line)>;
using NumberedPartVisit = std::function<void(const Sale&, std::uint64_t line_in_part)>;

// scan_ledger, each record with its line number in the file.
bool scan_ledger_numbered(const NumberedVisit& visit, LedgerCheck& check,
                          const LedgerOptions& options = {});

// For a reader that tells of every line it does not count, however many
// (`sales-books check`): each line neither blank nor a record is handed on
// as it is met, with its number and its reason, in file order among the
// records, and `check` only counts it; nothing is kept of it.
using UnreadVisit = std::function<void(std::uint64_t line, std::string_view reason)>;

// scan_ledger_numbered, every unread line to `unread`.
bool scan_ledger_numbered(const NumberedVisit& visit, const UnreadVisit& unread,
                          LedgerCheck& check, const LedgerOptions& options = {});

// scan_ledger_in_parts, each record with its line number within its part
// (the part's first line is 1). `part_lines` is given every part's count of
// lines, so line n of part k is line n + part_lines[0] + ... +
// part_lines[k - 1] of the file: the parts are read at once, and none knows
// how many lines the ones before it hold until all are read.
bool scan_ledger_numbered_in_parts(std::span<const NumberedPartVisit> visitors,
                                   std::vector<std::uint64_t>& part_lines, LedgerCheck& check,
                                   const LedgerOptions& options = {});

// The same, part k's unread lines handed to unread[k] (one for each
// visitor), numbered within the part.
bool scan_ledger_numbered_in_parts(std::span<const NumberedPartVisit> visitors,
                                   std::span<const UnreadVisit> unread,
                                   std::vector<std::uint64_t>& part_lines, LedgerCheck& check,
                                   const LedgerOptions& options = {});

// For readers that write what they read as they go, in file order (an
// export), and still share the reading between threads: the ledger is cut
// at line feeds into ranges of about `range_bytes`, read by up to
// visitors.size() threads at once, thread k with visitors[k], each record
// with its line number within its range (the range's first line is 1).
// Once a range is read, `flush(k, lines_before)` is called for it, k being
// the visitor that read it and lines_before the lines of the file before
// the range: one call at a time, in file order, on the thread that read it
// (the caller's among them), and before that visitor reads another range.
// No range is flushed from the first that is not UTF-8 or could not be
// read, and the ranges after it are only checked. False, as for
// scan_ledger, when the ledger is absent, unreadable or not UTF-8.
using RangeFlush = std::function<void(std::size_t k, std::uint64_t lines_before)>;
bool scan_ledger_in_ranges(std::span<const NumberedPartVisit> visitors, std::uint64_t range_bytes,
                           const RangeFlush& flush, LedgerCheck& check,
                           const LedgerOptions& options = {});

// scan_ledger_in_ranges for a reader that must see every record before it
// writes any (text, whose columns are as wide as their widest cell): the
// ledger is first read through in parts at once, part k by measure[k] with
// line numbers within the part; then `measured` is given every part's count
// of lines, as scan_ledger_numbered_in_parts gives them; then the ranges
// are read and flushed. Both readings see the same bytes, those the ledger
// held when it was opened, whatever is appended to it or written over it
// meanwhile. False, with no range flushed, when the first reading
// finds the ledger absent, unreadable or not UTF-8.
using MeasuredParts = std::function<void(std::span<const std::uint64_t> part_lines)>;
bool scan_ledger_measured_in_ranges(std::span<const NumberedPartVisit> measure,
                                    const MeasuredParts& measured,
                                    std::span<const NumberedPartVisit> visitors,
                                    std::uint64_t range_bytes, const RangeFlush& flush,
                                    LedgerCheck& check, const LedgerOptions& options = {});

// Reads the ledger only to say what a load would not count, keeping no
// record: for a caller that found what it looked for another way
// (find_first_sale, update_first_sale) and, finding nothing, asks why.
LedgerCheck check_ledger(std::size_t listed_at_most = 10, const LedgerOptions& options = {});

// Writers (save_ledger, update_ledger, update_first_sale and append_sale)
// take turns through an advisory lock on the ledger; readers never wait for
// it. When keys-issued.jsonl is a symbolic link, writers change the file it
// leads to and the link stays; a link that leads nowhere is an error. A
// rewrite makes its new ledger as a new file beside the old one, with the
// old one's owner, group, permission bits (set-user, set-group and sticky
// too), access control list and extended attributes, forces it to disk and
// renames it over the old one: the ledger is at every moment the old file
// or the whole new one, and a failed rewrite leaves no temporary file
// behind. What cannot be kept fails the rewrite, with a message that names
// it (a group the caller is not in, a list or attribute the file system
// refuses), and so does a ledger mounted on its own, which no rename can
// replace. A ledger that is read-only (no write permission for anyone, or
// for the caller) is refused by every writer with IoErrorKind::read_only,
// though a rename could replace it and root could write into it.

// Replaces the ledger with these records, each in the writer's layout. On
// failure the ledger is unchanged. Where there is no ledger yet, an empty
// one is made and locked first, as append_sale makes it, so that a sale
// another writer appends meanwhile is not lost to the rename.
std::expected<Written, IoError> save_ledger(std::span<const Sale> sales,
                                            const LedgerOptions& options = {});

// Changes records under the writers' lock. `change` gets every record, may
// modify them, and returns whether to write them back; one that added or
// removed records is refused with IoErrorKind::invalid_data, and nothing is
// written. Only the lines of records it changed are written anew, each keeping
// every member it had (see edit_sale_line); every other line stays byte for
// byte, and lines that other programs appended meanwhile are carried over.
// `changed` says whether the ledger was rewritten. An absent ledger, one that
// is not a regular file or one that is not UTF-8 gives `change` no records
// and is never rewritten; one that is there but cannot be opened, locked or
// read is an error.
std::expected<Written, IoError> update_ledger(
    const std::function<bool(std::vector<Sale>&)>& change, const LedgerOptions& options = {});

// Changes the first record for which `matches` holds, as update_ledger
// would, but reading the ledger once and keeping no list of its records.
// `matches` sees the records, each thread reusing one Sale for all; parts
// of a large ledger are read by threads at once, so it must be safe to call
// from several threads, and may be shown records past the first that
// matches. `change` then gets that first match, once the whole ledger is
// known to read, and returns whether to write it back. With no record
// matching, `change` is not called.
std::expected<Written, IoError> update_first_sale(const std::function<bool(const Sale&)>& matches,
                                                  const std::function<bool(Sale&)>& change,
                                                  const LedgerOptions& options = {});

// update_first_sale for a search by installation number or reference
// (`sales paid`): the first record whose installation number and reference
// `wanted` holds for is changed. A line in the writer's layout that it does
// not want is read only as far as its reference, as find_first_sale reads,
// so `wanted` must be safe to call from several threads.
std::expected<Written, IoError> update_first_wanted_sale(
    const std::function<bool(std::string_view machine, std::string_view reference)>& wanted,
    const std::function<bool(Sale&)>& change, const LedgerOptions& options = {});

// update_first_wanted_sale for a caller that chooses among the records a
// search finds once it has seen them all (`sales-books paid`, where a
// renewal gives one reference several sales): `change` gets every record
// whose installation number and reference `wanted` holds for, in file
// order, each with its line number (counting from 1, every line of the file
// included, as scan_ledger_numbered numbers them); it may change any of
// them, and returns whether to write them back. Only the records found are
// kept, so memory grows with them, not with the ledger, and only the lines
// of those changed are written anew. `change` is called once the whole
// ledger is known to read, with no records when none is wanted, and not at
// all when the ledger is absent, not a regular file or not UTF-8.
std::expected<Written, IoError> update_wanted_sales(
    const std::function<bool(std::string_view machine, std::string_view reference)>& wanted,
    const std::function<bool(std::span<Sale> sales, std::span<const std::uint64_t> lines)>& change,
    const LedgerOptions& options = {});

// Adds one line at the end of the ledger, creating it when absent. The sale
// is recorded once the line is forced to disk: an error means it was not.
std::expected<Written, IoError> append_sale(const Sale& sale, const LedgerOptions& options = {});

// Writes a file (a receipt, a page of the books) as the ledger is
// rewritten: to a new temporary file beside it (own_temporary_path), forced to
// disk and renamed over `path`, whose folder is then forced to disk.
// Nothing at `path` is ever written into or followed: a hard or symbolic
// link planted there is replaced, never written through, and a
// failure leaves whatever stood at `path` as it was.
//
// Refused with IoErrorKind::exists, before anything is written: a `path`
// that leads to the ledger of `options.folder` (the same file, links
// followed: its own name, a link or hard link to it, the file a ledger link
// leads to) or to its journal; and, in any folder, the names kLedgerFile,
// kLedgerTempFile and kJournalFile and a sync service's conflict copy's
// name (is_conflict_copy_name), standing or leading there, so that no page
// or receipt is ever read as one of them. Refused with not_regular: a
// folder, FIFO, device or socket at `path`, which a rename would turn into
// a regular file. The error's text says which ("that is the ledger; choose
// another name"), for a caller to put after the path.
//
// Of the options, `folder` says where the ledger is, and `lock_patience`
// how long a rename on Windows waits for another program to let go of the
// file it replaces.
std::expected<Written, IoError> write_file(const std::string& path, std::string_view bytes,
                                           const LedgerOptions& options = {});

// write_file for a file made a piece at a time, so that a long one (a page
// of the books with megabytes of stored text) is never held whole:
// `produce` is given a function that adds bytes to the new file, and
// returns whether the file is whole. Once an addition fails, the function
// given refuses every later one, and that failure is the error; a file
// `produce` gives up on by itself is abandoned with IoErrorKind::invalid_data.
// Either way, whatever stood at `path` is left as it was.
using AddBytes = std::function<bool(std::string_view bytes)>;
std::expected<Written, IoError> write_file_in_pieces(const std::string& path,
                                                     const std::function<bool(const AddBytes&)>& produce,
                                                     const LedgerOptions& options = {});

}  // namespace vendor_ledger
