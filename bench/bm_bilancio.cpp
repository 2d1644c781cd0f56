// The accounts page's reads, redone on every change of the store: the summary figures and the
// timeline of orders, openings and movements, on the ledger of the benchmark store.
#include <benchmark/benchmark.h>

#include "bench/store.h"
#include "core/bilancio.h"
#include "core/report.h"

namespace {

void BM_riepilogo(benchmark::State& state) {
  auto db = core::db::connect(bench::percorso_store());
  auto r = core::bilancio::riepilogo(db);
  for (auto _ : state) {
    r = core::bilancio::riepilogo(db);
    benchmark::DoNotOptimize(r);
  }
  state.counters["copie"] = static_cast<double>(r.copie_totali);
}
BENCHMARK(BM_riepilogo)->Unit(benchmark::kMillisecond);

void BM_timeline(benchmark::State& state) {
  auto db = core::db::connect(bench::percorso_store());
  size_t n = core::bilancio::timeline(db).size();
  for (auto _ : state) {
    auto eventi = core::bilancio::timeline(db);
    n = eventi.size();
    benchmark::DoNotOptimize(eventi);
  }
  state.counters["eventi"] = static_cast<double>(n);
}
BENCHMARK(BM_timeline)->Unit(benchmark::kMillisecond);

}  // namespace
