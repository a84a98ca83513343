// Every record the writer produces must read back as the same record.
#include <gtest/gtest.h>

#include <random>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/utf8.hpp"

namespace vendor_ledger {
namespace {

// Draws random Sale records from a seeded mt19937, so one seed always gives the same sequence of
// records.
class RecordMaker {
 public:
  explicit RecordMaker(std::uint32_t seed) : random_(seed) {}

  Sale make() {
    Sale s;
    s.issued = integer();
    s.machine = text();
    s.name = text();
    s.reference = text();
    s.plan = text();
    // Optional fields are set on a coin toss, so lines both with and without the writer's omitted
    // members are checked.
    if (coin()) s.expires = integer();
    s.amount_cents = integer();
    if (coin()) s.paid = integer();
    s.test = coin();
    s.note = text();
    return s;
  }

 private:
  bool coin() { return random_() % 2 == 0; }

  std::int64_t integer() {
    static constexpr std::int64_t kEdges[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1,
                                              INT64_MAX};
    // One third edge values, one third non-negative values below 4000000000, one third a full
    // 64-bit value from two draws, whose cast can give negatives.
    switch (random_() % 3) {
      case 0: return kEdges[random_() % std::size(kEdges)];
      case 1: return static_cast<std::int64_t>(random_() % 4000000000u);
      default: return static_cast<std::int64_t>((std::uint64_t{random_()} << 32) | random_());
    }
  }

  // Texts drawn from every range that matters to the writer: controls,
  // the escaped ASCII, plain ASCII, two-, three- and four-byte characters.
  std::string text() {
    std::string out;
    // Lengths 0 to 11, so empty texts (an omitted note) occur too.
    const std::size_t length = random_() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      char32_t c;
      switch (random_() % 6) {
        case 0: c = pick(0, 0x20); break;
        case 1: c = U"\"\\/\x7F"[random_() % 4]; break;
        case 2: c = pick(0x20, 0x7F); break;
        case 3: c = pick(0x80, 0x800); break;
        case 4: c = pick(0x800, 0x10000); break;
        default: c = pick(0x10000, 0x110000); break;
      }
      // Surrogates, which pick(0x800, 0x10000) can land on, have no UTF-8 form, so they become
      // U+FFFD.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      utf8::append(out, c);
    }
    return out;
  }

  // A code point in [low, high).
  char32_t pick(char32_t low, char32_t high) {
    return low + static_cast<char32_t>(random_() % (high - low));
  }

  std::mt19937 random_;
};

TEST(RoundTrip, EveryWrittenLineReadsBackAsTheSameRecord) {
  // A fixed seed makes a failing record reproducible.
  RecordMaker maker(20261212);
  for (int i = 0; i < 20000; ++i) {
    const Sale sale = maker.make();
    const std::string line = sale_json(sale);
    // One record per line: the escapes must keep every newline out.
    ASSERT_EQ(line.find('\n'), std::string::npos);
    const auto read = parse_sale_line(line);
    ASSERT_TRUE(read.has_value()) << line << "\n" << read.error();
    ASSERT_EQ(*read, sale) << line;
    // Writing the read record again must give byte-identical text.
    ASSERT_EQ(sale_json(*read), line);
  }
}

}  // namespace
}  // namespace vendor_ledger
