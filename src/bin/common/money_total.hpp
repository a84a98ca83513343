// A sum of amounts in cents that cannot overflow.
//
// Each amount is a signed 64-bit count, so a handful of large ones already
// exceed that range. The sum is kept exact in 128 bits, as two 64-bit words,
// because a sum clamped at every step would depend on the order of the sales
// (the largest amount, added twice and taken off once, would come back as 0).
// The text shown is the whole sum too: a total clamped to 64 bits would look
// like any other sum and say nothing of being wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sales {

class MoneyTotal {
 public:
  void add(std::int64_t cents);
  // Adds another sum, as exactly as its amounts one by one.
  void add(const MoneyTotal& other);
  // Takes an amount off, as exactly: the smallest amount included, whose
  // negation has no 64-bit form.
  void subtract(std::int64_t cents);
  void subtract(const MoneyTotal& other);

  // The sum, when it fits in a signed 64-bit count.
  std::optional<std::int64_t> as_int64() const;

  bool is_positive() const { return high_ > 0 || (high_ == 0 && low_ > 0); }

  // The sum as money_text writes an amount: "R{units}.{cents}", R-0.50.
  std::string text() const;
  // The sum without the mark, for a spreadsheet: "1500.00", "-0.50".
  std::string decimal_text() const;
  // The sum in whole cents, all its digits: "150000", "-50".
  std::string cents_text() const;

  friend bool operator==(const MoneyTotal&, const MoneyTotal&) = default;

 private:
  // The sum is high_ * 2^64 + low_.
  std::int64_t high_ = 0;
  std::uint64_t low_ = 0;
};

}  // namespace sales
