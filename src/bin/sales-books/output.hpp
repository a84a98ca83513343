// The listings' three forms (-O text|csv|json), written from one set of
// rows: aligned columns for a person, RFC 4180 CSV for a spreadsheet, JSON
// Lines for a program. A command says what each value is (a stored text, an
// amount, a day) and the writer says it the way its form needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "money_total.hpp"

namespace sales {

enum class Format { text, csv, json };

// "text", "csv" or "json"; nothing for any other word.
std::optional<Format> parse_format(std::string_view word);

// One value of a row. Texts are held as views: a row's values are written
// out by the call that takes them, so a text need only live as long as that
// call's full expression (a temporary string made in it will do).
class Value {
 public:
  enum class Kind { stored, word, money, number, day, flag, null };

  // A text from the ledger: made terminal-safe in text, guarded against
  // spreadsheet formulas in CSV, exact in JSON.
  static Value stored(std::string_view text);
  // A text of the program's own ("due", "0-30").
  static Value word(std::string_view text);
  static Value money(const MoneyTotal& cents);
  static Value money(std::int64_t cents);
  static Value number(std::int64_t number);
  static Value day(std::int64_t day);
  static Value flag(bool set);
  static Value null();

  Kind kind() const { return kind_; }
  std::string_view text_view() const { return text_; }
  std::int64_t number_value() const { return number_; }
  // The value as text shows it; appended as CSV has it (formula guard and
  // quoting included) and as JSON writes it.
  std::string text_form() const;
  std::string csv_form() const;  // before quoting
  void append_csv(std::string& out) const;
  void append_json(std::string& out) const;

 private:
  std::string_view text() const { return text_; }

  Kind kind_ = Kind::null;
  std::string_view text_;  // stored, word
  MoneyTotal money_;
  std::int64_t number_ = 0;  // number, day; flag as 0 or 1
};

// "YYYY-MM-DD" of a day, appended without a string of its own.
void append_day(std::string& out, std::int64_t day);

// A value's text cell and how many characters it shows. The text is the
// value's own where it shows as it is, else made in `scratch`, and lasts as
// long as both.
struct TextCell {
  std::string_view text;
  std::size_t width = 0;
};
TextCell text_cell(const Value& value, std::string& scratch);

enum class Align { left, right };

struct Column {
  std::string_view heading;  // text: "ISSUED"
  std::string_view name;     // CSV's header and JSON's key: "issued_day"
  Align align = Align::left;
};

// Rows in, text out. CSV and JSON go out as they come, a block at a time;
// text waits for its last row to know how wide each column is.
class TableWriter {
 public:
  TableWriter(Format format, std::span<const Column> columns, Console& console);
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;
  ~TableWriter();

  // A row in every form.
  void row(std::initializer_list<Value> values) { row(std::span(values.begin(), values.size())); }
  void row(std::span<const Value> values);
  // Text: room for about this many bytes of rows, made at once rather than
  // by doubling (which copies what is kept, and touches twice the memory).
  void expect_text(std::size_t bytes) {
    if (format_ == Format::text) kept_.reserve(bytes);
  }
  // Rows made on a reading thread of their own, before their first value,
  // a line number, is known: append_after_first appends the CSV or JSON
  // that follows that number (`rest` holds the other values), and put_row
  // writes a row from its number and that text. In text, the columns must
  // be as wide as they will be first: widen gives the widest of each
  // column's cells, measured by text_cell, and
  // append_text_after_first lays out the cells after the first.
  void append_after_first(std::string& after_first, std::span<const Value> rest) const;
  void widen(std::span<const std::size_t> widths);
  void append_text_after_first(std::string& after_first, std::span<const Value> rest,
                               std::string& scratch) const;
  void put_row(std::int64_t first, std::string_view after_first);
  // A row only in text (a group's total), aligned with the others; and a
  // line of text only (a group's heading, an empty line).
  void text_row(std::initializer_list<Value> values) {
    text_row(std::span(values.begin(), values.size()));
  }
  void text_row(std::span<const Value> values);
  void text_line(std::string line);
  // Writes what is left. Called by the destructor if not before.
  void finish();
  // Drops what is not yet written, and writes nothing more.
  void abandon();

 private:
  void flush_if_large();
  void keep_text_row(const std::vector<std::string>& cells);
  void lay_out(std::string_view kept);

  Format format_;
  std::span<const Column> columns_;
  Console& console_;
  std::string out_;
  // Text only: the rows and lines kept until the widths are known, one
  // after another in one string, so that a long listing costs its text and
  // little more. A row's cells end in kCellEnd, a line in kLineEnd: shown
  // text holds no control character, so neither can occur in it.
  std::string kept_;
  std::vector<std::size_t> widths_;
  // JSON only: each column's `{"key":` or `,"key":`.
  std::vector<std::string> json_keys_;
  bool finished_ = false;
};

// CSV's quoting of one field, after the formula guard: quoted when it holds
// a comma, a quotation mark or a line break, or begins or ends with a space.
std::string csv_field(std::string_view text);
bool needs_csv_quotes(std::string_view text);
// A JSON string, every control character as find_control_character has
// them (C0, DEL, C1, the bidirectional overrides and isolates) escaped, so
// that the text is exact and nothing on the way out has to replace them;
// U+2028 and U+2029 escaped too, so that no reader ends a line at them.
void append_json_string(std::string& out, std::string_view text);

}  // namespace sales
