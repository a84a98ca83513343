// The record's fields as the ledger's lines name them, in the order the
// writer puts them, and their values as JSON text. The writer lays out a
// line from these, and a rewrite that changes one field of a line someone
// else laid out writes just that member's value from them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

enum class SaleField : std::size_t {
  issued,
  machine,
  name,
  reference,
  plan,
  expires,
  amount_cents,
  paid,
  test,
  note,
};

inline constexpr std::size_t kSaleFieldCount = 10;

inline constexpr std::array<std::string_view, kSaleFieldCount> kSaleFieldNames = {
    "issued", "machine", "name", "reference", "plan",
    "expires", "amount_cents", "paid", "test", "note"};

inline constexpr std::string_view field_name(SaleField field) {
  return kSaleFieldNames[static_cast<std::size_t>(field)];
}

// Whether `field` holds the same value in both records.
bool same_field(const Sale& a, const Sale& b, SaleField field);

// Whether the writer leaves the member out: an optional field that is
// absent, a test flag that is false, an empty note.
bool writer_omits(const Sale& sale, SaleField field);

// Appends the field's value as JSON text: texts with the writer's escapes
// (invalid UTF-8 as U+FFFD), null for an absent optional field.
void append_field_value(std::string& out, const Sale& sale, SaleField field);

}  // namespace vendor_ledger
