// The matching panel's files on the real-scale store, 30,000 of whose cards hold no match on
// either site and get suggestions from their expansion's pools and the singles of their name. The
// panel only reads the store, so every run reads the same one.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/store.h"
#include "job/abbinamenti_pannello.h"

namespace {

namespace pannello = core::abbinamenti_pannello;

// The night before knew every expansion and card but those of the five newest expansions.
pannello::OpzioniPrepara notte_prima(core::Db& db) {
  const std::string nuove = "SELECT id FROM espansioni ORDER BY data_uscita DESC, id LIMIT 5";
  pannello::OpzioniPrepara o;
  SQLite::Statement e(db, "SELECT id FROM espansioni WHERE id NOT IN (" + nuove + ")");
  while (e.executeStep()) o.esp_prima.insert(e.getColumn(0).getString());
  SQLite::Statement c(db, "SELECT id FROM carte WHERE espansione_id NOT IN (" + nuove + ")");
  while (c.executeStep()) o.carte_prima.insert(c.getColumn(0).getString());
  return o;
}

void BM_prepara_pannello(benchmark::State& state) {
  auto db = core::db::connect(bench::percorso_store());
  const auto opzioni = notte_prima(db);
  pannello::FilePannello f;
  for (auto _ : state) {
    f = pannello::prepara(db, opzioni);
    benchmark::DoNotOptimize(f);
  }
  double byte = 0;
  for (const auto& [nome, testo] : f.file) byte += static_cast<double>(testo.size());
  state.counters["file"] = static_cast<double>(f.file.size());
  state.counters["MB"] = byte / 1e6;
  state.counters["senza_cm"] = f.riepilogo.senza_cm;
  state.counters["senza_ct"] = f.riepilogo.senza_ct;
  state.counters["carte_nuove"] = f.riepilogo.carte_nuove;
}
BENCHMARK(BM_prepara_pannello)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
