/*
 * Tests of choose_sale's outcomes and of the text several_matches_text shows. sale_on builds a
 * sale with a fixed reference and plan, issued an hour into the given day and paid a minute after
 * that when asked; each BookSale pairs it with a ledger line number. The first test runs a table
 * of match lists and selectors through choose_sale and checks the outcome, and the index only when
 * a sale is picked. The second feeds choose_sale's own choice into the listing, as a caller would,
 * and checks the whole text or the example command it ends with.
 */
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
  // An hour past the day's start keeps the time inside that day, so day_of of it gives back the
  // parsed day.
  s.issued = day_start(*parse_day(day)) + 3600;
  if (paid) s.paid = s.issued + 60;
  s.test = test;
  return s;
}

TEST(SaleChoice, TheRulesForOneAndForSeveral) {
  // The line numbers leave gaps (3, 6 to 8), so that a --line case can name a line no match stands
  // on.
  const BookSale april_paid{sale_on("2025-04-18", true), 1},
      may_owing{sale_on("2025-05-20", false), 2}, may_paid{sale_on("2025-05-20", true), 4},
      june_test{sale_on("2025-06-01", false, true), 5}, june_owing{sale_on("2025-06-20", false), 9};
  const struct {
    const char* what;
    std::vector<BookSale> matches;
    std::optional<const char*> issued;
    std::optional<std::uint64_t> line;
    Outcome outcome;
    std::size_t index;
  } cases[] = {
      {"nothing matches", {}, std::nullopt, std::nullopt, Outcome::none, 0},
      {"one, paid or not", {april_paid}, std::nullopt, std::nullopt, Outcome::picked, 0},
      {"the one unpaid of two", {april_paid, may_owing}, std::nullopt, std::nullopt,
       Outcome::picked, 1},
      {"a test key does not count as unpaid", {april_paid, june_test, may_owing}, std::nullopt,
       std::nullopt, Outcome::picked, 2},
      {"two unpaid", {may_owing, june_owing}, std::nullopt, std::nullopt, Outcome::several, 0},
      {"none unpaid", {april_paid, may_paid}, std::nullopt, std::nullopt, Outcome::several, 0},
      {"--issued picks a paid one", {april_paid, may_owing}, "2025-04-18", std::nullopt,
       Outcome::picked, 0},
      {"--issued on no sale's day", {april_paid, may_owing}, "2025-04-19", std::nullopt,
       Outcome::none_selected, 0},
      {"--issued on the one sale's day", {april_paid}, "2025-04-18", std::nullopt, Outcome::picked,
       0},
      {"--issued not the one sale's day", {april_paid}, "2025-05-20", std::nullopt,
       Outcome::none_selected, 0},
      {"--issued on two sales' day", {may_owing, may_paid}, "2025-05-20", std::nullopt,
       Outcome::several, 0},
      {"--line picks one of two of a day", {may_owing, may_paid}, std::nullopt, 4, Outcome::picked,
       1},
      {"--line picks the paid one of two", {april_paid, may_owing}, std::nullopt, 1,
       Outcome::picked, 0},
      {"--line on no match's line", {may_owing, may_paid}, std::nullopt, 3,
       Outcome::none_selected, 0},
      {"--line and --issued that agree", {may_owing, may_paid}, "2025-05-20", 2, Outcome::picked,
       0},
      {"--line and --issued that do not", {april_paid, may_paid}, "2025-05-20", 1,
       Outcome::none_selected, 0},
  };
  for (const auto& c : cases) {
    SaleSelectors selectors;
    // A case without a day leaves issued_day unset, so only the line selector, if any, is tested.
    if (c.issued) selectors.issued_day = parse_day(*c.issued);
    selectors.line = c.line;
    const SaleChoice choice = choose_sale(c.matches, selectors);
    EXPECT_EQ(choice.outcome, c.outcome) << c.what;
    if (c.outcome == Outcome::picked) {
      EXPECT_EQ(choice.index, c.index) << c.what;
    }
  }
}

TEST(SaleChoice, TheListingSaysWhatToType) {
  const BookSale april{sale_on("2025-04-18", true), 7}, may{sale_on("2025-05-20", false), 12},
      may_again{sale_on("2025-05-20", false), 13};
  const std::vector<BookSale> both = {april, may};
  const auto text = [](const std::vector<BookSale>& matches, const char* command,
                       const char* typed, SaleSelectors selectors) {
    return several_matches_text(matches, command, typed, selectors,
                                choose_sale(matches, selectors));
  };
  // Each sale with its line; a day no other match has is the example's selector.
  EXPECT_EQ(text(both, "paid", " cm-m0c0d ", {}),
            "\" cm-m0c0d \" names 2 sales; say which one:\n"
            "  line 7   2025-04-18  CM-M0C0D  monthly  R0.00  paid 2025-04-18\n"
            "  line 12  2025-05-20  CM-M0C0D  monthly  R0.00  owing\n"
            "e.g.  sales-books paid cm-m0c0d --issued 2025-05-20\n");
  // Two of one day: only the line tells them apart, --issued or not.
  const std::vector<BookSale> three = {april, may, may_again};
  for (const SaleSelectors& selectors :
       {SaleSelectors{}, SaleSelectors{parse_day("2025-05-20"), std::nullopt}}) {
    EXPECT_TRUE(text(three, "receipt", "CM-M0C0D", selectors)
                    .ends_with("e.g.  sales-books receipt CM-M0C0D --line 13\n"));
  }
  // Selectors that hold for none are named; the example is then the last match.
  EXPECT_EQ(text(three, "paid", "CM-M0C0D", {parse_day("2025-05-20"), 7}),
            "\"CM-M0C0D\" names 3 sales, and not one issued on 2025-05-20 on line 7:\n"
            "  line 7   2025-04-18  CM-M0C0D  monthly  R0.00  paid 2025-04-18\n"
            "  line 12  2025-05-20  CM-M0C0D  monthly  R0.00  owing\n"
            "  line 13  2025-05-20  CM-M0C0D  monthly  R0.00  owing\n"
            "e.g.  sales-books paid CM-M0C0D --line 13\n");
  // A day no match was issued on gives none_selected, and the message names that day alone, with
  // no line.
  EXPECT_NE(text(both, "receipt", "it's me", {parse_day("2025-01-01"), std::nullopt})
                .find("and not one issued on 2025-01-01:\n"),
            std::string::npos);
  // One match that --line rules out is counted as "1 sale", in the singular.
  EXPECT_NE(text({april}, "receipt", "x", {std::nullopt, 8})
                .find("names 1 sale, and not one on line 8:\n"),
            std::string::npos);
  // Typed text a shell would split is quoted in the command shown.
  EXPECT_NE(text(both, "receipt", "it's me", {})
                .find("sales-books receipt 'it'\\''s me' --issued"),
            std::string::npos);
}

}  // namespace
}  // namespace sales
