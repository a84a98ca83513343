// Amounts as whole cents, and as the seller reads them.
#pragma once

#include <cstdint>
#include <string>

namespace vendor_ledger {

// "R{units}.{cents}", as R5000.00 or.
std::string money_text(std::int64_t cents);

}  // namespace vendor_ledger
