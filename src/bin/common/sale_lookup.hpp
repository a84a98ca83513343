// The one rule by which text a seller types names a sale: its reference, or
// else its installation number, compared once both are upper-cased.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// What typed text must equal once a stored reference or installation number
// is upper-cased: the text trimmed and upper-cased; none when it is not UTF-8.
std::optional<std::string> typed_key(std::string_view typed);

// Whether the sale's reference or installation number upper-cased is `key`.
bool sale_matches(const vendor_ledger::Sale& sale, std::string_view key);
bool names_key(std::string_view machine, std::string_view reference, std::string_view key);

// The position of the first sale whose reference, or else whose installation
// number, equals the typed text once that is trimmed and upper-cased; none
// when no sale matches or the text is not valid UTF-8.
std::optional<std::size_t> find_sale(std::span<const vendor_ledger::Sale> sales,
                                     std::string_view typed);

// "No key issued against "{typed}"." with its line end. Typed text is quoted
// back as typed, except that bytes that are not UTF-8 show as U+FFFD so the
// console only ever receives UTF-8.
std::string not_found_line(std::string_view typed);

}  // namespace sales
