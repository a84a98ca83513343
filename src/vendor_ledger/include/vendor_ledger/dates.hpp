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
// The proleptic Gregorian UTC day holding the moment; any 64-bit value.
CivilDate civil_from_secs(std::int64_t secs);
// "{year}-{MM}-{DD}" of civil_from_secs.
std::string date_text(std::int64_t secs);

}  // namespace vendor_ledger
