// `sales-books html`: the books as one page (html_page.hpp), from one
// reading of the ledger, written as a receipt is and said where.
#include <algorithm>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "html_page.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "owing_ages.hpp"
#include "periods.hpp"
#include "renewals.hpp"
#include "sales_report.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

// The file written when --out is not given.
constexpr std::string_view kDefaultPage = "books.html";
// How many months the chart shows, ending with the month of --as-of: if that month is M, the chart
// runs from M − 23 to M.
constexpr std::int64_t kChartMonths = 24;
// Given to every part's RenewalCandidates and shown on the page as its renewal window.
constexpr std::int64_t kRenewalDays = 30;
// Only this many of the oldest debts are listed by name; the rest are only counted in other_debts.
constexpr std::size_t kOldestDebtsListed = 10;

// The newest sales of one part of the ledger, in the report's order: by
// `issued`, newest first, in file order among equals. Only the most a page
// shows are kept: once twice as many are held, the older half goes.
class NewestSales {
 public:
  struct Kept {
    PageSale sale;
    std::uint64_t line = 0;
  };

  static bool newer(const Kept& a, const Kept& b) {
    return a.sale.issued != b.sale.issued ? a.sale.issued > b.sale.issued : a.line < b.line;
  }

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    // Once trimmed, a sale older than the oldest kept, or issued at the same moment on a later
    // line, can never reach the newest kPageSalesShown, so it is skipped.
    if (full_ && (sale.issued < oldest_kept_.first ||
                  (sale.issued == oldest_kept_.first && line > oldest_kept_.second))) {
      return;
    }
    kept_.push_back({{.issued = sale.issued,
                      .reference = sale.reference,
                      .name = sale.name,
                      .plan = sale.plan,
                      .amount_cents = sale.amount_cents,
                      .paid = sale.paid},
                     line});
    // Trimming only at twice the size means each trim drops at least kPageSalesShown entries, so
    // the sorting work is spread over many adds.
    if (kept_.size() >= 2 * kPageSalesShown) trim();
  }

  // Keeps the newest kPageSalesShown.
  void trim() {
    if (kept_.size() <= kPageSalesShown) return;
    // The newest kPageSalesShown are moved to the front, though not sorted among themselves, and
    // the rest are dropped.
    std::nth_element(kept_.begin(), kept_.begin() + kPageSalesShown - 1, kept_.end(), newer);
    kept_.resize(kPageSalesShown);
    // The comparator is reversed, so this finds the oldest entry kept; it becomes the cutoff that
    // add uses from then on.
    const Kept& oldest = *std::min_element(kept_.begin(), kept_.end(),
                                           [](const Kept& a, const Kept& b) { return newer(b, a); });
    oldest_kept_ = {oldest.sale.issued, oldest.line};
    full_ = true;
  }

  // Mutable, so that run_html can shift the line numbers and move the entries out.
  std::vector<Kept>& kept() { return kept_; }

 private:
  std::vector<Kept> kept_;
  bool full_ = false;
  std::pair<std::int64_t, std::uint64_t> oldest_kept_{};
};

// Everything the page shows, gathered from one part of the ledger.
struct alignas(64) PagePart {
  Totals totals;
  PeriodTally periods;
  OwingTally owing;
  RenewalCandidates renewals;
  NewestSales newest;

  // Every sale goes to every tally; test sales are kept out of the newest sales only.
  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    add_to_totals(totals, sale);
    periods.add(sale);
    owing.add(sale, line);
    renewals.add(sale, line);
    if (!sale.test) newest.add(sale, line);
  }
};

PageTotals page_totals(const Totals& totals) {
  return {.keys = totals.keys,
          .perpetual = totals.perpetual,
          .yearly = totals.yearly,
          .monthly = totals.monthly,
          .test_keys = totals.test_keys,
          .invoiced = totals.invoiced.text(),
          .received = totals.received.text(),
          .owing = totals.owing.text(),
          .owing_positive = totals.owing.is_positive()};
}

}  // namespace

int run_html(const Run& run) {
  constexpr OptionRule kRules[] = {{"--out", true}, {"--as-of", true}};
  const auto parsed = parse_options(run.args, kRules);
  if (!parsed) return usage_error(run.console, "html", parsed.error());
  if (!parsed->words.empty()) {
    return usage_error(run.console, "html", "html takes no word \"" + parsed->words.front() + "\"");
  }
  const std::string path = parsed->value("--out").value_or(std::string(kDefaultPage));
  if (path.empty()) return usage_error(run.console, "html", "--out takes the name of a file");
  // day_option has already reported a bad --as-of, so only the status is returned here.
  const auto as_of = day_option(run, "html", *parsed, "--as-of");
  if (!as_of) return kUsage;

  std::vector<PagePart> parts;
  // One PagePart per possible part; the owing and renewal tallies each need the as-of day.
  for (std::size_t k = 0; k < kMostParts; ++k) {
    parts.push_back({{}, {}, OwingTally(*as_of), RenewalCandidates(*as_of, kRenewalDays), {}});
  }
  vendor_ledger::LedgerCheck check;
  // On success this gives, for each part read, how many ledger lines come before that part.
  const auto before = read_books_in_parts(parts, check);
  if (!before) {
    run.console.write(Stream::err, before.error());
    return kFailed;
  }

  Totals totals;
  PeriodTally periods;
  std::vector<OwingTally> owing;
  std::vector<RenewalCandidates> candidates;
  NewestSales newest;
  for (std::size_t k = 0; k < before->size(); ++k) {
    PagePart& part = parts[k];
    add_totals(totals, part.totals);
    periods.merge(part.periods);
    owing.push_back(std::move(part.owing));
    candidates.push_back(std::move(part.renewals));
    for (auto& kept : part.newest.kept()) {
      kept.line += (*before)[k];
      newest.kept().push_back(std::move(kept));
    }
  }
  // The part tallies are let go before the ledger is read a second time.
  parts.clear();
  // Renewals need a second look at the ledger: whether a later sale renewed
  // any of the candidates.
  const auto renewals = renewals_of(joined_candidates(candidates, *before), *as_of, check);
  if (!renewals) {
    run.console.write(Stream::err, renewals.error());
    return kFailed;
  }

  BooksPage page;
  page.as_of_day = day_text(*as_of);
  page.totals = page_totals(totals);

  const std::int64_t last_month = month_of(day_start(*as_of));
  const auto table = period_table(periods, {.months_per_period = 1,
                                            .start_month = 0,
                                            .from = last_month - (kChartMonths - 1),
                                            .to = last_month});
  if (!table) {
    run.console.write(Stream::err, "sales-books: " + table.error() + "\n");
    return kFailed;
  }
  for (const PeriodRow& row : table->rows) {
    page.months.push_back({month_text(row.first_month), row.invoiced.text(), row.received.text()});
  }

  // Each age group's name, count and total go on the page, and all of its sales are gathered into
  // one list of debts.
  const OwingReport report = owing_report(owing, *before);
  std::vector<const OwingSale*> debts;
  for (std::size_t g = 0; g < report.groups.size(); ++g) {
    const OwingGroup& group = report.groups[g];
    page.age_groups[g] = {std::string(group.name) + " days", group.sales.size(), group.total.text()};
    debts.insert(debts.end(), group.sales.begin(), group.sales.end());
  }
  // Only the first `listed` debts are sorted: oldest age first, lower line on equal ages. With 25
  // debts, 10 are listed and other_debts is 15.
  const std::size_t listed = std::min(debts.size(), kOldestDebtsListed);
  std::partial_sort(debts.begin(), debts.begin() + static_cast<std::ptrdiff_t>(listed), debts.end(),
                    [](const OwingSale* a, const OwingSale* b) {
                      return a->age_days != b->age_days ? a->age_days > b->age_days : a->line < b->line;
                    });
  for (std::size_t i = 0; i < listed; ++i) {
    const OwingSale& debt = *debts[i];
    page.oldest_debts.push_back({day_text(debt.issued_day), debt.reference, debt.name,
                                 vendor_ledger::money_text(debt.amount_cents), debt.age_days});
  }
  page.other_debts = debts.size() - listed;

  page.renewal_days = static_cast<std::uint32_t>(kRenewalDays);
  // Each renewal goes to the due list or the lapsed list, as renewal.due says.
  for (const Renewal& renewal : *renewals) {
    const RenewalSale& sale = renewal.sale;
    (renewal.due ? page.renewals_due : page.renewals_lapsed)
        .push_back({day_text(sale.expires_day), sale.reference, sale.name, sale.plan, renewal.days});
  }

  // The merged parts can hold more than the page shows, so they are trimmed once more and then
  // sorted newest first.
  newest.trim();
  auto& kept = newest.kept();
  std::sort(kept.begin(), kept.end(), NewestSales::newer);
  // Counts the sales the page does not list.
  page.older_sales = totals.keys - kept.size();
  for (auto& sale : kept) page.newest_sales.push_back(std::move(sale.sale));

  const auto written = vendor_ledger::write_file_in_pieces(
      path, [&](const vendor_ledger::AddBytes& add) { return write_books_page(page, add); });
  if (!written) {
    run.console.write(Stream::err, "Could not write " + terminal_name(path) + ": " +
                                       terminal_name(written.error().text) + '\n');
    return kFailed;
  }
  run.console.write(Stream::out, "Written to " + terminal_name(path) + '\n');
  // The page was written, so the run still succeeds, but what went wrong afterwards is reported on
  // standard error.
  if (written->afterwards) {
    run.console.write(Stream::err, terminal_name(path) + " was written, but " +
                                       terminal_name(written->afterwards->text) + '\n');
  }
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

}  // namespace sales
