// Changing the first matching record without a list of records must leave
// exactly the ledger that update_ledger leaves for the same change, whatever
// the lines around it look like.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/ledger_layouts.hpp"
#include "vendor_ledger/testing/random_sales.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

// Each test runs twice: reading the ledger in one piece, and in parts as
// small as a line, read by threads at once as a large ledger is.
class UpdateFirstSale : public InTemporaryDirectory, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    // An unfinished last line is waited for; the tests need not wait long.
    options_.unfinished_line_patience = std::chrono::milliseconds(1);
    options_.late_line_patience = std::chrono::milliseconds(1);
    if (GetParam()) {
      options_.reading_threads = 3;
      set_smallest_reading_part(1);
    }
  }
  LedgerOptions options_;  // in parts, several to a thread, when the parameter says so

  void TearDown() override {
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }

  // Runs both on `text` with the change "mark paid, and note it" on the
  // first record whose reference is `wanted`; expects the same outcome and
  // the same bytes.
  void expect_same_as_update_ledger(const std::string& text, const std::string& wanted,
                                    const std::string& what) {
    const auto matches = [&](const Sale& sale) { return sale.reference == wanted; };
    const auto change = [](Sale& sale) {
      if (sale.paid) return false;
      sale.paid = 1700000000;
      sale.note = "paid \"late\"";
      return true;
    };
    write(kLedgerFile, text);
    const auto by_list = update_ledger([&](std::vector<Sale>& sales) {
      for (Sale& sale : sales) {
        if (matches(sale)) return change(sale);
      }
      return false;
    }, options_);
    const std::string expected = read(kLedgerFile);

    write(kLedgerFile, text);
    int changes = 0;
    const auto by_pass = update_first_sale(matches, [&](Sale& sale) {
      ++changes;
      return change(sale);
    }, options_);
    EXPECT_TRUE(by_list.has_value() && by_pass.has_value()) << what;
    if (by_list && by_pass) {
      EXPECT_EQ(*by_pass, *by_list) << what;
    }
    EXPECT_LE(changes, 1) << what;
    EXPECT_EQ(read(kLedgerFile), expected) << what;

    // The same, found as `sales paid` finds it: lines it does not want read
    // only as far as their reference.
    write(kLedgerFile, text);
    const auto by_head = update_first_wanted_sale(
        [&](std::string_view, std::string_view reference) { return reference == wanted; }, change,
        options_);
    EXPECT_TRUE(by_head.has_value()) << what;
    if (by_list && by_head) {
      EXPECT_EQ(*by_head, *by_list) << what;
    }
    EXPECT_EQ(read(kLedgerFile), expected) << what << ", found by its head";

    // The same, chosen among every wanted record, each given with its line
    // as the numbered reader numbers it.
    write(kLedgerFile, text);
    std::vector<std::uint64_t> numbered;
    LedgerCheck check;
    const bool reads = scan_ledger_numbered(
        [&](const Sale& sale, std::uint64_t line) {
          if (sale.reference == wanted) numbered.push_back(line);
          return true;
        },
        check, options_);
    if (!reads) numbered.clear();
    std::optional<std::vector<std::uint64_t>> given;
    const auto by_choice = update_wanted_sales(
        [&](std::string_view, std::string_view reference) { return reference == wanted; },
        [&](std::span<Sale> sales, std::span<const std::uint64_t> lines) {
          given.emplace(lines.begin(), lines.end());
          return !sales.empty() && change(sales.front());
        },
        options_);
    EXPECT_TRUE(by_choice.has_value()) << what;
    if (by_list && by_choice) {
      EXPECT_EQ(*by_choice, *by_list) << what;
    }
    EXPECT_EQ(read(kLedgerFile), expected) << what << ", chosen among every match";
    // Not offered at all from a ledger that does not read.
    EXPECT_EQ(given.has_value(), reads) << what;
    EXPECT_EQ(given.value_or(std::vector<std::uint64_t>{}), numbered) << what;
  }
};

const Sale kA = test_sale(1, "A"), kB = test_sale(2, "B"), kC = test_sale(3, "C");
const std::string a = sale_json(kA), b = sale_json(kB), c = sale_json(kC);

TEST_P(UpdateFirstSale, WritesWhatUpdateLedgerWritesAroundEveryKindOfLine) {
  const std::string b_spaced = b + "  ";
  const std::string b_default_note = b.substr(0, b.size() - 1) + ",\"note\":\"\"}";
  std::vector<LedgerText> ledgers = three_records_in_every_layout(a, b, c);
  ledgers.insert(ledgers.end(), {
      {"an unfinished line that is not a record", a + "\n" + b + "\n" + c + "\n{\"iss"},
      {"records not in the writer's layout, one twice",
       b_default_note + "\n" + a + "\n" + b_spaced + "\n" + c + "\n"},
      {"the same reference twice", a + "\n" + b + "\n" + b_spaced + "\n" + c + "\n"},
      {"not UTF-8 past the record", a + "\n" + b + "\n" + c + "\nbad \xC3\n"},
      {"not UTF-8 in the plan of a record before",
       a + "\n" + std::string(b).insert(b.find("\"plan\":\"") + 8, "\xC3(") + "\n" + c + "\n"},
      {"not UTF-8 in the name of a record before",
       a + "\n" + std::string(b).insert(b.find("\"name\":\"") + 8, "\xC3(") + "\n" + c + "\n"},
      {"empty", ""},
  });
  for (const auto& [what, text] : ledgers) {
    for (const char* wanted : {"A", "B", "C", "none"}) {
      expect_same_as_update_ledger(text, wanted, std::string(what) + ", changing " + wanted);
    }
  }
}

TEST_P(UpdateFirstSale, WritesWhatUpdateLedgerWritesOnRandomLedgers) {
  RandomSales random(7);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(random.next() % 60);
    for (int i = 0; i < lines; ++i) {
      Sale sale = random.make();
      sale.reference = "R" + std::to_string(random.next() % 8);
      if (random.next() % 3 == 0) sale.paid.reset();
      std::string line = sale_json(sale);
      switch (random.next() % 8) {
        case 0:
          line += " ";
          break;  // a record out of layout
        case 1:
          line += "\r";
          break;  // a CRLF line
        case 2:
          line = "not a record";
          break;
        case 3:
          line = random.coin() ? "" : " \t";
          break;
        default:
          break;
      }
      text += line;
      if (i + 1 < lines || random.coin()) text += '\n';
    }
    const std::string wanted = "R" + std::to_string(random.next() % 9);
    expect_same_as_update_ledger(text, wanted, "round " + std::to_string(round));
  }
}

TEST_P(UpdateFirstSale, ChangesOnlyTheFirstMatchAndNothingWhenTheChangeDeclines) {
  // Both B records are alike but for `issued`: the change is offered the first.
  std::vector<std::int64_t> offered;
  Sale later_b = kB;
  later_b.issued = 20;
  const std::string text = test_line(kA) + test_line(kB) + test_line(later_b) + test_line(kC);
  write(kLedgerFile, text);
  const auto declined = update_first_sale([](const Sale& sale) { return sale.reference == "B"; },
                                          [&](Sale& sale) {
                                            offered.push_back(sale.issued);
                                            return false;
                                          }, options_);
  ASSERT_TRUE(declined.has_value());
  EXPECT_FALSE(*declined);
  EXPECT_EQ(offered, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(read(kLedgerFile), text);
  EXPECT_FALSE(std::filesystem::exists(kLedgerTempFile));

  Sale paid_b = kB;
  paid_b.paid = 5;
  const auto changed = update_first_sale([](const Sale& sale) { return sale.reference == "B"; },
                                         [](Sale& sale) {
                                           sale.paid = 5;
                                           return true;
                                         }, options_);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(read(kLedgerFile),
            test_line(kA) + test_line(paid_b) + test_line(later_b) + test_line(kC));
}

TEST_P(UpdateFirstSale, ChangesWhicheverOfTheWantedRecordsTheChoiceChanges) {
  Sale later_b = kB, paid_b = kB, noted_later_b = later_b;
  later_b.issued = 20;
  noted_later_b = later_b;
  noted_later_b.note = "upgraded";
  paid_b.paid = 5;
  const auto is_b = [](std::string_view, std::string_view reference) { return reference == "B"; };
  const std::string text =
      test_line(kA) + test_line(kB) + "\n" + "a note\n" + test_line(later_b) + test_line(kC);
  write(kLedgerFile, text);

  // Every B, in file order with its line; declining writes nothing, and so
  // does a change that changes nothing.
  for (const bool accept : {false, true}) {
    std::vector<std::int64_t> offered;
    std::vector<std::uint64_t> lines_offered;
    const auto unchanged = update_wanted_sales(
        is_b,
        [&](std::span<Sale> sales, std::span<const std::uint64_t> lines) {
          for (const Sale& sale : sales) offered.push_back(sale.issued);
          lines_offered.assign(lines.begin(), lines.end());
          return accept;
        },
        options_);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(offered, (std::vector<std::int64_t>{2, 20}));
    EXPECT_EQ(lines_offered, (std::vector<std::uint64_t>{2, 5}));
    EXPECT_EQ(read(kLedgerFile), text);
    EXPECT_FALSE(std::filesystem::exists(kLedgerTempFile));
  }

  // The later one alone, then both: only their lines are written anew.
  const auto later = update_wanted_sales(
      is_b,
      [](std::span<Sale> sales, auto) {
        sales[1].note = "upgraded";
        return true;
      },
      options_);
  ASSERT_TRUE(later.has_value());
  EXPECT_TRUE(*later);
  EXPECT_EQ(read(kLedgerFile), test_line(kA) + test_line(kB) + "\n" + "a note\n" +
                                   test_line(noted_later_b) + test_line(kC));
  const auto both = update_wanted_sales(
      is_b,
      [](std::span<Sale> sales, auto) {
        sales[0].paid = 5;
        sales[1].paid = 5;
        return true;
      },
      options_);
  ASSERT_TRUE(both.has_value());
  noted_later_b.paid = 5;
  EXPECT_EQ(read(kLedgerFile), test_line(kA) + test_line(paid_b) + "\n" + "a note\n" +
                                   test_line(noted_later_b) + test_line(kC));

  // A record the writers refuse is refused here too, and nothing is written.
  const std::string before = read(kLedgerFile);
  const auto refused = update_wanted_sales(
      is_b,
      [](std::span<Sale> sales, auto) {
        sales[0].name = "\xC3(";
        return true;
      },
      options_);
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(read(kLedgerFile), before);

  // No ledger, or one that is not UTF-8: the choice is never offered. An
  // empty one offers no records.
  for (const auto& [what, ledger] :
       {std::pair<const char*, std::optional<std::string>>{"absent", std::nullopt},
        {"not UTF-8", test_line(kB) + "\xC3\n"},
        {"empty", ""}}) {
    std::filesystem::remove(kLedgerFile);
    if (ledger) write(kLedgerFile, *ledger);
    std::optional<std::size_t> offered;
    const auto none = update_wanted_sales(
        is_b,
        [&](std::span<Sale> sales, auto) {
          offered = sales.size();
          return true;
        },
        options_);
    ASSERT_TRUE(none.has_value()) << what;
    EXPECT_FALSE(*none) << what;
    EXPECT_EQ(offered, ledger && ledger->empty() ? std::optional<std::size_t>(0) : std::nullopt)
        << what;
    EXPECT_EQ(std::filesystem::exists(kLedgerFile), ledger.has_value()) << what;
  }
}

TEST_P(UpdateFirstSale, AbsentLedgerMatchesNothingAndAFailedRewriteChangesNothing) {
  bool called = false;
  const auto absent =
      update_first_sale([](const Sale&) { return true; }, [&](Sale&) { return called = true; }, options_);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(*absent);
  EXPECT_FALSE(called);
  EXPECT_FALSE(std::filesystem::exists(kLedgerFile));

  // A directory where the temporary file goes: the rewrite cannot begin.
  const std::string text = test_line(kA) + test_line(kB);
  write(kLedgerFile, text);
  std::filesystem::create_directory(kLedgerTempFile);
  const auto failed = update_first_sale([](const Sale&) { return true; },
                                        [](Sale& sale) { return (sale.paid = 1).has_value(); }, options_);
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(read(kLedgerFile), text);
}

INSTANTIATE_TEST_SUITE_P(InOnePieceAndInParts, UpdateFirstSale, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "InParts" : "InOnePiece"; });

class WriteCopy : public InTemporaryDirectory {};

TEST_F(WriteCopy, CopiesTheRangeAskedForAndRefusesToRunPastTheSource) {
  std::string source_text;
  for (int i = 0; i < 100000; ++i) source_text += static_cast<char>('a' + i % 26);
  // A source on another file system, where there is one, takes the path
  // through our own buffer: copy_file_range refuses to cross file systems.
  const std::string elsewhere = "/dev/shm/vendor-ledger-copy-" + dir_.filename().string();
  for (const std::string& source_path : {std::string("source"), elsewhere}) {
    std::error_code ignored;
    if (source_path == elsewhere && !std::filesystem::is_directory("/dev/shm", ignored)) continue;
    write(source_path, source_text);
    auto source = platform::open_regular_file(source_path.c_str());
    ASSERT_TRUE(source.has_value());
    auto target = platform::create_no_follow("target");
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(target->write_all("head:").has_value());
    ASSERT_TRUE(target->write_copy(*source, 3, 70000).has_value()) << source_path;
    ASSERT_TRUE(target->write_copy(*source, 0, 0).has_value()) << source_path;
    const auto past_end = target->write_copy(*source, 99990, 11);
    ASSERT_FALSE(past_end.has_value()) << source_path;
    EXPECT_EQ(past_end.error().text, platform::source_ended().text);
    ASSERT_TRUE(target->close().has_value());
    // What was copied before the source ran out stays; the caller gives up
    // the whole file on the error.
    EXPECT_EQ(read("target"), "head:" + source_text.substr(3, 70000) + source_text.substr(99990))
        << source_path;
    std::filesystem::remove(source_path, ignored);
  }
}

}  // namespace
}  // namespace vendor_ledger
