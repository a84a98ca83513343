#include "receipt.hpp"

#include <optional>

#include "ledger_note.hpp"
#include "sale_lookup.hpp"
#include "seller.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

constexpr std::string_view kRule = "------------------------------------------------------------";

}  // namespace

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
  // has one receipt file.
  const std::string path = "receipt-" + sale.reference + ".txt";
  if (!usable_in_file_name(sale.reference)) {
    console.write(Stream::err,
                  "Could not write " + terminal_text(path) + ": the reference cannot be part of a file name\n");
    return;
  }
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

std::string receipt_text(const vendor_ledger::Sale& sale) {
  std::string text;
  text.reserve(1024);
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
  return terminal_text(sale.plan) + " \u2014 runs to " + vendor_ledger::date_text(*sale.expires);
}

std::string status_text(const vendor_ledger::Sale& sale) {
  if (!sale.paid) return "UNPAID";
  return "PAID  " + vendor_ledger::date_text(*sale.paid);
}

bool usable_in_file_name(std::string_view reference) {
#ifdef _WIN32
  // Windows also takes "\\" for a separator, and ":" for a drive or for a
  // hidden second stream of the file named before it.
  constexpr std::string_view kRefused("/\0\\:", 4);
#else
  constexpr std::string_view kRefused("/\0", 2);
#endif
  return reference.find_first_of(kRefused) == std::string_view::npos;
}

}  // namespace sales
