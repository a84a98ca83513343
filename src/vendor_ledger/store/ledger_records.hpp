// The ledger's records with the lines they stand on, for the writers that
// change some of those lines and copy every other byte for byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

struct LedgerRecords {
  std::vector<Sale> sales;
  std::vector<std::string_view> lines;  // each record's line, within the text
  // Bytes of the file accounted for; an unfinished last line that is not a
  // record is left out, since a writer may still be adding to it.
  std::uint64_t consumed = 0;
  bool valid = true;  // every byte is UTF-8
};

// The records of the ledger's whole text, in file order.
LedgerRecords read_records(std::string_view text);

}  // namespace vendor_ledger
