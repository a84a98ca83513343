// Sharing the reading of a large ledger between threads: the file cut at
// line feeds into parts, each read at once by a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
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
// An exception thrown by `work` (a caller's callback, thrown through a
// reader) ends only its own k; once every thread has ended, the first of
// them in order of k is thrown again on the caller's thread, where a
// thread of its own would have ended the process.
template <typename Work>
void run_at_once(std::size_t parts, Work work) {
  std::vector<std::exception_ptr> thrown(parts);
  const auto run = [&](std::size_t k) {
    try {
      work(k);
    } catch (...) {
      thrown[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < parts; ++k) {
      try {
        helpers.emplace_back([&run, k] { run(k); });
      } catch (...) {
        run(k);
      }
    }
    if (parts > 0) run(0);
  }  // the helpers are joined as they go
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

// How many threads a reader of a large ledger shares the work between:
// `wanted`, or for 0 as many as the machine runs at once, up to 4.
std::size_t reading_threads(std::size_t wanted);

// Tests make small ledgers go through the threads too, on any machine.
void set_smallest_reading_part(std::uint64_t bytes);

}  // namespace vendor_ledger
