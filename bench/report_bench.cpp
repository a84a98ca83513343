// The `sales` program's work on a loaded ledger: the report (`sales` and
// `sales owing`) and the search for a typed reference (`sales receipt`,
// `sales paid`), looking for the last sale so that every record is passed.
#include <benchmark/benchmark.h>

#include "bench_ledgers.hpp"
#include "sale_lookup.hpp"
#include "sales_report.hpp"

namespace {

void BM_ReportText(benchmark::State& state) {
  const bool owing_only = state.range(0) != 0;
  const auto ledger = bench::loaded_ledger(static_cast<std::size_t>(state.range(1)));
  if (!ledger) return state.SkipWithError(ledger.error().c_str());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string report = sales::report_text(**ledger, owing_only);
    bytes += static_cast<std::int64_t>(report.size());
    benchmark::DoNotOptimize(report.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReportText)
    ->ArgsProduct({{0, 1}, {10000, 100000, 1000000}})
    ->ArgNames({"owing", "records"})
    ->Unit(benchmark::kMillisecond);

void BM_FindSale(benchmark::State& state) {
  const auto ledger = bench::loaded_ledger(static_cast<std::size_t>(state.range(0)));
  if (!ledger) return state.SkipWithError(ledger.error().c_str());
  // Typed as a user would, in lower case; the last record's reference may
  // also belong to an earlier sale, which is then the one found.
  std::string typed = (*ledger)->back().reference;
  for (char& c : typed) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (auto _ : state) benchmark::DoNotOptimize(sales::find_sale(**ledger, typed));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindSale)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
