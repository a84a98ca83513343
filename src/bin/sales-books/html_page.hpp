// `sales-books html`: the books as one page that any browser opens from
// disk. The page is written from plain figures, worked out elsewhere; this
// file only lays them out. Every stored text is escaped (html_text.hpp),
// and the page asks for nothing from anywhere: its policy forbids scripts
// and every request but images written into the page itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// The policy the page carries, in case an escape were ever missed.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// The table of sales shows at most this many, the newest; the figures
// above it always cover every sale.
inline constexpr std::size_t kPageSalesShown = 1000;

// What `sales` shows under its table.
struct PageTotals {
  std::uint64_t keys = 0;
  std::uint64_t perpetual = 0, yearly = 0, monthly = 0;
  std::uint64_t test_keys = 0;
  std::string invoiced = "R0.00", received = "R0.00", owing = "R0.00";  // money texts
  bool owing_positive = false;
};

// One calendar month (UTC) of the chart.
struct PageMonth {
  std::string month;  // "2025-03"
  std::string invoiced = "R0.00";  // sales issued in the month
  std::string received = "R0.00";  // sales paid in the month
};

// One group of debts by age: 0–30, 31–60, 61–90 and over 90 days.
struct PageAgeGroup {
  std::string label;  // "0–30 days"
  std::uint64_t sales = 0;
  std::string total = "R0.00";
};

// The page's stored texts (references, names, plans) are views of the
// one copy the tallies keep while the page is laid out: a name megabytes
// long is held once, whichever tables show it.

// A sale owing, as the list of the oldest debts shows it.
struct PageDebt {
  std::string issued_day;
  std::string_view reference, name;
  std::string amount;  // money text
  std::int64_t age_days = 0;
};

struct PageRenewal {
  std::string expires_day;
  std::string_view reference, name, plan;
  std::int64_t days_left = 0;  // negative once past
};

// A sale as the table of sales shows it: nothing of the record it does not
// show (the note, the installation number) is kept.
struct PageSale {
  std::int64_t issued = 0;
  std::string reference, name, plan;
  std::int64_t amount_cents = 0;
  std::optional<std::int64_t> paid;
};

struct BooksPage {
  std::string as_of_day;  // "2025-06-01": the day owing and renewals answer for
  PageTotals totals;
  std::vector<PageMonth> months;  // oldest first
  std::array<PageAgeGroup, 4> age_groups;
  std::vector<PageDebt> oldest_debts;  // oldest first
  std::uint64_t other_debts = 0;       // debts not listed
  std::uint32_t renewal_days = 30;
  std::vector<PageRenewal> renewals_due;     // soonest first
  std::vector<PageRenewal> renewals_lapsed;  // longest lapsed first
  std::vector<PageSale> newest_sales;  // newest first, test keys left out
  std::uint64_t older_sales = 0;                  // sales not in the table
};

// The whole document, UTF-8, each line ended by a line feed, handed to
// `emit` a piece at a time (a piece ends between rows of a table); false
// once `emit` refused a piece, after which it is given no more.
bool write_books_page(const BooksPage& page, const vendor_ledger::AddBytes& emit);

// The same document as one text.
std::string books_page_html(const BooksPage& page);

}  // namespace sales
