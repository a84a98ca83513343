// `sales-books owing`: what is owed on a day, by age or by customer.
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"
#include "owing_ages.hpp"

namespace sales {
namespace {

// Text columns. The header labels match the JSON set, and only the keys of the money column
// differ.
constexpr Column kSaleColumns[] = {
    {"REFERENCE", "reference", Align::left}, {"CUSTOMER", "name", Align::left},
    {"INSTALLATION", "machine", Align::left}, {"ISSUED", "issued_day", Align::left},
    {"AMOUNT", "amount", Align::right},       {"AGE", "age_days", Align::right},
    {"GROUP", "group", Align::left},
};
// JSON columns, where the amount goes out in cents under amount_cents instead of as money text.
constexpr Column kSaleJsonColumns[] = {
    {"REFERENCE", "reference", Align::left}, {"CUSTOMER", "name", Align::left},
    {"INSTALLATION", "machine", Align::left}, {"ISSUED", "issued_day", Align::left},
    {"AMOUNT", "amount_cents", Align::right}, {"AGE", "age_days", Align::right},
    {"GROUP", "group", Align::left},
};
// Per-customer text columns. OWING carries money text, while its JSON twin below names it
// owing_cents.
constexpr Column kCustomerColumns[] = {
    {"INSTALLATION", "machine", Align::left}, {"CUSTOMER", "name", Align::left},
    {"SALES", "sales", Align::right},         {"OWING", "owing", Align::right},
    {"OLDEST", "oldest_age_days", Align::right},
};
constexpr Column kCustomerJsonColumns[] = {
    {"INSTALLATION", "machine", Align::left},  {"CUSTOMER", "name", Align::left},
    {"SALES", "sales", Align::right},          {"OWING", "owing_cents", Align::right},
    {"OLDEST", "oldest_age_days", Align::right},
};

// A count with a noun, plural unless n is exactly 1. For example, 1 gives "1 sale" and 0 gives "0
// sales". Here it is used for sale counts.
std::string days_text(std::size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

}  // namespace

int run_owing(const Run& run) {
  // --as-of takes a value and --by-customer is a bare flag. On a usage error the message has
  // already been written, so only the status is returned.
  const auto listing =
      read_listing_options(run, "owing", {{"--as-of", true}, {"--by-customer", false}});
  if (!listing) return kUsage;
  // An empty result means the day could not be read and the error was already said. Otherwise the
  // day is used, which the help says defaults to today.
  const auto as_of = day_option(run, "owing", listing->parsed, "--as-of");
  if (!as_of) return kUsage;

  const bool json = listing->format == Format::json;
  vendor_ledger::LedgerCheck check;

  if (listing->parsed.has("--by-customer")) {
    std::vector<CustomerTally> parts;
    // kMostParts tallies, each set to the as-of day, are filled by read_books_in_parts. The size
    // of its result says how many were used, and only that many are passed on.
    for (std::size_t k = 0; k < kMostParts; ++k) parts.emplace_back(*as_of);
    const auto before = read_books_in_parts(parts, check);
    if (!before) {
      run.console.write(Stream::err, before.error());
      return kFailed;
    }
    // Only the parts that were filled are handed to owing_by_customer.
    const CustomersOwing customers = owing_by_customer(std::span(parts).first(before->size()));
    TableWriter out(listing->format, json ? kCustomerJsonColumns : kCustomerColumns, run.console);
    for (const CustomerOwing& row : customers.rows) {
      out.row({Value::stored(row.machine), Value::stored(row.name), Value::number(row.sales),
               Value::money(row.owing), Value::number(row.oldest_age_days)});
    }
    // The total row spans all customers: count and sum, with no oldest age.
    out.text_row({Value::word("total"), Value::word(""),
                  Value::number(static_cast<std::int64_t>(customers.count)),
                  Value::money(customers.total), Value::word("")});
    out.text_line("Owing on " + day_text(*as_of) + ".");
    out.finish();
  } else {
    std::vector<OwingTally> parts;
    for (std::size_t k = 0; k < kMostParts; ++k) parts.emplace_back(*as_of);
    const auto before = read_books_in_parts(parts, check);
    if (!before) {
      run.console.write(Stream::err, before.error());
      return kFailed;
    }
    // This branch passes every part together with the count of used parts, and leaves it to
    // owing_report to use just those.
    const OwingReport report = owing_report(parts, *before);
    TableWriter out(listing->format, json ? kSaleJsonColumns : kSaleColumns, run.console);
    // A row of text takes well under 128 bytes; room for them all at once.
    out.expect_text(report.count * 128);
    for (const OwingGroup& group : report.groups) {
      for (const OwingSale* sale : group.sales) {
        out.row({Value::stored(sale->reference), Value::stored(sale->name),
                 Value::stored(sale->machine), Value::day(sale->issued_day),
                 Value::money(sale->amount_cents), Value::number(sale->age_days),
                 Value::word(group.name)});
      }
      // An empty age group gets no subtotal row, but the overall total row below is always
      // written, even with no sales.
      if (!group.sales.empty()) {
        out.text_row({Value::word(""), Value::word(days_text(group.sales.size(), "sale")),
                      Value::word(""), Value::word(""), Value::money(group.total), Value::word(""),
                      Value::word(std::string(group.name) + " total")});
      }
    }
    out.text_row({Value::word(""), Value::word(days_text(report.count, "sale")), Value::word(""),
                  Value::word(""), Value::money(report.total), Value::word(""),
                  Value::word("total")});
    out.text_line("Owing on " + day_text(*as_of) + ", ages in days.");
    out.finish();
  }
  // The note on records not counted goes to standard error after the table, so it never mixes with
  // the listing on standard output.
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

}  // namespace sales
