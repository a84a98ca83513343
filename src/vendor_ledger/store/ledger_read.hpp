// Reading the ledger's records from an open file, for readers that have one.
#pragma once

#include <cstddef>
#include <vector>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// The ledger's records read from `file` in blocks of `block_bytes`, with the
// rules of load_ledger: nothing at all when any byte is not UTF-8 or the file
// cannot be read; blank and unreadable lines skipped, and told in `check`
// when there is one.
std::vector<Sale> read_sales_in_blocks(platform::File& file, std::size_t block_bytes,
                                       LedgerCheck* check = nullptr);

}  // namespace vendor_ledger
