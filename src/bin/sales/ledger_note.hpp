// What `sales` tells the seller, on standard error, about the lines of the
// ledger it could not count: a report that silently left a sale out would
// show wrong totals as if they were right.
#pragma once

#include <string>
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

}  // namespace sales
