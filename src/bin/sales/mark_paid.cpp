#include "mark_paid.hpp"

#include <optional>
#include <string>
#include <vendor_ledger/vendor_ledger.hpp>

#include "change_messages.hpp"
#include "ledger_note.hpp"
#include "sale_lookup.hpp"

namespace sales {

void mark_paid(std::string_view typed, Console& console) {
  using vendor_ledger::Sale;
  // Found and stamped under the writers' lock, so that a sale recorded by
  // another program meanwhile is neither lost nor overwritten, and lines
  // that are not records keep their place.
  const auto key = typed_key(typed);
  std::optional<Sale> found;  // as it stands after the change
  bool already_paid = false;
  const auto rewritten = vendor_ledger::update_first_wanted_sale(
      [&](std::string_view machine, std::string_view reference) {
        return key && names_key(machine, reference, *key);
      },
      [&](Sale& sale) {
        // A payment is recorded once; the first date stands.
        already_paid = sale.paid.has_value();
        if (!already_paid) sale.paid = vendor_ledger::now_secs();
        found = sale;
        return !already_paid;
      });

  // Nothing is said before the ledger is written, so a console that cannot
  // be written to never costs the seller a recorded payment.
  if (!rewritten) {
    console.write(Stream::err, "Could not update the ledger: " + rewritten.error().text + '\n');
    return;
  }
  if (!found) {
    console.write(Stream::err, not_found_line(typed) + "Run `sales` to see the references.\n" +
                                   unread_hint(vendor_ledger::check_ledger(0)));
    return;
  }
  if (already_paid) {
    console.write(Stream::out, already_paid_text(*found));
    return;
  }
  // The payment is recorded; what failed after that must not read as a
  // failure to record it, or the seller would mark it again.
  confirm_marked_paid(console, *found);
  if (rewritten->afterwards) {
    console.write(Stream::err,
                  "The ledger was updated, but " + rewritten->afterwards->text + '\n');
  }
}

}  // namespace sales
