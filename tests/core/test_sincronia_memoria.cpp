// What a sync run costs in memory: a three-way run (local, remote and base documents of some 30 MB
// each) measured by the kernel's peak of resident memory, against the document's size.
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <iostream>
#include <string>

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

}  // namespace

TEST(SincroniaMemoria, UnaSincronizzazioneStaSottoDieciVolteIlDocumento) {
  if (SANITIZZATO) GTEST_SKIP() << "the sanitizer's own memory hides the figure";
  prova::CartellaTemp tmp;
  prova::FakeCassetto cassetto;
  const Chiave chiave = nuova_chiave();
  const OpzioniSincronia opz{.url = cassetto.url()};
  core::Db a = core::db::connect(tmp.file("a/brivalto.db"));
  core::Db b = core::db::connect(tmp.file("b/brivalto.db"));
  riempi(a, 45000);
  ASSERT_TRUE(sincronizza(a, chiave, opz).inviato);
  sincronizza(b, chiave, opz);
  // The other computer changes some copies; this one others, so the run merges, applies and uploads.
  b.exec("UPDATE possessi SET quantita = quantita + 1, updated_at = '2025-03-01T10:00:00+00:00' WHERE rowid % 50 = 0");
  ASSERT_TRUE(sincronizza(b, chiave, opz).inviato);
  a.exec("UPDATE possessi SET note = 'vista', updated_at = '2025-03-02T10:00:00+00:00' WHERE rowid % 70 = 0");
  const std::size_t documento = istantanea_documento(a).testo().size();

  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long prima = kb_di("VmRSS:");
  const Esito e = sincronizza(a, chiave, opz);
  const long picco = kb_di("VmHWM:");
  ASSERT_TRUE(e.inviato);
  EXPECT_GT(e.ricevute, 800);
  ASSERT_GT(prima, 0);
  ASSERT_GE(picco, prima);
  const double rapporto = static_cast<double>(picco - prima) * 1024 / static_cast<double>(documento);
  std::cout << "documento " << documento / 1024 << " KiB, memoria prima " << prima << " KiB, picco " << picco
            << " KiB: " << rapporto << " volte il documento\n";
  RecordProperty("rapporto_picco_documento", std::to_string(rapporto));
  EXPECT_GT(documento, 25u << 20);
  EXPECT_LT(rapporto, 10.0);
  // A document at the cap, at this cost, fits in 2 GiB.
  EXPECT_LT(rapporto * static_cast<double>(MASSIMO_DECOMPRESSO), 2.0 * (1u << 30));
}
