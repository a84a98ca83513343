// A copy compared with the ledger through every way in (a text and the
// ledger's records; the copy's file and those records; the copy's file and
// the ledger's file; each copy counted) says what a comparison of whole
// records says, also when every record's digest is the same, so that each
// match stands on the exact comparison alone.
#include "vendor_ledger/store/copy_compare.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

// The comparison as it was first made: every field but `paid` as the
// writer's line, the ledger's records held in a table of those lines.
Comparison whole_records(std::string_view copy_text, std::span<const Sale> ledger) {
  const auto key = [](Sale sale) {
    sale.paid.reset();
    return sale_json(sale);
  };
  std::unordered_map<std::string, std::vector<std::size_t>> unmatched;
  for (std::size_t i = ledger.size(); i-- > 0;) unmatched[key(ledger[i])].push_back(i);
  Comparison result;
  std::uint64_t number = 0;
  Sale sale;
  std::string reason;
  for_each_line(copy_text, [&](std::string_view line, bool) {
    ++number;
    switch (read_ledger_line(line, sale, &reason)) {
      case LineKind::blank: return;
      case LineKind::not_utf8: result.news.unread.push_back({number, "not UTF-8 text"}); return;
      case LineKind::not_record: result.news.unread.push_back({number, reason}); return;
      case LineKind::record: break;
    }
    const auto found = unmatched.find(key(sale));
    if (found == unmatched.end() || found->second.empty()) {
      result.news.sales.push_back({sale, std::string(line), number});
      return;
    }
    const std::size_t i = found->second.back();
    found->second.pop_back();
    if (!sale.paid || sale.paid == ledger[i].paid) return;
    if (ledger[i].paid) {
      result.news.other_stamps.push_back({sale, std::string(line), number});
    } else {
      result.news.payments.push_back({sale, std::string(line), number});
      result.paid_records.push_back(i);
    }
  });
  return result;
}

const char* const kCopy = "keys-issued-LAPTOP.jsonl";

class CopyCompare : public InTemporaryDirectory {
 protected:
  void TearDown() override {
    set_colliding_digests(false);
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }

  // Every way in, with digests as they are and all the same; the answer of
  // whole records.
  static Comparison expect_same_everywhere(const std::string& ledger_text,
                                           const std::string& copy_text) {
    // An empty ledger's text: no ledger at all.
    if (ledger_text.empty()) {
      std::filesystem::remove(kLedgerFile);
    } else {
      write(kLedgerFile, ledger_text);
    }
    write(kCopy, copy_text);
    const std::vector<Sale> ledger = load_ledger();
    const Comparison want = whole_records(copy_text, ledger);
    const CopyCounts counts{want.news.sales.size(), want.news.payments.size()};
    for (const bool colliding : {false, true}) {
      SCOPED_TRACE(colliding ? "every digest the same" : "digests as they are");
      set_colliding_digests(colliding);
      const Comparison got = compare_records(copy_text, ledger);
      EXPECT_EQ(got.news, want.news);
      EXPECT_EQ(got.paid_records, want.paid_records);
      EXPECT_EQ(compare_copy(copy_text, ledger), want.news);
      const auto from_records = compare_copy_file(kCopy, ledger);
      EXPECT_EQ(from_records, want.news);
      const auto from_file = compare_copy_file(kCopy);
      EXPECT_EQ(from_file, want.news);
      // Twice over one reading of the ledger: the first copy's matches
      // are given back before the second.
      const ConflictCopy copies[] = {{kCopy, kCopy}, {"absent", "absent"}, {kCopy, kCopy}};
      const auto counted = count_copy_news(copies);
      EXPECT_EQ(counted.size(), 3u);
      EXPECT_EQ(counted[0], counts);
      EXPECT_FALSE(counted[1].has_value());
      EXPECT_EQ(counted[2], counts);
    }
    set_colliding_digests(false);
    return want;
  }
};

const Sale kA = test_sale(1'700'000'000, "CM-AAAA1");
const Sale kB = test_sale(1'700'000'100, "CM-BBBB2");
const Sale kC = test_sale(1'700'000'200, "CM-CCCC3");

std::string line(const Sale& s) { return test_line(s); }
std::string crlf(const Sale& s) { return sale_json(s) + "\r\n"; }

// The same record in other bytes: white space between the members, and the
// first of them written last.
std::string other_layout(const Sale& s) {
  std::string json = sale_json(s);
  const std::size_t comma = json.find(',');
  return "{ " + json.substr(comma + 1, json.size() - comma - 2) + " , " +
         json.substr(1, comma - 1) + " }\n";
}

struct Case {
  const char* what;
  std::string ledger, copy;
  std::vector<std::uint64_t> sales, payments, other_stamps, unread;  // the copy's lines
  std::vector<std::size_t> paid_records;
};

std::vector<std::uint64_t> numbers(const std::vector<CopySale>& sales) {
  std::vector<std::uint64_t> out;
  for (const CopySale& s : sales) out.push_back(s.number);
  return out;
}

TEST_F(CopyCompare, EachWayInSaysWhatWholeRecordsSay) {
  const std::string long_note(3 << 20, 'n');
  Sale noted = kC;
  noted.note = long_note;
  const std::vector<Case> cases = {
      {"a sale in the copy twice and the ledger once", line(kA) + line(kB),
       line(kA) + line(kA) + line(kB), {2}, {}, {}, {}, {}},
      {"the ledger holds a sale twice: the copy pays the first, then the second",
       line(kA) + line(kA), line(paid(kA, 5)) + line(paid(kA, 6)), {}, {1, 2}, {}, {}, {0, 1}},
      {"paid in both with other stamps, paid in the copy only, the same stamp",
       line(paid(kA, 5)) + line(kB) + line(paid(kC, 7)),
       line(paid(kA, 6)) + line(paid(kB, 8)) + line(paid(kC, 7)), {}, {2}, {1}, {}, {1}},
      {"paid in the ledger, not in the copy: nothing new", line(paid(kA, 5)), line(kA),
       {}, {}, {}, {}, {}},
      {"CRLF lines on both sides", crlf(kA) + crlf(kB) + "\r\n",
       crlf(paid(kB, 3)) + "\r\n" + crlf(kC) + crlf(kA), {3}, {1}, {}, {}, {1}},
      {"a copy and a ledger that end without a line feed", line(kA) + sale_json(kB),
       line(kC) + sale_json(paid(kB, 4)), {1}, {2}, {}, {}, {1}},
      {"lines that are not records, and one not UTF-8", line(kA),
       "a note\n\n" + line(kB) + "{\"issued\":1}\n\xFF\xFE\n   \n",
       {3}, {}, {}, {1, 4, 5}, {}},
      {"the ledger's line in other bytes is the same record, read again",
       other_layout(kA) + other_layout(kB), line(paid(kA, 9)) + line(kB) + line(kC), {3}, {1},
       {}, {}, {0}},
      {"a ledger not UTF-8 holds nothing", line(kA) + "\xC3\n", line(kA), {1}, {}, {}, {}, {}},
      {"no ledger at all", "", line(kA) + line(kB), {1, 2}, {}, {}, {}, {}},
      {"a record longer than a block", line(noted) + line(kA),
       line(kA) + line(noted) + line(paid(noted, 2)) + line(kB), {3, 4}, {}, {}, {}, {}},
      {"a long line of NUL bytes, then a sale", line(kA),
       std::string(3 << 20, '\0') + "\n" + line(kB) + line(kA), {2}, {}, {}, {1}, {}},
      {"a long line that opens an object and holds a NUL", line(kA),
       "{\"issued\":" + std::string(2 << 20, ' ') + std::string(1, '\0') +
           std::string(2 << 20, 'x') + "\n" + line(kB),
       {2}, {}, {}, {1}, {}},
      {"a long line that never opens an object, to the end", line(kA),
       line(kB) + std::string(3 << 20, 'z'), {1}, {}, {}, {2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison got = expect_same_everywhere(c.ledger, c.copy);
    EXPECT_EQ(numbers(got.news.sales), c.sales);
    EXPECT_EQ(numbers(got.news.payments), c.payments);
    EXPECT_EQ(numbers(got.news.other_stamps), c.other_stamps);
    std::vector<std::uint64_t> unread;
    for (const UnreadLine& u : got.news.unread) unread.push_back(u.number);
    EXPECT_EQ(unread, c.unread);
    EXPECT_EQ(got.paid_records, c.paid_records);
  }
}

// Ledgers and copies made of a few sales, each several times over, paid or
// not, in several layouts, among lines that are no record; the ledger read
// in parts by threads.
TEST_F(CopyCompare, RandomLedgersAndCopies) {
  set_smallest_reading_part(64);
  std::mt19937_64 random(29);
  const Sale pool[] = {kA, kB, kC, test_sale(1'700'000'300, "CM-DDDD4")};
  const auto text = [&](std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      Sale sale = pool[random() % std::size(pool)];
      const std::uint64_t stamp = random() % 4;
      if (stamp != 0) sale.paid = static_cast<std::int64_t>(stamp);
      switch (random() % 8) {
        case 0: out += crlf(sale); break;
        case 1: out += other_layout(sale); break;
        case 2: out += "not a record\n"; break;
        case 3: out += "\n"; break;
        default: out += line(sale); break;
      }
    }
    if (!out.empty() && random() % 3 == 0) out.pop_back();  // no line feed at the end
    return out;
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same_everywhere(text(random() % 40), text(random() % 40));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vendor_ledger
