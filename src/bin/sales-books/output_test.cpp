#include "output.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace sales {
namespace {

constexpr Column kColumns[] = {{"NAME", "name", Align::left}, {"AMOUNT", "amount", Align::right}};

std::string written(Format format, const std::vector<std::vector<Value>>& rows) {
  TextConsole console;
  {
    TableWriter out(format, kColumns, console);
    for (const auto& row : rows) out.row({row[0], row[1]});
    out.text_line("a line of text only");
  }
  return console.out;
}

TEST(Output, EachFormSaysEachValueItsWay) {
  MoneyTotal big;
  big.add(std::numeric_limits<std::int64_t>::max());
  big.add(std::numeric_limits<std::int64_t>::max());
  const std::vector<std::vector<Value>> rows = {
      {Value::stored("Oak & Pine"), Value::money(150000)},
      {Value::stored("=HYPERLINK(\"x\")"), Value::money(-50)},
      {Value::stored("Zo\u00eb, \"the\" joiner\n2nd"), Value::money(big)},
      {Value::stored("\x1b[2J\x7f\u0085"), Value::null()},
  };
  EXPECT_EQ(written(Format::text, rows),
            // 21 characters of name, two spaces, 22 of amount.
            "NAME                                   AMOUNT\n"
            "Oak & Pine                           R1500.00\n"
            "=HYPERLINK(\"x\")                        R-0.50\n"
            "Zo\u00eb, \"the\" joiner\uFFFD2nd  R184467440737095516.14\n"
            "\uFFFD[2J\uFFFD\uFFFD\n"
            "a line of text only\n");
  EXPECT_EQ(written(Format::csv, rows),
            "name,amount\r\n"
            "Oak & Pine,1500.00\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",-0.50\r\n"
            "\"Zo\u00eb, \"\"the\"\" joiner\n2nd\",184467440737095516.14\r\n"
            "\x1b[2J\x7f\u0085,\r\n");
  EXPECT_EQ(written(Format::json, rows),
            "{\"name\":\"Oak & Pine\",\"amount\":150000}\n"
            "{\"name\":\"=HYPERLINK(\\\"x\\\")\",\"amount\":-50}\n"
            "{\"name\":\"Zo\u00eb, \\\"the\\\" joiner\\n2nd\",\"amount\":18446744073709551614}\n"
            "{\"name\":\"\\u001b[2J\\u007f\\u0085\",\"amount\":null}\n");
}

TEST(Output, FormulaGuardOnStoredTextsOnly) {
  for (const char* risky : {"=1+1", "+27 21 555", "-5", "@SUM(A1)", "\tx", "\rx"}) {
    EXPECT_EQ(Value::stored(risky).csv_form(), std::string("'") + risky) << risky;
    EXPECT_EQ(Value::word(risky).csv_form(), risky) << risky;
  }
  EXPECT_EQ(Value::stored("a=b").csv_form(), "a=b");
  EXPECT_EQ(Value::money(-50).csv_form(), "-0.50");
}

TEST(Output, AbandonedWritesNothing) {
  TextConsole console;
  {
    TableWriter out(Format::csv, kColumns, console);
    out.row({Value::stored("x"), Value::money(1)});
    out.abandon();
  }
  EXPECT_EQ(console.out, "");
}

// Rows made before their line numbers are known (a ledger read in ranges at
// once) come out as the rows the writer is given whole, in every form.
TEST(Output, RowsMadeBeforeTheirLineNumbersAreTheSame) {
  constexpr Column columns[] = {
      {"LINE", "line", Align::right}, {"NAME", "name", Align::left}, {"AMOUNT", "amount", Align::right}};
  const std::vector<std::string> names = {
      "", "Oak", "Oak & Pi", "Oak & Pin", "Oak & Pine Joinery", "Oak & Pine Joiner\x7f",
      "Oak\tPine", "Zo\u00eb", "\u202eeniP", "x\u0085y", "12345678\x1b[2J", "trailing  ",
      // the same inside the first eight bytes, and past them
      "Oak\x7f & Pine", "Zo\u00eb & Pine Joinery", "O\x1b[2J & Pine", "Oak & Pine\u202e Joinery"};
  std::vector<std::vector<Value>> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    rows.push_back({Value::number(static_cast<std::int64_t>(i * 997)), Value::stored(names[i]),
                    Value::money(static_cast<std::int64_t>(i) * -12345)});
  }
  for (const Format format : {Format::text, Format::csv, Format::json}) {
    TextConsole whole, later;
    {
      TableWriter out(format, columns, whole);
      for (const auto& row : rows) out.row(row);
    }
    {
      TableWriter out(format, columns, later);
      std::string scratch;
      std::vector<std::size_t> widths(std::size(columns), 0);
      for (const auto& row : rows) {
        widths[0] = std::max(widths[0], std::to_string(row[0].number_value()).size());
        for (std::size_t i = 1; i < row.size(); ++i) {
          widths[i] = std::max(widths[i], text_cell(row[i], scratch).width);
        }
      }
      out.widen(widths);
      for (const auto& row : rows) {
        std::string after;
        if (format == Format::text) {
          out.append_text_after_first(after, std::span(row).subspan(1), scratch);
        } else {
          out.append_after_first(after, std::span(row).subspan(1));
        }
        out.put_row(row[0].number_value(), after);
      }
    }
    EXPECT_EQ(later.out, whole.out) << static_cast<int>(format);
  }
}

// JSON keeps every character exactly, and writes as escapes all that the
// way out to the terminal would replace (C0, DEL, C1, the bidirectional
// overrides and isolates), so that nothing is replaced there, and the line
// and paragraph separators, at which some readers end a line. U+00A0 and
// the characters beside each range are plain text.
TEST(Output, JsonEscapesControlsAndLineSeparatorsOnly) {
  const struct {
    std::string_view text, json;
  } cases[] = {
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {" ~", R"(" ~")"},
      {"\x7f", R"("\u007f")"},
      {"\u0080", R"("\u0080")"},
      {"\u009f", R"("\u009f")"},
      {"\u00a0", "\"\u00a0\""},
      {"\u00bf\u00c2", "\"\u00bf\u00c2\""},
      {"\u2027", "\"\u2027\""},
      {"\u2028", R"("\u2028")"},
      {"x\u2029y", R"("x\u2029y")"},
      {"\u202f\u2029\u2028\u2066", "\"\u202f\\u2029\\u2028\\u2066\""},
      {"\xe2\x80", "\"\xe2\x80\""},
      {"\u202a", R"("\u202a")"},
      {"a\u202eb", R"("a\u202eb")"},
      {"\u202f", "\"\u202f\""},
      {"\u2065", "\"\u2065\""},
      {"\u2066", R"("\u2066")"},
      {"\u2069", R"("\u2069")"},
      {"\u206a", "\"\u206a\""},
      {"\u20ac \"q\" \\", R"("€ \"q\" \\")"},
      {"\n\t\r", R"("\n\t\u000d")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

// A spreadsheet ends a row at a carriage return alone as at a line feed:
// a field holding one is quoted, whatever its kind.
TEST(Output, CsvQuotesALineBreakOfEitherKind) {
  for (const std::string_view text : {"a\rb", "a\nb", "a\r\nb", "ab\r"}) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    EXPECT_EQ(csv_field(text), quoted);
    std::string out;
    Value::stored(text).append_csv(out);
    EXPECT_EQ(out, quoted);
    out.clear();
    Value::word(text).append_csv(out);
    EXPECT_EQ(out, quoted);
  }
}

TEST(Output, FormatWords) {
  EXPECT_EQ(parse_format("csv"), Format::csv);
  EXPECT_EQ(parse_format("json"), Format::json);
  EXPECT_EQ(parse_format("text"), Format::text);
  EXPECT_EQ(parse_format("CSV"), std::nullopt);
  EXPECT_EQ(parse_format(""), std::nullopt);
}

}  // namespace
}  // namespace sales
