// `sales-books` with no command: the books in a few lines.
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "owing_ages.hpp"
#include "periods.hpp"
#include "renewals.hpp"

namespace sales {
namespace {

// Days ahead that the summary looks for renewals, and the age past which a
// debt is overdue.
constexpr std::int64_t kRenewalDays = 30;
// This names the cutoff only in the printed text. The grouping itself comes from owing_report, and
// the static_assert below ties the two together.
constexpr std::int64_t kOverdueAfterDays = 30;

// Three tallies fed in one pass over the ledger, aligned so that neighbouring parts never share a
// 64-byte block.
struct alignas(64) SummaryPart {
  PeriodTally periods;
  OwingTally owing;
  RenewalCandidates renewals;

  // Each record, with its line number, goes to all three tallies.
  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    periods.add(sale);
    owing.add(sale, line);
    renewals.add(sale, line);
  }
};

// A count with the singular or plural noun; for example, 1 gives "1 sale" and 2 gives "2 sales".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int run_summary(const Run& run) {
  const std::int64_t today = day_of(run.now);
  std::vector<SummaryPart> parts;
  for (std::size_t k = 0; k < kMostParts; ++k) {
    // Owing keeps totals only, not the sales behind them, since the summary lists no sale.
    parts.push_back({{}, OwingTally(today, /*keep_sales=*/false),
                     RenewalCandidates(today, kRenewalDays)});
  }
  vendor_ledger::LedgerCheck check;
  const auto before = read_books_in_parts(parts, check);
  if (!before) {
    run.console.write(Stream::err, before.error());
    return kFailed;
  }
  PeriodTally periods;
  std::vector<OwingTally> owing;
  std::vector<RenewalCandidates> candidates;
  // Only the parts that were used are merged. The owing and renewal tallies are moved out, so they
  // cannot be read from parts afterwards.
  for (std::size_t k = 0; k < before->size(); ++k) {
    periods.merge(parts[k].periods);
    owing.push_back(std::move(parts[k].owing));
    candidates.push_back(std::move(parts[k].renewals));
  }
  // Everything needed has been merged or moved out of the parts, so they can go.
  parts.clear();
  const auto renewals = renewals_of(joined_candidates(candidates, *before), today, check);
  if (!renewals) {
    run.console.write(Stream::err, renewals.error());
    return kFailed;
  }
  // Keys, invoiced and received are summed over all months. The owing line comes from the owing
  // report instead.
  PeriodRow total;
  for (const auto& [month, tally] : periods.months()) {
    total.keys += tally.keys;
    total.invoiced.add(tally.invoiced);
    total.received.add(tally.received);
  }
  const OwingReport report = owing_report(owing, *before);
  // Overdue: the groups past the first, whose ages are over 30 days.
  static_assert(kOverdueAfterDays == 30);
  MoneyTotal overdue;
  std::size_t overdue_count = 0;
  // The first group, ages 0 to 30, is skipped, and the groups after it (31-60, 61-90 and over 90)
  // are summed as overdue.
  for (const OwingGroup& group : std::span(report.groups).subspan(1)) {
    overdue.add(group.total);
    overdue_count += group.count;
  }
  std::size_t due = 0;
  // Only due renewals are counted; lapsed ones are not.
  for (const Renewal& renewal : *renewals) {
    if (renewal.due) ++due;
  }

  std::string text;
  text += "Books of " + std::string(vendor_ledger::kLedgerFile) + " on " + day_text(today) + "\n";
  text += "  keys issued     " + std::to_string(total.keys) + "\n";
  text += "  invoiced        " + total.invoiced.text() + "\n";
  text += "  received        " + total.received.text() + "\n";
  text += "  owing           " + report.total.text() + " (" +
          counted(report.count, "sale", "sales") + ")\n";
  text += "  overdue         " + overdue.text() + " (" +
          counted(overdue_count, "sale", "sales") + " over " +
          std::to_string(kOverdueAfterDays) + " days old)\n";
  text += "  renewals due    " + std::to_string(due) + " in the next " +
          std::to_string(kRenewalDays) + " days\n";
  text += "\nsales-books --help lists the commands.\n";
  run.console.write(Stream::out, text);
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

}  // namespace sales
