// The sync's speed targets: the merge of two 30,000-row documents with 1,000 differences, a whole
// sync run of the real-scale store against a local drawer beside its floor (the same document
// through the plain libraries), and the memory of a run on a document of rows of an id alone just
// under the row cap.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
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

// The floor of a sync run: the store's document serialised once, gzip at level 9 and AES-256-GCM
// by zlib and OpenSSL, then decrypted and inflated. BM_sincronizza does this and the merge, the
// apply and the drawer's round trips.
void BM_sincronizza_pavimento(benchmark::State& state) {
  auto db = core::sincronia::connessione_sincronia(bench::percorso_store());
  const auto doc = core::sincronia::istantanea_documento(db);
  unsigned char chiave[32], nonce[12], tag[16];
  RAND_bytes(chiave, sizeof chiave);
  RAND_bytes(nonce, sizeof nonce);
  std::size_t byte = 0;
  for (auto _ : state) {
    const std::string testo = doc.testo();
    byte = testo.size();
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string gz(deflateBound(&z, static_cast<uLong>(testo.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(testo.data()));
    z.avail_in = static_cast<uInt>(testo.size());
    z.next_out = reinterpret_cast<Bytef*>(gz.data());
    z.avail_out = static_cast<uInt>(gz.size());
    deflate(&z, Z_FINISH);
    gz.resize(z.total_out);
    deflateEnd(&z);
    auto* c = EVP_CIPHER_CTX_new();
    std::string cifrato(gz.size(), '\0');
    int n = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, chiave, nonce);
    EVP_EncryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>("BRS1"), 4);
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(cifrato.data()), &n,
                      reinterpret_cast<const unsigned char*>(gz.data()), static_cast<int>(gz.size()));
    EVP_EncryptFinal_ex(c, nullptr, &n);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
    std::string chiaro(cifrato.size(), '\0');
    EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, chiave, nonce);
    EVP_DecryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>("BRS1"), 4);
    EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(chiaro.data()), &n,
                      reinterpret_cast<const unsigned char*>(cifrato.data()), static_cast<int>(cifrato.size()));
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag);
    if (EVP_DecryptFinal_ex(c, nullptr, &n) != 1) state.SkipWithError("etichetta non valida");
    EVP_CIPHER_CTX_free(c);
    std::string di_nuovo(testo.size(), '\0');
    z_stream y{};
    inflateInit2(&y, 31);
    y.next_in = reinterpret_cast<Bytef*>(chiaro.data());
    y.avail_in = static_cast<uInt>(chiaro.size());
    y.next_out = reinterpret_cast<Bytef*>(di_nuovo.data());
    y.avail_out = static_cast<uInt>(di_nuovo.size());
    if (inflate(&y, Z_FINISH) != Z_STREAM_END || di_nuovo != testo) state.SkipWithError("testo diverso");
    inflateEnd(&y);
  }
  state.counters["documento_MiB"] = static_cast<double>(byte) / (1024 * 1024);
}
BENCHMARK(BM_sincronizza_pavimento)->Unit(benchmark::kMillisecond)->Iterations(3);

// A peer's document of rows of an id alone, one row short of the cap, synced into a new store and
// then, after a change here, sent back laid out over the store's columns: the peak of memory of the
// first run against the document received, and of both against the document sent.
void BM_sincronizza_righe_minime(benchmark::State& state) {
  const fs::path cartella = fs::temp_directory_path() / ("brivalto-bench-minime-" + std::to_string(getpid()));
  prova::FakeCassetto cassetto;
  const auto chiave = core::sincronia::nuova_chiave();
  const auto d = core::sincronia::deriva(chiave);
  const core::sincronia::OpzioniSincronia opz{.url = cassetto.url()};
  double ricevuto = 0, inviato = 0, picco = 0, picco_ricezione = 0, prima = 0, righe = 0, caricato = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    {
      std::string testo = R"({"formato":1,"tabelle":{"possessi":[)";
      char id[64];
      for (std::size_t i = 0; i + 1 < core::sincronia::MASSIMO_RIGHE; ++i) {
        std::snprintf(id, sizeof id, "%s{\"id\":\"0b6f8e2a-1d3c-4a5b-8c7d-%012zu\"}", i ? "," : "", i);
        testo += id;
      }
      testo += "]}}";
      ricevuto = static_cast<double>(testo.size());
      core::sincronia::carica(cassetto.url(), d,
                              core::sincronia::cifra_compresso(d.cifra, core::sincronia::comprimi(testo)),
                              cassetto.versione(d.id));
    }
    core::db::connect((cartella / "brivalto.db").string());  // a new store, migrated
    auto db = core::sincronia::connessione_sincronia((cartella / "brivalto.db").string());
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    prima = kib("VmRSS:");
    state.ResumeTiming();
    righe = core::sincronia::sincronizza(db, chiave, opz).ricevute;
    picco_ricezione = kib("VmHWM:");
    db.exec("UPDATE possessi SET note = 'vista qui' WHERE rowid = 1");
    caricato = core::sincronia::sincronizza(db, chiave, opz).inviato ? 1 : 0;
    state.PauseTiming();
    picco = kib("VmHWM:");
    inviato = static_cast<double>(core::sincronia::istantanea_documento(db).testo().size());
    state.ResumeTiming();
  }
  state.counters["righe"] = righe;
  state.counters["inviato"] = caricato;
  state.counters["picco_MiB"] = picco / 1024;
  state.counters["ricevuto_MiB"] = ricevuto / (1024 * 1024);
  state.counters["inviato_MiB"] = inviato / (1024 * 1024);
  state.counters["ricezione_su_ricevuto"] = (picco_ricezione - prima) * 1024 / ricevuto;
  state.counters["picco_su_inviato"] = (picco - prima) * 1024 / inviato;
  fs::remove_all(cartella);
}
BENCHMARK(BM_sincronizza_righe_minime)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
