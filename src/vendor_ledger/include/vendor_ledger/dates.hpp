// Moments as whole seconds since 1970-01-01 UTC, and the days that hold them.
#pragma once

#include <cstdint>
#include <string>

namespace vendor_ledger {

struct CivilDate {
  std::int64_t year;
  std::uint32_t month, day;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The real-time clock in whole seconds since 1970 UTC; 0 before 1970.
std::int64_t now_secs();
// a / b rounded down (toward minus infinity), as days and periods are
// counted before 1970 too; b is not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
// The proleptic Gregorian UTC day holding the moment; any 64-bit value.
CivilDate civil_from_secs(std::int64_t secs);
// The date of a day counted from 1970-01-01 (day 0), for the days of
// every moment (civil_from_secs of the day's moments).
CivilDate civil_from_days(std::int64_t days);
// "{year}-{MM}-{DD}" of civil_from_secs, and of a date.
std::string date_text(std::int64_t secs);
std::string date_text(const CivilDate& date);

}  // namespace vendor_ledger
