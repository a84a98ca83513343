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

TEST(Output, FormatWords) {
  EXPECT_EQ(parse_format("csv"), Format::csv);
  EXPECT_EQ(parse_format("json"), Format::json);
  EXPECT_EQ(parse_format("text"), Format::text);
  EXPECT_EQ(parse_format("CSV"), std::nullopt);
  EXPECT_EQ(parse_format(""), std::nullopt);
}

}  // namespace
}  // namespace sales
