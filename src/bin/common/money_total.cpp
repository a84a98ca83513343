#include "money_total.hpp"

#include <algorithm>
#include <utility>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

void MoneyTotal::add(std::int64_t cents) {
  // Add the amount as a 128-bit value: its two's-complement bits in the low
  // word, its sign (0 or -1) in the high one, plus the carry out of the low.
  const auto bits = static_cast<std::uint64_t>(cents);
  low_ += bits;
  if (low_ < bits) ++high_;
  if (cents < 0) --high_;
}

void MoneyTotal::add(const MoneyTotal& other) {
  low_ += other.low_;
  if (low_ < other.low_) ++high_;
  high_ += other.high_;
}

std::optional<std::int64_t> MoneyTotal::as_int64() const {
  // In range when the high word is only the sign of the low one.
  const bool low_negative = static_cast<std::int64_t>(low_) < 0;
  if (high_ != (low_negative ? -1 : 0)) return std::nullopt;
  return static_cast<std::int64_t>(low_);
}

void MoneyTotal::subtract(std::int64_t cents) {
  // The amount's 128-bit two's complement, negated word by word.
  const auto bits = static_cast<std::uint64_t>(cents);
  if (low_ < bits) --high_;
  low_ -= bits;
  if (cents < 0) ++high_;
}

void MoneyTotal::subtract(const MoneyTotal& other) {
  if (low_ < other.low_) --high_;
  low_ -= other.low_;
  high_ -= other.high_;
}

namespace {

// The sum's sign, and its magnitude's decimal digits, at least three of
// them so that units and cents can be cut apart.
std::pair<bool, std::string> sign_and_digits(std::int64_t high, std::uint64_t low) {
  __extension__ using Int128 = __int128;
  __extension__ using Uint128 = unsigned __int128;
  const auto sum = static_cast<Int128>((static_cast<Uint128>(static_cast<std::uint64_t>(high)) << 64) | low);
  Uint128 left = sum < 0 ? Uint128{0} - static_cast<Uint128>(sum) : static_cast<Uint128>(sum);
  std::string digits;  // least significant first
  do {
    digits += static_cast<char>('0' + static_cast<int>(left % 10));
    left /= 10;
  } while (left != 0 || digits.size() < 3);
  return {sum < 0, std::string(digits.rbegin(), digits.rend())};
}

}  // namespace

std::string MoneyTotal::text() const { return "R" + decimal_text(); }

std::string MoneyTotal::decimal_text() const {
  // Most sums fit in 64 bits, where the library's text is quicker than
  // dividing 128 bits digit by digit.
  if (const auto small = as_int64()) return vendor_ledger::money_text(*small).substr(1);
  const auto [negative, digits] = sign_and_digits(high_, low_);
  std::string out = negative ? "-" : "";
  out.append(digits, 0, digits.size() - 2);
  out += '.';
  out.append(digits, digits.size() - 2, 2);
  return out;
}

std::string MoneyTotal::cents_text() const {
  if (const auto small = as_int64()) return std::to_string(*small);
  const auto [negative, digits] = sign_and_digits(high_, low_);
  const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  return (negative ? "-" : "") + digits.substr(zeros);
}

}  // namespace sales
