/*
 * Derives the values a new sale carries and checks its text before it is recorded: plan_for_term
 * maps an optional term in seconds to a plan name, price in cents and test flag;
 * reference_for_installation turns an installation key into a CM- reference; check_new_sale runs
 * new_sale_text_fault on each field and stops at the first fault.
 */
#include <string>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMonthlyTerm = 31 * kDay;
constexpr std::int64_t kYearlyTerm = 366 * kDay;

}  // namespace

PlanOutcome plan_for_term(std::optional<std::int64_t> term_secs) {
  if (!term_secs) return {"perpetual", 500000, false};
  const std::int64_t term = *term_secs;
  // Any term under a day, negative ones included, is a free test; monthly and yearly need an exact
  // match, so 2678401 falls through to "31 days".
  if (term < kDay) return {"test", 0, true};
  if (term == kMonthlyTerm) return {"monthly", 15000, false};
  if (term == kYearlyTerm) return {"yearly", 150000, false};
  return {std::to_string(term / kDay) + " days", 0, false};
}

std::string reference_for_installation(std::string_view installation) {
  const std::string key = to_upper(trim_white_space(installation));
  const std::size_t hyphen = key.find('-');
  std::string_view prefix, rest = key;
  // A hyphen at index 0 is no separator: "-12" keeps the whole key as rest, giving "CM--12".
  if (hyphen != std::string::npos && hyphen > 0) {
    prefix = std::string_view(key).substr(0, hyphen);
    rest = std::string_view(key).substr(hyphen + 1);
  }
  const std::size_t length = count_code_points(rest);
  // Keeps the last four code points of rest, cutting at the byte length of the first skip ones:
  // "12345678" gives "5678".
  const std::size_t skip = length > 4 ? length - 4 : 0;
  const std::string_view tail = rest.substr(first_code_points(rest, skip).size());
  std::string reference = "CM-";
  reference += prefix;
  reference += tail;
  return reference;
}

std::optional<NewTextFault> new_sale_text_fault(std::string_view text) {
  if (text.empty()) return NewTextFault::empty;
  if (!is_valid_utf8(text)) return NewTextFault::not_utf8;
  if (has_control_character(text)) return NewTextFault::control_character;
  return std::nullopt;
}

std::optional<NewSaleFault> check_new_sale(const Sale& sale) {
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"machine", &sale.machine}, {"name", &sale.name}, {"reference", &sale.reference},
      {"plan", &sale.plan},       {"note", &sale.note}};
  for (const auto& [field, text] : texts) {
    // Only the note may be empty; it is found by address, not by its label.
    if (text == &sale.note && text->empty()) continue;
    if (const auto fault = new_sale_text_fault(*text)) return NewSaleFault{field, *fault};
  }
  return std::nullopt;
}

}  // namespace vendor_ledger
