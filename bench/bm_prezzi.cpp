// Values of the collector's copies on the real-scale store.
#include <benchmark/benchmark.h>

#include "bench/store.h"
#include "core/prezzi.h"

namespace {

void BM_valore_possessi(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  core::prezzi::ValorePossessi v;
  for (auto _ : state) {
    v = core::prezzi::valore_possessi(db);
    benchmark::DoNotOptimize(v);
  }
  state.counters["copie"] = static_cast<double>(v.copie);
}
BENCHMARK(BM_valore_possessi)->Unit(benchmark::kMillisecond);

}  // namespace
