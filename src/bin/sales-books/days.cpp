/*
 * Converts between moments in seconds since 1970, day numbers, month numbers and "YYYY-MM(-DD)"
 * text, all in UTC. A moment's day comes from floor division by the seconds in a day, and
 * day_start/day_end map a day back to its bounding seconds, clamped to the 64-bit range at the two
 * far ends. Typed dates are checked here and then turned into days by day_from_civil's arithmetic.
 * Days are written through the library's own date conversion, so a day's text always matches the
 * text the library gives its moments.
 */
#include "days.hpp"

#include <limits>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {
namespace {

using vendor_ledger::floor_div;

// The days of the first and last moments there are. Their first and last
// seconds lie beyond 64 bits: the moments are the day's bounds instead.
constexpr std::int64_t kFirstDay = std::numeric_limits<std::int64_t>::min() / kSecondsPerDay - 1;
// The maximum is positive, so truncating division is already the floor and needs no correction.
constexpr std::int64_t kLastDay = std::numeric_limits<std::int64_t>::max() / kSecondsPerDay;

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2100 are not; a negative year gives a
// remainder of zero in exactly the same cases.
bool is_leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, because it indexes the table directly; both callers here pass months
// that are already checked.
unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Accepts ASCII digits only, so a sign, a space or an empty text gives nothing; callers pass at
// most four characters, so the value stays at or below 9999.
std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Expects 0 to 99 and pads to two characters, so 3 gives "03"; it is only used for month numbers 1
// to 12.
std::string two_digits(std::int64_t value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

// Floor division puts negative moments on the day before: -1 and -86400 give day -1, and -86401
// gives day -2.
std::int64_t day_of(std::int64_t secs) { return floor_div(secs, kSecondsPerDay); }
std::int64_t day_start(std::int64_t day) {
  // On kFirstDay the first second would fall below the minimum, and past kLastDay the product
  // would overflow, so both ends return the nearest limit.
  if (day <= kFirstDay) return std::numeric_limits<std::int64_t>::min();
  if (day > kLastDay) return std::numeric_limits<std::int64_t>::max();
  return day * kSecondsPerDay;
}
std::int64_t day_end(std::int64_t day) {
  if (day < kFirstDay) return std::numeric_limits<std::int64_t>::min();
  // On kLastDay the day's last second would pass the maximum, so it returns the maximum instead;
  // days below kFirstDay collapse to the minimum.
  if (day >= kLastDay) return std::numeric_limits<std::int64_t>::max();
  return (day + 1) * kSecondsPerDay - 1;
}

// Worked example for 1970-01-01: y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and
// 4*146097+135080 is 719468, which the last step subtracts to give day 0; 146097 is the number of
// days in 400 Gregorian years.
std::int64_t day_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Counted from 0000-03-01, so that a leap day ends its year.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Floor division keeps yoe within 0 to 399 for negative years as well.
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  // March becomes 0 and February 11; (153*mp+2)/5 then gives the day on which each shifted month
  // starts, e.g. February at 337.
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Going through the library keeps the text identical to date_text's for every day, the farthest
// ones included.
std::string day_text(std::int64_t day) {
  return vendor_ledger::date_text(vendor_ledger::civil_from_days(day));
}

// For example, 1970-01 gives 1970*12 = 23640, and the second before 1970 gives 1969*12+11.
std::int64_t month_of(std::int64_t secs) {
  const vendor_ledger::CivilDate date = vendor_ledger::civil_from_secs(secs);
  return date.year * 12 + (date.month - 1);
}

std::int64_t month_first_day(std::int64_t month) {
  // Floor division maps negative month numbers correctly: -1 is year -1, month 12. 1970*12+1 is
  // February 1970, whose first day is 31.
  return day_from_civil(floor_div(month, 12), static_cast<unsigned>(month - floor_div(month, 12) * 12) + 1, 1);
}

std::string month_text(std::int64_t month) {
  const std::int64_t year = floor_div(month, 12);
  // The year is written without padding, so month -1 gives "-1-12" and years below 1000 are
  // shorter than four digits.
  return std::to_string(year) + "-" + two_digits(month - year * 12 + 1);
}

std::optional<std::int64_t> parse_month(std::string_view text) {
  // Only "YYYY-MM" with both fields unsigned passes, so years run from 0000 to 9999.
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  return static_cast<std::int64_t>(*year) * 12 + (*month - 1);
}

std::optional<std::int64_t> parse_day(std::string_view text) {
  if (text.size() != 10 || text[7] != '-') return std::nullopt;
  // The first seven characters go through parse_month, so the year and month rules are the same
  // for both forms.
  const auto month = parse_month(text.substr(0, 7));
  const auto day = digits(text.substr(8, 2));
  if (!month || !day) return std::nullopt;
  // The year is never negative here, so plain division and remainder agree with the floor.
  const std::int64_t year = *month / 12;
  const auto month_number = static_cast<unsigned>(*month % 12 + 1);
  // Rejects days that do not exist in the month, such as 2025-02-29, 1900-02-29, 2025-04-31 and
  // day 00.
  if (*day < 1 || *day > days_in_month(year, month_number)) return std::nullopt;
  return day_from_civil(year, month_number, *day);
}

}  // namespace sales
