/*
 * Tests the receipt's text, its licence line and its status line. The texts are checked against a
 * fixed paid yearly sale that each test alters. The whole receipt is compared with
 * `expected_receipt`. Odd values are checked to go in unchanged. The licence wording is checked to
 * follow `expires` rather than the plan's name, and the status to follow whether `paid` is set.
 */
#include "receipt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expected_receipt.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;

// The base sale. Each test copies it and changes only the fields it is about.
Sale yearly_paid() {
  return Sale{.issued = 1741944600,  // 2025-03-14
              .machine = "H-5F20A4B1",
              .name = "Oak & Pine Joinery",
              .reference = "CM-HA4B1",
              .plan = "yearly",
              .expires = 1773567000,  // 2026-03-15
              .amount_cents = 150000,
              .paid = 1742483100,  // 2025-03-20
              .note = "paid by EFT"};
}

// Splits on line feeds only. The text must end with one, or the `EXPECT_EQ` below fails for the
// text after it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

TEST(Receipt, WholeText) {
  const std::string expected = sales_test::expected_receipt(
      "CM-HA4B1",
      "Date issued      2025-03-14\n"
      "Customer         Oak & Pine Joinery\n"
      "Installation no  H-5F20A4B1\n"
      "Licence          yearly \u2014 runs to 2026-03-15\n"
      "\n"
      "Amount           R1500.00\n"
      "Status           PAID  2025-03-20\n");
  EXPECT_EQ(receipt_text(yearly_paid()), expected);
}

// Values go in as they are: no width, no cut, nothing marking a test key.
TEST(Receipt, ValuesAreInsertedWhole) {
  Sale sale = yearly_paid();
  sale.reference = "CM-\u00C9T\u00C9-2025-VERY-LONG-REFERENCE";
  sale.name = "A customer name far longer than any column of the report would hold";
  // An empty installation number leaves that line as its label and padding alone, with no text
  // after it.
  sale.machine = "";
  sale.amount_cents = -50;
  sale.paid.reset();
  sale.test = true;
  const std::vector<std::string> lines = lines_of(receipt_text(sale));
  // The count is asserted first, so the indexing below stays within the vector.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[8], "RECEIPT                                    " + sale.reference);
  EXPECT_EQ(lines[12], "Customer         " + sale.name);
  EXPECT_EQ(lines[13], "Installation no  ");
  // Fifty cents below zero shows the minus after the currency sign and keeps the leading zero.
  EXPECT_EQ(lines[16], "Amount           R-0.50");
  EXPECT_EQ(lines[17], "Status           UNPAID");
}

TEST(Receipt, LicenceAndStatus) {
  struct Case {
    const char* what;
    std::string plan;
    std::optional<std::int64_t> expires;
    std::optional<std::int64_t> paid;
    const char* licence;
    const char* status;
  };
  // The last case shows that `paid` and `expires` set to zero still count as present. A zero
  // payment moment reads as PAID, and an empty plan leaves only the dash and the date.
  const Case cases[] = {
      {"a rental, paid", "yearly", 1773567000, 1742483100, "yearly \u2014 runs to 2026-03-15",
       "PAID  2025-03-20"},
      {"the expiry decides, not the plan's name", "perpetual", 1773567000, std::nullopt,
       "perpetual \u2014 runs to 2026-03-15", "UNPAID"},
      {"a rental plan without an expiry", "monthly", std::nullopt, std::nullopt,
       "Perpetual licence \u2014 does not expire", "UNPAID"},
      {"an empty plan that expires", "", 0, 0, " \u2014 runs to 1970-01-01", "PAID  1970-01-01"},
  };
  for (const Case& c : cases) {
    Sale sale = yearly_paid();
    sale.plan = c.plan;
    sale.expires = c.expires;
    sale.paid = c.paid;
    EXPECT_EQ(licence_text(sale), c.licence) << c.what;
    EXPECT_EQ(status_text(sale), c.status) << c.what;
  }
}

}  // namespace
}  // namespace sales
