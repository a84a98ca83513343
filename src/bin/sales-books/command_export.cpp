// `sales-books export`: every record, in file order, for the accountant.
#include <array>
#include <filesystem>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "days.hpp"
#include "listing.hpp"

namespace sales {
namespace {

// CSV and JSON: the record's own fields and their days.
constexpr Column kColumns[] = {
    {"LINE", "line", Align::right},          {"ISSUED", "issued", Align::right},
    {"INSTALLATION", "machine", Align::left}, {"CUSTOMER", "name", Align::left},
    {"REFERENCE", "reference", Align::left}, {"PLAN", "plan", Align::left},
    {"EXPIRES", "expires", Align::right},    {"AMOUNT", "amount", Align::right},
    {"PAID", "paid", Align::right},          {"TEST", "test", Align::left},
    {"NOTE", "note", Align::left},           {"ISSUED DAY", "issued_day", Align::left},
    {"EXPIRES DAY", "expires_day", Align::left}, {"PAID DAY", "paid_day", Align::left},
};
constexpr Column kJsonColumns[] = {
    {"", "line", Align::right},       {"", "issued", Align::right},
    {"", "machine", Align::left},     {"", "name", Align::left},
    {"", "reference", Align::left},   {"", "plan", Align::left},
    {"", "expires", Align::right},    {"", "amount_cents", Align::right},
    {"", "paid", Align::right},       {"", "test", Align::left},
    {"", "note", Align::left},        {"", "issued_day", Align::left},
    {"", "expires_day", Align::left}, {"", "paid_day", Align::left},
};
// Text: what a person reads, days rather than seconds.
constexpr Column kTextColumns[] = {
    {"LINE", "", Align::right},         {"ISSUED", "", Align::left},
    {"REFERENCE", "", Align::left},     {"CUSTOMER", "", Align::left},
    {"INSTALLATION", "", Align::left},  {"PLAN", "", Align::left},
    {"EXPIRES", "", Align::left},       {"AMOUNT", "", Align::right},
    {"PAID", "", Align::left},          {"TEST", "", Align::left},
    {"NOTE", "", Align::left},
};

Value moment(const std::optional<std::int64_t>& secs) {
  return secs ? Value::number(*secs) : Value::null();
}
Value day_of_moment(const std::optional<std::int64_t>& secs) {
  return secs ? Value::day(day_of(*secs)) : Value::null();
}

// The days asked for: --from and --to, either or both.
struct DayRange {
  std::optional<std::int64_t> from, to;
  bool holds(std::int64_t day) const { return (!from || day >= *from) && (!to || day <= *to); }
};

// CSV and JSON: a record's values after its line number, which comes first.
std::array<Value, 13> values_after_line(const vendor_ledger::Sale& sale, std::int64_t issued_day) {
  return {Value::number(sale.issued),    Value::stored(sale.machine),
          Value::stored(sale.name),      Value::stored(sale.reference),
          Value::stored(sale.plan),      moment(sale.expires),
          Value::money(sale.amount_cents), moment(sale.paid),
          Value::flag(sale.test),        Value::stored(sale.note),
          Value::day(issued_day),        day_of_moment(sale.expires),
          day_of_moment(sale.paid)};
}

// CSV and JSON, one range of the ledger read on a thread of its own: its
// rows wait, made but for their line numbers, until the ranges before it
// are written. The room is kept from range to range.
struct alignas(64) RowsInRange {
  DayRange days;
  const TableWriter* out;
  std::string after_lines;
  struct Row {
    std::size_t end;  // in after_lines
    std::uint64_t line;
  };
  std::vector<Row> rows;

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    const std::int64_t issued_day = day_of(sale.issued);
    if (!days.holds(issued_day)) return;
    out->append_after_first(after_lines, values_after_line(sale, issued_day));
    rows.push_back({after_lines.size(), line});
  }
  void write(TableWriter& to, std::uint64_t lines_before) {
    std::size_t start = 0;
    for (const Row& row : rows) {
      to.put_row(static_cast<std::int64_t>(lines_before + row.line),
                 std::string_view(after_lines).substr(start, row.end - start));
      start = row.end;
    }
    after_lines.clear();
    rows.clear();
  }
};

// How much of the ledger a thread reads before its rows are written: the
// rows of a range for each thread are all the memory an export holds.
constexpr std::uint64_t kRangeBytes = std::uint64_t{4} << 20;

std::expected<void, std::string> export_in_order(DayRange days, TableWriter& out,
                                                 vendor_ledger::LedgerCheck& check) {
  std::vector<RowsInRange> ranges(kMostParts, RowsInRange{days, &out, {}, {}});
  std::vector<vendor_ledger::NumberedPartVisit> visitors;
  for (RowsInRange& range : ranges) {
    // A row takes up to about twice its line's bytes; room made at once
    // is not copied as it grows, and room never written costs no memory.
    range.after_lines.reserve(2 * kRangeBytes);
    range.rows.reserve(kRangeBytes / 128);
    visitors.emplace_back(
        [&range](const vendor_ledger::Sale& sale, std::uint64_t line) { range.add(sale, line); });
  }
  const bool read = vendor_ledger::scan_ledger_in_ranges(
      visitors, kRangeBytes,
      [&](std::size_t k, std::uint64_t lines_before) { ranges[k].write(out, lines_before); },
      check);
  if (!read) return std::unexpected(unreadable_books(check));
  return {};
}

// Text: what a person reads of a record, its line number first.
std::array<Value, 11> text_values_of(const vendor_ledger::Sale& sale, std::uint64_t line,
                                     std::int64_t issued_day) {
  return {Value::number(static_cast<std::int64_t>(line)), Value::day(issued_day),
          Value::stored(sale.reference),  Value::stored(sale.name),
          Value::stored(sale.machine),    Value::stored(sale.plan),
          day_of_moment(sale.expires),    Value::money(sale.amount_cents),
          day_of_moment(sale.paid),       Value::word(sale.test ? "test" : ""),
          Value::stored(sale.note)};
}

// Text, first: each column's widest cell in one part of the ledger, and
// the part's last line shown (a number within the part).
struct alignas(64) TextWidths {
  DayRange days;
  // Held in place: widths on the heap would share a cache line with
  // another thread's.
  std::array<std::size_t, std::size(kTextColumns)> widths{};
  std::uint64_t last_line = 0;
  std::string scratch;

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    const std::int64_t issued_day = day_of(sale.issued);
    if (!days.holds(issued_day)) return;
    const auto values = text_values_of(sale, line, issued_day);
    for (std::size_t i = 1; i < values.size(); ++i) {
      widths[i] = std::max(widths[i], text_cell(values[i], scratch).width);
    }
    last_line = line;
  }
};

// Text, then: one range's rows laid out but for their line numbers, kept
// as RowsInRange keeps CSV and JSON.
struct alignas(64) TextInRange {
  RowsInRange rows;
  std::string scratch;

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    const std::int64_t issued_day = day_of(sale.issued);
    if (!rows.days.holds(issued_day)) return;
    const auto values = text_values_of(sale, line, issued_day);
    rows.out->append_text_after_first(rows.after_lines, std::span(values).subspan(1), scratch);
    rows.rows.push_back({rows.after_lines.size(), line});
  }
};

// Text is read twice, the same bytes both times: once for the widths of
// the columns, then in ranges whose rows go out as they are laid out. No
// row is kept beyond its range.
std::expected<void, std::string> export_text(DayRange days, TableWriter& out,
                                             vendor_ledger::LedgerCheck& check) {
  std::vector<TextWidths> parts(kMostParts, TextWidths{days, {}, 0, {}});
  std::vector<TextInRange> ranges(kMostParts, TextInRange{{days, &out, {}, {}}, {}});
  std::vector<vendor_ledger::NumberedPartVisit> measure, visitors;
  for (TextWidths& part : parts) {
    measure.emplace_back(
        [&part](const vendor_ledger::Sale& sale, std::uint64_t line) { part.add(sale, line); });
  }
  for (TextInRange& range : ranges) {
    range.rows.after_lines.reserve(2 * kRangeBytes);
    range.rows.rows.reserve(kRangeBytes / 128);
    visitors.emplace_back(
        [&range](const vendor_ledger::Sale& sale, std::uint64_t line) { range.add(sale, line); });
  }
  const auto measured = [&](std::span<const std::uint64_t> part_lines) {
    std::vector<std::size_t> widths(std::size(kTextColumns), 0);
    std::uint64_t lines_before = 0, last_line = 0;
    for (std::size_t k = 0; k < part_lines.size(); ++k) {
      for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = std::max(widths[i], parts[k].widths[i]);
      }
      if (parts[k].last_line != 0) last_line = lines_before + parts[k].last_line;
      lines_before += part_lines[k];
    }
    if (last_line != 0) widths[0] = std::to_string(last_line).size();
    out.widen(widths);
  };
  const bool read = vendor_ledger::scan_ledger_measured_in_ranges(
      measure, measured, visitors, kRangeBytes,
      [&](std::size_t k, std::uint64_t lines_before) { ranges[k].rows.write(out, lines_before); },
      check);
  if (!read) return std::unexpected(unreadable_books(check));
  return {};
}

}  // namespace

int run_export(const Run& run) {
  const auto listing = read_listing_options(run, "export", {{"--from", true}, {"--to", true}});
  if (!listing) return kUsage;
  DayRange days;
  if (listing->parsed.has("--from")) {
    days.from = day_option(run, "export", listing->parsed, "--from");
    if (!days.from) return kUsage;
  }
  if (listing->parsed.has("--to")) {
    days.to = day_option(run, "export", listing->parsed, "--to");
    if (!days.to) return kUsage;
  }
  if (days.from && days.to && *days.from > *days.to) {
    return usage_error(run.console, "export", "--from comes after --to");
  }

  const Format format = listing->format;
  using Columns = std::span<const Column>;
  const Columns columns = format == Format::text   ? Columns(kTextColumns)
                          : format == Format::json ? Columns(kJsonColumns)
                                                   : Columns(kColumns);
  TableWriter out(format, columns, run.console);
  vendor_ledger::LedgerCheck check;
  const auto read =
      format == Format::text
          // Text waits for its last row anyway: the parts are read at once.
          ? export_text(days, out, check)
          // CSV and JSON rows go out in file order as they are read.
          : export_in_order(days, out, check);
  if (!read) {
    // Rows already sent cannot be taken back; the failure is said, and the
    // status tells a script not to trust them. Nothing more is written.
    out.abandon();
    run.console.write(Stream::err, read.error());
    return kFailed;
  }
  out.finish();
  run.console.write(Stream::err, uncounted_note(check));
  return kDone;
}

}  // namespace sales
