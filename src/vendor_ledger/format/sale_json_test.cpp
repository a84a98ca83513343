/*
 * Pins the exact bytes sale_json writes: whole records in the table's member order with defaults
 * left out, and the escape each kind of character gets inside a text. Every escaped line must
 * still be read as a record by parse_sale_line. oak fills every required field and leaves the
 * optional ones at their defaults.
 */
#include <gtest/gtest.h>

#include <vendor_ledger/vendor_ledger.hpp>

namespace vendor_ledger {
namespace {

Sale oak(std::string plan, std::int64_t amount) {
  Sale s;
  s.issued = 1741944600;
  s.machine = "H-5F20A4B1";
  s.name = "Oak & Pine Joinery";
  s.reference = "CM-HA4B1";
  s.plan = std::move(plan);
  s.amount_cents = amount;
  return s;
}

TEST(SaleJson, WritesTheFixedMemberOrderAndLeavesOutDefaults) {
  Sale rental = oak("yearly", 150000);
  rental.expires = 1773567000;
  rental.paid = 1742483100;
  rental.note = "paid by \"EFT\"\nfirst of two";

  Sale test_key = oak("test", 0);
  test_key.expires = 1741944780;
  test_key.test = true;

  // Shows both int64 ends written whole, empty required texts still written, and a present paid of
  // 0 kept rather than omitted.
  Sale extremes = oak("p", INT64_MIN);
  extremes.issued = INT64_MAX;
  extremes.paid = 0;
  extremes.machine = extremes.name = extremes.reference = "";

  // The perpetual case leaves out expires, paid, test and note. The rental case shows the optional
  // members standing between the required ones in table order.
  const std::pair<Sale, std::string> cases[] = {
      {oak("perpetual", 500000),
       R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
       R"("reference":"CM-HA4B1","plan":"perpetual","amount_cents":500000})"},
      {rental,
       R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
       R"("reference":"CM-HA4B1","plan":"yearly","expires":1773567000,"amount_cents":150000,)"
       R"("paid":1742483100,"note":"paid by \"EFT\"\nfirst of two"})"},
      {test_key,
       R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
       R"("reference":"CM-HA4B1","plan":"test","expires":1741944780,"amount_cents":0,"test":true})"},
      {extremes,
       R"({"issued":9223372036854775807,"machine":"","name":"","reference":"","plan":"p",)"
       R"("amount_cents":-9223372036854775808,"paid":0})"},
  };
  for (const auto& [sale, line] : cases) EXPECT_EQ(sale_json(sale), line);
}

TEST(SaleJson, EscapesExactlyTheRecordEscapeSet) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string(1, '\0'), R"(\u0000)"},
      {"\x01\x1b\x1f", R"(\u0001\u001b\u001f)"},
      {"/ \x7F", "/ \x7F"},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},
      // A text that is not UTF-8 keeps its line readable.
      {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const auto& [note, written] : cases) {
    Sale s = oak("p", 1);
    s.note = note;
    const std::string line = sale_json(s);
    // note is last in table order, so its value runs to the line's end less the closing quote and
    // brace, the 2 characters dropped below.
    const std::string prefix = R"(,"note":")";
    const std::size_t at = line.find(prefix);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(line.substr(at + prefix.size(), line.size() - at - prefix.size() - 2), written);
    EXPECT_TRUE(parse_sale_line(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace vendor_ledger
