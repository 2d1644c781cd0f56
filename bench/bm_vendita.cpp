// The selling page's rows: the copies on sale with their values, listing links and marketplace
// ids, rebuilt after every change of the store.
#include <benchmark/benchmark.h>

#include "bench/store.h"
#include "core/vendita.h"

namespace {

void BM_righe_in_vendita(benchmark::State& state) {
  auto db = core::db::connect(bench::percorso_store());
  // The page rebuilds its rows on its long-lived connection: measured warm.
  size_t n = core::vendita::righe_in_vendita(db).size();
  for (auto _ : state) {
    auto righe = core::vendita::righe_in_vendita(db);
    n = righe.size();
    benchmark::DoNotOptimize(righe);
  }
  state.counters["righe"] = static_cast<double>(n);
}
BENCHMARK(BM_righe_in_vendita)->Unit(benchmark::kMillisecond);

}  // namespace
