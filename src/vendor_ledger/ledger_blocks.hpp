// Reading the ledger a block at a time: a large ledger then costs its
// records and one block, never its records and a copy of the whole file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// The block the ledger's readers read at a time: one big read costs few
// system calls, and 1 MiB stays in cache.
constexpr std::size_t kLedgerBlockBytes = std::size_t{1} << 20;

// A stretch of a file, from `begin` to `end` (exclusive), that starts and
// ends at the start of a line (or the end of the file).
struct FileRange {
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;
};

// Calls `visit(line, terminated)` for each line of `range` of `file` exactly
// as for_each_line does over its whole text; stops early when visit returns
// false. A line is always handed over whole, however the blocks fall: the
// unfinished end of a block is kept and read on with the next. The view of
// a line ended by a line feed has that line end right after it in memory.
template <typename Visit>
std::expected<void, IoError> for_each_line_in_blocks(platform::File& file, std::size_t block_bytes,
                                                     Visit visit, FileRange range = {}) {
  std::string block(block_bytes == 0 ? 1 : block_bytes, '\0');
  std::uint64_t offset = range.begin;
  std::size_t kept = 0;  // bytes of an unfinished line at the block's start
  for (;;) {
    if (kept == block.size()) block.resize(block.size() * 2);  // a line longer than a block
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - kept, range.end - offset));
    const auto got = room == 0 ? std::expected<std::size_t, IoError>(0)
                               : file.read_at(offset, block.data() + kept, room);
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

// `file` cut into at most `parts` ranges of about equal size, each ending
// just after a line feed (the last at the end of the file), for readers
// that share the work between threads. Fewer when the file is small (no
// part is under 4 MiB) or has too few line feeds.
std::expected<std::vector<FileRange>, IoError> split_at_lines(platform::File& file,
                                                              std::size_t parts);

// Calls `work(k)` for every k below `parts`, all at once: each on a thread
// of its own but the first, which runs on the caller's. Returns when all
// are done. Where no thread can be had, the caller's does that work too.
template <typename Work>
void run_at_once(std::size_t parts, Work work) {
  std::vector<std::jthread> helpers;
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back([&work, k] { work(k); });
    } catch (const std::system_error&) {
      work(k);
    }
  }
  if (parts > 0) work(0);
}  // the helpers are joined as they go

// How many threads a reader of a large ledger shares the work between.
std::size_t reading_threads();

// Tests make small ledgers go through the threads too, on any machine.
void set_smallest_reading_part(std::uint64_t bytes);
void set_reading_threads(std::size_t threads);  // 0: as many as the machine has

// The ledger's records read from `file` in blocks of `block_bytes`, with the
// rules of load_ledger: nothing at all when any byte is not UTF-8 or the file
// cannot be read; blank and unreadable lines skipped, and told in `check`
// when there is one.
std::vector<Sale> read_sales_in_blocks(platform::File& file, std::size_t block_bytes,
                                       LedgerCheck* check = nullptr);

}  // namespace vendor_ledger
