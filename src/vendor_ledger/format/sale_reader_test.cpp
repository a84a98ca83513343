/*
 * Tests the reading of one ledger line into a Sale. parse_sale_line returns either a Sale or the
 * message of the first fault it meets. read_sale_line returns either a Sale or an error whose
 * `message` is the parser's and whose `plain` is a reason for a seller. Both accept an object with
 * named members or an array of seven or ten values. Most inputs are built from one base record by
 * base_sale, with_members and line_where, so each case differs from a readable record in just the
 * place it tests. Expected values are compared whole: a Sale with operator==, a message as an
 * exact string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/format/sale_format.hpp"

namespace vendor_ledger {
namespace {

// The required members other than `issued` and `amount_cents`.
const std::string kTexts = R"("machine":"H-5F20A4B1","name":"Oak","reference":"CM-HA4B1","plan":"yearly")";

// The record every helper line encodes. Several accepted cases write expires and paid as null,
// test as false and note as "" and still expect this value, so reading those members must leave
// what Sale holds by default.
Sale base_sale() {
  Sale s;
  // These values must match kTexts, with_members and line_where byte for byte, or every equality
  // check against base_sale fails.
  s.issued = 1741944600;
  s.machine = "H-5F20A4B1";
  s.name = "Oak";
  s.reference = "CM-HA4B1";
  s.plan = "yearly";
  s.amount_cents = 150000;
  return s;
}

// Puts `extra` just before the closing brace, so it must begin with a comma to add a member:
// with_members(",\"x\":1") ends in "\"amount_cents\":150000,\"x\":1}". with_members(",") leaves a
// comma before the brace, which one refused case expects to be a trailing comma.
std::string with_members(const std::string& extra) {
  return R"({"issued":1741944600,)" + kTexts + R"(,"amount_cents":150000)" + extra + "}";
}

// One accepted case: a label printed on failure, the line, and the Sale it must read as.
struct Accepted {
  const char* what;
  std::string line;
  Sale expected;
};

TEST(ParseSaleLine, AcceptsRecordsInEveryAllowedShape) {
  Sale full = base_sale();
  // With these four optional members set beside the six required ones, the record has all ten
  // members.
  full.expires = 1773567000;
  full.paid = 1742483100;
  full.test = true;
  full.note = "paid by \"EFT\"\nfirst of two";

  // The written extremes must come back exactly; paid is set to 0 here, so the case checks that a
  // written 0 is kept.
  Sale extremes = base_sale();
  extremes.issued = INT64_MAX;
  extremes.amount_cents = INT64_MIN;
  extremes.expires = INT64_MIN;
  extremes.paid = 0;

  // The ten-value array gives the order of the array form: issued, machine, name, reference, plan,
  // expires, amount_cents, paid, test, note. In the line for this record, 5 is sixth and so is
  // expires, and -7 is eighth and so is paid.
  Sale array_full = base_sale();
  array_full.expires = 5;
  array_full.paid = -7;
  array_full.test = true;
  array_full.note = "n";

  // Holds the bytes that the escaped note of the "escapes and raw UTF-8 in texts" case must decode
  // to.
  Sale escaped = base_sale();
  escaped.note = "\xC3\xA9/\x7F\x01\t\xF0\x9F\x98\x80";

  // The cases show that any member order and JSON white space are accepted, and so are unknown
  // members of any shape, even repeated. A key whose letters are written as escapes names its
  // field. The array form may have seven values (its expires may be null) or ten.
  const Accepted cases[] = {
      {"the writer's own form", with_members(""), base_sale()},
      {"all ten members",
       with_members(R"(,"expires":1773567000,"paid":1742483100,"test":true,)"
                    R"("note":"paid by \"EFT\"\nfirst of two")"),
       full},
      {"members in another order with white space",
       " \t{ \"amount_cents\" : 150000 ,\"plan\":\"yearly\", \"reference\":\"CM-HA4B1\",\r\n"
       "\"name\":\"Oak\",\"machine\":\"H-5F20A4B1\",\"issued\":1741944600 } \t\r\n",
       base_sale()},
      {"null optionals and default values read as absent",
       with_members(R"(,"expires":null,"paid":null,"test":false,"note":"")"), base_sale()},
      {"unknown members of any shape, repeated",
       with_members(R"(,"currency":"ZAR","currency":{"a":[1,{"b":[[[null]]]},-2.5e3]},"Issued":7)"),
       base_sale()},
      {"a key with an escaped letter names the field",
       R"({"issu\u0065d":1741944600,)" + kTexts + R"(,"amount_cents":150000})", base_sale()},
      {"64-bit extremes",
       R"({"issued":9223372036854775807,)" + kTexts +
           R"(,"amount_cents":-9223372036854775808,"expires":-9223372036854775808,"paid":0})",
       extremes},
      {"escapes and raw UTF-8 in texts",
       with_members(R"(,"note":"\u00e9\/\u007f\u0001\t\ud83d\ude00")"), escaped},
      {"array of seven with null expires",
       R"([1741944600,"H-5F20A4B1","Oak","CM-HA4B1","yearly",null,150000])", base_sale()},
      {"array of ten",
       R"([1741944600,"H-5F20A4B1","Oak","CM-HA4B1","yearly",5,150000,-7,true,"n"])",
       array_full},
      // JSON sets no range on numbers: one beyond a double's is read and
      // thrown away like any other value that names no field.
      {"numbers beyond a double's range in an unknown member",
       with_members(R"(,"x":1e400,"y":[-1e+9999,{"z":123123e100000}],"w":0.4e00669999999999999)"
                    R"(99999999999999999999999999999999999999999999999999999999999999999006)"),
       base_sale()},
      {"a number too small for a double in an unknown member",
       with_members(R"(,"x":123e-10000000)"), base_sale()},
  };
  // ASSERT stops at the first line that does not parse and prints its label and message, since
  // comparing with a Sale it does not hold would mean nothing.
  for (const auto& c : cases) {
    const auto sale = parse_sale_line(c.line);
    ASSERT_TRUE(sale.has_value()) << c.what << ": " << sale.error();
    EXPECT_EQ(*sale, c.expected) << c.what;
  }
}

// One refused line and the exact text error() must give.
struct Refused {
  std::string line;
  std::string message;
};

// Each message is the first fault met when reading from the left. {"issued":"1"} reports the wrong
// type even though machine and the other fields are missing too.
TEST(ParseSaleLine, RefusesWithTheMessageOfTheFirstFault) {
  // Some cases show where the boundaries fall. {"issued":1,"issued" is reported as a duplicate
  // although the line stops there, so the key is judged before its value is read.
  // 9223372036854775808 and 18446744073709551615 still fit an unsigned 64-bit value and give
  // "invalid value". 18446744073709551616 does not, is read as a double and gives "invalid type:
  // floating point".
  const Refused cases[] = {
      // Missing and duplicate fields.
      {"{}", "missing field `issued`"},
      {R"({"Issued":1,"machine":"m"})", "missing field `issued`"},
      {R"({"issued":1,"machine":"m","name":"n","reference":"r"})", "missing field `plan`"},
      {R"({"issued":1,)" + kTexts + "}", "missing field `amount_cents`"},
      {with_members(R"(,"name":"Oak")"), "duplicate field `name`"},
      {with_members(R"(,"paid":null,"paid":null)"), "duplicate field `paid`"},
      {R"({"issued":1,"issued")", "duplicate field `issued`"},
      // Wrong types; a wrong type before a missing field is reported first.
      {R"({"issued":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"issued":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"issued":null})", "invalid type: null, expected i64"},
      {R"({"issued":[1]})", "invalid type: sequence, expected i64"},
      {R"({"issued":{"a":1}})", "invalid type: map, expected i64"},
      {R"({"machine":7})", "invalid type: integer `7`, expected a string"},
      {R"({"machine":-7})", "invalid type: integer `-7`, expected a string"},
      {with_members(R"(,"note":null)"), "invalid type: null, expected a string"},
      {with_members(R"(,"test":null)"), "invalid type: null, expected a boolean"},
      {with_members(R"(,"test":1)"), "invalid type: integer `1`, expected a boolean"},
      {with_members(R"(,"test":"true")"), "invalid type: string \"true\", expected a boolean"},
      // Integers: no fraction, no exponent, no -0, 64-bit range.
      {R"({"amount_cents":150000.0})", "invalid type: floating point `150000.0`, expected i64"},
      {R"({"amount_cents":1.5e5})", "invalid type: floating point `150000.0`, expected i64"},
      {R"({"amount_cents":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"amount_cents":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"amount_cents":-0})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"amount_cents":-0.0})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"amount_cents":0.25e-5})", "invalid type: floating point `0.0000025`, expected i64"},
      {R"({"issued":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"issued":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"issued":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {R"({"issued":-9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {R"({"expires":1.0})", "invalid type: floating point `1.0`, expected i64"},
      // Beyond a double's range, a number still has an exponent.
      {R"({"issued":1e400})", "invalid type: floating point `inf`, expected i64"},
      {R"({"amount_cents":-1e+9999})", "invalid type: floating point `-inf`, expected i64"},
      {R"({"paid":123123e100000})", "invalid type: floating point `inf`, expected i64"},
      {R"([1,"m","n","r","p",null,-123123e100000])",
       "invalid type: floating point `-inf`, expected i64"},
      {R"({"machine":1.5e+9999})", "invalid type: floating point `inf`, expected a string"},
      {with_members(R"(,"test":1e400)"), "invalid type: floating point `inf`, expected a boolean"},
      {"1e400", "invalid type: floating point `inf`, expected struct Sale"},
      // Only the number's own value is replaced: what follows is read as ever.
      {with_members(R"(,"x":1e400,"name":"again")"), "duplicate field `name`"},
      {with_members(R"(,"x":[1e400,])"), "trailing comma"},

      // Values of another kind than a record.
      {R"("abc")", "invalid type: string \"abc\", expected struct Sale"},
      {"42", "invalid type: integer `42`, expected struct Sale"},
      {"-0", "invalid type: floating point `-0.0`, expected struct Sale"},
      {"true", "invalid type: boolean `true`, expected struct Sale"},
      {"null", "invalid type: null, expected struct Sale"},
      // The array form.
      {"[]", "invalid length 0, expected struct Sale with 10 elements"},
      {R"([1,"m","n"])", "invalid length 3, expected struct Sale with 10 elements"},
      {R"([1,"m","n","r","p"])", "invalid length 6, expected struct Sale with 10 elements"},
      {R"([1,"m","n","r","p",null])", "invalid length 6, expected struct Sale with 10 elements"},
      {R"([1,"m","n","r","p",null,5,null,false,"",1])", "trailing characters"},
      {R"([1,"m","n","r","p",null,5,null,false,"",{"a":1}])", "trailing characters"},
      {R"([1,"m","n","r","p",null,5,null,false,"" @])", "trailing characters"},
      {R"([1,"m","n","r","p",null,5,null,false,"",])", "trailing comma"},
      {R"([1,"m","n","r","p",null,5,])", "trailing comma"},
      {R"([1,"m","n","r","p",null,[5]])", "invalid type: sequence, expected i64"},
      {R"([1,"m","n","r","p",null,5,null,null])", "invalid type: null, expected a boolean"},
      // Whatever follows the record.
      {with_members("") + with_members(""), "trailing characters"},
      {with_members("") + " x", "trailing characters"},
      {with_members("") + "]", "trailing characters"},
      {with_members(",") , "trailing comma"},
      {with_members("") + '\0' + "garbage", "trailing characters"},
      {with_members("") + "  " + '\0', "trailing characters"},
      {R"([1,"m","n","r","p",null,5,null,false,"",)" + std::string(1, '\0') + "]",
       "trailing characters"},
      {with_members(R"(,"x":[1,2, ])"), "trailing comma"},
      {with_members(R"(,"x":{"a":1,})"), "trailing comma"},
  };
  // The line itself is printed on failure, as these cases have no label.
  for (const auto& c : cases) {
    const auto sale = parse_sale_line(c.line);
    ASSERT_FALSE(sale.has_value()) << c.line;
    EXPECT_EQ(sale.error(), c.message) << c.line;
  }
}

// Only refusal is checked here, not the message. The cases include an empty line, a byte-order
// mark, NaN, a leading + or 0, comments, bad or unpaired escapes, raw control characters,
// malformed UTF-8, NUL bytes, and vertical tab or form feed used as white space.
TEST(ParseSaleLine, RefusesWhatStrictJsonRefuses) {
  const std::string refused[] = {
      "",
      "   ",
      "\xEF\xBB\xBF" + with_members(""),
      with_members(R"(,"x":'single')"),
      with_members(R"(,"x":NaN)"),
      with_members(R"(,"x":Infinity)"),
      with_members(R"(,"x":+1)"),
      with_members(R"(,"x":01)"),
      with_members(R"(,"x":.5)"),
      with_members(R"(,"x":1.)"),
      with_members(",/* comment */\"x\":1"),
      with_members(R"(,"x":"\x")"),
      with_members(R"(,"x":"\ud800")"),
      with_members(R"(,"x":"\udc00\ud800")"),
      with_members(R"(,"x":"\ud800\u0041")"),
      with_members(",\"x\":\"a\x01b\""),
      with_members(",\"x\":\"a\tb\""),
      with_members(",\"x\":\"\xC0\xAF\""),
      with_members(",\"x\":\"\xED\xA0\x80\""),
      with_members(",\"x\":\"\xFF\""),
      with_members(std::string(",\"x\":\"a") + '\0' + "b\""),
      with_members(std::string(",\"x\":1") + '\0'),
      std::string(1, '\0') + with_members(""),
      with_members(R"(,"x":1e400e1)"),
      with_members(R"(,"x":-1e)"),
      "{\"issued\":1\v}",
      with_members("") + '\f',
  };
  // A line passes as long as the parse gives no Sale.
  for (const auto& line : refused) {
    EXPECT_FALSE(parse_sale_line(line).has_value()) << line;
  }
}

// A number beyond a double's range changes nothing else in what is read of
// the line: the message of a fault after it, position and all, is the one
// a number of the same length within range gives.
TEST(ParseSaleLine, ANumberBeyondRangeLeavesTheRestOfTheLineAsItWas) {
  // In each pair the two texts have the same length ("1e400" and "10000" are both five
  // characters), so a message that gives a column is the same for both only if the huge number
  // moves nothing.
  const std::pair<std::string, std::string> cases[] = {
      {R"(,"x":1e400 "y")", R"(,"x":10000 "y")"},
      {R"(,"x":[-1e+9999,)", R"(,"x":[-1000000,)"},
      {R"(,"x":1e400,"y":1e400}x)", R"(,"x":10000,"y":10000}x)"},
      {R"(,"x":1e400,"issued":2)", R"(,"x":10000,"issued":2)"},
  };
  // The whole message is compared, position included, not just whether the line was refused.
  for (const auto& [huge, within] : cases) {
    const auto sale = parse_sale_line(with_members(huge));
    ASSERT_FALSE(sale.has_value()) << huge;
    EXPECT_EQ(sale.error(), parse_sale_line(with_members(within)).error()) << huge;
  }
  // A message that quotes the bytes read last quotes the number as written.
  const auto sale = parse_sale_line(with_members(",\"x\":1E400\t\\u"));
  // A raw tab follows the number and then a backslash and u. The message quotes the tab as
  // <U+0009> and keeps "1E400" as written.
  ASSERT_FALSE(sale.has_value());
  EXPECT_EQ(sale.error(),
            "parse error at line 1, column 129: syntax error while parsing object - invalid "
            "literal; last read: '1E400<U+0009>\\'; expected '}'");
}

// Each number beyond range does not cost another reading of the line.
TEST(ParseSaleLine, AMillionNumbersBeyondRangeInOneLine) {
  // Alternates six-byte and fifteen-byte values: 500,000 of each make 10.5 million bytes. The
  // final 0 ends the array without a trailing comma, so the line must still read as the base
  // record.
  std::string many = ",\"x\":[";
  for (int i = 0; i < 1'000'000; ++i) many += i % 2 == 0 ? "1e400," : "-123123e100000,";
  many += "0]";
  EXPECT_EQ(parse_sale_line(with_members(many)), base_sale());
}

TEST(ParseSaleLine, ReadsDeepNestingInsideAnUnknownMemberWithoutRecursion) {
  // 100,000 nested arrays. Balanced, they are an unknown member's value and are skipped. Left
  // open, the record is never closed and the line fails. On its own, the text opens an array form
  // whose first value is no integer, so it fails as well.
  constexpr std::size_t kDepth = 100'000;
  const std::string open(kDepth, '['), close(kDepth, ']');
  EXPECT_EQ(parse_sale_line(with_members(",\"x\":" + open + close)), base_sale());
  EXPECT_FALSE(parse_sale_line(with_members(",\"x\":" + open)).has_value());
  EXPECT_FALSE(parse_sale_line(open).has_value());
}

// ---- Why a line is no record, as a seller is told ---------------------------

// The base record's line with one member's value written as `value` (added
// at the end when the record has no such member).
std::string line_where(const std::string& member, const std::string& value) {
  // The base record's members in the writer's order, each value as written in JSON.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"issued", "1741944600"}, {"machine", "\"H-5F20A4B1\""}, {"name", "\"Oak\""},
      {"reference", "\"CM-HA4B1\""}, {"plan", "\"yearly\""}, {"amount_cents", "150000"}};
  std::string out = "{";
  bool found = false;
  for (const auto& [key, written] : members) {
    // out starts as "{", so a size above 1 means a member is already written and needs a comma
    // first.
    if (out.size() > 1) out += ',';
    found = found || key == member;
    out += '"' + key + "\":" + (key == member ? value : written);
  }
  // A member that is not among the six is added at the end. line_where("paid", "[]") gives the
  // base line with ,"paid":[] before the brace.
  if (!found) out += ",\"" + member + "\":" + value;
  return out + "}";
}

// Maps success to a fixed text, so a case expecting a reason fails visibly with "(a record)"
// rather than reading error() of a value.
std::string plain_reason(const std::string& line) {
  const auto read = read_sale_line(line);
  return read ? "(a record)" : read.error().plain;
}

// The plain reasons quote at most 40 characters of a value and then an ellipsis. They count
// characters, not bytes, when giving a position. Integers are told apart: 9223372036854775808 is
// "too large", while -9223372036854775809, a thirty-digit number and 1e400 are "out of range". 1e3
// is shown as 1000.0 and -0 stays -0.
TEST(ReadSaleLine, SaysWhyALineIsNoRecordInPlainWords) {
  const std::string record = with_members("");
  const struct {
    std::string line;
    std::string plain;
  } cases[] = {
      {"# a note typed by hand", "not a record: it does not start with { or ["},
      {"\"CM-HA4B1\"", "not a record: it does not start with { or ["},
      {"\xEF\xBB\xBF" + record, "not a record: it starts with a byte-order mark"},
      {record + std::string(1, '\0'), "it holds a NUL byte"},
      {with_members(R"(,"name":"Oak")"), "name is given twice"},
      {line_where("amount_cents", R"("150000")"), R"(amount_cents is not a whole number: "150000")"},
      {line_where("amount_cents", "1500.5"), "amount_cents is not a whole number: 1500.5"},
      {line_where("amount_cents", "1e3"), "amount_cents is not a whole number: 1000.0"},
      {line_where("issued", "-0"), "issued is not a whole number: -0"},
      {line_where("issued", "9223372036854775808"), "issued is too large: 9223372036854775808"},
      {line_where("issued", "-9223372036854775809"), "issued is out of range"},
      {line_where("issued", "123456789012345678901234567890"), "issued is out of range"},
      {line_where("issued", "1e400"), "issued is out of range"},
      {line_where("paid", "[]"), "paid is not a whole number: a list"},
      {line_where("expires", "{}"), "expires is not a whole number: an object"},
      {line_where("name", "null"), "name is not a text in double quotes: null"},
      {line_where("reference", "5"), "reference is not a text in double quotes: 5"},
      {line_where("test", R"("yes")"), R"(test is not true or false: "yes")"},
      {R"({"issued":1})", "machine is missing"},
      {R"({"issued":1,"machine":"H","name":"N","reference":"R","plan":"p"})",
       "amount_cents is missing"},
      {R"([1,"H","N","R"])", "plan is missing: the list ends after 4 values"},
      {"[1]", "machine is missing: the list ends after 1 value"},
      {R"([1,"H","N","R","p",null,7,null,false,"",0])", "the list holds more than 10 values"},
      {R"({"issued":1,})", "a comma stands just before a closing bracket"},
      {record + " " + record,
       "something follows the record: \"" + record.substr(0, 40) + "\u2026\""},
      {record.substr(0, 30), "the line is cut off"},
      {R"({"issued":1,"name":"Oak & P)", "the line is cut off"},
      {line_where("name", "\"a\tb\""),
       "a text holds a control character that is not written as an escape at character 54"},
      {R"({"issued":12x})", "not JSON at character 11: \"12x}\""},
      // What the line says is not taken for what the library says.
      {R"({"name":"end of input; missing closing quote",x})",
       "not JSON at character 47: \"x}\""},
      // Characters, not bytes, are counted: each "ë" is two bytes.
      {R"({"name":"Zoë Zoë","test":tru,"issued":1})", "not JSON at character 26: \"tru,\"issued\":1}\""},
      {line_where("amount_cents", '"' + std::string(10'000, 'x') + '"'),
       "amount_cents is not a whole number: \"" + std::string(40, 'x') + "\u2026\""},
  };
  // The line is printed on failure, as these cases have no label.
  for (const auto& c : cases) EXPECT_EQ(plain_reason(c.line), c.plain) << c.line;
  // The message the library's callers get is the reader's own.
  EXPECT_EQ(read_sale_line(R"({"issued":1})").error().message, "missing field `machine`");
}

// A line with long texts is first read with them cut short. What it is, and
// what it holds when it is a record, must not change; nor must the reason,
// but for the quoted text and where the fault is inside a text cut short.
TEST(ReadSaleLine, ALineWithLongTextsIsJudgedAsWhenReadWhole) {
  // read_sale_line's second argument is how many bytes of a text are read before the rest is cut;
  // SIZE_MAX below reads every text whole.
  constexpr std::size_t kShort = 64;  // cut texts past 64 bytes
  // 200 bytes, more than three times the limit.
  const std::string longer(200, 'L');
  // Escapes, two-byte and four-byte characters and a surrogate pair on
  // every byte around the cut.
  std::string mixed;
  for (int i = 0; i < 12; ++i) mixed += R"(\\\"\u00e9é😀\ud83d\ude00/)";
  // A line that lacks machine: if a fault inside the long note went unseen after the cut, the
  // reason would be "machine is missing" instead of the fault.
  const auto no_machine = [](const std::string& note) {
    return R"({"issued":1,"note":")" + note + R"("})";
  };
  const struct {
    const char* what;
    std::string line;
    // Whether the cut reading must give the very same message and reason. Where it is false, only
    // the part of the reason before ": " is compared.
    bool same_message;
  } cases[] = {
      {"a record with a long note", line_where("note", '"' + longer + '"'), true},
      {"a record with escapes across the cut", line_where("note", '"' + mixed + '"'), true},
      {"a long key among the members", line_where(longer, '"' + mixed + '"'), true},
      // The library's message quotes the text, cut short.
      {"a long text where a number goes", line_where("amount_cents", '"' + longer + '"'), false},
      {"a long text, then a fault after it",
       line_where("note", '"' + mixed + "\",\"test\":tru"), true},
      {"two long texts, then a field missing",
       R"({"issued":1,"note":")" + mixed + R"(","name":")" + longer + R"("})", true},
      {"a long text cut off", R"({"issued":1,"note":")" + mixed, false},
      {"a long text where none may stand", R"([1741944600,"H" ")" + longer + R"(-5F20"])", true},
      // These lines also lack a field, so that a text wrongly taken for
      // valid and cut would make the reason "machine is missing".
      {"a long text with a raw tab at its end", no_machine(longer + "\t"), false},
      {"a long text with an unknown escape", no_machine(mixed + "\\x"), false},
      {"a long text with a lone surrogate", no_machine(longer + "\\ud800x"), false},
      {"a long text with a lone low surrogate", no_machine(mixed + "\\udc00"), false},
      {"a long text with a surrogate unpaired at its end", no_machine(longer + "\\ud83d"), false},
      {"a long text with a short escape", no_machine(longer + "\\u12"), false},
      {"a long text with a backslash at its end", no_machine(longer + "\\"), false},
  };
  // Each line is read twice, cut at kShort and whole, and the two must agree on whether it is a
  // record, and on the record itself when it is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cut = read_sale_line(c.line, kShort);
    const auto whole = read_sale_line(c.line, SIZE_MAX);
    ASSERT_EQ(cut.has_value(), whole.has_value());
    if (whole) {
      EXPECT_EQ(*cut, *whole);
      continue;
    }
    if (c.same_message) {
      EXPECT_EQ(cut.error().message, whole.error().message);
      EXPECT_EQ(cut.error().plain, whole.error().plain);
    } else {
      // The reason names the same fault at the same place.
      const std::string& a = cut.error().plain;
      const std::string& b = whole.error().plain;
      // Keeps the text before the first ": ", such as "amount_cents is not a whole number", and
      // drops the quoted value that the cut shortens. Without ": ", find gives npos and substr
      // keeps the whole reason.
      EXPECT_EQ(a.substr(0, a.find(": ")), b.substr(0, b.find(": ")));
    }
  }
}

}  // namespace
}  // namespace vendor_ledger
