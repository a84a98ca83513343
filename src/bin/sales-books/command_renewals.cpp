// `sales-books renewals`: rentals that run out soon, or ran out lately.
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"
#include "renewals.hpp"

namespace sales {
namespace {

// One column set serves every format. There are no money columns, so JSON needs no _cents keys.
constexpr Column kColumns[] = {
    {"REFERENCE", "reference", Align::left},  {"CUSTOMER", "name", Align::left},
    {"INSTALLATION", "machine", Align::left}, {"PLAN", "plan", Align::left},
    {"EXPIRES", "expires_day", Align::left},  {"DAYS", "days", Align::right},
    {"STATE", "state", Align::left},
};

// Most days either way that --days takes: some 270 years.
constexpr std::int64_t kMostDays = 100000;

}  // namespace

int run_renewals(const Run& run) {
  const auto listing = read_listing_options(run, "renewals", {{"--days", true}, {"--as-of", true}});
  if (!listing) return kUsage;
  // --days defaults to 30 and is taken from 0 to kMostDays.
  const auto days = number_option(run, "renewals", listing->parsed, "--days", 30, 0, kMostDays);
  if (!days) return kUsage;
  const auto as_of = day_option(run, "renewals", listing->parsed, "--as-of");
  if (!as_of) return kUsage;

  // Every part starts as a copy of the same candidates, set to the as-of day and the window in
  // days.
  std::vector<RenewalCandidates> parts(kMostParts, RenewalCandidates(*as_of, *days));
  vendor_ledger::LedgerCheck check;
  const auto before = read_books_in_parts(parts, check);
  if (!before) {
    run.console.write(Stream::err, before.error());
    return kFailed;
  }
  // Only the parts read_books_in_parts used are joined. renewals_of can still fail, and its
  // message ends the run.
  const auto renewals = renewals_of(joined_candidates(parts, *before), *as_of, check);
  if (!renewals) {
    run.console.write(Stream::err, renewals.error());
    return kFailed;
  }
  // The per-part candidates are released before the table is written, since only the joined result
  // is needed from here on.
  parts.clear();

  TableWriter out(listing->format, kColumns, run.console);
  for (const Renewal& renewal : *renewals) {
    const RenewalSale& sale = renewal.sale;
    out.row({Value::stored(sale.reference), Value::stored(sale.name), Value::stored(sale.machine),
             Value::stored(sale.plan), Value::day(sale.expires_day), Value::number(renewal.days),
             Value::word(renewal.due ? "due" : "lapsed")});
  }
  out.text_line("Renewals within " + std::to_string(*days) + " days of " + day_text(*as_of) + ".");
  out.finish();
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

}  // namespace sales
