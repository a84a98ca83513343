// scan_ledger hands over the records load_ledger gives, in the same order,
// and its answer still covers the whole file after the visit stops.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

class ScanLedger : public InTemporaryDirectory {
 protected:
  // Every record scan_ledger hands over, and its answer.
  static std::pair<std::vector<Sale>, bool> scanned(std::size_t stop_after = SIZE_MAX) {
    std::vector<Sale> seen;
    const bool read = scan_ledger([&](const Sale& s) {
      seen.push_back(s);
      return seen.size() < stop_after;
    });
    return {seen, read};
  }
};

const std::string a = sale_json(test_sale(1, "A")), b = sale_json(test_sale(2, "B"));

TEST_F(ScanLedger, HandsOverWhatLoadLedgerGives) {
  const std::string ledgers[] = {
      a + "\n" + b + "\n",
      a + "\r\n\n  \nnot json\n" + b,
      "{ \"issued\": 2, \"machine\": \"H-B\", \"name\": \"B\", \"reference\": \"B\", "
      "\"plan\": \"monthly\", \"amount_cents\": 2500 }\n" +
          a + "\n",
  };
  for (const std::string& text : ledgers) {
    write(kLedgerFile, text);
    const auto [seen, read] = scanned();
    EXPECT_TRUE(read) << text;
    EXPECT_EQ(seen, load_ledger()) << text;
    EXPECT_EQ(seen.size(), 2u) << text;
  }
}

TEST_F(ScanLedger, NoLedgerOrOneNotUtf8IsNoAnswer) {
  EXPECT_FALSE(scanned().second);  // absent
  std::filesystem::create_directory(kLedgerFile);
  EXPECT_FALSE(scanned().second);  // not a regular file
  std::filesystem::remove(kLedgerFile);
  // A bad byte after the point where the visit stops still counts.
  for (const std::string& text :
       {"\xFF\n" + a + "\n", a + "\n" + b + "\n\xC3(\n", a + "\n\xE6\x97"}) {
    write(kLedgerFile, text);
    EXPECT_FALSE(scanned(1).second) << text;
  }
}

TEST_F(ScanLedger, StopsWhenTheVisitSaysSo) {
  write(kLedgerFile, a + "\n" + b + "\n");
  const auto [seen, read] = scanned(1);
  EXPECT_TRUE(read);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().reference, "A");
}

// A search finds the first wanted record, however the lines are spelt and
// whether the ledger is read in one piece or in parts as small as a line;
// a bad byte anywhere, even in a part of a line it did not need, is no
// answer at all.
TEST_F(ScanLedger, FindFirstSaleIsTheFirstWantedRecordOfLoadLedger) {
  const Sale c = test_sale(3, "C");
  const std::string c_spaced =
      "{ \"issued\": 3, \"machine\": \"H-C\", \"name\": \"Zo\u00eb C\", "
      "\"reference\": \"C\", \"plan\": \"yearly\", \"amount_cents\": 150000 }";
  const std::string c_array = "[3,\"H-C\",\"Zo\u00eb C\",\"C\",\"yearly\",null,150000]";
  Sale later_b = test_sale(20, "B");
  const std::string ledger = a + "\n" + b + "\r\n" + c_spaced + "\n\n" + sale_json(c) + "\n" +
                             c_array + "\nnot json\n" + sale_json(later_b) + "\n" + a;
  const auto wanted_by = [](std::string machine_wanted, std::string reference_wanted) {
    return [=](std::string_view machine, std::string_view reference) {
      return machine == machine_wanted || reference == reference_wanted;
    };
  };
  const std::pair<std::string, std::string> searches[] = {{"H-A", "-"}, {"-", "B"},   {"H-C", "-"},
                                                          {"-", "C"},   {"H-Z", "C"}, {"-", "-"}};
  for (const bool in_parts : {false, true}) {
    LedgerOptions options;
    options.reading_threads = in_parts ? 3 : 0;
    set_smallest_reading_part(in_parts ? 1 : std::uint64_t{4} << 20);
    write(kLedgerFile, ledger);
    ASSERT_EQ(load_ledger().size(), 7u);
    for (const auto& [machine, reference] : searches) {
      const auto wanted = wanted_by(machine, reference);
      std::optional<Sale> expected;
      for (const Sale& sale : load_ledger()) {
        if (wanted(sale.machine, sale.reference)) {
          expected = sale;
          break;
        }
      }
      EXPECT_EQ(find_first_sale(wanted, options), expected) << machine << " / " << reference;
    }
    // Not UTF-8 after the reference of a line the search passes over, before
    // the match and after it.
    const std::string bad = a.substr(0, a.size() - 1) + ",\"note\":\"\xC3(\"}\n";
    for (const std::string& text : {a + "\n" + bad + b + "\n", b + "\n" + a + "\n" + bad}) {
      write(kLedgerFile, text);
      EXPECT_EQ(find_first_sale(wanted_by("-", "B"), options), std::nullopt) << in_parts;
    }
  }
  set_smallest_reading_part(std::uint64_t{4} << 20);
}

// Read in parts as small as a line, the parts' records one after another
// are load_ledger's, and a bad byte in any part is no answer at all.
TEST_F(ScanLedger, InPartsTheRecordsAreLoadLedgersInOrder) {
  LedgerOptions options;
  options.reading_threads = 3;
  set_smallest_reading_part(1);
  std::string ledger;
  for (int i = 0; i < 40; ++i) {
    ledger += i % 5 == 1
                  ? "not a record\n"
                  : sale_json(test_sale(i, "R" + std::to_string(i))) + (i % 7 ? "\n" : "\r\n");
  }
  for (const std::string& text : {ledger, ledger + a, std::string()}) {
    write(kLedgerFile, text);
    for (const std::size_t visitors : {1u, 2u, 3u, 5u}) {
      std::vector<std::vector<Sale>> parts(visitors);
      std::vector<std::function<void(const Sale&)>> visit;
      for (auto& part : parts) visit.emplace_back([&part](const Sale& s) { part.push_back(s); });
      EXPECT_TRUE(scan_ledger_in_parts(visit, options));
      std::vector<Sale> joined;
      std::size_t used = 0;
      for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
        if (!part.empty()) ++used;
      }
      EXPECT_EQ(joined, load_ledger()) << visitors << " visitors";
      EXPECT_LE(used, std::min<std::size_t>(visitors, 3));
      if (!text.empty() && visitors > 1) {
        EXPECT_GT(used, 1u) << "the ledger was not cut";
      }
    }
  }
  for (const std::string& bad :
       {"\xFF\n" + ledger, ledger + "\xC3(\n", ledger.substr(0, 900) + "\xE6\n" + ledger}) {
    write(kLedgerFile, bad);
    std::vector<std::function<void(const Sale&)>> visit(3, [](const Sale&) {});
    EXPECT_FALSE(scan_ledger_in_parts(visit, options));
  }
  set_smallest_reading_part(std::uint64_t{4} << 20);
}


// Numbered readers: every line counts, blank and unread ones included, and
// the numbers of parts put together are those of one reading of the file,
// however small the parts.
class NumberedScan : public InTemporaryDirectory {};

TEST_F(NumberedScan, NumbersAreTheFilesLines) {
  write(kLedgerFile, a + "\r\n\n  \nnot json\n" + b + "\n" + a + "\n\n" + b);
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"A", 1}, {"B", 5}, {"A", 6}, {"B", 8}};

  std::vector<std::pair<std::string, std::uint64_t>> seen;
  LedgerCheck check;
  EXPECT_TRUE(scan_ledger_numbered(
      [&](const Sale& s, std::uint64_t line) {
        seen.emplace_back(s.reference, line);
        return true;
      },
      check));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(check.unread_count, 1u);
  ASSERT_EQ(check.unread.size(), 1u);
  EXPECT_EQ(check.unread[0].number, 4u);

  set_smallest_reading_part(1);
  for (std::size_t parts : {1u, 2u, 3u, 4u}) {
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> by_part(parts);
    std::vector<NumberedPartVisit> visitors;
    for (std::size_t k = 0; k < parts; ++k) {
      visitors.emplace_back([&by_part, k](const Sale& s, std::uint64_t line) {
        by_part[k].emplace_back(s.reference, line);
      });
    }
    std::vector<std::uint64_t> part_lines;
    LedgerCheck parts_check;
    LedgerOptions options;
    options.reading_threads = parts;
    EXPECT_TRUE(scan_ledger_numbered_in_parts(visitors, part_lines, parts_check, options));
    std::vector<std::pair<std::string, std::uint64_t>> joined;
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < part_lines.size(); ++k) {
      for (auto [reference, line] : by_part[k]) joined.emplace_back(reference, before + line);
      before += part_lines[k];
    }
    EXPECT_EQ(joined, expected) << parts << " parts";
    EXPECT_EQ(parts_check, check) << parts << " parts";
    if (parts > 1) {
      EXPECT_GT(part_lines.size(), 1u) << "the ledger was not cut";
    }
  }
  set_smallest_reading_part(std::uint64_t{4} << 20);
}

// Ranges: flushed in file order, each as soon as it and those before it are read,
// whatever the size of the ranges and however many are read at once.
class RangesScan : public InTemporaryDirectory {
 protected:
  struct Seen {
    std::vector<std::pair<std::string, std::uint64_t>> flushed;  // reference, line in the file
    std::size_t flushes = 0;
    LedgerCheck check;
    bool read = false;
  };
  static Seen in_ranges(std::size_t visitor_count, std::size_t threads, std::uint64_t range_bytes) {
    Seen seen;
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> pending(visitor_count);
    std::vector<NumberedPartVisit> visitors;
    for (std::size_t k = 0; k < visitor_count; ++k) {
      visitors.emplace_back([&pending, k](const Sale& s, std::uint64_t line) {
        // Line numbers start again in a new range: the last must be flushed.
        if (!pending[k].empty() && line <= pending[k].back().second) {
          ADD_FAILURE() << "visitor " << k << " read a range before its last was flushed";
        }
        pending[k].emplace_back(s.reference, line);
      });
    }
    LedgerOptions options;
    options.reading_threads = threads;
    seen.read = scan_ledger_in_ranges(
        visitors, range_bytes,
        [&](std::size_t k, std::uint64_t before) {
          for (auto [reference, line] : pending[k]) seen.flushed.emplace_back(reference, before + line);
          pending[k].clear();
          ++seen.flushes;
        },
        seen.check, options);
    return seen;
  }
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    set_smallest_reading_part(1);
  }
  void TearDown() override {
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }
};

TEST_F(RangesScan, FlushesEveryRecordInFileOrderWithItsLine) {
  std::string ledger = a + "\r\n\n  \nnot json\n";
  std::vector<std::pair<std::string, std::uint64_t>> expected = {{"A", 1}};
  for (std::uint64_t line = 5; line < 40; line += 2) {
    ledger += (line % 4 == 1 ? b : a) + "\n\n";
    expected.emplace_back(line % 4 == 1 ? "B" : "A", line);
  }
  write(kLedgerFile, ledger);
  LedgerCheck one_reading;
  ASSERT_TRUE(scan_ledger_numbered([](const Sale&, std::uint64_t) { return true; }, one_reading));
  // Visitors and threads: as many ranges at once as there are of the fewer.
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1}, {1, 3}, {2, 2}, {3, 2}, {4, 4}};
  for (const auto& [visitor_count, threads] : shapes) {
    for (std::uint64_t range_bytes : {std::uint64_t{1}, std::uint64_t{700}, std::uint64_t{1} << 20}) {
      const Seen seen = in_ranges(visitor_count, threads, range_bytes);
      const std::string where = std::to_string(visitor_count) + " visitors, " +
                                std::to_string(threads) + " threads, ranges of " +
                                std::to_string(range_bytes) + " bytes";
      EXPECT_TRUE(seen.read) << where;
      EXPECT_EQ(seen.flushed, expected) << where;
      EXPECT_EQ(seen.check, one_reading) << where;
      if (range_bytes == 1) {
        EXPECT_GT(seen.flushes, visitor_count) << where << ": the ledger was read as one range";
      }
    }
  }
}

TEST_F(RangesScan, NothingFromALineThatIsNotUtf8OnIsFlushed) {
  std::string ledger;
  for (int i = 0; i < 12; ++i) ledger += a + "\n";
  ledger += "\xC3(\n";
  for (int i = 0; i < 12; ++i) ledger += b + "\n";
  write(kLedgerFile, ledger);
  for (const std::size_t visitor_count : {1u, 2u, 4u}) {
    const Seen seen = in_ranges(visitor_count, 2, 300);
    EXPECT_FALSE(seen.read);
    EXPECT_EQ(seen.check.not_utf8_line, 13u);
    EXPECT_EQ(seen.check.unread_count, 25u);
    for (const auto& [reference, line] : seen.flushed) {
      EXPECT_LT(line, 13u) << reference << " on line " << line << " was flushed";
    }
    EXPECT_FALSE(seen.flushed.empty()) << "no range before the bad line was flushed";
  }
  std::filesystem::remove(kLedgerFile);
  const Seen none = in_ranges(4, 2, 300);
  EXPECT_FALSE(none.read);
  EXPECT_EQ(none.flushes, 0u);
}

// Measured, then ranges: both readings see the bytes the ledger held when
// it was opened, though it grows or is written over in between.
TEST_F(RangesScan, TheRangesSeeWhatWasMeasured) {
  std::string ledger;
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  for (std::uint64_t line = 1; line <= 30; ++line) {
    ledger += (line % 3 == 0 ? b : a) + "\n";
    expected.emplace_back(line % 3 == 0 ? "B" : "A", line);
  }
#ifdef _WIN32
  // On Windows a rewrite waits for the readers of the ledger to close it.
  const bool cases[] = {false};
#else
  const bool cases[] = {false, true};
#endif
  for (const bool replaced : cases) {
    write(kLedgerFile, ledger);
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> measured_parts(2), pending(2);
    std::vector<NumberedPartVisit> measure, visitors;
    for (std::size_t k = 0; k < 2; ++k) {
      measure.emplace_back([&measured_parts, k](const Sale& s, std::uint64_t line) {
        measured_parts[k].emplace_back(s.reference, line);
      });
      visitors.emplace_back([&pending, k](const Sale& s, std::uint64_t line) {
        pending[k].emplace_back(s.reference, line);
      });
    }
    std::vector<std::pair<std::string, std::uint64_t>> measured, flushed;
    LedgerCheck check;
    LedgerOptions options;
    options.reading_threads = 2;
    EXPECT_TRUE(scan_ledger_measured_in_ranges(
        measure,
        [&](std::span<const std::uint64_t> part_lines) {
          std::uint64_t before = 0;
          for (std::size_t k = 0; k < part_lines.size(); ++k) {
            for (auto [reference, line] : measured_parts[k]) measured.emplace_back(reference, before + line);
            before += part_lines[k];
          }
          // Another program writes meanwhile: a sale appended, or the ledger
          // written over by the library's own rewrite.
          if (replaced) {
            const auto saved = save_ledger(std::vector<Sale>{test_sale(2, "B")});
            EXPECT_TRUE(saved.has_value()) << saved.error().text;
          } else {
            std::ofstream(kLedgerFile, std::ios::app) << b << "\n";
          }
        },
        visitors, 300,
        [&](std::size_t k, std::uint64_t before) {
          for (auto [reference, line] : pending[k]) flushed.emplace_back(reference, before + line);
          pending[k].clear();
        },
        check, options));
    EXPECT_EQ(measured, expected) << (replaced ? "replaced" : "appended");
    EXPECT_EQ(flushed, expected) << (replaced ? "replaced" : "appended");
    EXPECT_EQ(check.unread_count, 0u);
  }

  // A ledger that is not UTF-8 is not read a second time.
  write(kLedgerFile, ledger + "\xFF\n");
  std::vector<NumberedPartVisit> one{[](const Sale&, std::uint64_t) {}};
  bool measured = false, flushed = false;
  LedgerCheck check;
  EXPECT_FALSE(scan_ledger_measured_in_ranges(
      one, [&](std::span<const std::uint64_t>) { measured = true; }, one, 300,
      [&](std::size_t, std::uint64_t) { flushed = true; }, check));
  EXPECT_FALSE(measured || flushed);
  EXPECT_EQ(check.not_utf8_line, 31u);
}

TEST_F(NumberedScan, NoLedgerIsNoAnswer) {
  LedgerCheck check;
  EXPECT_FALSE(scan_ledger_numbered([](const Sale&, std::uint64_t) { return true; }, check));
  std::vector<std::uint64_t> part_lines{7};
  std::vector<NumberedPartVisit> one{[](const Sale&, std::uint64_t) {}};
  EXPECT_FALSE(scan_ledger_numbered_in_parts(one, part_lines, check));
  EXPECT_TRUE(part_lines.empty());
}

}  // namespace
}  // namespace vendor_ledger
