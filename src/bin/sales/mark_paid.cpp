#include "mark_paid.hpp"

#include <string>
#include <vector>

#include <vendor_ledger/vendor_ledger.hpp>

#include "command_front.hpp"

namespace sales {

void mark_paid(std::string_view typed, Console& console) {
  std::vector<vendor_ledger::Sale> sales = vendor_ledger::load_ledger();
  const auto found = find_sale(sales, typed);
  if (!found) {
    console.write(Stream::err, not_found_line(typed) + "Run `sales` to see the references.\n");
    return;
  }
  vendor_ledger::Sale& sale = sales[*found];
  // A payment is recorded once; the first date stands.
  if (sale.paid) {
    console.write(Stream::out,
                  "Already marked paid on " + vendor_ledger::date_text(*sale.paid) + ".\n");
    return;
  }

  sale.paid = vendor_ledger::now_secs();
  // The ledger is written before anything is said, so a console that cannot
  // be written to never costs the seller a recorded payment.
  if (auto saved = vendor_ledger::save_ledger(sales); !saved) {
    console.write(Stream::err, "Could not update the ledger: " + saved.error().text + '\n');
    return;
  }
  console.write(Stream::out, "Marked paid: " + sale.reference + " \u2014 " + sale.name + " (" +
                                 sale.plan + "), " +
                                 vendor_ledger::money_text(sale.amount_cents) + '\n');
}

}  // namespace sales
