// The seller's books as the commands read them: the ledger's records, each
// with its line number, read through the library's readers so that the
// lines that are not records are known and told. A ledger that is absent or
// cannot be read is a failure with its own message, never empty books.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "console.hpp"

namespace sales {

// One record and the line it stands on (counting from 1, every line of the
// file included).
struct BookSale {
  vendor_ledger::Sale sale;
  std::uint64_t line = 0;
};

// How many parts of a large ledger are read at once, as `sales` reads it.
inline constexpr std::size_t kMostParts = 4;

// Why the books could not be read, as a line for standard error; used when
// a reader of the ledger said no.
std::string unreadable_books(const vendor_ledger::LedgerCheck& check);

// After a listing: how many lines were not counted, and where to see them;
// empty when every line counted.
std::string uncounted_note(const vendor_ledger::LedgerCheck& check);

// Every record, in file order, with its line number.
std::expected<void, std::string> read_books_in_order(
    const std::function<void(const vendor_ledger::Sale&, std::uint64_t line)>& visit,
    vendor_ledger::LedgerCheck& check);

// Every record, parts of the ledger read at once: parts[k].add(sale, line)
// (each Part is alignas(64), so that threads writing their own parts at
// once do not share a cache line)
// gets the records of part k in file order, each with its line number
// within the part. Gives, for each part used, the number of lines before it
// in the file, so that parts can be put together in file order afterwards.
// Parts not used are left as they were.
template <typename Part>
std::expected<std::vector<std::uint64_t>, std::string> read_books_in_parts(
    std::vector<Part>& parts, vendor_ledger::LedgerCheck& check) {
  std::vector<vendor_ledger::NumberedPartVisit> visitors;
  for (Part& part : parts) {
    visitors.emplace_back(
        [&part](const vendor_ledger::Sale& sale, std::uint64_t line) { part.add(sale, line); });
  }
  std::vector<std::uint64_t> part_lines;
  if (!vendor_ledger::scan_ledger_numbered_in_parts(visitors, part_lines, check)) {
    return std::unexpected(unreadable_books(check));
  }
  std::vector<std::uint64_t> before;
  std::uint64_t lines = 0;
  for (const std::uint64_t count : part_lines) {
    before.push_back(lines);
    lines += count;
  }
  return before;
}

// The records for which `keep` holds, in file order, with their lines.
std::expected<std::vector<BookSale>, std::string> load_books(
    const std::function<bool(const vendor_ledger::Sale&)>& keep,
    vendor_ledger::LedgerCheck& check);

}  // namespace sales
