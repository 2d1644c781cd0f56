// The sync's two speed targets: the merge of two 30,000-row documents with 1,000 differences, and a
// whole sync run of the real-scale store against a local drawer.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/store.h"
#include "core/sincronia.h"
#include "tests/peers/fake_cassetto.h"

namespace {

namespace fs = std::filesystem;
using core::sincronia::Json;

Json riga(int i, const char* aggiornata) {
  return Json{{"id", "p-" + std::to_string(100000 + i)},
              {"collezione_id", "c-" + std::to_string(i % 5)},
              {"oggetto_tipo", "carta"},
              {"oggetto_id", "sv01-" + std::to_string(i % 250)},
              {"quantita", 1 + i % 3},
              {"condizione", "NM"},
              {"lingua", "IT"},
              {"variante", "normal"},
              {"graded", nullptr},
              {"prezzo_pagato", 0.5 + (i % 100) * 0.25},
              {"data_acquisto", "2025-01-01"},
              {"note", i % 7 == 0 ? Json("nota di prova") : Json()},
              {"origine", "acquisto"},
              {"stato", "posseduto"},
              {"in_vendita", 0},
              {"created_at", "2025-01-01T00:00:00+00:00"},
              {"updated_at", aggiornata},
              {"deleted_at", nullptr}};
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
double kib(const char* voce) {
  std::ifstream f("/proc/self/status");
  std::string riga;
  while (std::getline(f, riga))
    if (riga.rfind(voce, 0) == 0) return std::stod(riga.substr(std::string(voce).size()));
  return 0;
}

Json documento(const Json& righe) {
  Json d = Json::object();
  d["formato"] = 1;
  d["tabelle"] = Json::object();
  d["tabelle"]["possessi"] = righe;
  return d;
}

void BM_fondi(benchmark::State& state) {
  constexpr int N = 30000;
  Json base = Json::array(), locale = Json::array(), remoto = Json::array();
  for (int i = 0; i < N; ++i) base.push_back(riga(i, "2025-01-01T00:00:00+00:00"));
  locale = base;
  remoto = base;
  // 1,000 differences: 400 edits on each side (100 of them on the same rows), 100 new rows each.
  for (int k = 0; k < 400; ++k) {
    locale[k * 70]["quantita"] = 9;
    locale[k * 70]["updated_at"] = "2025-02-01T00:00:00+00:00";
    remoto[k * 70 + (k % 4 == 0 ? 0 : 35)]["note"] = "modificata";
    remoto[k * 70 + (k % 4 == 0 ? 0 : 35)]["updated_at"] = "2025-02-02T00:00:00+00:00";
  }
  for (int k = 0; k < 100; ++k) {
    locale.push_back(riga(N + k, "2025-02-01T00:00:00+00:00"));
    remoto.push_back(riga(N + 100 + k, "2025-02-02T00:00:00+00:00"));
  }
  // The documents as a sync run holds them (compact rows, read once).
  using core::sincronia::Documento;
  const Documento l = Documento::da_json(documento(locale)), r = Documento::da_json(documento(remoto)),
                  o = Documento::da_json(documento(base));
  for (auto _ : state) benchmark::DoNotOptimize(core::sincronia::fondi(l, &r, &o));
}
BENCHMARK(BM_fondi)->Unit(benchmark::kMillisecond);

// Each run: one local change, then download, decrypt, merge, apply, encrypt and upload of the
// whole 20,000-copy store.
void BM_sincronizza(benchmark::State& state) {
  const std::string sorgente = bench::percorso_store();
  const fs::path cartella = fs::temp_directory_path() / ("brivalto-bench-sync-" + std::to_string(getpid()));
  fs::create_directories(cartella);
  const fs::path copia = cartella / "brivalto.db";
  {
    auto db = core::db::connect(sorgente, false);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  fs::copy_file(sorgente, copia, fs::copy_options::overwrite_existing);
  prova::FakeCassetto cassetto;
  const auto chiave = core::sincronia::nuova_chiave();
  const core::sincronia::OpzioniSincronia opz{.url = cassetto.url()};
  {
    auto db = core::sincronia::connessione_sincronia(copia.string());
    core::sincronia::sincronizza(db, chiave, opz);  // the first upload fills the drawer
  }
  double documento = 0;
  {
    auto db = core::sincronia::connessione_sincronia(copia.string());
    documento = static_cast<double>(core::sincronia::istantanea_documento(db).testo().size());
  }
  // The runs' own peak: the kernel's high-water mark starts again from here.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double prima = kib("VmRSS:");
  int giro = 0;
  for (auto _ : state) {
    auto db = core::sincronia::connessione_sincronia(copia.string());
    SQLite::Statement q(db, "UPDATE possessi SET note = ?, updated_at = ? WHERE rowid = 1");
    q.bind(1, "giro " + std::to_string(++giro));
    q.bind(2, core::db::now_iso());
    q.exec();
    const auto e = core::sincronia::sincronizza(db, chiave, opz);
    if (!e.inviato) state.SkipWithError("nessun caricamento");
  }
  const double picco = kib("VmHWM:");
  state.counters["picco_MiB"] = picco / 1024;
  state.counters["documento_MiB"] = documento / (1024 * 1024);
  state.counters["picco_su_documento"] = (picco - prima) * 1024 / documento;
  fs::remove_all(cartella);
}
BENCHMARK(BM_sincronizza)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
