// The text of one sale's receipt, as both programs write it: the seller's
// heading, the sale, and the words about the installation number.
#pragma once

#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// The 26 lines of the receipt, each ended by a line feed.
std::string receipt_text(const vendor_ledger::Sale& sale);

// "{plan} — runs to {date}" for a sale that expires, else the perpetual text.
std::string licence_text(const vendor_ledger::Sale& sale);

// "PAID  {date}" or "UNPAID".
std::string status_text(const vendor_ledger::Sale& sale);

}  // namespace sales
