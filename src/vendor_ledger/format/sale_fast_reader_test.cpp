// The quick reader must never disagree with parse_sale_line: every line it
// reads, the full reader reads as the same record; every line the writer
// writes, it reads, and says so exactly when the line is the writer's own.
#include "vendor_ledger/format/sale_fast_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/random_sales.hpp"
#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger {
namespace {

// Reads `line` both ways into `reused` (so that a field left over from an
// earlier line would show) and checks that they agree.
FastRead read_and_compare(std::string_view line, Sale& reused) {
  // The head reader first: any record the line holds has the four members
  // it read, and a line read whole is read as far as that too.
  Sale head;
  // The head reader gets a fresh Sale, so none of its fields can come from the shared record.
  const std::size_t head_length = fast_read_sale_head(line, head);
  const auto full = parse_sale_line(line);
  // Compared only when both readers accept the line. The name is not compared, because the head
  // reader never stores it.
  if (head_length != 0 && full) {
    EXPECT_EQ(std::tie(head.issued, head.machine, head.reference),
              std::tie(full->issued, full->machine, full->reference))
        << "head read differently: " << line;
  }
  // The length returned never runs past the end of the line.
  EXPECT_LE(head_length, line.size());

  const FastRead fast = fast_read_sale_line(line, reused);
  // A line the quick reader gives up on leaves nothing else to check here: the full reader may
  // accept it or refuse it.
  if (fast == FastRead::fall_back) return fast;
  // read_members begins with read_head, so a line read whole must also have a head that reads.
  EXPECT_NE(head_length, 0u) << "read whole but not its head: " << line;
  // A line only the quick reader accepts would mean the two readers disagree on what is valid.
  EXPECT_TRUE(full.has_value()) << "only the quick reader reads: " << line;
  if (full) {
    EXPECT_EQ(reused, *full) << "read differently: " << line;
  }
  // canonical must be reported exactly when sale_json gives back the line byte for byte; in every
  // other case of a read line, record is reported.
  EXPECT_EQ(fast == FastRead::canonical, sale_json(reused) == line) << line;
  return fast;
}

// Random records, and other spellings of their lines.
class RecordMaker : public RandomSales {
 public:
  using RandomSales::RandomSales;

  // The record's line with any of the other spellings that JSON and the
  // record rules allow within the writer's member order: defaults written
  // out, other escapes, white space after the record. Surrogate escapes
  // (for characters past U+FFFF) are left to the full reader.
  std::string respell(const Sale& s, bool& uses_surrogates) {
    // Reset first, because only the branch for characters past U+FFFF sets it.
    uses_surrogates = false;
    // to_string spells integers as the writer does: an optional minus and no leading zeros.
    std::string out = "{\"issued\":" + std::to_string(s.issued);
    const auto text = [&](const char* key, const std::string& value) {
      out += ",\"";
      out += key;
      out += "\":";
      append_respelled(out, value, uses_surrogates);
    };
    text("machine", s.machine);
    text("name", s.name);
    text("reference", s.reference);
    text("plan", s.plan);
    // An absent optional is written as null half the time, a spelling that must read as `record`.
    if (s.expires) {
      out += ",\"expires\":" + std::to_string(*s.expires);
    } else if (coin()) {
      out += ",\"expires\":null";
    }
    out += ",\"amount_cents\":" + std::to_string(s.amount_cents);
    if (s.paid) {
      out += ",\"paid\":" + std::to_string(*s.paid);
    } else if (coin()) {
      out += ",\"paid\":null";
    }
    if (s.test) {
      out += ",\"test\":true";
    } else if (coin()) {
      out += ",\"test\":false";
    }
    // A non-empty note is always written. An empty one is written half the time, and the quick
    // reader marks it as not canonical.
    if (!s.note.empty() || coin()) text("note", s.note);
    out += '}';
    // A quarter of the lines end with one of space, tab, CR or LF; end() accepts these, but they
    // make the line not canonical.
    if (next() % 4 == 0) out += " \t\r\n"[next() % 4];
    return out;
  }

 private:
  // Quotes `text` and walks it one code point at a time. Each character that JSON requires to be
  // escaped is escaped; about one in four of the others is escaped too.
  void append_respelled(std::string& out, const std::string& text, bool& uses_surrogates) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
      const utf8::Decoded d = utf8::decode(text, i);
      const char32_t c = d.code_point;
      const bool must_escape = c < 0x20 || c == '"' || c == '\\';
      // Quotation marks, backslashes and control characters must be escaped; the other characters
      // are escaped one time in four, to reach the rarer escape forms.
      if (must_escape || next() % 4 == 0) {
        // The solidus has a short escape of its own, which the writer does not use, so it can only
        // come out as `record`.
        if (c == '/' && coin()) {
          out += "\\/";
        } else if (c < 0x10000) {
          // The hex digits are upper or lower case by coin toss. Only the lower-case form can
          // match the writer's escapes.
          const char* hex = coin() ? kUpperHex : "0123456789abcdef";
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
          const char32_t v = c - 0x10000;
          const auto unit = [&](char32_t u) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += "0123456789abcdef"[(u >> shift) & 0xF];
          };
          unit(0xD800 + (v >> 10));
          unit(0xDC00 + (v & 0x3FF));
          // escape() refuses any surrogate escape, so any line marked here must fall back.
          uses_surrogates = true;
        }
      } else {
        out.append(text, i, d.length);
      }
      i += d.length;
    }
    out += '"';
  }
};

// The head reader passes over the name without keeping it, but no less
// strictly: a search that takes the rest of a line as checked only for
// UTF-8 relies on the head having been checked whole.
TEST(FastReadSaleHead, PassesOverTheNameAsStrictlyAsItReadsIt) {
  const std::string before = "{\"issued\":5,\"machine\":\"H-1\",\"name\":\"";
  const std::string after = "\",\"reference\":\"CM-1\",\"plan\":\"monthly\",\"amount_cents\":1}";
  // Each name is spelled as it stands inside the quotes, paired with whether the head reader must
  // accept it. In the C++ source, \\\" becomes \" in the line.
  const struct {
    std::string name;
    bool read;
  } cases[] = {
      {"Oak & Pine", true},        {"Zo\u00eb \\\"the\\\" joiner", true},
      {"tab\\there \\u00e9", true}, {"\xF0\x9F\x8C\xB2 tree", true},
      {"bad \xC3(", false},         {"overlong \xC0\xAF", false},
      {"surrogate \xED\xA0\x80", false}, {"raw\ttab", false},
      {"lone \\ud800", false},      {"bad escape \\x41", false},
      {"cut \xE6\x97", false},
  };
  for (const auto& c : cases) {
    const std::string line = before + c.name + after;
    Sale head;
    // Preset so that a head reader storing the name would show up as a mismatch.
    head.name = "kept";
    const std::size_t length = fast_read_sale_head(line, head);
    EXPECT_EQ(length != 0, c.read) << line;
    if (c.read) {
      EXPECT_EQ(head.machine, "H-1");
      EXPECT_EQ(head.reference, "CM-1");
      EXPECT_EQ(head.name, "kept") << "the name is not read into the record";
      // The length stops just past the closing quotation mark of the reference, so the line goes
      // on with the nine bytes that open the plan member.
      EXPECT_EQ(line.substr(length, 9), ",\"plan\":\"") << line;
    }
  }
}

TEST(FastReadSaleLine, ReadsTheWritersLayoutAndLeavesTheRestToTheFullReader) {
  const std::string head =
      R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak","reference":"CM-HA4B1",)"
      R"("plan":"yearly")";
  const auto line = [&](const std::string& rest) { return head + rest; };
  struct Case {
    const char* what;
    std::string line;
    FastRead expected;
  };
  // Canonical cases are the writer's exact form; record cases are other valid spellings in its
  // member order; fall_back cases are left to the full reader.
  const Case cases[] = {
      {"the fewest members", line(R"(,"amount_cents":150000})"), FastRead::canonical},
      {"all ten members",
       line(R"(,"expires":1773567000,"amount_cents":150000,"paid":1742483100,"test":true,)"
            R"("note":"paid by \"EFT\"\nfirst of two"})"),
       FastRead::canonical},
      {"64-bit edges",
       R"({"issued":9223372036854775807,"machine":"","name":"","reference":"","plan":"",)"
       R"("expires":-9223372036854775808,"amount_cents":0})",
       FastRead::canonical},
      {"the writer's escapes", line(R"(,"amount_cents":1,"note":"\u0001\u001f\b\f\r\t\\"})"),
       FastRead::canonical},
      {"raw UTF-8 and DEL", line(",\"amount_cents\":1,\"note\":\"\xC3\xA9\x7F\xF0\x9F\x98\x80\"}"),
       FastRead::canonical},
      {"null optionals", line(R"(,"expires":null,"amount_cents":1,"paid":null})"),
       FastRead::record},
      {"test false", line(R"(,"amount_cents":1,"test":false})"), FastRead::record},
      {"empty note", line(R"(,"amount_cents":1,"note":""})"), FastRead::record},
      {"white space after", line(R"(,"amount_cents":1} )" "\t\r\n"), FastRead::record},
      {"solidus escaped", line(R"(,"amount_cents":1,"note":"a\/b"})"), FastRead::record},
      {"a letter escaped", line(R"(,"amount_cents":1,"note":"\u0041\u00e9"})"), FastRead::record},
      {"upper-case hex", line(R"(,"amount_cents":1,"note":"\u001F"})"), FastRead::record},
      {"long escape for a short one", line(R"(,"amount_cents":1,"note":"\u000a"})"),
       FastRead::record},
      {"an escaped NUL", line(R"(,"amount_cents":1,"note":"\u0000"})"), FastRead::canonical},
      // Everything below is the full reader's to decide.
      {"-0", line(R"(,"amount_cents":-0})"), FastRead::fall_back},
      {"a fraction", line(R"(,"amount_cents":1.0})"), FastRead::fall_back},
      {"an exponent", line(R"(,"amount_cents":1e3})"), FastRead::fall_back},
      {"a leading zero", line(R"(,"amount_cents":01})"), FastRead::fall_back},
      {"a plus sign", line(R"(,"amount_cents":+1})"), FastRead::fall_back},
      {"above 64 bits signed", line(R"(,"amount_cents":9223372036854775808})"),
       FastRead::fall_back},
      {"below 64 bits signed", line(R"(,"amount_cents":-9223372036854775809})"),
       FastRead::fall_back},
      {"twenty digits", line(R"(,"amount_cents":10000000000000000000})"), FastRead::fall_back},
      {"twenty digits that wrap to 1", line(R"(,"amount_cents":18446744073709551617})"),
       FastRead::fall_back},
      {"a string amount", line(R"(,"amount_cents":"1"})"), FastRead::fall_back},
      {"a duplicate member", line(R"(,"plan":"monthly","amount_cents":1})"),
       FastRead::fall_back},
      {"an unknown member", line(R"(,"amount_cents":1,"currency":"ZAR"})"), FastRead::fall_back},
      {"another member order", line(R"(,"amount_cents":1,"expires":2})"), FastRead::fall_back},
      {"white space inside", line(R"(, "amount_cents":1})"), FastRead::fall_back},
      {"white space before", " " + line(R"(,"amount_cents":1})"), FastRead::fall_back},
      {"an escaped key", R"({"issu\u0065d":1,"machine":"","name":"","reference":"","plan":"",)"
                         R"("amount_cents":1})",
       FastRead::fall_back},
      {"a missing member", R"({"issued":1,"machine":"","name":"","reference":"","amount_cents":1})",
       FastRead::fall_back},
      {"the array form", R"([1741944600,"H","Oak","CM-H","yearly",null,150000])",
       FastRead::fall_back},
      {"a surrogate pair", line(R"(,"amount_cents":1,"note":"\ud83d\ude00"})"),
       FastRead::fall_back},
      {"an unpaired surrogate", line(R"(,"amount_cents":1,"note":"\udc00"})"),
       FastRead::fall_back},
      {"a raw tab in a text", line(",\"amount_cents\":1,\"note\":\"a\tb\"}"), FastRead::fall_back},
      {"an unknown escape", line(R"(,"amount_cents":1,"note":"\x"})"), FastRead::fall_back},
      {"a short \\u escape", line(R"(,"amount_cents":1,"note":"\u00"})"), FastRead::fall_back},
      {"an overlong UTF-8 form", line(",\"amount_cents\":1,\"note\":\"\xC0\xAF\"}"),
       FastRead::fall_back},
      {"a UTF-8 surrogate", line(",\"amount_cents\":1,\"note\":\"\xED\xA0\x80\"}"),
       FastRead::fall_back},
      {"a cut UTF-8 character", line(",\"amount_cents\":1,\"note\":\"\xE2\x82\"}"),
       FastRead::fall_back},
      {"a byte-order mark", "\xEF\xBB\xBF" + line(R"(,"amount_cents":1})"), FastRead::fall_back},
      {"a second record", line(R"(,"amount_cents":1}{})"), FastRead::fall_back},
      {"a NUL after the record", line(R"(,"amount_cents":1})") + std::string(1, '\0'),
       FastRead::fall_back},
      {"test null", line(R"(,"amount_cents":1,"test":null})"), FastRead::fall_back},
      {"cut short", line(R"(,"amount_cents":1)"), FastRead::fall_back},
      {"empty", "", FastRead::fall_back},
  };
  // One Sale is shared across all cases, so a field that a later read fails to overwrite would
  // differ from the full read.
  Sale reused;
  for (const Case& c : cases) {
    EXPECT_EQ(read_and_compare(c.line, reused), c.expected) << c.what << ": " << c.line;
  }
}

TEST(FastReadSaleLine, ReadsEveryWrittenLineAsCanonical) {
  // A fixed seed repeats the same records on every run, so a failure can be reproduced.
  RecordMaker maker(20261212);
  Sale reused;
  for (int i = 0; i < 20000; ++i) {
    const Sale sale = maker.make();
    const std::string line = sale_json(sale);
    ASSERT_EQ(read_and_compare(line, reused), FastRead::canonical) << line;
    ASSERT_EQ(reused, sale) << line;
  }
}

TEST(FastReadSaleLine, ReadsOtherSpellingsOfTheLayoutAsTheSameRecord) {
  RecordMaker maker(7);
  Sale reused;
  for (int i = 0; i < 20000; ++i) {
    const Sale sale = maker.make();
    bool uses_surrogates = false;
    const std::string line = maker.respell(sale, uses_surrogates);
    const FastRead read = read_and_compare(line, reused);
    // Any surrogate escape must make the quick reader fall back, since escape() refuses code
    // points from 0xD800 to 0xDFFF.
    if (uses_surrogates) {
      ASSERT_EQ(read, FastRead::fall_back) << line;
      continue;
    }
    // Every other respelling stays in the writer's member order, so the quick reader must take it
    // and arrive at the same record.
    ASSERT_NE(read, FastRead::fall_back) << line;
    ASSERT_EQ(reused, sale) << line;
  }
}

// Digits are taken in runs of up to eight, so every length matters, both
// where the line goes on for eight bytes and more and where it ends soon.
TEST(FastReadSaleLine, ReadsIntegersOfEveryLength) {
  // The string contains no zero, so no tail of it begins with a leading zero. Every tail of up to
  // 19 digits fits in int64; for example, 2345678912345678912 is below 9223372036854775807.
  const std::string digits = "12345678912345678912";  // no zero to lead
  Sale reused;
  for (std::size_t length = 1; length <= digits.size(); ++length) {
    for (const std::string sign : {"", "-"}) {
      const std::string number = sign + digits.substr(digits.size() - length);
      // Here the number has many bytes after it, so digits are taken eight at a time; in
      // amount_last, only the closing brace follows, so the last bytes are read one by one.
      const std::string issued_first = R"({"issued":)" + number +
                                       R"(,"machine":"H","name":"N","reference":"R","plan":"p",)"
                                       R"("amount_cents":1})";
      const std::string amount_last =
          R"({"issued":1,"machine":"H","name":"N","reference":"R","plan":"p","amount_cents":)" +
          number + "}";
      for (const std::string& line : {issued_first, amount_last}) {
        const FastRead read = read_and_compare(line, reused);
        // Twenty digits go past the reader's nineteen-digit limit, so the next take() meets a
        // digit and fails.
        if (length < 20) {
          ASSERT_EQ(read, FastRead::canonical) << line;
          // The value read must print back as the exact digits and sign it was read from.
          const std::int64_t value = line == issued_first ? reused.issued : reused.amount_cents;
          EXPECT_EQ(std::to_string(value), number) << line;
        } else {
          EXPECT_EQ(read, FastRead::fall_back) << line;
        }
      }
    }
  }
}

// Byte flips, cuts, insertions and spliced-in tokens of written lines: the
// quick reader may give up on any of them, but what it reads must match.
TEST(FastReadSaleLine, AgreesWithTheFullReaderOnDamagedLines) {
  // One-byte pieces: JSON punctuation, digits and number signs, letters that start escapes and
  // literals, control bytes, DEL, bytes from 0x80 up, and white space. The NUL is built with
  // std::string(1, '\0') because the literal "\0" would give an empty string.
  static const std::string kBytes[] = {"\"",   "\\",   "{",    "}",    ",",    ":",
                                       " ",    "0",    "1",    "9",    "-",    ".",
                                       "e",    "u",    "n",    "a",    "A",    std::string(1, '\0'),
                                       "\x1F", "\x7F", "\x80", "\xC3", "\xE9", "\xED",
                                       "\xF4", "\xFF", "\t",   "\r",   "\n"};
  // Multi-byte pieces that change a line's meaning: literals, escapes, a surrogate pair, a cut
  // escape, extra and duplicate members, -0, a fraction, an exponent, a twenty-digit number,
  // brackets and white space.
  static const std::string kTokens[] = {
      "null", "true", "false", "\"\"", "\\/", "\\u0041", "\\u001F", "\\ud83d\\ude00", "\\u00",
      ",\"x\":1", ",\"name\":\"y\"", ",\"expires\":null", ",\"paid\":7", ",\"test\":false",
      ",\"note\":\"\"", "-0", "1.5", "1e3", "99999999999999999999", "[", "]", "  "};
  RecordMaker maker(99);
  Sale reused;
  int read_fast = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string line = sale_json(maker.make());
    // One to three edits per line, so damage can also build on earlier damage.
    for (std::uint32_t edits = 1 + maker.next() % 3; edits > 0; --edits) {
      // The position can equal the line's size, so insertions can land at the end. Replacement and
      // erasure check for that case.
      const std::size_t at = maker.next() % (line.size() + 1);
      switch (maker.next() % 5) {
        case 0:
          // Only the first byte of the entry is used, which is its single byte.
          if (at < line.size()) line[at] = kBytes[maker.next() % std::size(kBytes)][0];
          break;
        // Cuts the line at `at`, which may leave it empty.
        case 1: line.resize(at); break;
        case 2: line.insert(at, kBytes[maker.next() % std::size(kBytes)]); break;
        case 3: line.insert(at, kTokens[maker.next() % std::size(kTokens)]); break;
        default:
          // std::string::erase stops at the end of the line when fewer than the requested bytes
          // remain.
          if (at < line.size()) line.erase(at, 1 + maker.next() % 8);
          break;
      }
    }
    if (read_and_compare(line, reused) != FastRead::fall_back) ++read_fast;
    // Stops at the first disagreement, instead of reporting the same fault up to 50000 times.
    if (testing::Test::HasFailure()) return;
  }
  // Damage inside texts leaves many lines readable; if none were, the
  // comparison above would have checked nothing.
  EXPECT_GT(read_fast, 1000);
}

}  // namespace
}  // namespace vendor_ledger
