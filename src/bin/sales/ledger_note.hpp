// What `sales` tells the seller, on standard error, about the lines of the
// ledger it could not count: a report that silently left a sale out would
// show wrong totals as if they were right.
#pragma once

#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// How many characters of a text that a reason quotes are shown.
inline constexpr std::size_t kQuotedShown = 40;

// How many unread lines the note after the report lists by number.
inline constexpr std::size_t kUnreadLinesListed = 10;

// The note after the report of `sales` and `sales owing`: the lines that
// were not counted, each with the reader's reason, or why none of the
// ledger was; empty when every line counted.
std::string unread_note(const vendor_ledger::LedgerCheck& check);

// The line after "No key issued against …": why the ledger could not be
// read at all, or, when it has lines that could not be read, a pointer to
// `sales`; empty when every line was read.
std::string unread_hint(const vendor_ledger::LedgerCheck& check);

// The sentence about one conflict copy a sync service left beside the
// ledger (`file`, where it is), pointing the seller to `sales-books merge`;
// empty when the copy holds nothing the ledger lacks.
std::string copy_note(std::string_view file, const vendor_ledger::CopyCounts& counts);
std::string copy_note(std::string_view file, const vendor_ledger::CopyNews& news);

// The notes about every conflict copy beside the ledger that holds anything
// the ledger lacks, in name order. A ledger without copies costs one look
// at its folder; a copy that cannot be read is passed over here, and told
// by `sales-books check`.
std::string conflict_copies_note(const vendor_ledger::LedgerOptions& options = {});

}  // namespace sales
