// What the readers did not count: every reader that takes a LedgerCheck
// tells the same lines, with the same numbers, however the ledger is read
// (whole, in blocks of any size, in parts on threads), and still gives the
// records it gave before.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {

// Lets gtest print an unread line as its number and reason when an expectation fails.
void PrintTo(const UnreadLine& line, std::ostream* os) {
  *os << "line " << line.number << ": " << line.reason;
}

// Prints the whole check on one line so that a failed comparison shows which field differs.
void PrintTo(const LedgerCheck& check, std::ostream* os) {
  *os << "{" << check.unread_count << " unread of " << check.listed_at_most << " listed:";
  for (const UnreadLine& line : check.unread) {
    *os << " [";
    PrintTo(line, os);
    *os << "]";
  }
  if (check.not_utf8_line) *os << " not UTF-8 from line " << *check.not_utf8_line;
  if (check.unreadable) *os << " unreadable: " << check.unreadable->text;
  *os << "}";
}

namespace {

namespace fs = std::filesystem;

const std::string a = test_line(test_sale(1, "A")), b = test_line(test_sale(2, "B"));
// The amount is quoted, so it is a string rather than a whole number, and the line is counted as
// unread with that reason.
const std::string kQuotedAmount =
    R"({"issued":3,"machine":"H-C","name":"C","reference":"C","plan":"yearly","amount_cents":"150000"})";
// This line is valid JSON but has no issued member, so it is no record.
const std::string kNoIssued = R"({"machine":"H-D","name":"D","reference":"D","plan":"yearly","amount_cents":1})";

LedgerCheck expected_check(std::uint64_t count, std::vector<UnreadLine> lines) {
  LedgerCheck check;
  check.unread_count = count;
  check.unread = std::move(lines);
  return check;
}

// When a line is not UTF-8 the whole ledger goes unread. unread_count then holds every non-blank
// line; for example, a, blank, b, bad line and kNoIssued count 4.
LedgerCheck not_utf8_check(std::uint64_t line, std::uint64_t not_blank) {
  LedgerCheck check;
  check.not_utf8_line = line;
  check.unread_count = not_blank;
  return check;
}

// Thirteen lines that are no record, among records and blank lines.
std::string many_bad_lines() {
  std::string text;
  for (int i = 1; i <= 13; ++i) text += a + "bad " + std::to_string(i) + "\n\n";
  return text;
}

std::vector<UnreadLine> first_ten_of_many() {
  std::vector<UnreadLine> lines;
  for (std::uint64_t i = 0; i < 10; ++i) {
    lines.push_back({3 * i + 2, "not a record: it does not start with { or ["});
  }
  return lines;
}

struct Case {
  const char* what;
  std::string ledger;
  // The number of records load_ledger returns for this ledger.
  std::size_t records;  // what load_ledger gives
  LedgerCheck check;
};

const Case kCases[] = {
    {"records only", a + b, 2, {}},
    {"blank lines, white space and CRLF count for nothing", "\n \t\n" + a + "\r\n\xC2\xA0\n" + b, 2, {}},
    {"one line that is no record", a + b + "\n" + kNoIssued + "\n" + a, 3,
     expected_check(1, {{4, "issued is missing"}})},
    {"several, the last without a line end",
     "\n" + a + "# a note\r\n" + b + kQuotedAmount + "\n" + a + kNoIssued, 3,
     expected_check(3, {{3, "not a record: it does not start with { or ["},
                        {5, "amount_cents is not a whole number: \"150000\""},
                        {7, "issued is missing"}})},
    {"a NUL byte, and a number beyond range that is read",
     a + sale_json(test_sale(5, "E")) + '\0' + "\n" +
         R"({"issued":6,"machine":"H-F","name":"F","reference":"F","plan":"p","x":1e400,"amount_cents":1})" +
         "\n",
     2, expected_check(1, {{2, "it holds a NUL byte"}})},
    {"more than are listed", many_bad_lines(), 13, expected_check(13, first_ten_of_many())},
    {"not UTF-8 on the fourth line", a + "\n" + b + "{\"note\":\"caf\xE9\"}\n" + kNoIssued + "\n  \n", 0,
     not_utf8_check(4, 4)},
    {"not UTF-8 on the last line, without a line end", a + b + "bad\n" + a + "\xC3", 0,
     not_utf8_check(5, 5)},
};

class LedgerCheckTest : public InTemporaryDirectory {
 protected:
  // The smallest part size is a global setting, so it is put back to 4 MiB before the next test
  // runs.
  void TearDown() override {
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }
};

TEST_F(LedgerCheckTest, EveryReaderTellsTheSameLines) {
  for (const bool in_parts : {false, true}) {
    // In parts, as small as a line each, several to a thread.
    LedgerOptions options;
    options.reading_threads = in_parts ? 3 : 0;
    // A one-byte minimum lets the splitter cut after almost every line, so even these tiny ledgers
    // run through several threads.
    set_smallest_reading_part(in_parts ? 1 : std::uint64_t{4} << 20);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (in_parts ? ", in parts" : ""));
      write(kLedgerFile, c.ledger);
      const std::vector<Sale> records = load_ledger(options);
      ASSERT_EQ(records.size(), c.records);

      LedgerCheck loaded;
      EXPECT_EQ(load_ledger(loaded, options), records);
      EXPECT_EQ(loaded, c.check);

      LedgerCheck scanned;
      std::vector<Sale> seen;
      EXPECT_EQ(scan_ledger(
                    [&](const Sale& s) {
                      seen.push_back(s);
                      return true;
                    },
                    scanned, options),
                !c.check.not_utf8_line);
      if (!c.check.not_utf8_line) {
        EXPECT_EQ(seen, records);
      }
      EXPECT_EQ(scanned, c.check);

      // With one visitor there is a single part; with three, the ledger is split and the records
      // joined in part order must match a whole read.
      for (const std::size_t visitors : {1u, 3u}) {
        std::vector<std::vector<Sale>> parts(visitors);
        std::vector<std::function<void(const Sale&)>> visit;
        for (auto& part : parts) visit.emplace_back([&part](const Sale& s) { part.push_back(s); });
        LedgerCheck in_threads;
        EXPECT_EQ(scan_ledger_in_parts(visit, in_threads, options), !c.check.not_utf8_line);
        std::vector<Sale> joined;
        for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
        if (!c.check.not_utf8_line) {
          EXPECT_EQ(joined, records);
        }
        EXPECT_EQ(in_threads, c.check) << visitors << " visitors";
      }
      // With 10, check_ledger lists as many lines as the cases expect.
      EXPECT_EQ(check_ledger(10, options), c.check);
    }
  }
}

// Readers that hand on every unread line: the lines a check lists when it
// is asked to list them all, with their numbers (within its part, for the
// reader in parts) and reasons, while the check only counts them.
TEST_F(LedgerCheckTest, EveryUnreadLineHandedOnAsTheCheckWouldListIt) {
  LedgerOptions options;
  options.reading_threads = 3;
  set_smallest_reading_part(1);
  for (const Case& c : kCases) {
    if (c.check.not_utf8_line) continue;
    SCOPED_TRACE(c.what);
    write(kLedgerFile, c.ledger);
    LedgerCheck all;
    // SIZE_MAX lists every unread line, and this is the reference that the handed-on lines must
    // match.
    all.listed_at_most = SIZE_MAX;
    const std::vector<Sale> records = load_ledger(all, options);

    std::vector<UnreadLine> handed;
    std::vector<Sale> seen;
    LedgerCheck counted;
    counted.listed_at_most = SIZE_MAX;
    EXPECT_TRUE(scan_ledger_numbered(
        [&](const Sale& sale, std::uint64_t) {
          seen.push_back(sale);
          return true;
        },
        [&](std::uint64_t line, std::string_view reason) {
          handed.push_back({line, std::string(reason)});
        },
        counted, options));
    EXPECT_EQ(handed, all.unread);
    EXPECT_EQ(seen, records);
    EXPECT_EQ(counted.unread_count, all.unread_count);
    // When a handler for unread lines is given, the check only counts them and lists none.
    EXPECT_TRUE(counted.unread.empty());

    std::vector<std::vector<UnreadLine>> parts(3);
    std::vector<NumberedPartVisit> visit;
    std::vector<UnreadVisit> unread;
    for (auto& part : parts) {
      visit.emplace_back([](const Sale&, std::uint64_t) {});
      unread.emplace_back([&part](std::uint64_t line, std::string_view reason) {
        part.push_back({line, std::string(reason)});
      });
    }
    std::vector<std::uint64_t> part_lines;
    LedgerCheck in_parts;
    EXPECT_TRUE(scan_ledger_numbered_in_parts(visit, unread, part_lines, in_parts, options));
    std::vector<UnreadLine> joined;
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < part_lines.size(); ++k) {
      for (const UnreadLine& u : parts[k]) joined.push_back({before + u.number, u.reason});
      before += part_lines[k];
    }
    EXPECT_EQ(joined, all.unread);
    EXPECT_EQ(in_parts.unread_count, all.unread_count);
    EXPECT_TRUE(in_parts.unread.empty());
  }
}

// A line is numbered right wherever the blocks fall: across a block's end,
// in a line longer than a block, after CRLFs.
TEST_F(LedgerCheckTest, LinesAreNumberedAtEveryBlockSize) {
  // This ledger has CRLF, a last line without a line end and lines longer than small blocks.
  const Case& c = kCases[3];
  write(kLedgerFile, c.ledger);
  // Blocks run from one byte up to one byte past the file, so the last size holds the whole ledger
  // in one read.
  for (std::size_t block = 1; block <= c.ledger.size() + 1; ++block) {
    auto file = platform::open_regular_file(kLedgerFile);
    ASSERT_TRUE(file.has_value());
    LedgerCheck check;
    EXPECT_EQ(read_sales_in_blocks(*file, block, &check).size(), c.records) << block;
    EXPECT_EQ(check, c.check) << block;
  }
}

TEST_F(LedgerCheckTest, ListsAsManyAsAskedAndCountsTheRest) {
  write(kLedgerFile, many_bad_lines());
  // The list sizes cover none, fewer than the ten default, exactly 13 and more than exist.
  for (const std::size_t listed : {0u, 1u, 10u, 13u, 100u}) {
    LedgerCheck check;
    check.listed_at_most = listed;
    EXPECT_EQ(load_ledger(check).size(), 13u);
    EXPECT_EQ(check.listed_at_most, listed);
    EXPECT_EQ(check.unread_count, 13u);
    EXPECT_EQ(check.unread.size(), std::min<std::size_t>(listed, 13)) << listed;
    if (!check.unread.empty()) {
      EXPECT_EQ(check.unread.back().number, 3 * check.unread.size() - 1);
    }
    EXPECT_EQ(check_ledger(listed).unread, check.unread);
  }
}

// Past the point where the visit stops, lines are not read, but a byte that
// is not UTF-8 still makes the whole ledger unread.
TEST_F(LedgerCheckTest, AScanThatStopsChecksTheRestForUtf8Only) {
  // Stops after the first sale, so the bad line after it is never read or counted.
  const auto first_only = [](const Sale&) { return false; };
  write(kLedgerFile, a + "bad\n" + b + "\n");
  LedgerCheck check;
  EXPECT_TRUE(scan_ledger(first_only, check));
  EXPECT_EQ(check, LedgerCheck{});

  write(kLedgerFile, a + "bad\n" + b + "\n\xFF\n");
  EXPECT_FALSE(scan_ledger(first_only, check));
  EXPECT_EQ(check, not_utf8_check(5, 4));
}

TEST_F(LedgerCheckTest, AnAbsentLedgerHasNothingToTell) {
  LedgerCheck check;
  // A stale count must be cleared when the ledger is absent.
  check.unread_count = 7;  // what a check held before is forgotten
  EXPECT_TRUE(load_ledger(check).empty());
  EXPECT_EQ(check, LedgerCheck{});
  EXPECT_EQ(check_ledger(), LedgerCheck{});
  // Reading an absent ledger must not create it.
  EXPECT_FALSE(fs::exists(kLedgerFile));
}

// A ledger that is there but cannot be read is no empty ledger: the reason
// is told, and no reader waits on it.
TEST_F(LedgerCheckTest, ALedgerThatCannotBeReadSaysWhy) {
  const auto unreadable = [] {
    LedgerCheck check;
    EXPECT_TRUE(load_ledger(check).empty());
    EXPECT_EQ(check.unread_count, 0u);
    EXPECT_FALSE(check.not_utf8_line);
    EXPECT_EQ(check_ledger(), check);
    std::vector<std::function<void(const Sale&)>> visit(2, [](const Sale&) {});
    LedgerCheck in_parts;
    EXPECT_FALSE(scan_ledger_in_parts(visit, in_parts));
    EXPECT_EQ(in_parts, check);
    // The placeholder error makes the comparison fail visibly if no reason was given.
    return check.unreadable.value_or(IoError{IoErrorKind::os, "nothing said"});
  };

  fs::create_directory(kLedgerFile);
#ifdef _WIN32
  EXPECT_EQ(unreadable(), platform::os_error(ERROR_ACCESS_DENIED));
#else
  EXPECT_EQ(unreadable(), platform::os_error(EISDIR));
  fs::remove(kLedgerFile);

  // A FIFO is refused as not regular rather than opened, so no reader blocks waiting for a writer.
  ASSERT_EQ(::mkfifo(kLedgerFile, 0600), 0);
  EXPECT_EQ(unreadable(),
            (IoError{IoErrorKind::not_regular, "keys-issued.jsonl is not a regular file"}));
  fs::remove(kLedgerFile);

  // A link to a device whose reads never end must also be refused as not regular.
  fs::create_symlink("/dev/zero", kLedgerFile);
  EXPECT_EQ(unreadable().kind, IoErrorKind::not_regular);
  fs::remove(kLedgerFile);

  // The error names both the link and its missing target.
  fs::create_symlink("nowhere/keys-issued.jsonl", kLedgerFile);
  EXPECT_EQ(unreadable(),
            (IoError{IoErrorKind::broken_link,
                     "keys-issued.jsonl is a link to nowhere/keys-issued.jsonl, which does not exist"}));
#endif
}

}  // namespace
}  // namespace vendor_ledger
