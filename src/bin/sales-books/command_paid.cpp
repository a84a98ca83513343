// `sales-books paid REF [--issued DAY] [--on DAY]`: marks one sale paid,
// a renewal among several sales of one reference included, and a payment
// that came in on an earlier day.
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"
#include "pick_words.hpp"
#include "sale_choice.hpp"
#include "sale_lookup.hpp"
#include "terminal_text.hpp"

namespace sales {

int run_paid(const Run& run) {
  const auto words = read_pick_words(run, "paid", {{"--issued", true}, {"--on", true}});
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
  // as it is then; only its line is written anew.
  std::vector<vendor_ledger::Sale> matched;  // copies, for the messages after
  SaleChoice choice;
  std::optional<vendor_ledger::Sale> found;
  bool already_paid = false, before_issue = false;
  const auto rewritten = vendor_ledger::update_ledger([&](std::vector<vendor_ledger::Sale>& sales) {
    std::vector<vendor_ledger::Sale*> matches;
    if (key) {
      for (vendor_ledger::Sale& sale : sales) {
        if (sale_matches(sale, *key)) matches.push_back(&sale);
      }
    }
    for (const vendor_ledger::Sale* sale : matches) matched.push_back(*sale);
    choice = choose_sale(std::vector<const vendor_ledger::Sale*>(matches.begin(), matches.end()),
                         words->issued_day);
    if (choice.outcome != SaleChoice::Outcome::picked) return false;
    vendor_ledger::Sale& sale = *matches[choice.index];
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
  if (choice.outcome != SaleChoice::Outcome::picked) {
    std::vector<const vendor_ledger::Sale*> pointers;
    for (const vendor_ledger::Sale& sale : matched) pointers.push_back(&sale);
    return say_not_picked(run, "paid", *words, pointers, choice,
                          "Run `sales` to see the references.\n");
  }
  if (already_paid) {
    run.console.write(Stream::out,
                      "Already marked paid on " + vendor_ledger::date_text(*found->paid) + ".\n");
    return kDone;
  }
  if (before_issue) {
    return usage_error(run.console, "paid",
                       "--on " + day_text(*on) + " is before the sale was issued, on " +
                           vendor_ledger::date_text(found->issued));
  }
  run.console.write(Stream::out, "Marked paid: " + terminal_text(found->reference) + " \u2014 " +
                                     terminal_text(found->name) + " (" +
                                     terminal_text(found->plan) + "), " +
                                     vendor_ledger::money_text(found->amount_cents) + '\n');
  // The payment is recorded; what failed after that must not read as a
  // failure to record it, or the seller would mark it again.
  if (rewritten->afterwards) {
    run.console.write(Stream::err, "The ledger was updated, but " + rewritten->afterwards->text + '\n');
  }
  return kDone;
}

}  // namespace sales
