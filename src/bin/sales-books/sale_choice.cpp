/*
 * Picks the one sale a typed reference means when it matches several, and writes the message shown
 * when none can be picked. choose_sale runs one counting pass, the `only` lambda, with either the
 * typed selectors' test or an unpaid-and-not-test test, and turns the count into an outcome.
 * several_matches_text takes that outcome and the same selectors, lists every match with its line
 * number padded to one width, and ends with a command that would pick one. Both functions use
 * `selected`, so the example command is built on the rule choose_sale applied.
 */
#include "sale_choice.hpp"

#include <algorithm>

#include "days.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

// A selector that was not typed holds for every match; when both are typed, both must hold. The
// day is compared through day_of of the sale's issued time, not the time itself.
bool selected(const BookSale& match, const SaleSelectors& selectors) {
  return (!selectors.issued_day || day_of(match.sale.issued) == *selectors.issued_day) &&
         (!selectors.line || match.line == *selectors.line);
}

// "issued on 2025-08-12 on line 4": what the selectors typed ask for.
std::string selectors_text(const SaleSelectors& selectors) {
  std::string text;
  if (selectors.issued_day) text += "issued on " + day_text(*selectors.issued_day);
  if (selectors.line) {
    text += (text.empty() ? "on line " : " on line ") + std::to_string(*selectors.line);
  }
  return text;
}

// The trimmed text, quoted for a shell only when it needs to be.
std::string shell_word(std::string_view shown) {
  std::string word = vendor_ledger::trim_white_space(shown);
  // Text that is empty after trimming fails this test and is quoted as '', so a shell still sees
  // one argument.
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") ==
          std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen it): "it's me"
  // becomes 'it'\''s me'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

SaleChoice choose_sale(std::span<const BookSale> matches, const SaleSelectors& selectors) {
  // Counts the matches `wanted` accepts and keeps the index of the last one; the outcome becomes
  // picked only for a count of one and otherwise stays none, for the caller to rewrite.
  const auto only = [&](auto wanted) {
    SaleChoice choice;
    std::size_t found = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (!wanted(matches[i])) continue;
      ++found;
      choice.index = i;
    }
    if (found == 1) choice.outcome = SaleChoice::Outcome::picked;
    return std::pair{choice, found};
  };
  // Checked before the selectors, so a selector typed against no matches at all still gives none,
  // not none_selected.
  if (matches.empty()) return {SaleChoice::Outcome::none, 0};
  if (selectors.any()) {
    auto [choice, found] = only([&](const BookSale& match) { return selected(match, selectors); });
    if (found == 0) choice.outcome = SaleChoice::Outcome::none_selected;
    if (found > 1) choice.outcome = SaleChoice::Outcome::several;
    return choice;
  }
  // A lone match is picked even when it is paid or a test key.
  if (matches.size() == 1) return {SaleChoice::Outcome::picked, 0};
  auto [choice, found] =
      only([](const BookSale& match) { return !match.sale.paid && !match.sale.test; });
  // Without selectors, no unpaid sale and two or more unpaid sales both give several;
  // none_selected is only reached through typed selectors.
  if (found != 1) choice.outcome = SaleChoice::Outcome::several;
  return choice;
}

std::string several_matches_text(std::span<const BookSale> matches, std::string_view command,
                                 std::string_view typed, const SaleSelectors& selectors,
                                 SaleChoice choice) {
  const std::string shown = vendor_ledger::replace_invalid_utf8(typed);
  const bool none_selected = choice.outcome == SaleChoice::Outcome::none_selected;
  std::string text = "\"" + shown + "\" names " + std::to_string(matches.size()) +
                     (matches.size() == 1 ? " sale" : " sales");
  text +=
      none_selected ? ", and not one " + selectors_text(selectors) + ":\n" : "; say which one:\n";
  std::uint64_t last_line = 0;
  for (const BookSale& match : matches) last_line = std::max(last_line, match.line);
  const std::size_t width = std::to_string(last_line).size();
  for (const BookSale& match : matches) {
    const vendor_ledger::Sale& sale = match.sale;
    const std::string line = std::to_string(match.line);
    text += "  line " + line + std::string(width - line.size(), ' ') + "  " +
            vendor_ledger::date_text(sale.issued) + "  " + terminal_text(sale.reference) + "  " +
            terminal_text(sale.plan) + "  " + vendor_ledger::money_text(sale.amount_cents) + "  " +
            (sale.paid ? "paid " + vendor_ledger::date_text(*sale.paid) : "owing") +
            (sale.test ? "  (test key)" : "") + "\n";
  }
  // The last of the sales the selectors let through (of all, when they let
  // none through), by its day when that is no other match's, else by its line.
  const BookSale* example = &matches.back();
  // With no selectors, `selected` holds for every match, so this leaves the example at the last
  // match.
  if (!none_selected) {
    for (const BookSale& match : matches) {
      if (selected(match, selectors)) example = &match;
    }
  }
  const std::int64_t day = day_of(example->sale.issued);
  // Counted over all matches, not just the selected ones, so a day any other match shares falls
  // back to --line.
  const bool day_is_its_own = std::ranges::count_if(matches, [&](const BookSale& match) {
                                return day_of(match.sale.issued) == day;
                              }) == 1;
  text +=
      "e.g.  sales-books " + std::string(command) + " " + terminal_text(shell_word(shown)) +
      (day_is_its_own ? " --issued " + day_text(day) : " --line " + std::to_string(example->line)) +
      "\n";
  return text;
}

}  // namespace sales
