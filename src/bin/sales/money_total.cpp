#include "money_total.hpp"

#include <limits>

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

std::int64_t MoneyTotal::clamped() const {
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  if (high_ == 0 && low_ < kSignBit) return static_cast<std::int64_t>(low_);
  if (high_ == -1 && low_ >= kSignBit) return static_cast<std::int64_t>(low_);
  return high_ < 0 ? std::numeric_limits<std::int64_t>::min()
                   : std::numeric_limits<std::int64_t>::max();
}

}  // namespace sales
