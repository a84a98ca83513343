// scan_ledger_newest_first reads a ledger in order of issue from its last
// range to its first, and leaves every other ledger to the caller having
// visited nothing; lines that only look like records never decide which.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

// Fixture: scanned drives scan_ledger_newest_first with three visitors, and loaded gives the
// references its flushes must rebuild, in ledger order.
class NewestFirstScan : public InTemporaryDirectory {
 protected:
  struct Seen {
    bool in_order = false;
    bool read = false;
    std::vector<std::string> flushed;  // references, each range's in ledger order
    std::size_t flushes = 0;
    LedgerCheck check;
  };

  // Each visitor k gathers references in pending[k], and a flush of k puts them in front of those
  // already flushed, so ranges arriving newest first end up in ledger order. Example: ranges [C,D]
  // then [A,B] give [C,D], then [A,B,C,D].
  static Seen scanned(std::uint64_t range_bytes, std::size_t threads = 2) {
    Seen seen;
    // The size of pending fixes the number of visitors at three, whatever the thread count.
    std::vector<std::vector<std::string>> pending(3);
    std::vector<NumberedPartVisit> visitors;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      visitors.emplace_back(
          [&pending, k](const Sale& s, std::uint64_t) { pending[k].push_back(s.reference); });
    }
    LedgerOptions options;
    options.reading_threads = threads;
    // Unlike scan_ledger_in_ranges, the flush gets no count of lines before the range, so only
    // references are compared; in_order is written through the reference passed in.
    seen.read = scan_ledger_newest_first(
        visitors, range_bytes,
        [&](std::size_t k) {
          // Ranges come from the last: each goes in front of those flushed.
          seen.flushed.insert(seen.flushed.begin(), pending[k].begin(), pending[k].end());
          // Cleared so that a visitor handed a later range does not flush this range's references
          // a second time.
          pending[k].clear();
          ++seen.flushes;
        },
        seen.check, seen.in_order, options);
    return seen;
  }

  // The references of the records load_ledger gives, in ledger order.
  static std::vector<std::string> loaded() {
    std::vector<std::string> references;
    for (const Sale& s : load_ledger()) references.push_back(s.reference);
    return references;
  }

  // Every test here reads in parts of at least one byte, so even a short ledger is cut; TearDown
  // puts back 4 MiB (4 << 20), the size the other tests restore.
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    set_smallest_reading_part(1);  // the quick look too goes in parts
  }
  void TearDown() override {
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }
};

std::string line(std::int64_t issued, const std::string& reference) {
  return test_line(test_sale(issued, reference));
}

// Relies on the line ending in its line feed: "x\n" becomes "x\r\n".
std::string crlf(std::string line) {
  return line.insert(line.size() - 1, "\r");
}

// A line that begins as the writer begins a record but is none.
std::string look_alike(std::int64_t issued) {
  // Has issued and machine but none of the other fields, so it is not read as a Sale; its issued
  // value may lie far from its neighbours' without making the ledger out of order.
  return "{\"issued\":" + std::to_string(issued) + ",\"machine\":\"H-X\"}\n";
}

TEST_F(NewestFirstScan, ALedgerInOrderIsReadFromItsEnd) {
  struct Case {
    const char* what;
    std::string ledger;
  };
  std::string many;
  // Issued is 100 + i / 3, so each second repeats three times (i = 0..2 give 100): equal seconds
  // still count as in order.
  for (int i = 0; i < 40; ++i) many += line(100 + i / 3, "R" + std::to_string(i));
  const Case cases[] = {
      {"seconds that repeat", many},
      {"blank lines, CRLF, no last line feed, unreadable lines",
       "\n" + line(5, "A") + "  \n" + crlf(line(5, "B")) + "not json\n" + line(6, "C") +
           line(9, "D").substr(0, line(9, "D").size() - 1)},
      {"look-alikes far ahead and far behind, which are no records",
       line(5, "A") + look_alike(900) + line(6, "B") + line(7, "C") + look_alike(1) +
           look_alike(950) + look_alike(960) + line(8, "D") + line(8, "E") + look_alike(0)},
      {"a look-alike first", look_alike(900) + line(900, "A") + line(901, "B")},
      {"records in another layout, read whole",
       "{ \"issued\": 3, \"machine\": \"H-A\", \"name\": \"A\", \"reference\": \"A\", "
       "\"plan\": \"yearly\", \"amount_cents\": 1 }\n" +
           line(4, "B") +
           "{\"machine\":\"H-C\",\"issued\":4,\"name\":\"C\",\"reference\":\"C\","
           "\"plan\":\"yearly\",\"amount_cents\":1}\n"},
      {"an empty ledger", ""},
  };
  for (const Case& c : cases) {
    write(kLedgerFile, c.ledger);
    LedgerCheck one_reading;
    // The check from one whole reading; every range size must leave the same check.
    load_ledger(one_reading);
    for (const std::uint64_t range_bytes :
         {std::uint64_t{1}, std::uint64_t{300}, std::uint64_t{1} << 20}) {
      const Seen seen = scanned(range_bytes);
      const std::string where = std::string(c.what) + ", ranges of " + std::to_string(range_bytes);
      EXPECT_TRUE(seen.in_order) << where;
      EXPECT_TRUE(seen.read) << where;
      EXPECT_EQ(seen.flushed, loaded()) << where;
      EXPECT_EQ(seen.check, one_reading) << where;
      // With one-byte ranges a ledger over 600 bytes must be flushed more than three times, more
      // ranges than there are visitors.
      if (range_bytes == 1 && c.ledger.size() > 600) {
        EXPECT_GT(seen.flushes, 3u) << where << ": the ledger was read as one range";
      }
    }
  }
}

// Any other ledger is the caller's to read: nothing is visited or flushed.
TEST_F(NewestFirstScan, AnyOtherLedgerIsLeftToTheCaller) {
  std::string long_in_order;
  // Forty records issued 100..139; the cases below break the order only at one end, by appending
  // 99 or putting 200 first.
  for (int i = 0; i < 40; ++i) long_in_order += line(100 + i, "R" + std::to_string(i));
  struct Case {
    const char* what;
    std::string ledger;
  };
  const Case cases[] = {
      {"one record older than the one before", line(5, "A") + line(7, "B") + line(6, "C")},
      {"the same after blank lines, every line ended by CRLF",
       "\r\n  \r\n" + crlf(line(5, "A")) + crlf(line(7, "B")) + crlf(line(6, "C"))},
      {"the last record the oldest", long_in_order + line(99, "Z")},
      {"the first record the newest", line(200, "Z") + long_in_order},
      {"a record behind a look-alike and a record",
       line(5, "A") + look_alike(900) + line(8, "B") + line(7, "C")},
      {"a record behind a record in another layout",
       line(5, "A") +
           "{\"machine\":\"H-C\",\"issued\":9,\"name\":\"C\",\"reference\":\"C\","
           "\"plan\":\"yearly\",\"amount_cents\":1}\n" +
           line(8, "B")},
      {"a line that is not UTF-8", line(5, "A") + "\xC3(\n" + line(6, "B")},
  };
  for (const Case& c : cases) {
    write(kLedgerFile, c.ledger);
    for (const std::uint64_t range_bytes : {std::uint64_t{1}, std::uint64_t{1} << 20}) {
      // Each out-of-order ledger, at every range size and thread count, must report not in order
      // and flush nothing.
      for (const std::size_t threads : {1u, 2u, 4u}) {
        const Seen seen = scanned(range_bytes, threads);
        EXPECT_FALSE(seen.in_order) << c.what;
        EXPECT_EQ(seen.flushes, 0u) << c.what;
      }
    }
  }
  // With no ledger at all, in_order stays false and nothing is flushed.
  std::filesystem::remove(kLedgerFile);
  const Seen none = scanned(300);
  EXPECT_FALSE(none.in_order);
  EXPECT_EQ(none.flushes, 0u);
}

}  // namespace
}  // namespace vendor_ledger
