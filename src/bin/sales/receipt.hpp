// `sales receipt <REF>`: a plain-text receipt for one sale, written to
// receipt-{reference}.txt in the current directory and shown on the console.
#pragma once

#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"

namespace sales {

// `typed` is the reference argument exactly as typed.
void write_receipt(std::string_view typed, Console& console);

// The 26 lines of the receipt, each ended by a line feed.
std::string receipt_text(const vendor_ledger::Sale& sale);

// "{plan} — runs to {date}" for a sale that expires, else the perpetual text.
std::string licence_text(const vendor_ledger::Sale& sale);

// "PAID  {date}" or "UNPAID".
std::string status_text(const vendor_ledger::Sale& sale);

// Whether "receipt-{reference}.txt" names a file in the current directory.
// A reference is free text, so "/" or a NUL in it (on Windows also "\\" and
// ":"), or "." or "..", must not reach the file system.
bool usable_in_file_name(std::string_view reference);

}  // namespace sales
