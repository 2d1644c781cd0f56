// The nightly blueprint matching on the real-scale store. Each run works on a fresh copy of the
// store file, since the matching rewrites the links, the external ids and the sealed products.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/store.h"
#include "job/importers/cardtrader_abbina.h"

namespace {

namespace fs = std::filesystem;

void copia_store(const std::string& da, const fs::path& a) {
  for (const char* suffisso : {"", "-wal", "-shm"}) {
    const fs::path sorgente = da + suffisso, destinazione = a.string() + suffisso;
    fs::remove(destinazione);
    if (fs::exists(sorgente)) fs::copy_file(sorgente, destinazione);
  }
}

void BM_match_blueprints(benchmark::State& state) {
  const std::string store = bench::percorso_store();
  const fs::path copia = fs::temp_directory_path() / ("brivalto-bm-cardtrader-" + std::to_string(getpid()) + ".db");
  core::importers::cardtrader_staging::CTStats s;
  for (auto _ : state) {
    state.PauseTiming();
    copia_store(store, copia);
    {
      auto db = core::db::connect(copia.string());
      state.ResumeTiming();
      s = core::importers::cardtrader_abbina::match_blueprints(db);
      benchmark::DoNotOptimize(s);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  for (const char* suffisso : {"", "-wal", "-shm"}) fs::remove(copia.string() + suffisso);
  state.counters["abbinate"] = static_cast<double>(s.carte_abbinate);
  state.counters["non_abbinate"] = static_cast<double>(s.carte_non_abbinate);
  state.counters["prodotti"] = static_cast<double>(s.prodotti);
}
BENCHMARK(BM_match_blueprints)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
