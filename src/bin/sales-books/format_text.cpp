/*
 * Writes a double in fixed notation with a set number of decimals, turning non-finite values and
 * overlong output into "0".
 */
#include "format_text.hpp"

#include <charconv>
#include <cmath>

namespace sales {

std::string fixed_decimal(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) return "0";
  std::string text(buffer, end);
  // For example, -0.001 at two decimals would show "-0.00"; the sign is dropped so that zero is
  // always shown unsigned.
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

}  // namespace sales
