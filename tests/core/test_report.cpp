// Accounts reports on the fixture store with the accounts scenario (tests/fixtures/acquisti.sql):
// monthly series against the ledger, openings, the timeline's order and the explanation's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/acquisti.h"
#include "core/bilancio.h"
#include "core/collezione.h"
#include "core/numeri.h"
#include "core/report.h"
#include "tests/support/supporto.h"

namespace {

namespace bil = core::bilancio;
using T = std::optional<std::string>;

constexpr const char* PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
std::string ordine(int n) { return "a0a1b2c3-0000-4000-8000-00000000000" + std::to_string(n); }
std::string mov(int n) {
  return "e0a1b2c3-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
}
std::string copia(int n) { return "c0a1b2c3-0000-4000-8000-0000000000" + std::to_string(n); }

class Report : public ::testing::Test {
 protected:
  void SetUp() override { prova::carica_sql(db, "acquisti.sql"); }
  std::string sql(const std::string& query) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << u.testo;
    return u.testo;
  }
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
};

TEST_F(Report, SerieMensileTornaColLedger) {
  const auto serie = bil::serie_mensile(db);
  std::ostringstream s;
  for (const auto& m : serie) s << m.mese << " " << m.uscite << " " << m.entrate << "\n";
  EXPECT_EQ(s.str(), "2024-10 30 0\n2024-11 21.9 0\n2024-12 53 12\n2025-01 2 20\n");

  // Summed over the months, the same as the live ledger read by the sqlite3 command.
  double uscite = 0, entrate = 0;
  for (const auto& m : serie) {
    uscite += m.uscite;
    entrate += m.entrate;
  }
  const auto atteso =
      sql("SELECT printf('%.2f|%.2f', SUM(CASE WHEN importo < 0 THEN -importo ELSE 0 END), "
          "SUM(CASE WHEN importo > 0 AND tipo <> 'budget' THEN importo ELSE 0 END)) FROM movimenti "
          "WHERE deleted_at IS NULL;");
  EXPECT_EQ(core::numeri::fisso(uscite, 2) + "|" + core::numeri::fisso(entrate, 2) + "\n", atteso);
}

TEST_F(Report, AperturaConCarteTrovate) {
  const auto a = bil::aperture(db);
  ASSERT_EQ(a.size(), 1u);  // the opening of ct-99999, gone from the catalogue, is not listed
  EXPECT_EQ(a[0].apertura_id, mov(10));
  EXPECT_EQ(a[0].data, "2025-01-02");
  EXPECT_EQ(a[0].possesso_id, copia(12));
  EXPECT_EQ(a[0].nome, T("Scarlet & Violet Elite Trainer Box Koraidon"));  // no Italian name
  EXPECT_EQ(a[0].aperte, 1);
  EXPECT_EQ(a[0].prezzo_unit, 50.0);
  EXPECT_EQ(a[0].prodotto_id, std::nullopt);
  EXPECT_EQ(a[0].costo, 50.0);
  EXPECT_EQ(a[0].carte, 4);
  EXPECT_EQ(a[0].valore, 7.47);
  EXPECT_EQ(a[0].resa, -42.53);
  ASSERT_EQ(a[0].carte_lista.size(), 2u);
  const auto& alta = a[0].carte_lista[0];
  EXPECT_EQ(alta.possesso_id, copia(13));
  EXPECT_EQ(alta.nome, "Miraidon-ex");
  EXPECT_EQ(alta.numero, T("081"));
  EXPECT_EQ(alta.rarita, T("Double rare"));
  EXPECT_EQ(alta.espansione, T("Scarlatto e Violetto"));
  EXPECT_EQ(alta.codice, T("SVI"));
  EXPECT_EQ(alta.valore, 7.2);
  EXPECT_EQ(a[0].carte_lista[1].quantita, 3);
  EXPECT_EQ(a[0].carte_lista[1].valore_tot, 0.27);

  const auto recenti = bil::aperture_recenti(db);
  ASSERT_EQ(recenti.size(), 1u);
  EXPECT_EQ(recenti[0].id, mov(10));
  EXPECT_EQ(recenti[0].quantita, 1);
  EXPECT_EQ(recenti[0].nome, a[0].nome);
}

TEST_F(Report, TimelineOrdinataConOrdiniAperturaMovimenti) {
  const auto eventi = bil::timeline(db);
  std::vector<std::string> visti;
  for (const auto& e : eventi) visti.push_back(e.data + " " + e.tipo + " " + e.id);
  const std::vector<std::string> attesi = {
      "2025-01-02 acquisto " + ordine(3),  // same date: orders, then openings, then movements
      "2025-01-02 apertura " + mov(10),   "2025-01-02 altro " + mov(11),      "2024-12-28 vendita " + mov(9),
      "2024-12-20 vendita " + mov(8),     "2024-12-15 acquisto " + ordine(2), "2024-12-05 spesa " + mov(5),
      "2024-11-25 acquisto " + mov(4),    "2024-11-20 acquisto " + ordine(1), "2024-11-01 budget " + mov(1),
      "2024-10-30 acquisto " + mov(14),
  };
  EXPECT_EQ(visti, attesi);

  const auto& c = eventi[0];
  EXPECT_TRUE(c.ordine);
  EXPECT_EQ(c.titolo, "carte_anna");
  EXPECT_EQ(c.sottotitolo, "0 articoli · sconosciuto");  // a code outside the table shows raw
  EXPECT_EQ(c.importo, -2.0);
  EXPECT_EQ(c.url_tracking, std::nullopt);
  EXPECT_EQ(c.note, T("Da ritirare"));

  const auto& ap = eventi[1];
  EXPECT_FALSE(ap.ordine);
  EXPECT_EQ(ap.titolo, "Hai aperto 1 × Scarlet & Violet Elite Trainer Box Koraidon");
  EXPECT_EQ(ap.sottotitolo, "4 carte trovate");
  EXPECT_EQ(ap.importo, std::nullopt);
  EXPECT_EQ(ap.resa, -42.53);
  EXPECT_EQ(ap.carte.size(), 2u);
  EXPECT_EQ(ap.possesso_id, T(copia(12)));

  EXPECT_EQ(eventi[2].titolo, "Rimborso");
  EXPECT_EQ(eventi[2].importo, 20.0);
  EXPECT_EQ(eventi[3].titolo, "Vendita · Miraidon-ex ×1");  // the copy is still held
  EXPECT_EQ(eventi[3].sottotitolo, "");
  EXPECT_EQ(eventi[4].titolo, "Vendita");  // the copy is sold out: no name
  EXPECT_EQ(eventi[4].sottotitolo, "luca · fiera");

  const auto& b = eventi[5];
  EXPECT_EQ(b.titolo, "Negozio");  // no seller: the channel's label
  EXPECT_EQ(b.sottotitolo, "1 articoli · Negozio");
  EXPECT_EQ(b.importo, -50.0);  // its line was opened: the stored total holds
  ASSERT_EQ(b.articoli.size(), 1u);
  EXPECT_EQ(b.articoli[0].stato, T("aperto"));

  EXPECT_EQ(eventi[6].titolo, "Bustine protettive");
  EXPECT_EQ(eventi[7].titolo, "Acquisto");  // a purchase ignores its description
  EXPECT_EQ(eventi[7].sottotitolo, "mercatino");

  const auto& a = eventi[8];
  EXPECT_EQ(a.titolo, "carte_mario");
  EXPECT_EQ(a.sottotitolo, "1 articoli · Cardmarket");
  EXPECT_EQ(a.importo, -15.9);
  EXPECT_EQ(a.spedizione, 4.9);
  EXPECT_EQ(a.stato, T("consegnato"));
  EXPECT_EQ(a.url_tracking, T("https://www.poste.it/cerca/index.html#/risultati-spedizioni/RR123456785IT"));
  EXPECT_EQ(eventi[9].titolo, "Budget iniziale");

  const auto tre = bil::timeline(db, core::prezzi::FONTE_DEFAULT, 3);
  ASSERT_EQ(tre.size(), 3u);
  EXPECT_EQ(tre[2].id, mov(11));
}

TEST_F(Report, SpiegazioneTornaConAndamento) {
  const auto s = bil::spiegazione(db);
  std::ostringstream righe;
  for (const auto& r : s.righe)
    righe << r.nome << "|" << r.set << "|" << r.quantita << "|" << r.pagato << "|" << r.valore << "|" << r.diff << "|"
          << r.nota << "\n";
  // Pulled cards (13, 14) are inside their opening; copies without a price are not lines.
  EXPECT_EQ(righe.str(),
            "Koraidon-ex 254|Scarlatto e Violetto|1|120|150|30|\n"
            "Miraidon-ex 081|Scarlatto e Violetto|2|11|14.4|3.4|\n"
            "Box di buste Scarlatto e Violetto|Scarlatto e Violetto|1|140|138.5|-1.5|\n"
            "Pikachu TG05|Scarlet & Violet Trainer Gallery|2|11|8.2|-2.8|\n"
            "Miraidon ex 085/073|Triplet Beat|1|22|18|-4|\n"
            "Apertura 1 × Scarlet & Violet Elite Trainer Box Koraidon|4 carte trovate|1|50|7.47|-42.53|apertura\n");
  EXPECT_EQ(s.tot_pagato, 354.0);
  EXPECT_EQ(s.tot_valore, 336.57);
  EXPECT_EQ(s.guadagno_carte, -17.43);

  // Newest movements first; movements with a copy and the budget are not cash entries here.
  const std::vector<std::pair<std::string, double>> altre = {
      {"Spedizione · carte_anna", -2.0},
      {"Rimborso", 20.0},
      {"Vendita", 4.0},
      {"Vendita · luca", 8.0},
      {"Bustine protettive", -3.0},
      {"Carte sfuse · mercatino", -6.0},
      {"Spedizione · carte_mario", -4.9},
      // The fixture's copies 0001, 0003, 0005, 0007 were never booked (+293), copy 15 was bought and
      // opened with its product gone from the catalogue (-30), and the altro +20 counts in no figure.
      {bil::VOCE_CONGUAGLIO, 243.0},
  };
  EXPECT_EQ(s.altre, altre);
  EXPECT_EQ(s.altre_tot, 259.1);
  EXPECT_NEAR(s.guadagno_carte + s.altre_tot, s.riepilogo.andamento(), 0.005);
  EXPECT_EQ(s.riepilogo.speso, 106.9);
}

TEST_F(Report, DettaglioArticoli) {
  const auto tutti = bil::dettaglio_articoli(db);
  std::vector<std::string> nomi;
  for (const auto& d : tutti) nomi.push_back(d.nome + " " + d.numero.value_or("-"));
  EXPECT_EQ(nomi, (std::vector<std::string>{"Box di buste Scarlatto e Violetto -", "Koraidon-ex 125", "Koraidon-ex 254",
                                            "Mini tin Pokémon -", "Miraidon ex 085/073", "Miraidon-ex 081",
                                            "Miraidon-ex 081", "Pikachu TG05", "Pineco 001"}));
  auto di = [&](const std::string& id) {
    return *std::find_if(tutti.begin(), tutti.end(), [&](const auto& d) { return d.possesso_id == id; });
  };
  const auto box = di("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005");
  EXPECT_EQ(box.tipo, "prodotto");
  EXPECT_EQ(box.pagato, 140.0);
  EXPECT_EQ(box.valore, 138.5);
  EXPECT_DOUBLE_EQ(*box.diff, -1.5);
  EXPECT_DOUBLE_EQ(*box.diff_tot, -1.5);
  EXPECT_NEAR(*box.pct, -1.0714285714, 1e-9);
  const auto senza_prezzo = di("0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0004");  // held from before, with a personal value
  EXPECT_EQ(senza_prezzo.pagato, std::nullopt);
  EXPECT_EQ(senza_prezzo.valore, 15.0);
  EXPECT_EQ(senza_prezzo.diff, std::nullopt);
  EXPECT_EQ(senza_prezzo.pct, std::nullopt);
  const auto pulled = di(copia(14));  // price 0: a diff but no percentage
  EXPECT_EQ(pulled.pagato, 0.0);
  EXPECT_TRUE(pulled.diff);
  EXPECT_EQ(pulled.pct, std::nullopt);

  // With a price only: no copies without price, no pulled cards at 0.
  std::vector<std::string> con_prezzo;
  for (const auto& d : bil::dettaglio_articoli(db, core::prezzi::FONTE_DEFAULT, true))
    con_prezzo.push_back(d.possesso_id);
  EXPECT_EQ(con_prezzo.size(), 5u);
  EXPECT_EQ(std::count(con_prezzo.begin(), con_prezzo.end(), copia(13)), 0);
}

// A store with the fixture's catalogue and prices but no user rows.
class ReportVuoto : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec("DELETE FROM possessi; DELETE FROM collezioni");
    col = core::collezione::crea_collezione(db, "Principale").id;
  }
  prova::CartellaTemp dir;
  core::Db db = prova::store_fixture(dir.file("store.db"));
  std::string col;
};

TEST_F(ReportVuoto, SenzaDatiTuttoVuoto) {
  EXPECT_TRUE(bil::serie_mensile(db).empty());
  EXPECT_TRUE(bil::dettaglio_articoli(db).empty());
  EXPECT_TRUE(bil::aperture(db).empty());
  EXPECT_TRUE(bil::aperture_recenti(db).empty());
  EXPECT_TRUE(bil::timeline(db).empty());
  const auto s = bil::spiegazione(db);
  EXPECT_TRUE(s.righe.empty());
  EXPECT_TRUE(s.altre.empty());
  EXPECT_EQ(s.tot_pagato + s.tot_valore + s.guadagno_carte + s.altre_tot, 0.0);
}

TEST_F(ReportVuoto, CopiaVendutaPassaAlConguaglio) {
  // Bought at 5, worth 7.20 (Cardmarket trend of sv01-081): one line of +2.20, nothing to balance.
  const auto p = core::collezione::aggiungi(db, col, "carta", "sv01-081", {.prezzo_pagato = 5.0});
  auto s = bil::spiegazione(db);
  ASSERT_EQ(s.righe.size(), 1u);
  EXPECT_EQ(s.righe[0].diff, 2.2);
  EXPECT_EQ(s.righe[0].nota, "");
  EXPECT_TRUE(s.altre.empty());
  EXPECT_EQ(s.riepilogo.andamento(), 2.2);

  // Sold for 9: the line is gone, the proceeds stand among the entries, the balancing line holds -5.
  bil::vendi(db, p, 9.0);
  s = bil::spiegazione(db);
  EXPECT_TRUE(s.righe.empty());
  const std::vector<std::pair<std::string, double>> altre = {{"Vendita", 9.0}, {bil::VOCE_CONGUAGLIO, -5.0}};
  EXPECT_EQ(s.altre, altre);
  EXPECT_EQ(s.altre_tot, s.riepilogo.andamento());
}

TEST_F(ReportVuoto, AltroSiBilanciaDaSolo) {
  bil::registra(db, "altro", 20.0, {.descrizione = "Premio torneo"});
  const auto s = bil::spiegazione(db);
  const std::vector<std::pair<std::string, double>> altre = {{"Premio torneo", 20.0}, {bil::VOCE_CONGUAGLIO, -20.0}};
  EXPECT_EQ(s.altre, altre);
  EXPECT_EQ(s.altre_tot, 0.0);
}

TEST_F(ReportVuoto, AperturePiuRecentiAl30) {
  const auto box =
      core::collezione::aggiungi(db, col, "prodotto", "ct-12345", {.quantita = 40, .prezzo_pagato = 100.0});
  for (int i = 0; i < 32; ++i) {
    const int giorno = i % 28 + 1;
    bil::apri_sigillato(db, box, 1, "2025-01-" + std::string(giorno < 10 ? "0" : "") + std::to_string(giorno));
  }
  const auto recenti = bil::aperture_recenti(db);
  ASSERT_EQ(recenti.size(), 30u);
  EXPECT_EQ(recenti[0].data, "2025-01-28");
  EXPECT_EQ(bil::aperture_recenti(db, 5).size(), 5u);
  // No pulled cards: the openings cost their boxes and found nothing.
  const auto a = bil::aperture(db);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a[0].costo, 100.0);
  EXPECT_EQ(a[0].resa, -100.0);
  EXPECT_EQ(a[0].nome, T("Box di buste Scarlatto e Violetto"));
}

}  // namespace
