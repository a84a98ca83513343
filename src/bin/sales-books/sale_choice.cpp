#include "sale_choice.hpp"

#include "days.hpp"
#include "terminal_text.hpp"

namespace sales {

SaleChoice choose_sale(std::span<const vendor_ledger::Sale* const> matches,
                       std::optional<std::int64_t> issued_day) {
  const auto only = [&](auto wanted) {
    SaleChoice choice;
    std::size_t found = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (!wanted(*matches[i])) continue;
      ++found;
      choice.index = i;
    }
    if (found == 1) choice.outcome = SaleChoice::Outcome::picked;
    return std::pair{choice, found};
  };
  if (matches.empty()) return {SaleChoice::Outcome::none, 0};
  if (issued_day) {
    auto [choice, found] =
        only([&](const vendor_ledger::Sale& sale) { return day_of(sale.issued) == *issued_day; });
    if (found == 0) choice.outcome = SaleChoice::Outcome::none_that_day;
    if (found > 1) choice.outcome = SaleChoice::Outcome::several;
    return choice;
  }
  if (matches.size() == 1) return {SaleChoice::Outcome::picked, 0};
  auto [choice, found] =
      only([](const vendor_ledger::Sale& sale) { return !sale.paid && !sale.test; });
  if (found != 1) choice.outcome = SaleChoice::Outcome::several;
  return choice;
}

std::string several_matches_text(std::span<const vendor_ledger::Sale* const> matches,
                                 std::string_view command, std::string_view typed,
                                 std::optional<std::int64_t> issued_day) {
  const std::string shown = vendor_ledger::replace_invalid_utf8(typed);
  std::string text;
  if (issued_day) {
    text += "\"" + shown + "\" names " + std::to_string(matches.size()) +
            (matches.size() == 1 ? " sale" : " sales") + ", and not one issued on " +
            day_text(*issued_day) + ":\n";
  } else {
    text += "\"" + shown + "\" names " + std::to_string(matches.size()) +
            " sales; say which one:\n";
  }
  for (const vendor_ledger::Sale* sale : matches) {
    text += "  " + vendor_ledger::date_text(sale->issued) + "  " + terminal_text(sale->reference) +
            "  " + terminal_text(sale->plan) + "  " + vendor_ledger::money_text(sale->amount_cents) +
            "  " + (sale->paid ? "paid " + vendor_ledger::date_text(*sale->paid) : "owing") +
            (sale->test ? "  (test key)" : "") + "\n";
  }
  // The trimmed text, quoted for a shell only when it needs to be.
  std::string word = vendor_ledger::trim_white_space(shown);
  if (word.empty() || word.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") !=
                          std::string::npos) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    word = quoted + "'";
  }
  const vendor_ledger::Sale* example = matches.back();
  text += "e.g.  sales-books " + std::string(command) + " " + terminal_text(word) +
          " --issued " + vendor_ledger::date_text(example->issued) + "\n";
  return text;
}

}  // namespace sales
