// Sharing the reading of a large ledger between threads: the file cut at
// line feeds into parts, each read at once by a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <system_error>
#include <thread>
#include <vector>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger {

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

// How many threads a reader of a large ledger shares the work between:
// `wanted`, or for 0 as many as the machine runs at once, up to 4.
std::size_t reading_threads(std::size_t wanted);

// Tests make small ledgers go through the threads too, on any machine.
void set_smallest_reading_part(std::uint64_t bytes);

}  // namespace vendor_ledger
