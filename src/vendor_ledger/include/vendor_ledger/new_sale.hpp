// The making of a new sale: its plan and price, and its reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vendor_ledger/sale.hpp"

namespace vendor_ledger {

struct PlanOutcome {
  std::string plan;
  std::int64_t amount_cents;
  bool test;

  friend bool operator==(const PlanOutcome&, const PlanOutcome&) = default;
};

// Plan, price and test flag of a licence term; no term means perpetual.
PlanOutcome plan_for_term(std::optional<std::int64_t> term_secs);
// "CM-" + prefix before the first hyphen + last four characters of the rest.
std::string reference_for_installation(std::string_view installation);

// The one rule for what a new sale's texts may hold, which every program
// that records sales (record-sale, sales-books) asks before append_sale: not
// empty, UTF-8, and no control character (has_control_character: C0, C1,
// the bidirectional overrides), since each is shown on reports and receipts.
// The writers themselves do not ask it: they keep writing every record the
// line format can hold, escapes included, as existing ledgers and callers
// rely on that.
enum class NewTextFault { empty, not_utf8, control_character };
std::optional<NewTextFault> new_sale_text_fault(std::string_view text);

// The first of a new sale's texts that breaks the rule, in field order, and
// how; the note alone may be empty.
struct NewSaleFault {
  std::string_view field;  // "machine", "name", "reference", "plan" or "note"
  NewTextFault fault;

  friend bool operator==(const NewSaleFault&, const NewSaleFault&) = default;
};
std::optional<NewSaleFault> check_new_sale(const Sale& sale);

}  // namespace vendor_ledger
