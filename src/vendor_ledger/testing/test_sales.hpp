// Plain records for the library's tests.
#pragma once

#include <cstdint>
#include <string>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// A yearly sale whose texts all follow from its reference; the name is not
// ASCII, so that every test also passes text through as UTF-8.
inline Sale test_sale(std::int64_t issued, std::string reference) {
  Sale s;
  s.issued = issued;
  s.machine = "H-" + reference;
  s.name = "Zo\xC3\xAB " + reference;
  s.reference = std::move(reference);
  s.plan = "yearly";
  s.amount_cents = 150000;
  return s;
}

// The record as a ledger line, line feed included.
inline std::string test_line(const Sale& s) { return sale_json(s) + "\n"; }

// The sale as paid at `when`.
inline Sale paid(Sale s, std::int64_t when) {
  s.paid = when;
  return s;
}

}  // namespace vendor_ledger
