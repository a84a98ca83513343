// `sales paid <REF>`: stamps the current moment into one sale's `paid` and
// rewrites the ledger with it.
#pragma once

#include <string_view>

#include "console.hpp"

namespace sales {

// `typed` is the reference argument exactly as typed.
void mark_paid(std::string_view typed, Console& console);

}  // namespace sales
