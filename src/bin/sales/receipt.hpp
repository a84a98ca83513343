// `sales receipt <REF>`: a plain-text receipt for one sale, written to
// receipt-{reference}.txt in the current directory and shown on the console.
#pragma once

#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"
#include "receipt_text.hpp"

namespace sales {

// `typed` is the reference argument exactly as typed.
void write_receipt(std::string_view typed, Console& console);

}  // namespace sales
