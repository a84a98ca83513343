// A conflict copy compared with the ledger, for the merge that must know
// which of the ledger's records each payment goes to.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vendor_ledger/sync_copies.hpp"

namespace vendor_ledger {

struct Comparison {
  CopyNews news;
  // For each of news.payments, the index of the ledger's record it pays.
  std::vector<std::size_t> paid_records;
};

// The whole text of the copy at `path`.
std::expected<std::string, IoError> read_copy(const std::string& path);

Comparison compare_records(std::string_view copy_text, std::span<const Sale> ledger);

// Tests: every record's digest made the same, so that each match stands
// on its exact comparison alone.
void set_colliding_digests(bool colliding);

}  // namespace vendor_ledger
