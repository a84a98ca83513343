#include <charconv>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// Quotient and remainder are taken of the signed amount and only then made
// positive, so the smallest 64-bit amount needs no wider type.
std::string money_text(std::int64_t cents) {
  const std::int64_t units = cents / 100;
  const std::int64_t rest = cents % 100;
  const std::uint64_t units_magnitude =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const auto rest_magnitude = static_cast<unsigned>(rest < 0 ? -rest : rest);

  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, units_magnitude);
  std::string out = cents < 0 ? "R-" : "R";
  out.append(digits, end);
  out += '.';
  out += static_cast<char>('0' + rest_magnitude / 10);
  out += static_cast<char>('0' + rest_magnitude % 10);
  return out;
}

}  // namespace vendor_ledger
