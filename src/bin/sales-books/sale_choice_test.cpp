#include "sale_choice.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "days.hpp"

namespace sales {
namespace {

using vendor_ledger::Sale;
using Outcome = SaleChoice::Outcome;

Sale sale_on(const char* day, bool paid, bool test = false) {
  Sale s;
  s.reference = "CM-M0C0D";
  s.plan = "monthly";
  s.issued = day_start(*parse_day(day)) + 3600;
  if (paid) s.paid = s.issued + 60;
  s.test = test;
  return s;
}

TEST(SaleChoice, TheRulesForOneAndForSeveral) {
  const Sale april_paid = sale_on("2025-04-18", true), may_owing = sale_on("2025-05-20", false),
             may_paid = sale_on("2025-05-20", true), june_test = sale_on("2025-06-01", false, true),
             june_owing = sale_on("2025-06-20", false);
  const struct {
    const char* what;
    std::vector<const Sale*> matches;
    std::optional<const char*> issued;
    Outcome outcome;
    std::size_t index;
  } cases[] = {
      {"nothing matches", {}, std::nullopt, Outcome::none, 0},
      {"one, paid or not", {&april_paid}, std::nullopt, Outcome::picked, 0},
      {"the one unpaid of two", {&april_paid, &may_owing}, std::nullopt, Outcome::picked, 1},
      {"a test key does not count as unpaid", {&april_paid, &june_test, &may_owing}, std::nullopt,
       Outcome::picked, 2},
      {"two unpaid", {&may_owing, &june_owing}, std::nullopt, Outcome::several, 0},
      {"none unpaid", {&april_paid, &may_paid}, std::nullopt, Outcome::several, 0},
      {"--issued picks a paid one", {&april_paid, &may_owing}, "2025-04-18", Outcome::picked, 0},
      {"--issued on no sale's day", {&april_paid, &may_owing}, "2025-04-19", Outcome::none_that_day,
       0},
      {"--issued on the one sale's day", {&april_paid}, "2025-04-18", Outcome::picked, 0},
      {"--issued not the one sale's day", {&april_paid}, "2025-05-20", Outcome::none_that_day, 0},
      {"--issued on two sales' day", {&may_owing, &may_paid}, "2025-05-20", Outcome::several, 0},
  };
  for (const auto& c : cases) {
    const auto issued = c.issued ? parse_day(*c.issued) : std::nullopt;
    const SaleChoice choice = choose_sale(c.matches, issued);
    EXPECT_EQ(choice.outcome, c.outcome) << c.what;
    if (c.outcome == Outcome::picked) {
      EXPECT_EQ(choice.index, c.index) << c.what;
    }
  }
}

TEST(SaleChoice, TheListingSaysWhatToType) {
  const Sale april = sale_on("2025-04-18", true), may = sale_on("2025-05-20", false);
  const std::vector<const Sale*> both = {&april, &may};
  EXPECT_EQ(several_matches_text(both, "paid", " cm-m0c0d ", std::nullopt),
            "\" cm-m0c0d \" names 2 sales; say which one:\n"
            "  2025-04-18  CM-M0C0D  monthly  R0.00  paid 2025-04-18\n"
            "  2025-05-20  CM-M0C0D  monthly  R0.00  owing\n"
            "e.g.  sales-books paid cm-m0c0d --issued 2025-05-20\n");
  // Typed text a shell would split is quoted in the command shown.
  EXPECT_NE(several_matches_text(both, "receipt", "it's me", parse_day("2025-01-01"))
                .find("not one issued on 2025-01-01"),
            std::string::npos);
  EXPECT_NE(several_matches_text(both, "receipt", "it's me", std::nullopt)
                .find("sales-books receipt 'it'\\''s me' --issued"),
            std::string::npos);
}

}  // namespace
}  // namespace sales
