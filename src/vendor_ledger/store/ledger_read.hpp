// Reading the ledger's records from an open file, for readers that have one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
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

// A search by installation number or reference (find_first_sale,
// update_first_wanted_sale).
using Wanted = std::function<bool(std::string_view machine, std::string_view reference)>;

// How far a search reads `line` before it can pass over it: the length of
// the line's head when the line is in the writer's layout and `wanted` does
// not want its installation number and reference, so that the rest needs
// only its UTF-8 checked; 0 when the line must be read whole. `scratch`
// gets the head's members.
std::size_t unwanted_head(std::string_view line, Sale& scratch, const Wanted& wanted);

}  // namespace vendor_ledger
