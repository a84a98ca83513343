// Whole ledgers of 10k, 100k and 1M records. BM_LoadLedger is the real
// thing, file and all; BM_ParseLedger takes the text already in memory and
// runs load_ledger's line loop with the full reader, with the quick reader
// in front of it, or with the quick reader and no list of records, to show
// what each costs apart from the file.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_ledgers.hpp"
#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/format/sale_fast_reader.hpp"

namespace {

void ledger_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void BM_LoadLedger(benchmark::State& state) {
  const bool clean = state.range(0) != 0;
  const auto records = static_cast<std::size_t>(state.range(1));
  const auto folder = bench::ledger_folder(records, clean);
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
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
// On the hand-edited ledger of the other benchmarks, and on one of nothing
// but records.
BENCHMARK(BM_LoadLedger)
    ->ArgsProduct({{0, 1}, {10000, 100000, 1000000}})
    ->ArgNames({"clean", "records"})
    ->Unit(benchmark::kMillisecond);

// kFull and kQuick keep every record, with room reserved up front as a
// loader that knows the file's size can; kScan reads each line into one
// reused Sale and keeps nothing, to show what holding the records costs.
enum Reader { kFull, kQuick, kScan };

void BM_ParseLedger(benchmark::State& state) {
  const auto reader = static_cast<Reader>(state.range(0));
  const auto records = static_cast<std::size_t>(state.range(1));
  const auto text = bench::ledger_text(records);
  if (!text) return state.SkipWithError(text.error().c_str());
  constexpr const char* kLabels[] = {"parse_sale_line", "fast_read_sale_line first",
                                     "fast_read_sale_line first, one Sale"};
  state.SetLabel(kLabels[reader]);
  for (auto _ : state) {
    std::vector<vendor_ledger::Sale> sales;
    if (reader != kScan) sales.reserve((*text)->size() / 128);
    vendor_ledger::Sale scratch;
    std::size_t read = 0;
    vendor_ledger::for_each_line(**text, [&](std::string_view line, bool) {
      if (reader == kScan) {
        if (vendor_ledger::fast_read_sale_line(line, scratch) != vendor_ledger::FastRead::fall_back) {
          ++read;
          return;
        }
      } else if (reader == kQuick) {
        vendor_ledger::Sale& sale = sales.emplace_back();
        if (vendor_ledger::fast_read_sale_line(line, sale) != vendor_ledger::FastRead::fall_back) {
          ++read;
          return;
        }
        sales.pop_back();
      }
      if (vendor_ledger::is_blank(line)) return;
      if (auto sale = vendor_ledger::parse_sale_line(line)) {
        ++read;
        if (reader != kScan) sales.push_back(std::move(*sale));
      }
    });
    if (read != records) {
      state.SkipWithError("the ledger did not read whole");
      break;
    }
    benchmark::DoNotOptimize(sales.data());
    benchmark::DoNotOptimize(scratch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((*text)->size()));
}
BENCHMARK(BM_ParseLedger)
    ->ArgsProduct({{kFull, kQuick, kScan}, {10000, 100000, 1000000}})
    ->ArgNames({"reader", "records"})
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
