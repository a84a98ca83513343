#include "newest_first_report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console.hpp"
#include "ledger_note.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;

constexpr std::int64_t kMarch14 = 1741944600;  // 2025-03-14 09:30 UTC

// A ledger in order of issue whose seconds repeat in runs of `runs[i]`
// sales each, every third paid and every seventh a test key.
std::vector<Sale> ledger_of_runs(const std::vector<int>& runs) {
  std::vector<Sale> ledger;
  std::int64_t second = kMarch14;
  for (const int run : runs) {
    for (int i = 0; i < run; ++i) {
      Sale sale;
      const std::size_t n = ledger.size();
      sale.issued = second;
      sale.machine = "H-5F20A4B1";
      sale.name = "Customer " + std::to_string(n);
      sale.reference = "R" + std::to_string(n);
      sale.plan = n % 2 == 0 ? "yearly" : "monthly";
      sale.amount_cents = static_cast<std::int64_t>(n) * 100;
      if (n % 3 == 0) sale.paid = second + 86400;
      sale.test = n % 7 == 6;
      ledger.push_back(sale);
    }
    second += 1 + (second % 3) * 86400;
  }
  return ledger;
}

// Sent out from the last part to the first, the report is the one a sort
// of the whole gives, wherever the parts begin: same-second runs cut by a
// part, or longer than several parts, still come out in ledger order.
TEST(NewestFirstReport, IsTheReportOfTheWholeWhereverThePartsBegin) {
  const std::vector<std::vector<int>> all_runs = {
      {1, 1, 1, 1, 1, 1, 1, 1}, {3, 1, 4, 1, 5, 9, 2, 6}, {12}, {1, 10, 1}, {2, 2, 2, 2, 2, 2},
  };
  for (const auto& runs : all_runs) {
    const std::vector<Sale> ledger = ledger_of_runs(runs);
    for (const bool owing : {false, true}) {
      const std::string whole = report_text(ledger, owing);
      EXPECT_EQ(newest_first_text(ledger, owing), whole);
      for (std::size_t cut = 0; cut <= ledger.size(); ++cut) {
        const std::size_t one[] = {cut};
        EXPECT_EQ(newest_first_text(ledger, owing, one), whole) << "cut at " << cut;
        for (std::size_t second = cut; second <= ledger.size(); ++second) {
          const std::size_t two[] = {cut, second, second + 1};
          EXPECT_EQ(newest_first_text(ledger, owing, two), whole)
              << "cuts at " << cut << ", " << second << " and " << second + 1;
        }
      }
    }
  }
}

// What is said in place of a table: no records, only test keys, nothing
// owing; and parts with nothing to list between parts that have rows.
TEST(NewestFirstReport, SaysWhatTheOtherListingSaysWithoutRows) {
  const std::vector<Sale> ledger = ledger_of_runs({1, 1, 1, 1, 1, 1, 1});
  const std::vector<Sale> none;
  const std::vector<Sale> test_key_only(ledger.begin() + 6, ledger.end());
  std::vector<Sale> all_paid = ledger;
  for (Sale& sale : all_paid) sale.paid = kMarch14;
  const std::vector<const std::vector<Sale>*> all = {&none, &test_key_only, &all_paid, &ledger};
  for (const auto* records : all) {
    for (const bool owing : {false, true}) {
      const std::size_t cuts[] = {1, 1, 3, 5};
      EXPECT_EQ(newest_first_text(*records, owing, cuts), report_text(*records, owing))
          << records->size() << " records, owing " << owing;
    }
  }
}

// A ledger in order of issue of many ranges, read by threads from its end,
// gives the report and the note the whole ledger kept in memory gives:
// same-second runs that straddle ranges, one longer than a range, CRLF
// line ends, blank and unreadable lines.
// Works in a new directory of its own, and leaves none behind.
class InNewDirectory {
 public:
  InNewDirectory() {
    for (int n = 0;; ++n) {
      dir_ = std::filesystem::temp_directory_path() / ("sales-report-test-" + std::to_string(n));
      if (std::filesystem::create_directory(dir_)) break;
    }
    std::filesystem::current_path(dir_);
  }
  ~InNewDirectory() {
    std::filesystem::current_path(was_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path was_ = std::filesystem::current_path();
  std::filesystem::path dir_;
};

TEST(ListSales, ALedgerInOrderOfIssueGoesOutAsTheWholeWould) {
  const InNewDirectory here;
  {
    std::ofstream ledger(vendor_ledger::kLedgerFile, std::ios::binary);
    std::int64_t second = kMarch14;
    for (int i = 0; i < 120000; ++i) {
      // Runs of a thousand sales a second, and one of forty thousand.
      if (i % 1000 == 0 && (i < 40000 || i >= 80000)) ++second;
      Sale sale;
      sale.issued = second;
      sale.machine = "H-" + std::to_string(i % 97);
      sale.name =
          i % 5 == 0 ? "Zo\u00EB Cabinetmakers " + std::to_string(i) : "Oak " + std::to_string(i);
      sale.reference = "CM-" + std::to_string(i);
      sale.plan = i % 3 == 0 ? "perpetual" : "monthly";
      sale.amount_cents = 1000 + i;
      if (i % 4 == 0) sale.paid = second + 86400;
      sale.test = i % 1001 == 0;
      ledger << vendor_ledger::sale_json(sale) << (i % 7 == 0 ? "\r\n" : "\n");
      if (i % 5003 == 0) ledger << "\n  \nnot a record\n";
    }
  }
  for (const bool owing : {false, true}) {
    vendor_ledger::LedgerCheck check;
    check.listed_at_most = kUnreadLinesListed;
    const std::vector<Sale> records = vendor_ledger::load_ledger(check);
    ASSERT_EQ(records.size(), 120000u);
    TextConsole console;
    list_sales(owing, console);
    EXPECT_TRUE(console.out == report_text(records, owing)) << "owing " << owing;
    EXPECT_EQ(console.err, unread_note(check));
  }
}

}  // namespace
}  // namespace sales
