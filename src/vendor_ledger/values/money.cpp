#include <cstdint>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// Written from its last digit back into a buffer and made a string once: a
// report writes an amount for each row. The magnitude is taken unsigned, so
// the smallest 64-bit amount needs no wider type.
std::string money_text(std::int64_t cents) {
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  char text[32];  // "R-", nineteen digits at most, the point
  char* at = text + sizeof text;
  const auto rest = static_cast<unsigned>(magnitude % 100);
  *--at = static_cast<char>('0' + rest % 10);
  *--at = static_cast<char>('0' + rest / 10);
  *--at = '.';
  std::uint64_t units = magnitude / 100;
  do {
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (cents < 0) *--at = '-';
  *--at = 'R';
  return std::string(at, text + sizeof text);
}

}  // namespace vendor_ledger
