// What both programs say of a change they made to the ledger: a payment
// marked, and a confirmation that could not be shown.
#pragma once

#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"

namespace sales {

// "Already marked paid on {day}." with its line end.
std::string already_paid_text(const vendor_ledger::Sale& sale);

// Writes `confirmation` on standard output. When it cannot be shown (a full
// disk, a reader gone), standard error says "{done}, but the confirmation
// could not be shown.": the change is made, and a seller who saw nothing
// would make it again. `done` is said as it is, e.g. "The ledger was updated
// (CM-HA4B1 is marked paid)".
void confirm_change(Console& console, std::string_view confirmation, std::string_view done);

// "Marked paid: {reference} — {name} ({plan}), {amount}", by confirm_change:
// else "The ledger was updated ({reference} is marked paid), but ...".
void confirm_marked_paid(Console& console, const vendor_ledger::Sale& sale);

}  // namespace sales
