// UTC days and months as plain numbers, so that periods and ages are
// counted with integer arithmetic: a day is the count of days since
// 1970-01-01, a month the count of months since January of year 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sales {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The UTC day that holds the moment (moments before 1970 included).
std::int64_t day_of(std::int64_t secs);
// The first second of a day, and its last.
std::int64_t day_start(std::int64_t day);
std::int64_t day_end(std::int64_t day);
// The day of a proleptic Gregorian date; month 1 to 12.
std::int64_t day_from_civil(std::int64_t year, unsigned month, unsigned day);
// "YYYY-MM-DD", as date_text writes the day's moments.
std::string day_text(std::int64_t day);

// The month that holds a moment; its first day; "YYYY-MM".
std::int64_t month_of(std::int64_t secs);
std::int64_t month_first_day(std::int64_t month);
std::string month_text(std::int64_t month);

// A day typed as YYYY-MM-DD and a month as YYYY-MM (four-digit year, two-
// digit month and day, a date that exists); nothing otherwise.
std::optional<std::int64_t> parse_day(std::string_view text);
std::optional<std::int64_t> parse_month(std::string_view text);

}  // namespace sales
