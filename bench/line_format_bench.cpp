// One ledger line at a time: the full reader, the quick reader, the writer.
// The lines are the records of a generated ledger, taken in turn so that the
// mix of plans, names and notes is a real ledger's.
#include <benchmark/benchmark.h>

#include "bench_ledgers.hpp"
#include "vendor_ledger/format/sale_fast_reader.hpp"

namespace {

constexpr std::size_t kSampleRecords = 10000;

template <typename Read>
void read_lines(benchmark::State& state, Read read) {
  const auto lines = bench::record_lines(kSampleRecords);
  if (!lines) return state.SkipWithError(lines.error().c_str());
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& line = (**lines)[next];
    read(line);
    bytes += static_cast<std::int64_t>(line.size());
    if (++next == (*lines)->size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}

void BM_ParseSaleLine(benchmark::State& state) {
  read_lines(state, [](const std::string& line) {
    auto sale = vendor_ledger::parse_sale_line(line);
    benchmark::DoNotOptimize(sale);
  });
}
BENCHMARK(BM_ParseSaleLine);

// Reading into one Sale again and again, as a scan that keeps no records
// would; loading a ledger pays for a fresh Sale per line on top.
void BM_FastReadSaleLine(benchmark::State& state) {
  vendor_ledger::Sale sale;
  read_lines(state, [&](const std::string& line) {
    auto read = vendor_ledger::fast_read_sale_line(line, sale);
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(sale);
  });
}
BENCHMARK(BM_FastReadSaleLine);

void BM_FastReadSaleLineFresh(benchmark::State& state) {
  read_lines(state, [](const std::string& line) {
    vendor_ledger::Sale sale;
    auto read = vendor_ledger::fast_read_sale_line(line, sale);
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(sale);
  });
}
BENCHMARK(BM_FastReadSaleLineFresh);

void BM_SaleJson(benchmark::State& state) {
  const auto ledger = bench::loaded_ledger(kSampleRecords);
  if (!ledger) return state.SkipWithError(ledger.error().c_str());
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string line = vendor_ledger::sale_json((**ledger)[next]);
    bytes += static_cast<std::int64_t>(line.size());
    benchmark::DoNotOptimize(line);
    if (++next == (*ledger)->size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SaleJson);

}  // namespace
