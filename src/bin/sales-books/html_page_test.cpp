/*
 * Tests the books page as a whole text (books_page_html) and piece by piece (write_books_page).
 * Most tests build the page with page_with, which makes each given sale a row of the sales table
 * and, when unpaid, a debt, and adds one due and one lapsed renewal viewing the first row. They
 * check the head and its policy, escaping by comparing the sequence of tags, the layout of rows,
 * totals, charts and empty sections, and how the page is handed to `emit`.
 */
#include "html_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace sales {
namespace {

using vendor_ledger::Sale;

// Seconds in a day; subtracting it moves a sale one calendar day back, as the 2025-05-31 row below
// shows.
constexpr std::int64_t kDay = 86400;
// Seconds since the epoch that the tests expect the page to show as the day 2025-06-01.
constexpr std::int64_t k2025_06_01 = 1748736000;

// A sale in which only the name, issue time, amount and payment vary: reference "CM-1", plan
// "yearly", machine "M-1", never a test key.
Sale sale(std::string name, std::int64_t issued, std::int64_t cents, std::optional<std::int64_t> paid) {
  return Sale{.issued = issued, .machine = "M-1", .name = std::move(name), .reference = "CM-1",
              .plan = "yearly", .expires = {}, .amount_cents = cents, .paid = paid, .test = false, .note = {}};
}

// Totals, months and age groups are fixed texts whatever the sales are; only the key counts follow
// sales.size(), and each debt's age is a fixed 3 days.
BooksPage page_with(const std::vector<Sale>& sales) {
  BooksPage page;
  page.as_of_day = "2025-06-01";
  page.totals = {.keys = sales.size(), .perpetual = 0, .yearly = sales.size(), .monthly = 0, .test_keys = 0,
                 .invoiced = "R300.00", .received = "R100.00", .owing = "R200.00", .owing_positive = true};
  page.months = {{"2025-05", "R100.00", "R0.00"}, {"2025-06", "R200.00", "R100.00"}};
  page.age_groups = {{{"0–30 days", 1, "R200.00"}, {"31–60 days", 0, "R0.00"},
                      {"61–90 days", 0, "R0.00"}, {"over 90 days", 0, "R0.00"}}};
  // The table's rows hold the texts; the other tables view them, as the
  // page's tallies are viewed when the command lays it out.
  for (const auto& s : sales) {
    // The sales table owns the strings. It is filled in full before any view is taken, because a
    // push_back that grows the vector would leave earlier views into it dangling.
    page.newest_sales.push_back({.issued = s.issued, .reference = s.reference, .name = s.name,
                                 .plan = s.plan, .amount_cents = s.amount_cents, .paid = s.paid});
  }
  // Debts and renewals hold string_views into newest_sales, so the page must not outlive or regrow
  // that vector.
  for (const PageSale& s : page.newest_sales) {
    if (!s.paid) {
      page.oldest_debts.push_back({vendor_ledger::date_text(s.issued), s.reference, s.name,
                                   vendor_ledger::money_text(s.amount_cents), 3});
    }
  }
  // front() needs at least one sale, and every caller passes one; EmptyBooksSayLittle builds its
  // page without page_with for that reason.
  const PageSale& first = page.newest_sales.front();
  page.renewals_due.push_back({"2025-06-10", first.reference, first.name, first.plan, 9});
  page.renewals_lapsed.push_back({"2025-05-20", first.reference, first.name, first.plan, -12});
  return page;
}

// The page's markup with every text between tags left out: the elements
// and attributes, in order.
std::vector<std::string> tags_of(const std::string& html) {
  // Each match runs from a '<' to the next '>'. Escaped text holds neither character, so only real
  // markup is collected.
  static const std::regex tag("<[^>]*>");
  std::vector<std::string> tags;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    tags.push_back(it->str());
  }
  return tags;
}

// Besides the exact head, checks that nothing in the page can load from elsewhere: no script
// element, no src attribute, no url( or @import in styles, and every href is the empty data URL
// "data:,".
TEST(BooksPage, CarriesThePolicyAndAskesForNothingFromElsewhere) {
  const std::string html = books_page_html(page_with({sale("Oak", k2025_06_01, 100, {})}));
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                               "style-src 'unsafe-inline'; img-src data:\">\n"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find(" src="), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  static const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], "data:,");
  }
  EXPECT_NE(html.find("@page{size:A4"), std::string::npos);
  EXPECT_NE(html.find("@media print{"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
  EXPECT_EQ(html.find('$'), std::string::npos);  // every colour filled in
}

// Each hostile text goes into the name, reference, plan and machine of two sales. The page must
// have exactly the tags of the same page built from "x", and the raw text must never appear. For
// "&lt;b&gt;" this means its '&' is escaped again.
TEST(BooksPage, HostileStoredTextsMakeNoElementAndNoAttribute) {
  const std::string hostile[] = {"<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
                                 "'><svg onload=alert(1)>", "</td></tr></table><h1>x", "&lt;b&gt;"};
  for (const auto& text : hostile) {
    Sale bad = sale(text, k2025_06_01, 100, {});
    bad.reference = bad.plan = bad.machine = text;
    Sale plain = sale("x", k2025_06_01, 100, {});
    plain.reference = plain.plan = plain.machine = "x";
    const std::string html = books_page_html(page_with({bad, bad}));
    EXPECT_EQ(tags_of(html), tags_of(books_page_html(page_with({plain, plain})))) << text;
    EXPECT_EQ(html.find(text), std::string::npos) << text;
  }
  const std::string html = books_page_html(page_with({sale("<script>alert(1)</script>", k2025_06_01, 100, {})}));
  EXPECT_NE(html.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
}

// 150000 cents shows as R1500.00 and 500 as R5.00. The unpaid row gets class "owing" and "— owing"
// in place of a paid day. With older_sales left at 0, no "sales-more" note is written.
TEST(BooksPage, SalesNewestFirstWithTheOwingOnesMarked) {
  const std::string html = books_page_html(
      page_with({sale("Unpaid", k2025_06_01, 150000, {}), sale("Paid", k2025_06_01 - kDay, 500, k2025_06_01)}));
  EXPECT_NE(html.find("<tr class=\"owing\"><td class=\"day\">2025-06-01</td><td>CM-1</td><td>Unpaid</td>"
                      "<td>yearly</td><td class=\"num\">R1500.00</td><td class=\"paid day\">\u2014 owing</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"day\">2025-05-31</td><td>CM-1</td><td>Paid</td><td>yearly</td>"
                      "<td class=\"num\">R5.00</td><td class=\"paid day\">2025-06-01</td></tr>"),
            std::string::npos);
  EXPECT_LT(html.find("Unpaid</td><td>yearly"), html.find("Paid</td><td>yearly"));
  EXPECT_EQ(html.find("id=\"sales-more\""), std::string::npos);
}

// The count in the note is the number of rows in the table (one here), not kPageSalesShown.
TEST(BooksPage, SaysHowManyOlderSalesTheTableLeavesOut) {
  BooksPage page = page_with({sale("A", k2025_06_01, 100, {})});
  page.older_sales = 999999;
  const std::string html = books_page_html(page);
  EXPECT_NE(html.find("The newest 1 sales are shown; 999999 more, older, are not."), std::string::npos);
}

// The expected run of rows leaves out "× yearly", whose count is 0, and shows no OWING row while
// owing_positive is false. One test key reads in the singular.
TEST(BooksPage, TotalsAsTheReportGivesThem) {
  BooksPage page = page_with({sale("A", k2025_06_01, 100, {})});
  page.totals = {.keys = 1, .perpetual = 1, .yearly = 0, .monthly = 2, .test_keys = 1,
                 .invoiced = "R5000.00", .received = "R5000.00", .owing = "R0.00", .owing_positive = false};
  std::string html = books_page_html(page);
  EXPECT_NE(html.find("<tr><th scope=\"row\">key issued</th><td class=\"num\">1</td></tr>"
                      "<tr><th scope=\"row\">\u00D7 perpetual</th><td class=\"num\">1</td></tr>"
                      "<tr><th scope=\"row\">\u00D7 monthly</th><td class=\"num\">2</td></tr>"
                      "<tr><th scope=\"row\">invoiced</th><td class=\"num\">R5000.00</td></tr>"
                      "<tr><th scope=\"row\">received</th><td class=\"num\">R5000.00</td></tr></tbody>"),
            std::string::npos);
  EXPECT_NE(html.find("(1 test key in the ledger, not counted)"), std::string::npos);
  EXPECT_EQ(html.find("OWING"), std::string::npos);

  // A positive debt adds a marked OWING row, and with no test keys the note on them is left out
  // entirely.
  page.totals.owing = "R12.00";
  page.totals.owing_positive = true;
  page.totals.test_keys = 0;
  html = books_page_html(page);
  EXPECT_NE(html.find("<tr class=\"owing\"><th scope=\"row\">OWING</th><td class=\"num\">R12.00</td></tr>"),
            std::string::npos);
  EXPECT_EQ(html.find("test key"), std::string::npos);
}

// Bar titles join the month or age label with its total. An age group's sale count reads "1 sale"
// or "0 sales". The heading takes renewal_days (30 by default), and a lapsed renewal shows its
// negative days left.
TEST(BooksPage, ChartsOwingAndRenewals) {
  const std::string html = books_page_html(page_with({sale("A", k2025_06_01, 20000, {})}));
  EXPECT_NE(html.find("<title>2025-06 received: R100.00</title>"), std::string::npos);
  EXPECT_NE(html.find("<title>0–30 days: R200.00 (1 sale)</title>"), std::string::npos);
  EXPECT_NE(html.find("<title>31–60 days: R0.00 (0 sales)</title>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">R200.00</td><td class=\"num\">3</td>"), std::string::npos);
  EXPECT_NE(html.find("<h3>Due in the next 30 days</h3>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"day\">2025-06-10</td><td>CM-1</td><td>A</td><td>yearly</td>"
                      "<td class=\"num\">9</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"num\">-12</td>"), std::string::npos);
}

// A default page with only the day set: every section falls back to its sentence.
TEST(BooksPage, EmptyBooksSayLittle) {
  BooksPage page;
  page.as_of_day = "2025-06-01";
  const std::string html = books_page_html(page);
  EXPECT_NE(html.find("<p>No sales yet.</p>"), std::string::npos);
  EXPECT_NE(html.find("<p>Nothing is owing.</p>"), std::string::npos);
  EXPECT_NE(html.find("<p>None due.</p>"), std::string::npos);
  EXPECT_NE(html.find("<p>None lapsed.</p>"), std::string::npos);
  EXPECT_NE(html.find("<p>No months to show.</p>"), std::string::npos);
}


// A page of megabytes of names is handed out a row or so at a time, so the
// writer never holds it whole; the pieces make the same page as one text.
TEST(BooksPage, IsHandedOutBetweenRowsNeverWhole) {
  // 1 << 20 is 1048576 bytes, so each name alone is a megabyte.
  const std::string long_name(1 << 20, 'n');
  // Two unpaid sales become two debts; the third is paid. With the two renewals and three table
  // rows, the page has seven rows of tables.
  const BooksPage page = page_with({sale(long_name + "1", k2025_06_01, 100, {}),
                                    sale(long_name + "2", k2025_06_01 - kDay, 100, {}),
                                    sale(long_name + "3", k2025_06_01 - 2 * kDay, 100, k2025_06_01)});
  std::string joined;
  std::size_t largest = 0, pieces = 0;
  ASSERT_TRUE(write_books_page(page, [&](std::string_view piece) {
    joined += piece;
    largest = std::max(largest, piece.size());
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, books_page_html(page));
  // Two debts, two renewals and three sales: a piece for each row at least.
  EXPECT_GE(pieces, 7u);
  // No piece may hold much more than one name: the page, over five megabytes of names, is never
  // handed out as one block.
  EXPECT_LT(largest, long_name.size() + 512 * 1024);
}

// Two unpaid sales with megabyte names. The sink refuses the first piece, so the writer must
// return false and offer nothing more.
TEST(BooksPage, StopsAtThePieceRefused) {
  const std::string long_name(1 << 20, 'n');
  const BooksPage page = page_with({sale(long_name, k2025_06_01, 100, {}), sale(long_name, k2025_06_01, 100, {})});
  std::size_t offered = 0;
  EXPECT_FALSE(write_books_page(page, [&](std::string_view) {
    ++offered;
    return false;
  }));
  EXPECT_EQ(offered, 1u);
}

}  // namespace
}  // namespace sales
