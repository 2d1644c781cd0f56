// Catalogue reads on the real-scale store.
#include <benchmark/benchmark.h>

#include "bench/store.h"
#include "core/catalogo.h"

namespace {

// Opened by the first benchmark that asks and kept for the later ones, so connecting stays out of
// the timed loops, while pages already cached by one benchmark can speed up the next.
core::Db& store() {
  static core::Db db = core::db::connect(bench::percorso_store());
  return db;
}

void BM_cerca_carte_smart(benchmark::State& state, const char* testo) {
  auto& db = store();
  size_t trovate = 0;
  for (auto _ : state) {
    auto r = core::catalogo::cerca_carte_smart(db, testo);
    trovate = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["carte"] = static_cast<double>(trovate);
}
BENCHMARK_CAPTURE(BM_cerca_carte_smart, due_parole, "charizard ex")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cerca_carte_smart, nome_e_numero, "pikachu 25")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cerca_carte_smart, parola_rara, "eternatus vstar")->Unit(benchmark::kMillisecond);

void BM_carte_di(benchmark::State& state) {
  auto& db = store();
  size_t n = 0;
  for (auto _ : state) {
    // The expansion is fixed: on a store without it the loop would time an empty read, which the
    // carte counter would show as 0.
    auto r = core::catalogo::carte_di(db, "sv01");
    n = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["carte"] = static_cast<double>(n);
}
BENCHMARK(BM_carte_di)->Unit(benchmark::kMillisecond);

}  // namespace
