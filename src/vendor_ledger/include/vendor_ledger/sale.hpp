// One licence key sold, and its line in the ledger.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vendor_ledger {

// One licence key sold. Moments are whole seconds since 1970-01-01 UTC,
// amounts whole cents.
struct Sale {
  std::int64_t issued = 0;
  std::string machine, name, reference, plan;
  std::optional<std::int64_t> expires;
  std::int64_t amount_cents = 0;
  std::optional<std::int64_t> paid;
  bool test = false;
  std::string note;

  friend bool operator==(const Sale&, const Sale&) = default;
};

// The record's one-line JSON text, without a line end. Texts that are not
// valid UTF-8 have each bad sequence written as U+FFFD, so the line always
// reads back.
std::string sale_json(const Sale& sale);

// Reads one ledger line (without its line end) as a record, or says why not.
std::expected<Sale, std::string> parse_sale_line(std::string_view line);

}  // namespace vendor_ledger
