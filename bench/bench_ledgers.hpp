// Ledgers made by tools/gen_ledger for the benchmarks. Making a million
// records takes a while, so each size is made once and kept in a folder of
// its own (SALES_BENCH_DIR, or sales-bench-ledgers in the temporary folder),
// and made again only when the generator is newer than the file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <vendor_ledger/vendor_ledger.hpp>

namespace bench {

// The folder whose keys-issued.jsonl holds `records` records (seed 1), with
// the few lines that are no record, blank lines and CRLF line ends a
// hand-edited ledger collects; with `clean`, nothing but the records.
std::expected<std::filesystem::path, std::string> ledger_folder(std::size_t records,
                                                                bool clean = false);

// The whole text of that ledger, read once per process.
std::expected<const std::string*, std::string> ledger_text(std::size_t records);

// Its records as load_ledger gives them, loaded once per process.
std::expected<const std::vector<vendor_ledger::Sale>*, std::string> loaded_ledger(
    std::size_t records);

// Its lines that are records, as the writer wrote them.
std::expected<const std::vector<std::string>*, std::string> record_lines(std::size_t records);

}  // namespace bench
