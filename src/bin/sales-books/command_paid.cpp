// `sales-books paid REF [--issued DAY] [--line N] [--on DAY]`: marks one sale
// paid, a renewal among several sales of one reference included, and a
// payment that came in on an earlier day.
#include <span>
#include <vector>

#include "books.hpp"
#include "change_messages.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"
#include "pick_words.hpp"
#include "sale_choice.hpp"
#include "sale_lookup.hpp"

namespace sales {

int run_paid(const Run& run) {
  const auto words = read_pick_words(run, "paid", {{"--on", true}});
  if (!words) return kUsage;
  const std::int64_t today = day_of(run.now);
  std::optional<std::int64_t> on;
  if (words->options.has("--on")) {
    on = day_option(run, "paid", words->options, "--on");
    if (!on) return kUsage;
    if (*on > today) {
      return usage_error(run.console, "paid",
                         "--on " + day_text(*on) + " is after today, " + day_text(today));
    }
  }
  const auto key = typed_key(words->typed);

  // The sale is chosen and stamped under the writers' lock, from the ledger
  // as it is then. Only the sales the typed text names are kept, and only
  // the chosen one's line is written anew.
  bool read = false;
  std::vector<BookSale> matches;  // as they were, for the messages after
  SaleChoice choice;
  std::optional<vendor_ledger::Sale> found;
  bool already_paid = false, before_issue = false;
  const auto rewritten = vendor_ledger::update_wanted_sales(
      [&](std::string_view machine, std::string_view reference) {
        return key && names_key(machine, reference, *key);
      },
      [&](std::span<vendor_ledger::Sale> sales, std::span<const std::uint64_t> lines) {
        read = true;
        for (std::size_t i = 0; i < sales.size(); ++i) matches.push_back({sales[i], lines[i]});
        choice = choose_sale(matches, words->selectors);
        if (choice.outcome != SaleChoice::Outcome::picked) return false;
        vendor_ledger::Sale& sale = sales[choice.index];
        // A payment is recorded once; the first date stands.
        already_paid = sale.paid.has_value();
        before_issue = on && *on < day_of(sale.issued);
        if (!already_paid && !before_issue) sale.paid = on ? day_start(*on) : run.now;
        found = sale;
        return !already_paid && !before_issue;
      });

  if (!rewritten) {
    run.console.write(Stream::err, "Could not update the ledger: " + rewritten.error().text + '\n');
    return kFailed;
  }
  if (!read) {
    // Absent, not a file or not UTF-8: said as every reading command says it.
    run.console.write(Stream::err, unreadable_books(vendor_ledger::check_ledger(0)));
    return kFailed;
  }
  if (choice.outcome != SaleChoice::Outcome::picked) {
    return say_not_picked(run, "paid", *words, matches, choice,
                          "Run `sales` to see the references.\n");
  }
  if (already_paid) {
    run.console.write(Stream::out, already_paid_text(*found));
    return kDone;
  }
  if (before_issue) {
    return usage_error(run.console, "paid",
                       "--on " + day_text(*on) + " is before the sale was issued, on " +
                           vendor_ledger::date_text(found->issued));
  }
  // The payment is recorded; what failed after that must not read as a
  // failure to record it, or the seller would mark it again: the status
  // says it is done.
  confirm_marked_paid(run.console, *found);
  if (rewritten->afterwards) {
    run.console.write(Stream::err, "The ledger was updated, but " + rewritten->afterwards->text + '\n');
  }
  return kDone;
}

}  // namespace sales
