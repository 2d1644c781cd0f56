// The catalogue package at real scale: the nightly export of the benchmark store and its apply
// into a user's store holding the benchmark's 20,000 copies.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/store.h"
#include "core/db.h"
#include "core/distribuzione.h"
#include "core/gzip.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;

fs::path cartella_lavoro() {
  static const fs::path p = [] {
    auto d = fs::temp_directory_path() / ("brivalto-bench-distribuzione-" + core::db::new_id());
    fs::create_directories(d);
    return d;
  }();
  return p;
}

void BM_esporta(benchmark::State& state) {
  const auto store = bench::percorso_store();
  const auto out = cartella_lavoro() / "esporta";
  for (auto _ : state) {
    const auto m = dist::esporta(store, out);
    state.PauseTiming();
    state.counters["MB_compressi"] = m["dimensione"].get<double>() / 1048576.0;
    state.counters["MB_db"] = m["dimensione_db"].get<double>() / 1048576.0;
    fs::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_esporta)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_applica(benchmark::State& state) {
  const auto store = bench::percorso_store();
  const auto dir = cartella_lavoro() / "applica";
  fs::create_directories(dir);
  // The package of the benchmark store, unpacked as the download leaves it.
  const auto m = dist::esporta(store, dir / "pub");
  const auto pacchetto = dir / "catalogo.db";
  core::gzip::decomprimi_file(dir / "pub" / m["file"].get<std::string>(), pacchetto, dist::TETTO_DB);
  // The user's store: a clean copy of the benchmark store, with its catalogue and copies.
  const auto utente = dir / "utente.db";
  {
    auto src = core::db::connect(store, false);
    SQLite::Statement q(src, "VACUUM INTO ?");
    q.bind(1, utente.string());
    q.exec();
  }
  auto db = core::db::connect(utente.string());
  state.counters["possessi"] = db.execAndGet("SELECT count(*) FROM possessi").getDouble();
  state.counters["carte"] = db.execAndGet("SELECT count(*) FROM carte").getDouble();
  for (auto _ : state) dist::applica(db, pacchetto);
  fs::remove_all(dir);
}
BENCHMARK(BM_applica)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
