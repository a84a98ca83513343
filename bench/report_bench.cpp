// The `sales` program's work on a loaded ledger: the report (`sales` and
// `sales owing`) and the search for a typed reference (`sales receipt`,
// `sales paid`), looking for the last sale so that every record is passed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_ledgers.hpp"
#include "console.hpp"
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

// Everything written goes through the search for control characters once
// more on its way out: a report's rows are full of dashes and names in
// other scripts, whose lead bytes are those of the characters it looks for.
void BM_ControlCharactersInReport(benchmark::State& state) {
  const auto ledger = bench::loaded_ledger(10000);
  if (!ledger) return state.SkipWithError(ledger.error().c_str());
  const std::string report = sales::report_text(**ledger, /*owing_only=*/false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vendor_ledger::find_control_character(report, 0, vendor_ledger::LineFeeds::shown));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.size()));
}
BENCHMARK(BM_ControlCharactersInReport);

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

// Counts what the commands write and keeps none of it.
class CountingConsole final : public sales::Console {
 public:
  bool write(sales::Stream stream, std::string_view text) override {
    (stream == sales::Stream::out ? out : err) += text.size();
    return true;
  }
  std::size_t out = 0, err = 0;
};

// `sales` and `sales owing` whole, from the ledger file to the text written:
// on a ledger of nothing but records, and on one with the few lines that
// are no record (a thousandth of them) a hand-edited ledger collects.
void BM_ListSales(benchmark::State& state) {
  const bool owing_only = state.range(0) != 0;
  const bool clean = state.range(1) != 0;
  const auto records = static_cast<std::size_t>(state.range(2));
  const auto folder = bench::ledger_folder(records, clean);
  if (!folder) return state.SkipWithError(folder.error().c_str());
  std::error_code ec;
  const auto was = std::filesystem::current_path(ec);
  std::filesystem::current_path(*folder, ec);
  if (ec) return state.SkipWithError(ec.message().c_str());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    CountingConsole console;
    sales::list_sales(owing_only, console);
    bytes += static_cast<std::int64_t>(console.out);
    benchmark::DoNotOptimize(console.err);
  }
  std::filesystem::current_path(was, ec);
  state.SetItemsProcessed(state.iterations() * state.range(2));
  state.SetBytesProcessed(bytes);
}
// The time shown is the wall time; the processor time is the first
// thread's alone, and the parts are read by several.
BENCHMARK(BM_ListSales)
    ->ArgsProduct({{0, 1}, {1, 0}, {10000, 100000, 1000000}})
    ->ArgNames({"owing", "clean", "records"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
