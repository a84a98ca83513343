// `sales-books receipt REF [--issued DAY] [--line N]`: the receipt of one
// sale, picked as `paid` picks it, named as `sales` names it
// (receipt_name.hpp): the first sale of a reference by the reference, a
// later one (a renewal) by the moment of its issue too, so that no sale's
// receipt replaces another's.
#include <algorithm>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "pick_words.hpp"
#include "receipt_name.hpp"
#include "receipt_text.hpp"
#include "sale_lookup.hpp"
#include "terminal_text.hpp"

namespace sales {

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

  // The sales of the same reference on earlier lines: among the matches
  // when the reference is what was typed, else looked for.
  std::vector<BookSale> looked_for;
  if (!vendor_ledger::upper_case_equals(sale.reference, *key)) {
    vendor_ledger::LedgerCheck again;
    again.listed_at_most = 0;
    auto same = load_books(
        [&](const vendor_ledger::Sale& other) { return other.reference == sale.reference; }, again);
    if (!same) {
      run.console.write(Stream::err, same.error());
      return kFailed;
    }
    looked_for = std::move(*same);
  }
  const std::vector<BookSale>& same = looked_for.empty() ? *matches : looked_for;
  ReceiptPlace place;
  for (const BookSale& other : same) {
    if (other.line < picked.line && other.sale.reference == sale.reference) {
      count_earlier(place, other.sale, sale);
    }
  }

  const std::string path = receipt_file_name(sale, place);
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
