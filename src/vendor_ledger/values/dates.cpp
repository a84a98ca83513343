#include <charconv>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

namespace {

void append_two_digits(std::string& out, std::uint32_t value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::int64_t now_secs() {
  const std::int64_t secs = platform::clock_secs();
  return secs < 0 ? 0 : secs;
}

CivilDate civil_from_secs(std::int64_t secs) { return civil_from_days(floor_div(secs, 86400)); }

// Days are counted from 0000-03-01 so that the leap day ends each counted
// year, in eras of 400 years (146097 days). Every step stays far inside
// 64 bits for the days of any moment: |days| < 2^47.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string date_text(std::int64_t secs) { return date_text(civil_from_secs(secs)); }

std::string date_text(const CivilDate& date) {
  if (date.year >= 1000 && date.year <= 9999) {
    // Four-digit years, every date a ledger is likely to hold, in one go: a
    // report writes a date or two for each row.
    const auto year = static_cast<std::uint32_t>(date.year);
    const char text[] = {static_cast<char>('0' + year / 1000),
                         static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),
                         static_cast<char>('0' + year % 10),
                         '-',
                         static_cast<char>('0' + date.month / 10),
                         static_cast<char>('0' + date.month % 10),
                         '-',
                         static_cast<char>('0' + date.day / 10),
                         static_cast<char>('0' + date.day % 10)};
    return std::string(text, sizeof text);
  }
  char year[24];
  const auto [end, ec] = std::to_chars(year, year + sizeof year, date.year);
  std::string out(year, end);
  out += '-';
  append_two_digits(out, date.month);
  out += '-';
  append_two_digits(out, date.day);
  return out;
}

}  // namespace vendor_ledger
