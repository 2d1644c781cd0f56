// What a sync run costs in memory: a three-way run (local, remote and base documents of some 28 MB
// each) measured in a child process by the kernel's peak of resident memory, against the
// document's size.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/gzip.h"
#include "core/sincronia.h"
#include "tests/peers/fake_cassetto.h"
#include "tests/support/supporto.h"

using namespace core::sincronia;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZZATO = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZZATO = true;
#else
constexpr bool SANITIZZATO = false;
#endif
#else
constexpr bool SANITIZZATO = false;
#endif

long kb_di(const char* voce) {
  std::ifstream f("/proc/self/status");
  std::string riga;
  while (std::getline(f, riga))
    if (riga.rfind(voce, 0) == 0) return std::stol(riga.substr(std::string(voce).size()));
  return -1;
}

// Copies that look like a real collection's: every column filled, ids and times as the program writes them.
void riempi(core::Db& db, int n) {
  db.exec(
      "INSERT INTO collezioni (id, nome, ordine, created_at, updated_at) VALUES "
      "('6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'Principale', 1, '2025-01-05T10:00:00+00:00', "
      "'2025-01-05T10:00:00+00:00')");
  SQLite::Statement q(db, R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
    INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua, variante,
      prezzo_pagato, data_acquisto, note, origine, stato, in_vendita, valore_fonte, ct_product_id,
      created_at, updated_at)
    SELECT printf('0b6f8e2a-1d3c-4a5b-8c7d-%012d', i), '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta',
      printf('sv%02d-%03d', i % 20, i % 250), 1 + i % 3, 'NM', 'IT', 'normal', (i % 400) * 0.25 + 0.1,
      '2025-01-01', CASE WHEN i % 5 = 0 THEN 'presa in fiera, busta ' || i END, 'acquisto', 'posseduto', 0,
      'cardmarket', 900000 + i, '2025-01-01T00:00:00+00:00', printf('2025-01-%02dT10:00:00+00:00', 1 + i % 28)
    FROM n)");
  q.bind(1, n);
  q.exec();
}

struct Misura {
  std::size_t documento = 0;  // bytes of the compact text
  long prima = 0, picco = 0;  // KiB resident before the run, and its peak
  int ricevute = 0;
  bool inviato = false;
};

// In a process of its own, so that nothing of the test program counts: two computers linked, some
// changes on each, then one three-way run of the first one measured.
Misura misura() {
  prova::CartellaTemp tmp;
  prova::FakeCassetto cassetto;
  const Chiave chiave = nuova_chiave();
  const OpzioniSincronia opz{.url = cassetto.url()};
  core::Db a = core::db::connect(tmp.file("a/brivalto.db"));
  core::Db b = core::db::connect(tmp.file("b/brivalto.db"));
  riempi(a, 45000);
  sincronizza(a, chiave, opz);
  sincronizza(b, chiave, opz);
  b.exec("UPDATE possessi SET quantita = quantita + 1, updated_at = '2025-03-01T10:00:00+00:00' WHERE rowid % 50 = 0");
  sincronizza(b, chiave, opz);
  a.exec("UPDATE possessi SET note = 'vista', updated_at = '2025-03-02T10:00:00+00:00' WHERE rowid % 70 = 0");
  Misura m;
  m.documento = istantanea_documento(a).testo().size();
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  m.prima = kb_di("VmRSS:");
  const Esito e = sincronizza(a, chiave, opz);
  m.picco = kb_di("VmHWM:");
  m.ricevute = e.ricevute;
  m.inviato = e.inviato;
  return m;
}

// A phone's document at the caps: 1,000 trades and their lines up to the lines' cap, each line as
// long as the size cap allows. The store would widen every line to its own columns, past what a
// sync file holds: the document must be refused with nothing applied, within 2 GiB all along.
struct MisuraLimiti {
  std::size_t documento = 0, righe = 0;
  long prima = 0, picco = 0;
  long long nello_store = -1;
  char errore[512] = {};
};

MisuraLimiti misura_limiti() {
  prova::CartellaTemp tmp;
  prova::FakeCassetto cassetto;
  const Chiave chiave = nuova_chiave();
  const Derivate d = deriva(chiave);
  core::Db a = core::db::connect(tmp.file("a/brivalto.db"));
  MisuraLimiti m;
  m.righe = MASSIMO_RIGHE_FIGLIE - 1;
  {
    std::string testo = "{\"formato\":1,\"tabelle\":{\"scambi\":[";
    for (int i = 0; i < 1000; ++i) {
      char r[200];
      std::snprintf(r, sizeof r,
                    "%s{\"id\":\"s-%04d\",\"controparte\":\"Luca\",\"created_at\":\"2025-01-05T10:00:00+00:00\","
                    "\"updated_at\":\"2025-01-05T10:00:00+00:00\",\"deleted_at\":null}",
                    i ? "," : "", i);
      testo += r;
    }
    testo += "],\"scambi_righe\":[";
    const std::size_t fine = 4, spazio = MASSIMO_DECOMPRESSO - testo.size() - fine - 1024;
    const std::string riga0 =
        "{\"id\":\"r-0000000\",\"scambio_id\":\"s-0000\",\"lato\":\"dato\",\"quantita\":1,\"prezzo_unit\":1.5,"
        "\"note\":\"\"},";
    const std::string nota(spazio / m.righe - riga0.size(), 'n');
    testo.reserve(MASSIMO_DECOMPRESSO);
    for (std::size_t i = 0; i < m.righe; ++i) {
      char r[200];
      std::snprintf(r, sizeof r,
                    "%s{\"id\":\"r-%07zu\",\"scambio_id\":\"s-%04zu\",\"lato\":\"dato\",\"quantita\":1,"
                    "\"prezzo_unit\":1.5,\"note\":\"",
                    i ? "," : "", i, i % 1000);
      ((testo += r) += nota) += "\"}";
    }
    testo += "]}}";
    m.documento = testo.size();
    // The phone's upload, quickly compressed: any level reads the same.
    carica(cassetto.url(), d, cifra_compresso(d.cifra, core::gzip::comprimi(testo, 1)), 0);
  }
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  m.prima = kb_di("VmRSS:");
  try {
    sincronizza(a, chiave, {.url = cassetto.url()});
  } catch (const std::exception& e) {
    std::snprintf(m.errore, sizeof m.errore, "%s", e.what());
  }
  m.picco = kb_di("VmHWM:");
  m.nello_store = a.execAndGet("SELECT (SELECT count(*) FROM scambi) + (SELECT count(*) FROM scambi_righe)").getInt64();
  return m;
}

// Runs `f` in a child process and hands back the plain record it returns.
template <class M, class F>
M in_un_figlio(F f) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  const pid_t figlio = fork();
  if (figlio < 0) return {};
  if (figlio == 0) {
    close(tubo[0]);
    M m;
    try {
      m = f();
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
    const bool ok = write(tubo[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    _exit(ok ? 0 : 1);
  }
  close(tubo[1]);
  M m;
  if (read(tubo[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = M{};
  close(tubo[0]);
  int stato = 0;
  waitpid(figlio, &stato, 0);
  return m;
}

}  // namespace

TEST(SincroniaMemoria, UnDocumentoAiLimitiStaIn2GiBESiRifiutaSenzaApplicareNulla) {
  if (SANITIZZATO) GTEST_SKIP() << "the sanitizer's own memory hides the figure";
  const MisuraLimiti m = in_un_figlio<MisuraLimiti>(misura_limiti);
  ASSERT_GT(m.prima, 0);
  std::cout << "documento " << m.documento / (1 << 20) << " MiB, " << m.righe << " righe, memoria prima " << m.prima
            << " KiB, picco " << m.picco << " KiB\n";
  RecordProperty("picco_kib", std::to_string(m.picco));
  EXPECT_GT(m.documento, MASSIMO_DECOMPRESSO - (2u << 20));
  EXPECT_LE(m.documento, MASSIMO_DECOMPRESSO);
  EXPECT_STREQ(m.errore, MSG_APPLICATO_TROPPO_GRANDE);
  EXPECT_EQ(m.nello_store, 0);
  EXPECT_LT(m.picco, 2L << 20);
}

TEST(SincroniaMemoria, UnaSincronizzazioneStaSottoDieciVolteIlDocumento) {
  if (SANITIZZATO) GTEST_SKIP() << "the sanitizer's own memory hides the figure";
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  const pid_t figlio = fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    close(tubo[0]);
    Misura m;
    try {
      m = misura();
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
    const bool ok = write(tubo[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    _exit(ok ? 0 : 1);
  }
  close(tubo[1]);
  Misura m;
  const bool letto = read(tubo[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  close(tubo[0]);
  int stato = 0;
  waitpid(figlio, &stato, 0);
  ASSERT_TRUE(letto);
  ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
  ASSERT_TRUE(m.inviato);
  EXPECT_GT(m.ricevute, 800);
  ASSERT_GT(m.prima, 0);
  ASSERT_GE(m.picco, m.prima);
  const double rapporto = static_cast<double>(m.picco - m.prima) * 1024 / static_cast<double>(m.documento);
  std::cout << "documento " << m.documento / 1024 << " KiB, memoria prima " << m.prima << " KiB, picco " << m.picco
            << " KiB: " << rapporto << " volte il documento\n";
  RecordProperty("rapporto_picco_documento", std::to_string(rapporto));
  EXPECT_GT(m.documento, 25u << 20);
  EXPECT_LT(rapporto, 10.0);
  // A document at the cap, at this cost, fits in 2 GiB.
  EXPECT_LT(rapporto * static_cast<double>(MASSIMO_DECOMPRESSO), 2.0 * (1u << 30));
}
