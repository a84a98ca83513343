#include "money_total.hpp"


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

std::string MoneyTotal::text() const {
  __extension__ using Int128 = __int128;
  __extension__ using Uint128 = unsigned __int128;
  const auto sum = static_cast<Int128>((static_cast<Uint128>(static_cast<std::uint64_t>(high_)) << 64) | low_);
  Uint128 left = sum < 0 ? Uint128{0} - static_cast<Uint128>(sum) : static_cast<Uint128>(sum);
  std::string digits;  // least significant first
  do {
    digits += static_cast<char>('0' + static_cast<int>(left % 10));
    left /= 10;
  } while (left != 0 || digits.size() < 3);
  std::string out = sum < 0 ? "R-" : "R";
  out.append(digits.rbegin(), digits.rend() - 2);
  out += '.';
  out += digits[1];
  out += digits[0];
  return out;
}

}  // namespace sales
