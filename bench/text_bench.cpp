// The small helpers every report row calls.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vendor_ledger/vendor_ledger.hpp>

#include "bench_ledgers.hpp"

namespace {

// Dates of this century, a day and a little less apart; a run long enough
// to pass the year 9999 would time dates no ledger holds.
void BM_DateText(benchmark::State& state) {
  constexpr std::int64_t kFirst = 946684800, kCentury = std::int64_t{36524} * 86400;
  std::int64_t secs = kFirst;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vendor_ledger::date_text(secs));
    secs += 86399;
    if (secs >= kFirst + kCentury) secs = kFirst;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateText);

void BM_MoneyText(benchmark::State& state) {
  std::int64_t cents = -100000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vendor_ledger::money_text(cents));
    cents += 15001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoneyText);

// References are ASCII; names may not be, which takes the long way.
void BM_ToUpper(benchmark::State& state) {
  static const std::array<std::string, 2> kTexts = {"cm-ha4b1",
                                                    "M\u00fcller Schr\u00e4nke GmbH"};
  const std::string& text = kTexts[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(state.range(0) == 0 ? "ascii" : "non-ascii");
  for (auto _ : state) benchmark::DoNotOptimize(vendor_ledger::to_upper(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToUpper)->Arg(0)->Arg(1);

// Every line of a ledger has its UTF-8 checked: the generated ledger's
// lines one by one, names in a dozen scripts among them.
void BM_ValidUtf8Lines(benchmark::State& state) {
  const auto lines = bench::record_lines(10000);
  if (!lines) return state.SkipWithError(lines.error().c_str());
  std::size_t bytes = 0;
  for (const std::string& line : **lines) bytes += line.size();
  for (auto _ : state) {
    for (const std::string& line : **lines) {
      benchmark::DoNotOptimize(vendor_ledger::is_valid_utf8(line));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ValidUtf8Lines);

}  // namespace
