// Which one sale a typed reference names, when a renewal has given its
// reference or installation number several sales. One matching sale is
// the answer; of several, the selectors typed pick one (--issued DAY the one
// issued that day, --line N the one on line N of the ledger, both together
// the one both hold for), and without them the one unpaid non-test sale
// among them, if there is exactly one. Otherwise nothing is picked, and the
// seller is shown the matches and told what to type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "books.hpp"

namespace sales {

// What the seller typed to say which sale; nothing when not typed.
struct SaleSelectors {
  std::optional<std::int64_t> issued_day;  // --issued
  std::optional<std::uint64_t> line;       // --line: always names one sale, or none

  bool any() const { return issued_day || line; }
};

struct SaleChoice {
  // none_selected: the selectors typed hold for none of the matches.
  enum class Outcome { picked, none, several, none_selected };
  Outcome outcome = Outcome::none;
  std::size_t index = 0;  // of the sale picked, among the matches
};

// `matches` are the sales the typed text names, in file order.
SaleChoice choose_sale(std::span<const BookSale> matches, const SaleSelectors& selectors);

// What standard error says when nothing was picked from several: the
// matches, each with the line it stands on (issued day, plan, amount, paid
// day or owing), and a command to type that picks one:
// `sales-books {command} {typed} --issued DAY` when no other match was
// issued that day, else `--line N`.
std::string several_matches_text(std::span<const BookSale> matches, std::string_view command,
                                 std::string_view typed, const SaleSelectors& selectors,
                                 SaleChoice choice);

}  // namespace sales
