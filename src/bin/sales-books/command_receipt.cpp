// `sales-books receipt REF [--issued DAY] [--line N]`: the receipt of one
// sale, picked as `paid` picks it. The first sale of a reference keeps the
// file name `sales` gives it; a later one (a renewal) is named after its
// issue day too, so that the first one's receipt is never overwritten.
#include <algorithm>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "pick_words.hpp"
#include "receipt_text.hpp"
#include "sale_lookup.hpp"
#include "terminal_text.hpp"

namespace sales {

std::string receipt_file_name(const vendor_ledger::Sale& sale, bool first_of_reference) {
  if (first_of_reference) return "receipt-" + sale.reference + ".txt";
  return "receipt-" + sale.reference + "-" + vendor_ledger::date_text(sale.issued) + ".txt";
}

int run_receipt(const Run& run) {
  const auto words = read_pick_words(run, "receipt", {});
  if (!words) return kUsage;
  const auto key = typed_key(words->typed);
  vendor_ledger::LedgerCheck check;
  check.listed_at_most = 0;
  // Read even when the typed text names nothing, so that a missing or
  // unreadable ledger is said as such.
  const auto matches = load_books(
      [&](const vendor_ledger::Sale& sale) { return key && sale_matches(sale, *key); }, check);
  if (!matches) {
    run.console.write(Stream::err, matches.error());
    return kFailed;
  }
  const SaleChoice choice = choose_sale(*matches, words->selectors);
  if (choice.outcome != SaleChoice::Outcome::picked) {
    return say_not_picked(run, "receipt", *words, *matches, choice, {});
  }
  const BookSale& picked = (*matches)[choice.index];
  const vendor_ledger::Sale& sale = picked.sale;

  // Whether an earlier line holds the same reference: among the matches
  // when the reference is what was typed, else looked for.
  bool first = true;
  if (vendor_ledger::upper_case_equals(sale.reference, *key)) {
    first = std::none_of(matches->begin(), matches->end(), [&](const BookSale& other) {
      return other.line < picked.line && other.sale.reference == sale.reference;
    });
  } else {
    vendor_ledger::LedgerCheck again;
    again.listed_at_most = 0;
    const auto same = load_books(
        [&](const vendor_ledger::Sale& other) { return other.reference == sale.reference; }, again);
    if (!same) {
      run.console.write(Stream::err, same.error());
      return kFailed;
    }
    first = same->empty() || same->front().line >= picked.line;
  }

  const std::string path = receipt_file_name(sale, first);
  if (!usable_in_file_name(sale.reference)) {
    run.console.write(Stream::err, "Could not write " + terminal_text(path) +
                                       ": the reference cannot be part of a file name\n");
    return kFailed;
  }
  const std::string text = receipt_text(sale);
  const auto written = vendor_ledger::write_file(path, text);
  if (!written) {
    run.console.write(Stream::err,
                      "Could not write " + terminal_text(path) + ": " + written.error().text + '\n');
    return kFailed;
  }
  run.console.write(Stream::out, text + "\nWritten to " + terminal_text(path) + '\n');
  if (written->afterwards) {
    run.console.write(Stream::err,
                      terminal_text(path) + " was written, but " + written->afterwards->text + '\n');
  }
  return kDone;
}

}  // namespace sales
