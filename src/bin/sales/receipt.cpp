#include "receipt.hpp"

#include <optional>

#include "ledger_note.hpp"
#include "receipt_name.hpp"
#include "sale_lookup.hpp"
#include "terminal_text.hpp"

namespace sales {

void write_receipt(std::string_view typed, Console& console) {
  // One pass, with parts of a large ledger searched at once: the ledger's
  // records are never all held, and a line is read in full only when its
  // installation number or reference is the one typed.
  const auto key = typed_key(typed);
  const auto found = key ? vendor_ledger::find_first_sale(
                               [&](std::string_view machine, std::string_view reference) {
                                 return names_key(machine, reference, *key);
                               })
                         : std::nullopt;
  if (!found) {
    console.write(Stream::err, not_found_line(typed) + unread_hint(vendor_ledger::check_ledger(0)));
    return;
  }
  const vendor_ledger::Sale& sale = *found;
  // Named after the stored reference, not the typed text, so one sale always
  // has one receipt file, the name sales-books gives it too. The sale found
  // by its reference is that reference's first; one found by its
  // installation number may be a later one, whose place is then counted in
  // one more reading.
  ReceiptPlace place;
  const auto first_of_reference =
      vendor_ledger::upper_case_equals(sale.reference, *key)
          ? std::nullopt
          : vendor_ledger::find_first_sale([&](std::string_view, std::string_view reference) {
              return reference == sale.reference;
            });
  if (first_of_reference && *first_of_reference != sale) {
    vendor_ledger::scan_ledger([&](const vendor_ledger::Sale& other) {
      if (other.reference != sale.reference) return true;
      // The first record equal to the one found is that one: an earlier
      // equal one would have been found instead.
      if (other == sale) return false;
      count_earlier(place, other, sale);
      return true;
    });
  }
  const std::string path = receipt_file_name(sale, place);
  const std::string text = receipt_text(sale);
  const auto written = vendor_ledger::write_file(path, text);
  if (!written) {
    console.write(Stream::err, "Could not write " + terminal_text(path) + ": " + written.error().text + '\n');
    return;
  }
  console.write(Stream::out, text + "\nWritten to " + terminal_text(path) + '\n');
  if (written->afterwards) {
    console.write(Stream::err, terminal_text(path) + " was written, but " + written->afterwards->text + '\n');
  }
}

}  // namespace sales
