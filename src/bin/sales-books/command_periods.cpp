// `sales-books months` and `sales-books years`: totals per period.
#include <optional>
#include <utility>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"
#include "periods.hpp"

namespace sales {
namespace {

// Text columns. The JSON set below differs only in the _cents keys of the money columns.
constexpr Column kColumns[] = {
    {"PERIOD", "period", Align::left},         {"KEYS", "keys", Align::right},
    {"INVOICED", "invoiced", Align::right},   {"RECEIVED", "received", Align::right},
    {"OWING", "owing", Align::right},
};
constexpr Column kJsonColumns[] = {
    {"PERIOD", "period", Align::left},
    {"KEYS", "keys", Align::right},
    {"INVOICED", "invoiced_cents", Align::right},
    {"RECEIVED", "received_cents", Align::right},
    {"OWING", "owing_cents", Align::right},
};

// Aligned to 64 bytes, so neighbouring parts in the vector never share a 64-byte block. add
// ignores the line number and feeds the sale to the tally alone.
struct alignas(64) PeriodPart {
  PeriodTally tally;
  void add(const vendor_ledger::Sale& sale, std::uint64_t) { tally.add(sale); }
};

int list_periods(const Run& run, std::string_view command, const ListingOptions& listing,
                 const PeriodChoice& choice) {
  // All kMostParts parts are made up front. read_books_in_parts reports how many it used, and only
  // those are merged below.
  std::vector<PeriodPart> parts(kMostParts);
  vendor_ledger::LedgerCheck check;
  const auto before = read_books_in_parts(parts, check);
  if (!before) {
    run.console.write(Stream::err, before.error());
    return kFailed;
  }
  PeriodTally tally;
  for (std::size_t k = 0; k < before->size(); ++k) tally.merge(parts[k].tally);
  // period_table can refuse the range, for example an empty ledger with no --from and --to. Its
  // message is then told as a usage error.
  const auto table = period_table(tally, choice);
  if (!table) return usage_error(run.console, command, table.error());

  TableWriter out(listing.format, listing.format == Format::json ? kJsonColumns : kColumns,
                  run.console);
  const auto write_row = [&out](std::string_view period, const PeriodRow& row) {
    out.row({Value::word(period), Value::number(row.keys), Value::money(row.invoiced),
             Value::money(row.received), Value::money(row.owing)});
  };
  // One row per period, named by its first month, then the total row, whose owing the help says is
  // that of the last month.
  for (const PeriodRow& row : table->rows) write_row(month_text(row.first_month), row);
  write_row("total", table->total);
  out.finish();
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

// --from and --to, each a month and in order; nothing after a usage error,
// said.
std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> month_range(
    const Run& run, std::string_view command, const ListingOptions& listing) {
  // A result that is empty means --from could not be read and the error was already said. A result
  // holding empty means --from was not given.
  const auto from = month_option(run, command, listing.parsed, "--from");
  if (!from) return std::nullopt;
  const auto to = month_option(run, command, listing.parsed, "--to");
  if (!to) return std::nullopt;
  // Only when both are given can they be out of order. Equal months are allowed, and either one
  // alone is taken as is.
  if (*from && *to && **from > **to) {
    usage_error(run.console, command, "--from comes after --to");
    return std::nullopt;
  }
  // The outer optional is empty only after a usage error. Each inner one is empty when its option
  // was not given.
  return std::pair{*from, *to};
}

}  // namespace

int run_months(const Run& run) {
  const auto listing = read_listing_options(run, "months", {{"--from", true}, {"--to", true}});
  if (!listing) return kUsage;
  const auto range = month_range(run, "months", *listing);
  if (!range) return kUsage;
  // Periods of one month, starting at month offset 0.
  return list_periods(run, "months", *listing, PeriodChoice{1, 0, range->first, range->second});
}

int run_years(const Run& run) {
  const auto listing =
      read_listing_options(run, "years", {{"--start", true}, {"--from", true}, {"--to", true}});
  if (!listing) return kUsage;
  // --start defaults to 1 (January) and must be 1 to 12.
  const auto start = number_option(run, "years", listing->parsed, "--start", 1, 1, 12);
  if (!start) return kUsage;
  const auto range = month_range(run, "years", *listing);
  if (!range) return kUsage;
  // Each year of the range is listed whole: from the first month of the
  // year that holds --from to the last of the year that holds --to.
  const int start_month = static_cast<int>(*start - 1);
  const auto year_first = [&](std::int64_t month) {
    // Rounds a month number down to the first month of its year. With start_month 2, months 14
    // through 25 all give 14 and month 13 gives 2. floor_div keeps negatives right: month 1 gives
    // floor(-1/12) = -1, so -12 + 2 = -10.
    return vendor_ledger::floor_div(month - start_month, 12) * 12 + start_month;
  };
  auto [from, to] = *range;
  if (from) from = year_first(*from);
  // The last month of the year that holds --to, eleven months after its first.
  if (to) to = year_first(*to) + 11;
  return list_periods(run, "years", *listing, PeriodChoice{12, start_month, from, to});
}

}  // namespace sales
