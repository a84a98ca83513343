/*
 * Builds the messages shown after a sale changes. confirm_change writes the confirmation to
 * standard output; if that write fails, it tells standard error that the change was still made and
 * calls lost_output_told.
 */
#include "change_messages.hpp"

#include "terminal_text.hpp"

namespace sales {

std::string already_paid_text(const vendor_ledger::Sale& sale) {
  // A sale with no paid date shows the date for time zero.
  return "Already marked paid on " + vendor_ledger::date_text(sale.paid.value_or(0)) + ".\n";
}

void confirm_change(Console& console, std::string_view confirmation, std::string_view done) {
  if (console.write(Stream::out, confirmation)) return;
  console.write(Stream::err, std::string(done) + ", but the confirmation could not be shown.\n");
  console.lost_output_told();
}

void confirm_marked_paid(Console& console, const vendor_ledger::Sale& sale) {
  const std::string reference = terminal_text(sale.reference);
  confirm_change(console,
                 "Marked paid: " + reference + " \u2014 " + terminal_text(sale.name) + " (" +
                     terminal_text(sale.plan) + "), " +
                     vendor_ledger::money_text(sale.amount_cents) + '\n',
                 "The ledger was updated (" + reference + " is marked paid)");
}

}  // namespace sales
