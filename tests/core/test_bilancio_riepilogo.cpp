// The summary figures of the accounts on a table of movements, with the starting value missing,
// empty ("" means: not measured against it), zero and set. The copies are the fixture's plus a
// pulled card (price 0) and an estimate held from before (price 3.0, outside the ledger).
#include <gtest/gtest.h>

#include <limits>

#include "core/bilancio.h"
#include "core/db.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::bilancio;

struct Mov {
  std::string tipo;
  double importo;
  bool eliminato = false;
};

struct Caso {
  const char* nome;
  std::vector<Mov> movimenti;
  std::optional<std::string> partenza;  // nullopt: the meta key is missing
  double budget, speso, incassato, scambi;
  std::optional<double> valore_partenza;
  double cassa, saldo, patrimonio, andamento;
};

const std::vector<Mov> COMPLETO = {
    {"budget", 500.0},  {"budget", 100.0}, {"acquisto", -11.0},         {"acquisto", -120.0},    {"spesa", -5.5},
    {"acquisto", 20.0}, {"vendita", 30.0}, {"vendita", -2.0},           {"scambio", 15.0},       {"scambio", -4.0},
    {"apertura", 0.0},  {"altro", 50.0},   {"acquisto", -1000.0, true}, {"budget", 999.0, true},
};

void aggiungi_copie(core::Db& db) {
  db.exec(
      "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, condizione, lingua, variante, "
      "prezzo_pagato, origine, costo_stimato, created_at, updated_at) VALUES "
      "('3b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'sv01tg-TG05', 1, "
      "'NM', 'IT', 'holo', 0.0, 'sbustato', 0, '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00'), "
      "('3b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0002', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'sv01-001', 1, "
      "'NM', 'IT', 'normal', 3.0, 'posseduta', 1, '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
}

TEST(Riepilogo, UnArchivioVuotoDaZeri) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("vuoto.db"));
  const auto r = riepilogo(db);
  for (double x : {r.budget, r.speso, r.incassato, r.scambi, r.valore_collezione, r.costo_collezione,
                   r.valore_con_costo, r.costo_fuori_bilancio, r.cassa(), r.saldo(), r.patrimonio(), r.andamento()})
    EXPECT_EQ(x, 0.0);
  EXPECT_EQ(r.copie_con_costo, 0);
  EXPECT_EQ(r.copie_totali, 0);
  EXPECT_EQ(r.valore_partenza, std::nullopt);
}

TEST(Riepilogo, LeCopieConESenzaCostoPerFontePrezzi) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("store.db");
  auto db = prova::store_fixture(path);
  aggiungi_copie(db);
  struct Atteso {
    std::string fonte;
    double valore_collezione, valore_con_costo;
  };
  // Cardmarket: 7.2 x2 + 150 (PSA 10 offer) + 15 (personal) + 138.5 + 18 (CardTrader only) + 4.1 + 0.09.
  // CardTrader: 5.1 x2 + 150 + 15 + 129.99 + 18 + 4.1 (Cardmarket only) + 0.05.
  for (const auto& a : {Atteso{"cardmarket", 340.09, 325.09}, Atteso{"cardtrader", 327.34, 312.34}}) {
    SCOPED_TRACE(a.fonte);
    const auto r = riepilogo(db, a.fonte);
    EXPECT_DOUBLE_EQ(r.valore_collezione, a.valore_collezione);
    EXPECT_DOUBLE_EQ(r.valore_con_costo, a.valore_con_costo);
    EXPECT_DOUBLE_EQ(r.costo_collezione, 11.0 + 120.0 + 140.0 + 22.0 + 0.0 + 3.0);
    EXPECT_DOUBLE_EQ(r.costo_fuori_bilancio, 3.0);
    EXPECT_EQ(r.copie_con_costo, 7);  // the pulled card counts, at no cost
    EXPECT_EQ(r.copie_totali, 9);
  }
}

TEST(Riepilogo, CifreSuUnaTabellaDiMovimenti) {
  // Cardmarket figures of the copies: valore_collezione 340.09, valore_con_costo 325.09, outside
  // the ledger 3.0. With the full table: speso - incassato - scambi = 136.5 - 28 - 11 = 97.5.
  const std::vector<Caso> casi = {
      {"nessun movimento", {}, std::nullopt, 0, 0, 0, 0, std::nullopt, 0, 340.09, 340.09, 322.09},
      {"nessun movimento, partenza vuota", {}, "", 0, 0, 0, 0, std::nullopt, 0, 340.09, 340.09, 322.09},
      {"completo", COMPLETO, std::nullopt, 600, 136.5, 28, 11, std::nullopt, 502.5, 242.59, 842.59, 224.59},
      {"completo, partenza vuota", COMPLETO, "", 600, 136.5, 28, 11, std::nullopt, 502.5, 242.59, 842.59, 224.59},
      {"completo, partenza 0", COMPLETO, "0", 600, 136.5, 28, 11, 0.0, 502.5, 242.59, 842.59, 239.59},
      {"completo, partenza 0.0", COMPLETO, "0.0", 600, 136.5, 28, 11, 0.0, 502.5, 242.59, 842.59, 239.59},
      {"completo, partenza 10", COMPLETO, "10", 600, 136.5, 28, 11, 10.0, 502.5, 242.59, 842.59, 229.59},
      {"solo rimborsi",
       {{"acquisto", 20.0}, {"spesa", 5.0}},
       std::nullopt,
       0,
       0,
       0,
       0,
       std::nullopt,
       0,
       340.09,
       340.09,
       322.09},
      {"vendita sotto le spese", {{"vendita", -2.0}}, "12.5", 0, 0, -2, 0, 12.5, -2, 338.09, 338.09, 322.59},
      {"centesimi",
       {{"acquisto", -0.1}, {"acquisto", -0.2}, {"budget", 0.3}},
       std::nullopt,
       0.3,
       0.3,
       0,
       0,
       std::nullopt,
       0,
       339.79,
       340.09,
       321.79},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    prova::CartellaTemp tmp;
    const auto path = tmp.file("store.db");
    auto db = prova::store_fixture(path);
    aggiungi_copie(db);
    for (const auto& m : k.movimenti) {
      const auto id = registra(db, m.tipo, m.importo, {.data = "2025-01-10"});
      if (m.eliminato) elimina(db, id);
    }
    if (k.partenza) core::db::set_meta(db, "valore_partenza", *k.partenza);
    const auto r = riepilogo(db);
    EXPECT_DOUBLE_EQ(r.budget, k.budget);
    EXPECT_DOUBLE_EQ(r.speso, k.speso);
    EXPECT_DOUBLE_EQ(r.incassato, k.incassato);
    EXPECT_DOUBLE_EQ(r.scambi, k.scambi);
    EXPECT_EQ(r.valore_partenza, k.valore_partenza);
    // Derived figures come rounded to the cent: compare exactly.
    EXPECT_EQ(r.cassa(), k.cassa);
    EXPECT_EQ(r.saldo(), k.saldo);
    EXPECT_EQ(r.patrimonio(), k.patrimonio);
    EXPECT_EQ(r.andamento(), k.andamento);
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
  }
}

}  // namespace

// A store that holds counts no collection has (written before counts were bounded) gives figures
// held at the largest count, not sums that wrap to a negative number of copies.
TEST(Riepilogo, UnaQuantitaAssurdaNonRigiraLeSomme) {
  constexpr long long MASSIMO = std::numeric_limits<long long>::max();
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("store.db"));
  aggiungi_copie(db);
  db.exec("UPDATE possessi SET quantita = 9223372036854775807 WHERE deleted_at IS NULL");
  const auto r = riepilogo(db);
  EXPECT_EQ(r.copie_totali, MASSIMO);
  EXPECT_EQ(r.copie_con_costo, MASSIMO);
  const auto v = core::prezzi::valore_possessi(db);
  EXPECT_EQ(v.copie, MASSIMO);
  EXPECT_GE(v.senza_valore, 0);
  EXPECT_GT(v.valore, 0);
}
