/*
 * Runs money_text over a table of cent amounts, covering leading zeros in the cents, the minus
 * placed after the R, and both 64-bit extremes; each failure is tagged with its amount.
 */
#include <gtest/gtest.h>

#include <vendor_ledger/vendor_ledger.hpp>

namespace vendor_ledger {
namespace {

TEST(MoneyText, Table) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "R0.00"},
      {5, "R0.05"},
      {99, "R0.99"},
      {100, "R1.00"},
      {500000, "R5000.00"},
      {12345678, "R123456.78"},
      {-5, "R-0.05"},
      {-50, "R-0.50"},
      {-100, "R-1.00"},
      {-150, "R-1.50"},
      {INT64_MAX, "R92233720368547758.07"},
      {INT64_MIN, "R-92233720368547758.08"},
  };
  for (const auto& [cents, text] : cases) EXPECT_EQ(money_text(cents), text) << cents;
}

}  // namespace
}  // namespace vendor_ledger
