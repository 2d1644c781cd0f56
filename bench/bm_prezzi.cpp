// Values of the collector's copies and the keys of their listing on the real-scale store: both
// are read before the first page shows its figures.
#include <benchmark/benchmark.h>

#include "bench/store.h"
#include "core/collezione.h"
#include "core/prezzi.h"

namespace {

core::Db& db_store() {
  static core::Db db = core::db::connect(bench::percorso_store());
  return db;
}

void BM_valore_possessi(benchmark::State& state) {
  core::Db& db = db_store();
  core::prezzi::ValorePossessi v;
  for (auto _ : state) {
    v = core::prezzi::valore_possessi(db);
    benchmark::DoNotOptimize(v);
  }
  state.counters["copie"] = static_cast<double>(v.copie);
}
BENCHMARK(BM_valore_possessi)->Unit(benchmark::kMillisecond);

// The whole collection as the first page lists it: by name, then by expansion.
void BM_chiavi_collezione(benchmark::State& state) {
  core::Db& db = db_store();
  core::collezione::OpzioniElenco o;
  o.ordina = state.range(0) == 0 ? "nome" : "espansione";
  o.trend = false;
  std::size_t righe = 0;
  for (auto _ : state) {
    const auto k = core::collezione::chiavi(db, o);
    righe = k.size();
    benchmark::DoNotOptimize(k.data());
  }
  state.counters["righe"] = static_cast<double>(righe);
}
BENCHMARK(BM_chiavi_collezione)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same first read on a connection opened for it, as the page's worker opens its own (a small
// page cache, no map, the schema read anew), with its twin reading half of the keys (/1) or not.
void BM_chiavi_collezione_nuova(benchmark::State& state) {
  const std::string path = bench::percorso_store();
  core::collezione::OpzioniElenco o;
  o.ordina = state.range(0) == 0 ? "nome" : "espansione";
  o.trend = false;
  std::size_t righe = 0;
  for (auto _ : state) {
    core::Db db = core::db::connect(path, false);
    db.exec("PRAGMA cache_size = " + std::to_string(core::db::CACHE_DI_UNA_LETTURA));
    db.exec("BEGIN");
    auto altre = state.range(1) ? core::db::gemelle(db, 1) : std::vector<core::Db>{};
    const auto k = core::collezione::chiavi(db, o, altre.empty() ? nullptr : &altre.front());
    db.exec("COMMIT");
    righe = k.size();
    benchmark::DoNotOptimize(k.data());
  }
  state.counters["righe"] = static_cast<double>(righe);
}
BENCHMARK(BM_chiavi_collezione_nuova)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
