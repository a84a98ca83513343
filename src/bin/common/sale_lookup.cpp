/*
 * Finds a sale from text a seller types. The text is checked for UTF-8, then trimmed and
 * upper-cased once into a key. Each sale's reference, then its installation number, is compared
 * with that key through upper_case_equals. not_found_line quotes the typed text back with invalid
 * bytes replaced.
 */
#include "sale_lookup.hpp"

namespace sales {

std::optional<std::string> typed_key(std::string_view typed) {
  // Text that is not UTF-8 has no upper case; it cannot be anyone's reference.
  if (!vendor_ledger::is_valid_utf8(typed)) return std::nullopt;
  return vendor_ledger::to_upper(vendor_ledger::trim_white_space(typed));
}

bool names_key(std::string_view machine, std::string_view reference, std::string_view key) {
  return vendor_ledger::upper_case_equals(reference, key) ||
         vendor_ledger::upper_case_equals(machine, key);
}

bool sale_matches(const vendor_ledger::Sale& sale, std::string_view key) {
  return names_key(sale.machine, sale.reference, key);
}

std::optional<std::size_t> find_sale(std::span<const vendor_ledger::Sale> sales,
                                     std::string_view typed) {
  const auto key = typed_key(typed);
  if (!key) return std::nullopt;
  for (std::size_t i = 0; i < sales.size(); ++i) {
    // Returning at the first hit means the earliest sale in ledger order wins when several share a
    // reference or installation number.
    if (sale_matches(sales[i], *key)) return i;
  }
  return std::nullopt;
}

std::string not_found_line(std::string_view typed) {
  return "No key issued against \"" + vendor_ledger::replace_invalid_utf8(typed) + "\".\n";
}

}  // namespace sales
