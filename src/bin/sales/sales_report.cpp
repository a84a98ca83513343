#include "sales_report.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "report_rows.hpp"
#include "ledger_note.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;

// A text in its column: widths count code points, so a name with accents
// lines up like one without.
struct Cell {
  std::string_view text;
  std::size_t used;
};

// Printable ASCII, as most stored texts are, shows as it stands and is as
// wide as it is long; any other text is shown with its control characters
// replaced, and its characters counted.
Cell cell_of(std::string_view text, std::string& storage) {
  if (is_printable_ascii(text)) return {text, text.size()};
  const std::string_view shown = terminal_text(text, storage);
  return {shown, vendor_ledger::count_code_points(shown)};
}

Cell ascii_cell(std::string_view text) { return {text, text.size()}; }

constexpr std::size_t kCustomerWidth = 20;

// The customer's name cut to its column.
Cell customer_of(std::string_view name, std::string& storage) {
  const Cell whole = cell_of(name, storage);
  if (whole.used <= kCustomerWidth) return whole;
  return {vendor_ledger::first_code_points(whole.text, kCustomerWidth), kCustomerWidth};
}

// A row is laid out with plain stores into room made for its longest form,
// not a string's append at a time: a report lays out a row for each sale.
char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_left(char* at, Cell cell, std::size_t width) {
  at = put(at, cell.text);
  if (cell.used >= width) return at;
  std::memset(at, ' ', width - cell.used);
  return at + (width - cell.used);
}

char* put_right(char* at, Cell cell, std::size_t width) {
  if (cell.used < width) {
    std::memset(at, ' ', width - cell.used);
    at += width - cell.used;
  }
  return put(at, cell.text);
}

// A value longer than its field is written whole and pushes the rest of the
// line right; only the customer is cut, by customer_of.
void append_fields(std::string& out, Cell issued, Cell reference, Cell customer, Cell plan,
                   Cell amount, std::string_view paid) {
  constexpr std::size_t kIssuedWidth = 12, kReferenceWidth = 10, kPlanWidth = 10,
                        kAmountWidth = 10;
  // Every cell at full width and every text whole, the separators and the
  // line feed: no cell is wider than its bytes (a column is a code point of
  // one byte or more), so its padding is at most its width.
  const std::size_t most = issued.text.size() + reference.text.size() + customer.text.size() +
                           plan.text.size() + amount.text.size() + paid.size() + kIssuedWidth +
                           kReferenceWidth + kCustomerWidth + kPlanWidth + kAmountWidth + 7;
  const std::size_t before = out.size();
  out.resize_and_overwrite(before + most, [&](char* data, std::size_t) {
    char* at = put_left(data + before, issued, kIssuedWidth);
    *at++ = ' ';
    at = put_left(at, reference, kReferenceWidth);
    *at++ = ' ';
    at = put_left(at, customer, kCustomerWidth);
    *at++ = ' ';
    at = put_left(at, plan, kPlanWidth);
    *at++ = ' ';
    at = put_right(at, amount, kAmountWidth);
    *at++ = ' ';
    *at++ = ' ';
    at = put(at, paid);
    *at++ = '\n';
    return static_cast<std::size_t>(at - data);
  });
}

// "" for one, "s" for any other number.
std::string_view plural(std::uint64_t count) {
  return count == 1 ? "" : "s";
}

void append_plan_line(std::string& out, std::uint64_t count, std::string_view plan) {
  if (count == 0) return;
  out += "  ";
  out += std::to_string(count);
  out += " \u00D7 ";
  out += plan;
  out += '\n';
}

}  // namespace

namespace {

// The report built from the ledger's records seen one at a time, in ledger
// order. Each listed sale's row is laid out as it comes and kept as text, so
// no record has to outlive its visit and only the rows are ever sorted.
class ReportBuilder {
 public:
  explicit ReportBuilder(bool owing_only) : owing_only_(owing_only) {}

  void add(const Sale& sale) {
    any_ = true;
    add_to_totals(totals_, sale);
    if (sale.test || (owing_only_ && sale.paid)) return;
    row_.clear();
    append_row(row_, sale, issued_dates_, paid_dates_);
    rows_.add(sale.issued, row_);
  }

  // Takes in the report of the part of the ledger that follows this one's.
  void append(ReportBuilder&& later) {
    any_ = any_ || later.any_;
    add_totals(totals_, later.totals_);
    rows_.append(std::move(later.rows_));
  }

  template <typename Emit>
  void write(Emit emit) {
    if (!any_) {
      return emit(
          "No keys issued yet.\n"
          "\n"
          "The ledger fills itself in as you issue keys \u2014 see issue-key.cmd.\n");
    }
    if (rows_.empty()) {
      return emit(owing_only_ ? "Nothing outstanding \u2014 every key is paid for.\n"
                              : "No sales yet.\n");
    }
    std::string out;
    out.reserve(kBlockBytes + 1024);
    append_header(out);
    rows_.for_each_newest_first([&](std::string_view row) {
      out.append(row);
      if (out.size() >= kBlockBytes) {
        emit(out);
        out.clear();
      }
    });
    append_totals(out, totals_);
    emit(out);
  }

 private:
  // The report goes out in blocks of about this size: one big write per
  // block rather than one per row.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  bool owing_only_;
  bool any_ = false;
  Totals totals_;
  ReportRows rows_;
  std::string row_;  // the row being laid out
  DateTexts issued_dates_, paid_dates_;
};

}  // namespace

void list_sales(bool owing_only, Console& console) {
  // What the conflict copies hold, told last: found first, so that the
  // ledger's digests are let go before the report's rows are made.
  const std::string copies = conflict_copies_note();
  // Parts of the ledger are read at once, each into a report of its own;
  // put together in ledger order, they are the report of the whole.
  constexpr std::size_t kMostParts = 4;
  std::vector<ReportBuilder> parts(kMostParts, ReportBuilder(owing_only));
  std::vector<std::function<void(const Sale&)>> visitors;
  for (ReportBuilder& part : parts) {
    visitors.emplace_back([&part](const Sale& sale) { part.add(sale); });
  }
  vendor_ledger::LedgerCheck check;
  check.listed_at_most = kUnreadLinesListed;
  const bool readable = vendor_ledger::scan_ledger_in_parts(visitors, check);
  // A ledger found unreadable anywhere reads as empty, whatever came before.
  ReportBuilder report(owing_only);
  if (readable) {
    for (ReportBuilder& part : parts) report.append(std::move(part));
  }
  report.write([&](std::string_view block) { console.write(Stream::out, block); });
  if (const std::string note = unread_note(check); !note.empty()) console.write(Stream::err, note);
  if (!copies.empty()) console.write(Stream::err, copies);
}

std::string report_text(std::span<const Sale> ledger, bool owing_only,
                        std::span<const std::size_t> cuts) {
  ReportBuilder report(owing_only);
  std::size_t begin = 0;
  const auto add_part = [&](std::size_t end) {
    ReportBuilder part(owing_only);
    for (std::size_t i = begin; i < end; ++i) part.add(ledger[i]);
    report.append(std::move(part));
    begin = end;
  };
  for (const std::size_t cut : cuts) add_part(std::max(begin, std::min(cut, ledger.size())));
  add_part(ledger.size());
  std::string text;
  report.write([&](std::string_view block) { text += block; });
  return text;
}

void append_header(std::string& out) {
  append_fields(out, ascii_cell("ISSUED"), ascii_cell("REFERENCE"), ascii_cell("CUSTOMER"),
                ascii_cell("PLAN"), ascii_cell("AMOUNT"), "PAID");
}

std::string_view DateTexts::of(std::int64_t secs) {
  const std::int64_t day = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  Day& known = days_[static_cast<std::uint64_t>(day) % kDays];
  if (known.day != day) {
    const std::string text = vendor_ledger::date_text(secs);
    known.length = static_cast<std::uint8_t>(std::min(text.size(), sizeof known.text));
    std::memcpy(known.text, text.data(), known.length);
    known.day = day;
  }
  return {known.text, known.length};
}

void append_row(std::string& out, const Sale& sale) {
  DateTexts issued, paid;
  append_row(out, sale, issued, paid);
}

void append_row(std::string& out, const Sale& sale, DateTexts& issued, DateTexts& paid) {
  std::string reference, name, plan;  // only used for a text that needs them
  const std::string money = vendor_ledger::money_text(sale.amount_cents);
  append_fields(out, ascii_cell(issued.of(sale.issued)), cell_of(sale.reference, reference),
                customer_of(sale.name, name), cell_of(sale.plan, plan), ascii_cell(money),
                sale.paid ? paid.of(*sale.paid) : "\u2014 owing");
}

void add_to_totals(Totals& totals, const Sale& sale) {
  if (sale.test) {
    ++totals.test_keys;
    return;
  }
  ++totals.keys;
  // Plan words count only when spelt exactly; others still count as keys.
  if (sale.plan == "perpetual") ++totals.perpetual;
  if (sale.plan == "yearly") ++totals.yearly;
  if (sale.plan == "monthly") ++totals.monthly;
  totals.invoiced.add(sale.amount_cents);
  // Owing is summed on its own rather than as invoiced minus received, so
  // it is exact even where those two totals are not shown exactly.
  (sale.paid ? totals.received : totals.owing).add(sale.amount_cents);
}

void add_totals(Totals& totals, const Totals& more) {
  totals.keys += more.keys;
  totals.perpetual += more.perpetual;
  totals.yearly += more.yearly;
  totals.monthly += more.monthly;
  totals.test_keys += more.test_keys;
  totals.invoiced.add(more.invoiced);
  totals.received.add(more.received);
  totals.owing.add(more.owing);
}

Totals totals_of(std::span<const Sale> ledger) {
  Totals totals;
  for (const Sale& sale : ledger) add_to_totals(totals, sale);
  return totals;
}

void append_totals(std::string& out, const Totals& totals) {
  out += '\n';
  out += std::to_string(totals.keys);
  out += " key";
  out += plural(totals.keys);
  out += " issued\n";
  append_plan_line(out, totals.perpetual, "perpetual");
  append_plan_line(out, totals.yearly, "yearly");
  append_plan_line(out, totals.monthly, "monthly");
  out += "  invoiced  " + totals.invoiced.text() + '\n';
  out += "  received  " + totals.received.text() + '\n';
  if (totals.owing.is_positive()) {
    out += "  OWING     " + totals.owing.text() +
           "   (sales owing, to see which)\n";
  }
  if (totals.test_keys > 0) {
    out += "\n(" + std::to_string(totals.test_keys) + " test key" +
           std::string(plural(totals.test_keys)) + " in the ledger, not counted)\n";
  }
}

}  // namespace sales
