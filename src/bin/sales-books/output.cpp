/*
 * Writes tables of Value cells as aligned text, CSV or JSON lines. A Value is one tagged cell
 * (stored text, word, money, number, day, flag or null), and it renders itself for each format.
 * TableWriter collects output in out_ and writes it to the console once it reaches a megabyte and
 * at finish. CSV and JSON rows go straight into out_. Text rows are kept in kept_, with separator
 * bytes between cells, until lay_out pads them to the widest cell of each column, which happens
 * when put_row is called or at finish.
 */
#include "output.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vendor_ledger/vendor_ledger.hpp>

#include "days.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

// Once out_ holds this many bytes (1 MiB), flush_if_large writes it to the console.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::string_view kGap = "  ";

// How many characters a cell shows: its bytes, unless it holds a byte
// beyond ASCII (most cells do not, and a call per cell adds up).
std::size_t shown_width(std::string_view cell) {
  for (const char c : cell) {
    if (static_cast<unsigned char>(c) >= 0x80) return vendor_ledger::count_code_points(cell);
  }
  return cell.size();
}
// Ends each kept cell. An entry that ends in this byte is a row of cells; any other entry is a
// line of its own.
constexpr char kCellEnd = '\x1f';
// Ends each entry in kept_, whether a row of cells or a line.
constexpr char kLineEnd = '\x1e';

// A stored text that a spreadsheet would run as a formula, or whose first
// character it would swallow, is shown with a leading apostrophe.
bool needs_formula_guard(std::string_view text) {
  return !text.empty() &&
         (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
          text[0] == '\t' || text[0] == '\r');
}

}  // namespace

std::optional<Format> parse_format(std::string_view word) {
  if (word == "text") return Format::text;
  if (word == "csv") return Format::csv;
  if (word == "json") return Format::json;
  return std::nullopt;
}

Value Value::stored(std::string_view text) {
  Value v;
  v.kind_ = Kind::stored;
  v.text_ = text;
  return v;
}
Value Value::word(std::string_view text) {
  Value v;
  v.kind_ = Kind::word;
  v.text_ = text;
  return v;
}
// The first form copies a running total; the second starts from an empty total and adds the cents.
Value Value::money(const MoneyTotal& cents) {
  Value v;
  v.kind_ = Kind::money;
  v.money_ = cents;
  return v;
}
Value Value::money(std::int64_t cents) {
  Value v;
  v.kind_ = Kind::money;
  v.money_.add(cents);
  return v;
}
Value Value::number(std::int64_t number) {
  Value v;
  v.kind_ = Kind::number;
  v.number_ = number;
  return v;
}
Value Value::day(std::int64_t day) {
  Value v;
  v.kind_ = Kind::day;
  v.number_ = day;
  return v;
}
Value Value::flag(bool set) {
  Value v;
  v.kind_ = Kind::flag;
  v.number_ = set ? 1 : 0;
  return v;
}
Value Value::null() { return Value{}; }

// Writes a day as YYYY-MM-DD. There are 64 slots per thread, keyed by the day modulo 64, and each
// holds the text of the last day that landed in it. For example, day 20240 uses slot 16. A
// negative day is cast to unsigned first, so -1 maps to slot 63. Slots start at INT64_MIN, which
// marks them as empty.
void append_day(std::string& out, std::int64_t day) {
  // A listing names the same days again and again (a ledger written in
  // order issues many sales a day): the last few are kept, by thread.
  struct Kept {
    std::int64_t day = INT64_MIN;
    char text[10];
  };
  thread_local std::array<Kept, 64> kept;
  Kept& slot = kept[static_cast<std::uint64_t>(day) % kept.size()];
  if (slot.day == day) {
    out.append(slot.text, sizeof slot.text);
    return;
  }
  const vendor_ledger::CivilDate date = vendor_ledger::civil_from_days(day);
  // Only four-digit years fit the ten characters a slot holds; other years are written by day_text
  // and not kept.
  if (date.year < 1000 || date.year > 9999) {
    out += day_text(day);
    return;
  }
  char* const text = slot.text;
  auto year = static_cast<unsigned>(date.year);
  // The year's digits are written right to left, one per division by 10.
  for (int i = 3; i >= 0; --i, year /= 10) text[i] = static_cast<char>('0' + year % 10);
  text[4] = '-';
  text[5] = static_cast<char>('0' + date.month / 10);
  text[6] = static_cast<char>('0' + date.month % 10);
  text[7] = '-';
  text[8] = static_cast<char>('0' + date.day / 10);
  text[9] = static_cast<char>('0' + date.day % 10);
  slot.day = day;
  out.append(text, sizeof slot.text);
}

// Stored text goes through terminal_text, so control characters do not reach the screen; words are
// shown as they are. A flag shows "yes" or nothing.
std::string Value::text_form() const {
  switch (kind_) {
    case Kind::stored: return terminal_text(std::string_view(text()));
    case Kind::word: return std::string(text());
    case Kind::day: {
      std::string out;
      append_day(out, number_);
      return out;
    }
    case Kind::money: return money_.text();
    case Kind::number: return std::to_string(number_);
    case Kind::flag: return number_ != 0 ? "yes" : "";
    case Kind::null: return "";
  }
  return "";
}

// A cell's CSV text before quoting: stored text gets the formula guard, money its decimal text,
// and a flag "true" or "false".
std::string Value::csv_form() const {
  std::string out;
  switch (kind_) {
    case Kind::stored:
      if (needs_formula_guard(text())) out += '\'';
      out += text();
      return out;
    case Kind::word: return std::string(text());
    case Kind::day: append_day(out, number_); return out;
    case Kind::money: return money_.decimal_text();
    case Kind::number: return std::to_string(number_);
    case Kind::flag: return number_ != 0 ? "true" : "false";
    case Kind::null: return "";
  }
  return out;
}

// Stored texts and words that need neither the guard nor quotes are appended without building a
// string. Numbers go through to_chars into 24 bytes, enough for any int64 (at most 20 characters
// with the sign). Other kinds fall back to csv_form plus quoting.
void Value::append_csv(std::string& out) const {
  switch (kind_) {
    case Kind::stored:
    case Kind::word: {
      const std::string_view shown = text();
      const bool guard = kind_ == Kind::stored && needs_formula_guard(shown);
      if (!guard && !needs_csv_quotes(shown)) {
        out += shown;
        return;
      }
      out += csv_field(guard ? "'" + std::string(shown) : std::string(shown));
      return;
    }
    case Kind::day: append_day(out, number_); return;
    case Kind::number: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, number_).ptr;
      out.append(digits, end);
      return;
    }
    default: out += csv_field(csv_form()); return;
  }
}

// A day is written as a quoted string, and money as its cents text.
void Value::append_json(std::string& out) const {
  switch (kind_) {
    case Kind::stored:
    case Kind::word: append_json_string(out, text()); return;
    case Kind::day:
      out += '"';
      append_day(out, number_);
      out += '"';
      return;
    case Kind::money: out += money_.cents_text(); return;
    case Kind::number: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, number_).ptr;
      out.append(digits, end);
      return;
    }
    case Kind::flag: out += number_ != 0 ? "true" : "false"; return;
    case Kind::null: out += "null"; return;
  }
}

// Quotes are needed for a comma, a quotation mark, CR or LF, or a leading or trailing space, which
// a reader might trim.
bool needs_csv_quotes(std::string_view text) {
  // One pass: find_first_of would search the text once for each character.
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  }
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Inner quotation marks are doubled: a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  if (!needs_csv_quotes(text)) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// RFC 4180 ends each record with CR LF, as spreadsheets expect.
constexpr std::string_view kCsvLineEnd = "\r\n";

// Appends text that holds no control character, '"' and '\\' escaped, and
// U+2028 and U+2029 too: JSON allows them raw, but a reader that splits
// the lines by Unicode's rules (Python's splitlines) ends a line there.
static void append_json_plain(std::string& out, std::string_view text) {
  // Runs that need no escape go out whole.
  std::size_t plain = 0;
  // Only '"', '\\' and the three-byte UTF-8 forms of U+2028 (E2 80 A8) and U+2029 (E2 80 A9) break
  // a plain run. The one-byte substr calls return empty near the end, so reading past the text
  // cannot happen.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out.append(text.data() + plain, i - plain);
      out += '\\';
      out += c;
      plain = i + 1;
    } else if (c == '\xE2' && text.substr(i + 1, 1) == "\x80" &&
               (text.substr(i + 2, 1) == "\xA8" || text.substr(i + 2, 1) == "\xA9")) {
      out.append(text.data() + plain, i - plain);
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      plain = i + 3;
      i += 2;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

// Appends one control character, as find_control_character finds it, as
// JSON's escape of it: the text is exact, and holds nothing the way out to
// a terminal would replace.
static void append_json_control(std::string& out, std::string_view control) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(control[k]); };
  if (control == "\n") {
    out += "\\n";
    return;
  }
  if (control == "\t") {
    out += "\\t";
    return;
  }
  // One byte (C0, DEL); C2 and one (C1); E2 and two (the bidirectional
  // marks, U+202A to U+2069).
  const unsigned code = control.size() == 1   ? byte(0)
                        : control.size() == 2 ? byte(1)
                                              : (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 |
                                                    (byte(2) & 0x3Fu);
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
}

// Alternates plain runs and escaped controls until find_control_character reports a length of 0.
// The text up to `at` is then the last plain run.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t from = 0;;) {
    const auto [at, length] = vendor_ledger::find_control_character(text, from);
    append_json_plain(out, text.substr(from, at - from));
    if (length == 0) break;
    append_json_control(out, text.substr(at, length));
    from = at + length;
  }
  out += '"';
}

// Text mode keeps the headings as the first kept row, with widths starting at their code-point
// counts. CSV writes a header line of column names at once. JSON builds one key prefix per column,
// {"name": for the first and ,"name": for the rest, for every row to reuse.
TableWriter::TableWriter(Format format, std::span<const Column> columns, Console& console)
    : format_(format), columns_(columns), console_(console) {
  if (format_ == Format::text) {
    std::vector<std::string> headings;
    for (const Column& column : columns_) headings.emplace_back(column.heading);
    widths_.assign(columns_.size(), 0);
    for (std::size_t i = 0; i < headings.size(); ++i) {
      widths_[i] = vendor_ledger::count_code_points(headings[i]);
    }
    keep_text_row(headings);
  } else if (format_ == Format::csv) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i != 0) out_ += ',';
      out_ += csv_field(columns_[i].name);
    }
    out_ += kCsvLineEnd;
  } else {
    // Each row's keys are the same: written once, "{" or "," before each.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      std::string key(i == 0 ? "{" : ",");
      append_json_string(key, columns_[i].name);
      json_keys_.push_back(key + ':');
    }
  }
}

// Finishing here means kept rows and buffered output are written even if the caller never calls
// finish, unless abandon came first.
TableWriter::~TableWriter() { finish(); }

// CSV and JSON rows are written at once; a text row is only kept, since a later row may widen its
// columns. An empty row gives a blank CSV line or "{}".
void TableWriter::row(std::span<const Value> values) {
  if (format_ == Format::text) {
    text_row(values);
    return;
  }
  if (values.empty()) {
    out_ += format_ == Format::csv ? std::string_view(kCsvLineEnd) : std::string_view("{}\n");
  } else {
    if (format_ == Format::csv) {
      values[0].append_csv(out_);
    } else {
      out_ += json_keys_[0];
      values[0].append_json(out_);
    }
    append_after_first(out_, values.subspan(1));
  }
  flush_if_large();
}

// Builds what follows a row's first cell, for use with put_row, ending with the CSV line end or
// JSON's "}\n".
void TableWriter::append_after_first(std::string& after_first,
                                     std::span<const Value> rest) const {
  if (format_ == Format::csv) {
    for (const Value& value : rest) {
      after_first += ',';
      value.append_csv(after_first);
    }
    after_first += kCsvLineEnd;
  } else if (format_ == Format::json) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      after_first += json_keys_[i + 1];
      rest[i].append_json(after_first);
    }
    after_first += "}\n";
  }
}

// Writes a row whose first cell is a number and whose remainder is already built. In text mode,
// everything kept is laid out first so rows stay in order. This row is padded to the widths as
// they stand, and a left-aligned first cell is padded only when something follows it.
void TableWriter::put_row(std::int64_t first, std::string_view after_first) {
  char digits[24];
  const std::string_view number(digits, static_cast<std::size_t>(
                                            std::to_chars(digits, digits + sizeof digits, first).ptr - digits));
  if (format_ == Format::text) {
    // The heading and whatever else was kept go first.
    lay_out(kept_);
    kept_.clear();
    const std::size_t pad = widths_[0] > number.size() ? widths_[0] - number.size() : 0;
    if (columns_[0].align == Align::right) out_.append(pad, ' ');
    out_ += number;
    if (columns_[0].align == Align::left && !after_first.empty()) out_.append(pad, ' ');
    out_ += after_first;
    out_ += '\n';
  } else {
    if (format_ == Format::json) out_ += json_keys_[0];
    out_ += number;
    out_ += after_first;
  }
  flush_if_large();
}

// Widths only grow: each becomes the larger of its current and given width. Extra entries beyond
// the columns are ignored.
void TableWriter::widen(std::span<const std::size_t> widths) {
  for (std::size_t i = 0; i < widths_.size() && i < widths.size(); ++i) {
    widths_[i] = std::max(widths_[i], widths[i]);
  }
}

// Each cell is preceded by the gap and padded to widths_. Values beyond the known columns are
// dropped, and trailing spaces are trimmed only from what this call appended.
void TableWriter::append_text_after_first(std::string& after_first, std::span<const Value> rest,
                                          std::string& scratch) const {
  const std::size_t start = after_first.size();
  for (std::size_t i = 0; i < rest.size() && i + 1 < widths_.size(); ++i) {
    after_first += kGap;
    const TextCell cell = text_cell(rest[i], scratch);
    const std::size_t pad = widths_[i + 1] > cell.width ? widths_[i + 1] - cell.width : 0;
    if (columns_[i + 1].align == Align::right) after_first.append(pad, ' ');
    after_first += cell.text;
    if (columns_[i + 1].align == Align::left) after_first.append(pad, ' ');
  }
  // No spaces at the end of a line.
  std::size_t end = after_first.size();
  while (end > start && after_first[end - 1] == ' ') --end;
  after_first.resize(end);
}

// Appends a value as a text cell shows it.
static void append_text_cell(std::string& out, const Value& value) {
  if (value.kind() == Value::Kind::day) {
    append_day(out, value.number_value());
  } else if (value.kind() == Value::Kind::stored) {
    std::string storage;
    out += terminal_text(value.text_view(), storage);
  } else {
    out += value.text_form();
  }
}

// Printable-ASCII stored text is returned as a view of the value itself, with its byte count as
// width. Anything else is built in `scratch`, and the returned view is good only until scratch is
// next used.
TextCell text_cell(const Value& value, std::string& scratch) {
  if (value.kind() == Value::Kind::stored && is_printable_ascii(value.text_view())) {
    return {value.text_view(), value.text_view().size()};
  }
  scratch.clear();
  append_text_cell(scratch, value);
  return {scratch, shown_width(scratch)};
}

// Appends a text row's cells to `kept`, each ended by kCellEnd and the
// row by kLineEnd, widening `widths` to them.
static void keep_cells(std::span<const Value> values, std::string& kept,
                       std::vector<std::size_t>& widths) {
  std::size_t i = 0;
  for (const Value& value : values) {
    const std::size_t before = kept.size();
    append_text_cell(kept, value);
    const std::string_view cell(kept.data() + before, kept.size() - before);
    widths[i] = std::max(widths[i], shown_width(cell));
    kept += kCellEnd;
    ++i;
  }
  kept += kLineEnd;
}

// Text rows only; in other formats the call does nothing.
void TableWriter::text_row(std::span<const Value> values) {
  if (format_ != Format::text) return;
  keep_cells(values, kept_, widths_);
}

void TableWriter::keep_text_row(const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    widths_[i] = std::max(widths_[i], vendor_ledger::count_code_points(cells[i]));
    kept_ += cells[i];
    kept_ += kCellEnd;
  }
  kept_ += kLineEnd;
}

// The line is kept among the rows with no kCellEnd, so lay_out writes it as it stands, without
// padding.
void TableWriter::text_line(std::string line) {
  if (format_ != Format::text) return;
  std::string storage;
  kept_ += terminal_text(line, storage);
  kept_ += kLineEnd;
}

// Drops everything not yet written; blocks already flushed stay written. The destructor's finish
// then writes nothing.
void TableWriter::abandon() {
  finished_ = true;
  kept_.clear();
  out_.clear();
}

void TableWriter::flush_if_large() {
  if (out_.size() < kBlockBytes) return;
  console_.write(Stream::out, out_);
  out_.clear();
}

// Each entry up to kLineEnd is either a line, written as is, or a row, whose cells are padded to
// widths_. The padding cannot go negative because widths_ grew to fit every kept cell.
void TableWriter::lay_out(std::string_view kept) {
  while (!kept.empty()) {
    const std::size_t end = kept.find(kLineEnd);
    std::string_view entry = kept.substr(0, end);
    kept.remove_prefix(end + 1);
    if (entry.empty() || entry.back() != kCellEnd) {
      out_ += entry;  // a line of its own
      out_ += '\n';
      flush_if_large();
      continue;
    }
    // The line is laid out in place, at the end of what goes out.
    const std::size_t start = out_.size();
    for (std::size_t i = 0; !entry.empty(); ++i) {
      const std::size_t cut = entry.find(kCellEnd);
      const std::string_view cell = entry.substr(0, cut);
      entry.remove_prefix(cut + 1);
      if (i != 0) out_ += kGap;
      const std::size_t pad = widths_[i] - shown_width(cell);
      if (columns_[i].align == Align::right) out_.append(pad, ' ');
      out_ += cell;
      if (columns_[i].align == Align::left) out_.append(pad, ' ');
    }
    // No spaces at the end of a line.
    std::size_t end_of_line = out_.size();
    while (end_of_line > start && out_[end_of_line - 1] == ' ') --end_of_line;
    out_.resize(end_of_line);
    out_ += '\n';
    flush_if_large();
  }
}

// Runs once and does nothing when called again. Assigning a new string, rather than calling clear,
// also gives back kept_'s memory.
void TableWriter::finish() {
  if (finished_) return;
  finished_ = true;
  lay_out(kept_);
  kept_ = std::string();
  if (!out_.empty()) console_.write(Stream::out, out_);
  out_.clear();
}

}  // namespace sales
