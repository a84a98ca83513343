// Which one sale a typed reference names, when a renewal has given its
// reference or installation number several sales. One matching sale is
// the answer; of several, --issued DAY picks the one issued that day, and
// without it the one unpaid non-test sale among them, if there is exactly
// one. Otherwise nothing is picked, and the seller is shown the matches
// and told what to type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

struct SaleChoice {
  enum class Outcome { picked, none, several, none_that_day };
  Outcome outcome = Outcome::none;
  std::size_t index = 0;  // of the sale picked, among the matches
};

// `matches` are the sales the typed text names, in file order.
SaleChoice choose_sale(std::span<const vendor_ledger::Sale* const> matches,
                       std::optional<std::int64_t> issued_day);

// What standard error says when nothing was picked from several: the
// matches (issued day, plan, amount, paid day or owing) and the command to
// type, as `sales-books {command} {typed} --issued DAY`.
std::string several_matches_text(std::span<const vendor_ledger::Sale* const> matches,
                                 std::string_view command, std::string_view typed,
                                 std::optional<std::int64_t> issued_day);

}  // namespace sales
