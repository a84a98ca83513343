/*
 * Lays out the books report as a single self-contained HTML page: a head with a content policy and
 * an inline style sheet, then totals, a monthly chart with its figures, debts by age, renewals and
 * the sales list. Text taken from the page's data is appended through the html_text helpers, and
 * counts go through format_text. write_books_page hands the page to an emit callback in pieces:
 * the long tables call a Spill after each row, and that Spill passes the buffer on once it has
 * grown large. books_page_html collects the same pieces into one string.
 */
#include "html_page.hpp"

#include <functional>
#include <utility>

#include "format_text.hpp"

#include "bar_chart.hpp"
#include "html_text.hpp"
#include "page_colours.hpp"

namespace sales {
namespace {

namespace c = colours;

// One style sheet, in the page: the screen from 320 px wide up, and A4 on
// paper. Its colours ($name) come from page_colours.hpp, whose test holds
// their contrast.
constexpr std::string_view kStyle = R"(
*{box-sizing:border-box}
html{color-scheme:light;-webkit-text-size-adjust:100%}
body{margin:0 auto;max-width:72rem;padding:1rem 1.25rem 2rem;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:$text;background:$background}
h1{font-size:1.75rem;line-height:1.2;margin:.5rem 0 .25rem}
h2{font-size:1.25rem;margin:2rem 0 .75rem;padding-bottom:.25rem;border-bottom:2px solid $grid}
h3{font-size:1.05rem;margin:1.25rem 0 .5rem}
p{margin:.5rem 0}
.muted{color:$muted}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:.3rem .6rem;text-align:left;vertical-align:top}
thead th{background:$panel;border-bottom:1px solid $muted;white-space:nowrap}
tbody tr{border-bottom:1px solid $grid}
.num{text-align:right;white-space:nowrap}
.day{white-space:nowrap}
table.totals{background:$panel;min-width:16rem}
table.totals tr{border:none}
table.totals th{font-weight:normal}
tr.owing{background:$owing_row}
tr.owing .paid,table.totals tr.owing td,table.totals tr.owing th{color:$owing_text;font-weight:bold}
svg{display:block;width:100%;height:auto;max-width:60rem}
svg.stacked{max-width:40rem;margin:.5rem 0}
.legend{list-style:none;padding:0;margin:.5rem 0;display:flex;flex-wrap:wrap;gap:.25rem 1.5rem}
.swatch{display:inline-block;width:.9em;height:.9em;margin-right:.4em;vertical-align:-.1em;border-radius:2px}
details{margin:.5rem 0}
summary{cursor:pointer}
@media (max-width:30rem){body{padding:.5rem .6rem 1rem;font-size:15px}h1{font-size:1.4rem}th,td{padding:.25rem .4rem}}
@page{size:A4;margin:14mm 12mm}
@media print{
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{max-width:none;padding:0;font-size:10pt}
h2{break-after:avoid;margin-top:1.25rem}
.scroll{overflow:visible}
svg,tr,.legend{break-inside:avoid}
thead{display:table-header-group}
details{display:none}
}
)";

// Each "$name" in the sheet is replaced by its colour. No name is a prefix of another, so the
// first match found is the right one; a '$' with no listed name after it is dropped.
std::string style_sheet() {
  const std::pair<std::string_view, std::string_view> colours[] = {
      {"$background", c::kBackground}, {"$panel", c::kPanel},         {"$text", c::kText},
      {"$muted", c::kMuted},           {"$grid", c::kGrid},           {"$owing_row", c::kOwingRow},
      {"$owing_text", c::kOwingText},
  };
  std::string out;
  for (std::size_t at = 0; at < kStyle.size();) {
    const std::size_t mark = kStyle.find('$', at);
    // When no '$' remains, mark is npos and substr clamps to the rest of the sheet, so the tail is
    // appended before the loop breaks.
    out.append(kStyle.substr(at, mark - at));
    if (mark == std::string_view::npos) break;
    at = mark + 1;
    for (const auto& [name, colour] : colours) {
      if (kStyle.substr(mark).starts_with(name)) {
        out.append(colour);
        at = mark + name.size();
        break;
      }
    }
  }
  return out;
}

// Every string stored on the page goes through append_html_text here rather than being appended
// raw.
void text(std::string& out, std::string_view stored) { append_html_text(out, stored); }

// Hands on what is laid out so far once it is large, between rows of a
// table: the page is written a piece at a time, never held whole.
using Spill = std::function<void(std::string& out)>;

// A count of 1 takes the singular, so the results are "1 sale", "0 sales" and "3 sales".
std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return format_text("{} {}", count, count == 1 ? one : many);
}

void swatch(std::string& out, std::string_view colour, std::string_view label) {
  out += format_text("<li><span class=\"swatch\" style=\"background:{}\"></span>", colour);
  text(out, label);
  out += "</li>";
}

void append_totals(std::string& out, const PageTotals& totals) {
  out += "<section id=\"totals\" aria-labelledby=\"totals-head\"><h2 id=\"totals-head\">Totals</h2>"
         "<table class=\"totals\"><tbody>";
  // Figures arrive already written as text; a row marked owing takes the class that the style
  // sheet colours and sets in bold.
  const auto row = [&out](std::string_view label, const std::string& figure, bool owing = false) {
    out += owing ? "<tr class=\"owing\">" : "<tr>";
    out += format_text("<th scope=\"row\">{}</th><td class=\"num\">{}</td></tr>", label, figure);
  };
  row(totals.keys == 1 ? "key issued" : "keys issued", std::to_string(totals.keys));
  // The plans as `sales` counts them, each only when it has a sale.
  const std::pair<std::string_view, std::uint64_t> plans[] = {
      {"perpetual", totals.perpetual}, {"yearly", totals.yearly}, {"monthly", totals.monthly}};
  for (const auto& [plan, count] : plans) {
    // A plan's row appears only when it has at least one sale, so a page with no monthly sales has
    // no monthly line.
    if (count > 0) row(format_text("\u00D7 {}", plan), std::to_string(count));
  }
  row("invoiced", totals.invoiced);
  row("received", totals.received);
  // The owing row is shown only when owing_positive is set, so a settled book ends at "received".
  if (totals.owing_positive) row("OWING", totals.owing, true);
  out += "</tbody></table>";
  if (totals.test_keys > 0) {
    out += format_text("<p class=\"muted\">({} in the ledger, not counted)</p>",
                       plural(totals.test_keys, "test key", "test keys"));
  }
  out += "</section>\n";
}

void append_months(std::string& out, const std::vector<PageMonth>& months) {
  out += "<section id=\"months\" aria-labelledby=\"months-head\">"
         "<h2 id=\"months-head\">Invoiced and received, month by month</h2>";
  // Returning early here is what keeps front() and back() below from being called on an empty
  // list.
  if (months.empty()) {
    out += "<p>No months to show.</p></section>\n";
    return;
  }
  ColumnChart chart{
      .id = "months-chart",
      .title = format_text("Invoiced and received per month, {} to {}", months.front().month,
                           months.back().month),
      .description = {},
      .series = {{"invoiced", c::kInvoiced}, {"received", c::kReceived}},
      .groups = {},
  };
  for (const auto& month : months) {
    // The two values of each group follow the order of the series, invoiced then received; the
    // description collects the same figures, separated by "; ", as a text alternative to the
    // chart.
    chart.groups.push_back({month.month, {month.invoiced, month.received}});
    if (!chart.description.empty()) chart.description += "; ";
    chart.description += format_text("{}: invoiced {}, received {}", month.month, month.invoiced, month.received);
  }
  out += "<p class=\"muted\">Invoiced: the sales issued in the month. Received: the sales paid in the month.</p>"
         "<ul class=\"legend\">";
  swatch(out, c::kInvoiced, "invoiced");
  swatch(out, c::kReceived, "received");
  out += "</ul>";
  out += column_chart_svg(chart);
  out += "<details><summary>The same in figures</summary><div class=\"scroll\"><table>"
         "<thead><tr><th scope=\"col\">Month</th><th scope=\"col\" class=\"num\">Invoiced</th>"
         "<th scope=\"col\" class=\"num\">Received</th></tr></thead><tbody>";
  for (const auto& month : months) {
    out += format_text("<tr><td class=\"day\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>",
                       html_text(month.month), month.invoiced, month.received);
  }
  out += "</tbody></table></div></details></section>\n";
}

void append_owing(std::string& out, const BooksPage& page, const Spill& spill) {
  out += "<section id=\"owing\" aria-labelledby=\"owing-head\"><h2 id=\"owing-head\">Owing by age</h2>";
  out += format_text("<p class=\"muted\">Sales issued by the end of {} and not paid by then, by days since "
                     "issue.</p>",
                     html_text(page.as_of_day));
  std::vector<BarSegment> segments;
  for (std::size_t g = 0; g < page.age_groups.size(); ++g) {
    const auto& group = page.age_groups[g];
    // The colour is picked by the group's position, so kAge needs at least as many entries as
    // there are age groups.
    segments.push_back({group.label, group.total, plural(group.sales, "sale", "sales"), c::kAge[g]});
  }
  out += stacked_bar_svg("owing-bar", "Owing by age", segments);
  out += "<ul class=\"legend\">";
  for (const auto& segment : segments) {
    swatch(out, segment.colour, format_text("{}: {} ({})", segment.label, segment.figure, segment.detail));
  }
  out += "</ul>";
  // The bar and the legend are drawn before this check, so they appear even when nothing is owing;
  // only the table is left out.
  if (page.oldest_debts.empty()) {
    out += "<p>Nothing is owing.</p></section>\n";
    return;
  }
  out += "<h3>The oldest debts</h3><div class=\"scroll\"><table><thead><tr>"
         "<th scope=\"col\">Issued</th><th scope=\"col\">Reference</th><th scope=\"col\">Customer</th>"
         "<th scope=\"col\" class=\"num\">Amount</th><th scope=\"col\" class=\"num\">Days</th>"
         "</tr></thead><tbody>";
  for (const auto& debt : page.oldest_debts) {
    out += "<tr><td class=\"day\">";
    text(out, debt.issued_day);
    out += "</td><td>";
    text(out, debt.reference);
    out += "</td><td>";
    text(out, debt.name);
    out += "</td><td class=\"num\">";
    text(out, debt.amount);
    out += format_text("</td><td class=\"num\">{}</td></tr>", debt.age_days);
    // Called once per row, so a long list leaves in pieces rather than piling up in out.
    spill(out);
  }
  out += "</tbody></table></div>";
  if (page.other_debts > 0) {
    out += format_text("<p class=\"muted\">{} not listed.</p>", plural(page.other_debts, "more debt", "more debts"));
  }
  out += "</section>\n";
}

// head and none are inserted as given, without escaping; both callers pass fixed wording with a
// day count.
void append_renewal_table(std::string& out, std::string_view head, const std::vector<PageRenewal>& rows,
                          std::string_view none, const Spill& spill) {
  out += format_text("<h3>{}</h3>", head);
  if (rows.empty()) {
    out += format_text("<p>{}</p>", none);
    return;
  }
  out += "<div class=\"scroll\"><table><thead><tr><th scope=\"col\">Expires</th>"
         "<th scope=\"col\">Reference</th><th scope=\"col\">Customer</th><th scope=\"col\">Plan</th>"
         "<th scope=\"col\" class=\"num\">Days left</th></tr></thead><tbody>";
  for (const auto& row : rows) {
    out += "<tr><td class=\"day\">";
    text(out, row.expires_day);
    out += "</td><td>";
    text(out, row.reference);
    out += "</td><td>";
    text(out, row.name);
    out += "</td><td>";
    text(out, row.plan);
    out += format_text("</td><td class=\"num\">{}</td></tr>", row.days_left);
    spill(out);
  }
  out += "</tbody></table></div>";
}

void append_renewals(std::string& out, const BooksPage& page, const Spill& spill) {
  out += "<section id=\"renewals\" aria-labelledby=\"renewals-head\"><h2 id=\"renewals-head\">Renewals</h2>";
  // Both tables use the same renewal_days window, one looking ahead and one looking back.
  append_renewal_table(out, format_text("Due in the next {} days", page.renewal_days), page.renewals_due,
                       "None due.", spill);
  append_renewal_table(out, format_text("Lapsed in the last {} days", page.renewal_days),
                       page.renewals_lapsed, "None lapsed.", spill);
  out += "</section>\n";
}

void append_sales(std::string& out, const BooksPage& page, const Spill& spill) {
  out += "<section id=\"sales\" aria-labelledby=\"sales-head\"><h2 id=\"sales-head\">Every sale, newest first</h2>";
  if (page.newest_sales.empty()) {
    out += "<p>No sales yet.</p></section>\n";
    return;
  }
  if (page.older_sales > 0) {
    // This note appears only when the list is cut short, and it points out that the totals above
    // still cover every sale.
    out += format_text("<p id=\"sales-more\">The newest {} sales are shown; {} more, older, are not. The figures "
                       "above count every sale.</p>",
                       page.newest_sales.size(), page.older_sales);
  }
  out += "<div class=\"scroll\" role=\"region\" aria-labelledby=\"sales-head\" tabindex=\"0\"><table "
         "id=\"sales-table\"><thead><tr><th scope=\"col\">Issued</th><th scope=\"col\">Reference</th>"
         "<th scope=\"col\">Customer</th><th scope=\"col\">Plan</th><th scope=\"col\" class=\"num\">Amount</th>"
         "<th scope=\"col\">Paid</th></tr></thead><tbody>\n";
  for (const auto& sale : page.newest_sales) {
    // A sale without a paid moment gets the owing row style and a dash in place of the payment
    // date.
    out += sale.paid ? "<tr><td class=\"day\">" : "<tr class=\"owing\"><td class=\"day\">";
    out += vendor_ledger::date_text(sale.issued);
    out += "</td><td>";
    text(out, sale.reference);
    out += "</td><td>";
    text(out, sale.name);
    out += "</td><td>";
    text(out, sale.plan);
    out += "</td><td class=\"num\">";
    out += vendor_ledger::money_text(sale.amount_cents);
    out += "</td><td class=\"paid day\">";
    out += sale.paid ? vendor_ledger::date_text(*sale.paid) : "\u2014 owing";
    out += "</td></tr>\n";
    spill(out);
  }
  out += "</tbody></table></div></section>\n";
}

}  // namespace

// Returns false if any emit call fails. After the first failure, the short-circuit in spill stops
// calling emit, and the last piece is not sent.
bool write_books_page(const BooksPage& page, const vendor_ledger::AddBytes& emit) {
  constexpr std::size_t kPiece = 256 * 1024;
  bool failed = false;
  const Spill spill = [&](std::string& out) {
    // Small buffers are kept, so every piece handed on mid-page is at least kPiece bytes long.
    if (out.size() < kPiece) return;
    failed = failed || !emit(out);
    out.clear();
    // A row of megabytes of text leaves as much room behind; give it back.
    if (out.capacity() > 4 * kPiece) std::string().swap(out);
  };
  std::string out;
  out.reserve(64 * 1024);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The policy goes into a meta tag, so the page carries its own policy wherever the file is
  // opened.
  out += format_text("<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">\n", kPagePolicy);
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // The browser's own request for an icon, answered from the page.
  out += "<link rel=\"icon\" href=\"data:,\">\n<title>The books as on ";
  text(out, page.as_of_day);
  out += "</title>\n<style>";
  out += style_sheet();
  out += "</style>\n</head>\n<body>\n<header><h1>The books</h1><p class=\"muted\">Licence keys sold, as on ";
  text(out, page.as_of_day);
  out += ". Amounts in rand, exact to the cent.</p></header>\n<main>\n";
  // The sections are written in page order. Only the last three can produce long tables, so only
  // they are given spill.
  append_totals(out, page.totals);
  append_months(out, page.months);
  append_owing(out, page, spill);
  append_renewals(out, page, spill);
  append_sales(out, page, spill);
  out += "</main>\n</body>\n</html>\n";
  // The rest of the page is sent as the final piece only when nothing has failed so far.
  return !failed && emit(out);
}

std::string books_page_html(const BooksPage& page) {
  std::string whole;
  // This emit always succeeds, so the result of write_books_page can be ignored and whole ends up
  // holding the complete page.
  write_books_page(page, [&](std::string_view piece) {
    whole += piece;
    return true;
  });
  return whole;
}

}  // namespace sales
