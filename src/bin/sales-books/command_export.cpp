// `sales-books export`: every record, in file order, for the accountant.
#include <array>
#include <charconv>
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

// CSV and JSON: a record's values, its line number first.
std::array<Value, 14> values_of(const vendor_ledger::Sale& sale, std::uint64_t line,
                                std::int64_t issued_day) {
  return {Value::number(static_cast<std::int64_t>(line)), Value::number(sale.issued), Value::stored(sale.machine), Value::stored(sale.name),
          Value::stored(sale.reference), Value::stored(sale.plan), moment(sale.expires),
          Value::money(sale.amount_cents), moment(sale.paid), Value::flag(sale.test),
          Value::stored(sale.note), Value::day(issued_day), day_of_moment(sale.expires),
          day_of_moment(sale.paid)};
}

// A row with its line number put before the rest of it, which append_row
// wrote for the columns after the line.
void append_numbered(Format format, std::uint64_t line, std::string_view rest, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  if (format == Format::csv) {
    out.append(digits, end);
    out += ',';
    out += rest;
  } else {
    out += "{\"line\":";
    out.append(digits, end);
    out += ',';
    out += rest.substr(1);  // after its "{"
  }
}

// CSV and JSON, one part of the ledger, read on a thread of its own. The
// first part's rows go out as they come. A later part's wait, without
// their line numbers, which are known once every part before it has been
// read: each row's line within the part goes to `marks_`. The rows wait in
// blocks of about a megabyte, filled one after another, never copied to
// grow, so that they cost what they hold and no more.
class alignas(64) ExportPart {
 public:
  ExportPart(Format format, DayRange days, TableWriter* out)
      : format_(format), days_(days), out_(out) {}

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    const std::int64_t issued_day = day_of(sale.issued);
    if (!days_.holds(issued_day)) return;
    const std::array values = values_of(sale, line, issued_day);
    if (out_ != nullptr) {
      out_->row(values);
      return;
    }
    if (blocks_.empty() || blocks_.back().size() >= kBlockBytes) {
      blocks_.emplace_back().reserve(kBlockBytes + kBlockBytes / 8);
    }
    std::string& block = blocks_.back();
    const std::span<const Column> columns = format_ == Format::json ? kJsonColumns : kColumns;
    append_row(format_, columns.subspan(1), std::span(values).subspan(1), block);
    marks_.push_back({line, blocks_.size() - 1, block.size()});
  }

  // The rows kept, numbered after the `lines_before` lines of the file
  // before this part.
  void write_to(TableWriter& out, std::uint64_t lines_before) {
    std::size_t begin = 0, in_block = 0;
    for (const Mark& mark : marks_) {
      if (mark.block != in_block) {
        blocks_[in_block] = {};
        in_block = mark.block;
        begin = 0;
      }
      row_.clear();
      append_numbered(format_, lines_before + mark.line,
                      std::string_view(blocks_[in_block]).substr(begin, mark.end - begin), row_);
      out.written_rows(row_);
      begin = mark.end;
    }
    blocks_ = {};
    marks_ = {};
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  struct Mark {
    std::uint64_t line;
    std::size_t block;
    std::size_t end;  // in its block
  };
  Format format_;
  DayRange days_;
  TableWriter* out_;
  std::string row_;
  std::vector<std::string> blocks_;
  std::vector<Mark> marks_;
};

// CSV and JSON, the parts of the ledger read at once.
std::expected<void, std::string> export_in_parts(Format format, DayRange days, TableWriter& out,
                                                 vendor_ledger::LedgerCheck& check) {
  // A JSON row takes about 1.7 times its record's line, a CSV row 0.8:
  // JSON waits in one later part only, so that what waits stays below the
  // ledger's own size.
  const std::size_t count = format == Format::json ? 2 : kMostParts;
  std::vector<ExportPart> parts;
  for (std::size_t k = 0; k < count; ++k) {
    parts.emplace_back(format, days, k == 0 ? &out : nullptr);
  }
  const auto before = read_books_in_parts(parts, check);
  if (!before) return std::unexpected(before.error());
  for (std::size_t k = 1; k < before->size(); ++k) parts[k].write_to(out, (*before)[k]);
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
  // A text row takes about as many bytes as its record's line.
  std::error_code unknown;
  const auto ledger_bytes = std::filesystem::file_size(vendor_ledger::kLedgerFile, unknown);
  if (!unknown) out.expect_text(static_cast<std::size_t>(ledger_bytes));
  vendor_ledger::LedgerCheck check;
  const auto read =
      format != Format::text
          ? export_in_parts(format, days, out, check)
          // Text waits for its last row anyway: read in file order.
          : read_books_in_order(
                [&](const vendor_ledger::Sale& sale, std::uint64_t line) {
                  const std::int64_t issued_day = day_of(sale.issued);
                  if (!days.holds(issued_day)) return;
                  out.row({Value::number(static_cast<std::int64_t>(line)), Value::day(issued_day),
                           Value::stored(sale.reference), Value::stored(sale.name),
                           Value::stored(sale.machine), Value::stored(sale.plan),
                           day_of_moment(sale.expires), Value::money(sale.amount_cents),
                           day_of_moment(sale.paid), Value::word(sale.test ? "test" : ""),
                           Value::stored(sale.note)});
                },
                check);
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
