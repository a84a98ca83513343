/*
 * Checks the day range that paid --on accepts. Each day from the sale's issue through today is
 * taken and stamped at that day's start, and the days just outside are refused with a usage status
 * and the ledger line left as it was. The sale is issued late in its day and now is early in
 * today, so the check has to compare days rather than moments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.hpp"
#include "console.hpp"
#include "days.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace sales {
namespace {

using Paid = vendor_ledger::InTemporaryDirectory;

// A payment may have come in on any day from the sale's issue to today, both
// included, whatever the hour of either.
TEST_F(Paid, OnAnyDayFromTheIssueToToday) {
  // Issued at 23:00 on its day, so an --on of that same day is earlier than the issue moment yet
  // must still be taken.
  const std::int64_t issued = day_start(*parse_day("2025-03-10")) + 23 * 3600;
  // One second into 20 March, so --on of that day, stamped at its start, lies just before now.
  const std::int64_t now = day_start(*parse_day("2025-03-20")) + 1;
  const vendor_ledger::Sale sale = vendor_ledger::test_sale(issued, "CM-ON");
  const struct {
    const char* on;
    const char* refusal;  // none when the day is taken
  } cases[] = {
      {"2025-03-09", "--on 2025-03-09 is before the sale was issued, on 2025-03-10"},
      {"2025-03-10", nullptr},
      {"2025-03-15", nullptr},
      {"2025-03-20", nullptr},
      {"2025-03-21", "--on 2025-03-21 is after today, 2025-03-20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    // The ledger is written afresh for each case, so a payment recorded by an earlier case cannot
    // make a later one read as already paid.
    write(vendor_ledger::kLedgerFile, vendor_ledger::test_line(sale));
    const std::vector<std::string> args = {"paid", "CM-ON", "--on", c.on};
    TextConsole console;
    const int status = run_books(args, console, now);
    vendor_ledger::Sale paid = sale;
    if (c.refusal == nullptr) {
      // An accepted --on stamps the first second of that day, not the current time.
      paid.paid = day_start(*parse_day(c.on));
      EXPECT_EQ(status, kDone) << console.err;
      EXPECT_EQ(console.out, "Marked paid: CM-ON \u2014 Zo\u00eb CM-ON (yearly), R1500.00\n");
    } else {
      EXPECT_EQ(status, kUsage);
      EXPECT_NE(console.err.find(c.refusal), std::string::npos) << console.err;
    }
    // Checked in both branches: a refusal must leave the line byte for byte as it was written.
    EXPECT_EQ(read(vendor_ledger::kLedgerFile), vendor_ledger::test_line(paid));
  }
}

}  // namespace
}  // namespace sales
