// Writes of the collection on the real-scale store. Each run writes into a fresh copy of the
// store file, so the store itself never grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/store.h"
#include "core/collezione.h"

namespace {

namespace fs = std::filesystem;

constexpr int N_CARTE = 1000;

// N_CARTE card ids spread over the store's catalogue; made-up ids fill up a smaller store
// (adding does not check the catalogue).
std::vector<std::string> carte_da_aggiungere(const std::string& store) {
  std::vector<std::string> carte;
  {
    auto db = core::db::connect(store, false);
    SQLite::Statement q(db, "SELECT id FROM carte WHERE rowid % 97 = 0 ORDER BY rowid LIMIT ?");
    q.bind(1, N_CARTE);
    while (q.executeStep()) carte.push_back(q.getColumn(0).getString());
  }
  for (int i = static_cast<int>(carte.size()); i < N_CARTE; ++i) carte.push_back("bench-" + std::to_string(i));
  return carte;
}

void copia_store(const std::string& da, const fs::path& a) {
  for (const char* suffisso : {"", "-wal", "-shm"}) {
    const fs::path sorgente = da + suffisso, destinazione = a.string() + suffisso;
    fs::remove(destinazione);
    if (fs::exists(sorgente)) fs::copy_file(sorgente, destinazione);
  }
}

void BM_aggiungi_molte(benchmark::State& state) {
  const std::string store = bench::percorso_store();
  const auto carte = carte_da_aggiungere(store);
  const fs::path copia = fs::temp_directory_path() / ("brivalto-bm-collezione-" + std::to_string(getpid()) + ".db");
  for (auto _ : state) {
    state.PauseTiming();
    copia_store(store, copia);
    {
      auto db = core::db::connect(copia.string());
      const auto collezione = core::collezione::collezione_default(db).id;
      state.ResumeTiming();
      auto ids = core::collezione::aggiungi_molte(db, collezione, carte, {.prezzo_pagato = 1.5});
      benchmark::DoNotOptimize(ids);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  for (const char* suffisso : {"", "-wal", "-shm"}) fs::remove(copia.string() + suffisso);
  state.counters["copie"] = N_CARTE;
}
BENCHMARK(BM_aggiungi_molte)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
