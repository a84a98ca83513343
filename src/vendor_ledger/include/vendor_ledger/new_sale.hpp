// The making of a new sale: its plan and price, and its reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vendor_ledger
