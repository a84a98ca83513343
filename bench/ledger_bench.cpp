// Whole ledgers of 10k, 100k and 1M records. BM_LoadLedger is the real
// thing, file and all; BM_ParseLedger takes the text already in memory and
// runs load_ledger's line loop with the full reader, or with the quick
// reader in front of it, to show what each costs apart from the file.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_ledgers.hpp"
#include "vendor_ledger/ledger_lines.hpp"
#include "vendor_ledger/sale_fast_reader.hpp"

namespace {

void ledger_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void BM_LoadLedger(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const auto folder = bench::ledger_folder(records);
  if (!folder) return state.SkipWithError(folder.error().c_str());
  std::error_code ec;
  const auto was = std::filesystem::current_path(ec);
  std::filesystem::current_path(*folder, ec);
  if (ec) return state.SkipWithError(ec.message().c_str());
  const auto bytes = std::filesystem::file_size(*folder / vendor_ledger::kLedgerFile, ec);
  for (auto _ : state) {
    std::vector<vendor_ledger::Sale> sales = vendor_ledger::load_ledger();
    if (sales.size() != records) {
      state.SkipWithError("the ledger did not load whole");
      break;
    }
    benchmark::DoNotOptimize(sales.data());
  }
  std::filesystem::current_path(was, ec);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LoadLedger)->Apply(ledger_sizes);

enum Reader { kFull, kQuick };

void BM_ParseLedger(benchmark::State& state) {
  const auto reader = static_cast<Reader>(state.range(0));
  const auto records = static_cast<std::size_t>(state.range(1));
  const auto text = bench::ledger_text(records);
  if (!text) return state.SkipWithError(text.error().c_str());
  state.SetLabel(reader == kFull ? "parse_sale_line" : "fast_read_sale_line first");
  for (auto _ : state) {
    std::vector<vendor_ledger::Sale> sales;
    vendor_ledger::for_each_line(**text, [&](std::string_view line, bool) {
      if (reader == kQuick) {
        vendor_ledger::Sale& sale = sales.emplace_back();
        if (vendor_ledger::fast_read_sale_line(line, sale) != vendor_ledger::FastRead::fall_back) {
          return;
        }
        sales.pop_back();
      }
      if (vendor_ledger::is_blank(line)) return;
      if (auto sale = vendor_ledger::parse_sale_line(line)) sales.push_back(std::move(*sale));
    });
    if (sales.size() != records) {
      state.SkipWithError("the ledger did not read whole");
      break;
    }
    benchmark::DoNotOptimize(sales.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((*text)->size()));
}
BENCHMARK(BM_ParseLedger)
    ->ArgsProduct({{kFull, kQuick}, {10000, 100000, 1000000}})
    ->ArgNames({"quick", "records"})
    ->Unit(benchmark::kMillisecond);

// The UTF-8 check that load_ledger makes of the whole file first.
void BM_ValidUtf8(benchmark::State& state) {
  const auto text = bench::ledger_text(static_cast<std::size_t>(state.range(0)));
  if (!text) return state.SkipWithError(text.error().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(vendor_ledger::is_valid_utf8(**text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((*text)->size()));
}
BENCHMARK(BM_ValidUtf8)->Apply(ledger_sizes);

}  // namespace
