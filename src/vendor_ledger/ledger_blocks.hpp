// Reading the ledger a block at a time: a large ledger then costs its
// records and one block, never its records and a copy of the whole file.
#pragma once

#include <cstddef>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// Calls `visit(line, terminated)` for each line of `file` exactly as
// for_each_line does over its whole text; stops early when visit returns
// false. A line is always handed over whole, however the blocks fall: the
// unfinished end of a block is kept and read on with the next. The view of
// a line ended by a line feed has that line end right after it in memory.
template <typename Visit>
std::expected<void, IoError> for_each_line_in_blocks(platform::File& file, std::size_t block_bytes, Visit visit) {
  std::string block(block_bytes == 0 ? 1 : block_bytes, '\0');
  std::uint64_t offset = 0;
  std::size_t kept = 0;  // bytes of an unfinished line at the block's start
  for (;;) {
    if (kept == block.size()) block.resize(block.size() * 2);  // a line longer than a block
    const auto got = file.read_at(offset, block.data() + kept, block.size() - kept);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      if (kept > 0) visit(std::string_view(block.data(), kept), false);
      return {};
    }
    offset += *got;
    std::string_view text(block.data(), kept + *got);
    for (;;) {
      const void* found = std::memchr(text.data(), '\n', text.size());
      if (found == nullptr) break;
      const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      std::string_view line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!visit(line, true)) return {};
      text.remove_prefix(end + 1);
    }
    std::memmove(block.data(), text.data(), text.size());
    kept = text.size();
  }
}

// The ledger's records read from `file` in blocks of `block_bytes`, with the
// rules of load_ledger: nothing at all when any byte is not UTF-8 or the file
// cannot be read; blank and unreadable lines skipped.
std::vector<Sale> read_sales_in_blocks(platform::File& file, std::size_t block_bytes);

}  // namespace vendor_ledger
