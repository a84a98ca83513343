// What `paid` and `receipt` share: the typed reference, --issued and --line,
// read with one set of messages, and what is said when no one sale is picked.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "books.hpp"
#include "command.hpp"
#include "options.hpp"
#include "sale_choice.hpp"

namespace sales {

struct PickedWords {
  std::string typed;        // the reference as typed
  SaleSelectors selectors;  // --issued, --line
  ParsedOptions options;
};

// The reference, --issued and --line, and the command's own `rules` besides.
// Nothing after a usage error has been said.
std::optional<PickedWords> read_pick_words(const Run& run, std::string_view command,
                                           std::initializer_list<OptionRule> rules);

// The messages when `choice` picked nothing from `matches`, read from a
// ledger that could be read; returns the exit status, 2.
int say_not_picked(const Run& run, std::string_view command, const PickedWords& words,
                   std::span<const BookSale> matches, SaleChoice choice,
                   std::string_view not_found_more);

}  // namespace sales
