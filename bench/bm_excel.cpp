// The collection workbook of the real-scale store.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/store.h"
#include "core/esporta_excel.h"

namespace {

void BM_esporta_collezione(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  const auto out = (std::filesystem::temp_directory_path() / "brivalto-bench-collezione.xlsx").string();
  core::esporta_excel::EsitoCollezione esito;
  for (auto _ : state) {
    esito = core::esporta_excel::esporta_collezione(db, out);
    benchmark::DoNotOptimize(esito);
  }
  std::filesystem::remove(out);
  state.counters["righe"] = static_cast<double>(esito.righe);
}
BENCHMARK(BM_esporta_collezione)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reads alone, to tell them apart from writing the file.
void BM_righe_collezione(benchmark::State& state) {
  static core::Db db = core::db::connect(bench::percorso_store());
  std::size_t n = 0;
  for (auto _ : state) {
    n = core::esporta_excel::righe_collezione(db).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["righe"] = static_cast<double>(n);
}
BENCHMARK(BM_righe_collezione)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
