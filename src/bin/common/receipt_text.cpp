/*
 * Builds the plain-text receipt for one sale. It opens with a fixed heading and the seller from
 * kSeller, then a ruled block with the reference. Next come the sale's date, customer,
 * installation number, licence, amount and status, and it ends with fixed closing notes. Stored
 * texts pass through terminal_text so that any control character shows as U+FFFD. Dates and money
 * come from the library's formatters. licence_text and status_text each supply one line and can
 * also be called on their own.
 */
#include "receipt_text.hpp"

#include "seller.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

constexpr std::string_view kRule = "------------------------------------------------------------";

}  // namespace

std::string receipt_text(const vendor_ledger::Sale& sale) {
  std::string text;
  text.reserve(1024);
  // Each call appends both parts and a line feed, so every call, line("") included, adds exactly
  // one line; the second part defaults to empty.
  const auto line = [&text](std::string_view a, std::string_view b = {}) {
    text.append(a);
    text.append(b);
    text += '\n';
  };
  line("CINDERMOSS");
  line("Cabinet quoting and cutting lists");
  line("");
  line(kSeller.name);
  line(kSeller.postal_address);
  line(kSeller.email);
  line("");
  line(kRule);
  line("RECEIPT                                    ", terminal_text(sale.reference));
  line(kRule);
  line("");
  line("Date issued      ", vendor_ledger::date_text(sale.issued));
  line("Customer         ", terminal_text(sale.name));
  line("Installation no  ", terminal_text(sale.machine));
  line("Licence          ", licence_text(sale));
  line("");
  line("Amount           ", vendor_ledger::money_text(sale.amount_cents));
  line("Status           ", status_text(sale));
  line("");
  line(kRule);
  line("");
  line("The licence key issued against this receipt works on the one");
  line("computer whose installation number is shown above. Keep this");
  line("number \u2014 it is what a replacement key is issued against.");
  line("");
  line("No VAT is charged.");
  return text;
}

std::string licence_text(const vendor_ledger::Sale& sale) {
  // The expiry decides, not the plan's name: a key that runs out is shown
  // as running out whatever it was called.
  if (!sale.expires) return "Perpetual licence \u2014 does not expire";
  // The plan is a stored text and goes through terminal_text; the date is the expiry, which the
  // check above has shown to be set.
  return terminal_text(sale.plan) + " \u2014 runs to " + vendor_ledger::date_text(*sale.expires);
}

std::string status_text(const vendor_ledger::Sale& sale) {
  // A sale with no paid date reads UNPAID; otherwise the date it was paid follows two spaces after
  // PAID.
  if (!sale.paid) return "UNPAID";
  return "PAID  " + vendor_ledger::date_text(*sale.paid);
}

}  // namespace sales
