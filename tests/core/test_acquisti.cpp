// Purchase orders: couriers and tracking pages, create/edit/delete with their ledger movements,
// lines and totals.
#include <gtest/gtest.h>

#include "core/acquisti.h"
#include "core/bilancio.h"
#include "core/collezione.h"
#include "core/errore.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

namespace acq = core::acquisti;
using T = std::optional<std::string>;

// Drives purchase orders from creation to deletion and checks what each step leaves in the store.
// Courier recognition and tracking addresses are plain functions, tested without a store. The
// order tests share a fixture that opens a temporary store, calls the order functions, then reads
// back the order, its ledger movements and its copies. Deletion is a mark in `deleted_at`, so the
// helpers tell live rows from marked ones. After adding copies, a test calls `ricalcola_totale`
// before it relies on the order's total. The fixture's closing checks run after each order test,
// whatever that test asserts itself.
constexpr const char* PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

TEST(Corrieri, RiconoscimentoDaCodiciVeri) {
  struct Caso {
    const char* codice;
    T atteso;
  };
  // The digit-only rows sit on the borders between couriers: 10 digits give dhl, 12, 15, 20 and 22
  // fedex, 13 poste and 24 inpost, while 11 and 23 give none. The lettered rows do the same for
  // prefixes: two letters and 12 digits are gls, three letters and 9 digits sda. A change to one
  // pattern that swallows a neighbour's numbers shows up here.
  const std::vector<Caso> casi = {
      {"1Z999AA10123456784", "ups"},
      {"  1z 999 aa1 01 2345 6784 ", "ups"},  // typed in lower case with blanks
      {"1Z999AA1012345678", std::nullopt},    // 15 after 1Z
      {"JJD000390007805389", "dhl"},
      {"JVGL0999999990", "dhl"},
      {"JD014600006101234", "dhl"},
      {"1234567890", "dhl"},                      // exactly 10 digits
      {"123456789012", "fedex"},                  // 12 digits are FedEx's, not BRT's
      {"794616896420124", "fedex"},               // 15
      {"61299998820825551234", "fedex"},          // 20
      {"6129999882082555123456", "fedex"},        // 22
      {"61299998820825551234567", std::nullopt},  // 23
      {"RR123456785IT", "poste"},
      {"rr 123456785 it", "poste"},
      {"RR\xc2\xa0"
       "123456785\tIT",
       "poste"},                   // no-break space and tab are blanks too
      {"1234567890123", "poste"},  // 13 digits
      {"123ABC123456789", "brt"},
      {"MI123456789012", "gls"},
      {"ABC123456789", "sda"},
      {"JDA123456789", "sda"},            // JD needs digits right after it
      {"AB1234567890123", std::nullopt},  // two letters need exactly 12 digits
      {"123456789012345678901234", "inpost"},
      {"12345678901", std::nullopt},
      {"HELLO", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists every wrong row. The quotes
  // around the code make an empty or blank one visible in the message.
  for (const auto& c : casi) EXPECT_EQ(acq::riconosci_corriere(c.codice), c.atteso) << "«" << c.codice << "»";
}

TEST(Corrieri, PaginaDiTracciamento) {
  // The blanks around the number must be gone from the address; otherwise they would end up
  // encoded inside it.
  EXPECT_EQ(acq::url_tracking(T("ups"), T(" 1Z999AA10123456784 ")),
            "https://www.ups.com/track?loc=it_IT&tracknum=1Z999AA10123456784");
  EXPECT_EQ(acq::url_tracking(T("poste"), T("RR123456785IT")),
            "https://www.poste.it/cerca/index.html#/risultati-spedizioni/RR123456785IT");
  EXPECT_EQ(acq::url_tracking(T("brt"), T("123ABC123456789")),
            "https://vas.brt.it/vas/sped_det_show.hsm?referer=sped_numspe_par.htm&Nspediz=123ABC123456789");
  // A courier outside the table, or none, tracks on the generic service.
  EXPECT_EQ(acq::url_tracking(T("corriere_ignoto"), T("ABC123")), "https://t.17track.net/it#nums=ABC123");
  EXPECT_EQ(acq::url_tracking(std::nullopt, T("ABC123")), "https://t.17track.net/it#nums=ABC123");
  // A known courier is not enough for a page: an absent, empty or blank number gives none, so the
  // caller has no link to show.
  EXPECT_EQ(acq::url_tracking(T("poste"), std::nullopt), std::nullopt);
  EXPECT_EQ(acq::url_tracking(T("poste"), T("")), std::nullopt);
  EXPECT_EQ(acq::url_tracking(T("poste"), T("   ")), std::nullopt);
  // Walking the courier table itself means an entry added there is tested without touching this
  // loop. "X1" has no character that needs encoding, so it can be searched for as it stands.
  for (const auto& c : acq::CORRIERI) {
    const auto u = acq::url_tracking(std::string(c.chiave), T("X1"));
    // Stops the test before the dereferences below when a courier yields no address.
    ASSERT_TRUE(u);
    EXPECT_EQ(u->rfind("https://", 0), 0u) << *u;
    EXPECT_NE(u->find("X1"), std::string::npos);
  }
}

TEST(Corrieri, CodificaComePythonQuote) {
  // Each number holds characters that change meaning in an address. For example "ABC 12/3" must
  // become "ABC%2012/3": the blank is encoded and the slash kept.
  const std::vector<std::string> numeri = {"ABC 12/3", "a+b&c=d#e?f", "è~_.-", "100%", "x\"y'z<>"};
  std::string ingresso;
  // One number per line, so a number added to the list must not contain a line break itself.
  for (const auto& n : numeri) ingresso += n + "\n";
  // Python's own `quote` is the reference, so the expected text is not written by hand. The input
  // ends with a line break, which leaves an empty last piece after the split; `[:-1]` drops it, or
  // Python would print one address too many.
  const auto py = prova::python(
      "import sys, urllib.parse\n"
      "for r in sys.stdin.read().split('\\n')[:-1]: print('https://t.17track.net/it#nums=' + "
      "urllib.parse.quote(r.strip(), safe='/'))\n",
      ingresso);
  // If Python did not run properly its output means nothing, so the comparison is not attempted.
  ASSERT_EQ(py.codice, 0);
  std::string nostro;
  for (const auto& n : numeri) nostro += *acq::url_tracking(std::nullopt, n) + "\n";
  EXPECT_EQ(nostro, py.testo);
}

// Fixture for the order tests. GoogleTest builds a new instance for each test, so each one starts
// from its own store and cannot see the orders of another.
class Ordini : public ::testing::Test {
 protected:
  // The members are already built when this runs, so the ids are taken from the filled fixture
  // store and before the test writes anything.
  void SetUp() override { prima = prova::id_presenti(path); }
  // Both checks return a list of problems, and comparing with an empty list prints them when there
  // are some. The second one uses the ids taken in `SetUp`: a row that was there at the start must
  // still exist at the end.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }

  // One ledger row. The texts are optional so that a NULL column stays distinct from an empty
  // string, and `vivo` is true when `deleted_at` is NULL.
  struct Mov {
    std::string tipo;
    double importo;
    T descrizione, controparte, data;
    bool vivo;
  };
  // Reads the order's movements, the soft-deleted ones included, oldest first. `rowid` settles the
  // order between rows with the same `created_at`, which is likely when one call writes several.
  std::vector<Mov> movimenti_di(const std::string& aid) {
    SQLite::Statement q(db,
                        "SELECT tipo, importo, descrizione, controparte, data, deleted_at IS NULL FROM movimenti "
                        "WHERE acquisto_id = ? ORDER BY created_at, rowid");
    // Parameters are bound from 1, while the columns read below count from 0 and follow the order
    // of the SELECT.
    q.bind(1, aid);
    std::vector<Mov> r;
    auto t = [&](int i) { return q.getColumn(i).isNull() ? T() : T(q.getColumn(i).getString()); };
    while (q.executeStep())
      r.push_back(
          {q.getColumn(0).getString(), q.getColumn(1).getDouble(), t(2), t(3), t(4), q.getColumn(5).getInt() == 1});
    return r;
  }
  // The movements that still count in the ledger. Comparing its size with that of `movimenti_di`
  // shows whether a row was marked as deleted or really removed.
  std::vector<Mov> vivi(const std::string& aid) {
    auto r = movimenti_di(aid);
    std::erase_if(r, [](const Mov& m) { return !m.vivo; });
    return r;
  }
  // Adds `q` copies of a card at `prezzo` each, tied to the order `aid`. The price is for one
  // copy: two at 1.25 weigh 2.50 on the order's total. Date and seller are fixed to the values
  // most tests give their order.
  std::string aggiungi(const std::string& aid, const std::string& carta, long long q, double prezzo) {
    return core::collezione::aggiungi(db, PRINCIPALE, "carta", carta,
                                      {.quantita = q,
                                       .prezzo_pagato = prezzo,
                                       .data_acquisto = "2025-02-01",
                                       .controparte = "carte_mario",
                                       .unisci = false,
                                       .acquisto_id = aid});
  }
  // Reads one column as text, so a number comes back as "2" and a flag as "1". Table and column
  // are joined into the SQL because names cannot be bound; callers pass literals. A missing row
  // and a NULL both give "<null>", so that result alone does not prove the row exists.
  std::string colonna(const std::string& tabella, const std::string& col, const std::string& id) {
    SQLite::Statement q(db, "SELECT " + col + " FROM " + tabella + " WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep() || q.getColumn(0).isNull()) return "<null>";
    return q.getColumn(0).getString();
  }

  // The declaration order matters: `path` is made from `dir` and `db` is opened on `path`.
  // Destruction runs backwards, so the store is closed before its folder object goes away.
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima;
};

TEST_F(Ordini, CreaConSpedizioneECorriereRiconosciuto) {
  const auto aid = acq::crea(db, {.data = "2025-02-01",
                                  .venditore = "carte_mario",
                                  .canale = "cardmarket",
                                  .totale = 2.675,
                                  .spedizione = 4.9,
                                  .tracking = "rr123456785it"});
  const auto o = acq::acquisto(db, aid);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->data, "2025-02-01");
  // No courier was given: it comes from the tracking number, typed here in lower case.
  EXPECT_EQ(o->corriere, T("poste"));
  EXPECT_EQ(o->stato, "ordinato");
  EXPECT_EQ(o->totale, 2.67);  // half-to-even on the binary value
  // Creation writes one instant in both columns, so a difference between them later means the
  // order was changed.
  EXPECT_EQ(o->created_at, o->updated_at);
  const auto m = vivi(aid);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].tipo, "spesa");
  // Money going out is negative in the ledger, while the order itself keeps the shipping as a
  // positive amount.
  EXPECT_DOUBLE_EQ(m[0].importo, -4.9);
  EXPECT_EQ(m[0].descrizione, T("Spedizione"));
  EXPECT_EQ(m[0].controparte, T("carte_mario"));
  EXPECT_EQ(m[0].data, T("2025-02-01"));

  // No shipping, no movement; no date, today; a given courier is kept; empty texts are none.
  const auto b = acq::crea(db, {.venditore = "", .tracking = "1Z999AA10123456784", .corriere = "gls", .note = ""});
  const auto ob = acq::acquisto(db, b);
  EXPECT_TRUE(movimenti_di(b).empty());
  EXPECT_EQ(ob->data, core::bilancio::oggi());
  EXPECT_EQ(ob->corriere, T("gls"));
  EXPECT_EQ(ob->venditore, std::nullopt);
  EXPECT_EQ(ob->note, std::nullopt);
}

TEST_F(Ordini, CambioSpedizioneSostituisceIlMovimento) {
  const auto aid = acq::crea(db, {.data = "2025-02-01", .venditore = "carte_mario", .spedizione = 4.9});
  // Shipping arrives as an integer here and as a real or a text further down; all three forms are
  // accepted. Seller and shipping change in the same call, so the new movement must already carry
  // the new seller.
  acq::aggiorna(db, aid, {{"spedizione", 6LL}, {"venditore", std::string("mario_bis")}});
  auto m = vivi(aid);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_DOUBLE_EQ(m[0].importo, -6.0);
  EXPECT_EQ(m[0].controparte, T("mario_bis"));  // the seller after the update
  EXPECT_EQ(movimenti_di(aid).size(), 2u);      // the old one is soft-deleted, not removed

  acq::aggiorna(db, aid, {{"spedizione", 0.0}});
  // A shipping of zero withdraws the old movement and books none, rather than leaving a row with
  // amount 0.
  EXPECT_TRUE(vivi(aid).empty());
  EXPECT_EQ(acq::acquisto(db, aid)->spedizione, 0.0);
  // A shipping given as text of a number is read; one that is not a number is refused whole.
  acq::aggiorna(db, aid, {{"spedizione", std::string("3.456")}});
  EXPECT_EQ(acq::acquisto(db, aid)->spedizione, 3.46);
  EXPECT_THROW(acq::aggiorna(db, aid, {{"spedizione", std::string("tre")}, {"note", std::string("x")}}), core::Errore);
  // The note was valid, yet it must not be stored: the bad shipping refuses the call before
  // anything is written.
  EXPECT_EQ(acq::acquisto(db, aid)->note, std::nullopt);
  // The refused call must also leave the earlier shipping movement alive; dropping it before the
  // new value is checked would lose 3.46 from the ledger.
  ASSERT_EQ(vivi(aid).size(), 1u);
  EXPECT_DOUBLE_EQ(vivi(aid)[0].importo, -3.46);
}

TEST_F(Ordini, AggiornaScriveSoloLeColonneAmmesse) {
  const auto aid = acq::crea(db, {.data = "2025-02-01", .tracking = "RR123456785IT"});
  // An old `updated_at` is planted by hand so that any later write is visible. Against a fresh
  // timestamp, a write in the same instant could pass unnoticed.
  SQLite::Statement vecchio(db, "UPDATE acquisti SET updated_at = '2025-02-01T08:00:00+00:00' WHERE id = ?");
  vecchio.bind(1, aid);
  vecchio.exec();
  // Names outside the list, an attempt at SQL in a name and the link column write nothing.
  acq::aggiorna(db, aid,
                {{"ct_order_id", 99LL},
                 {"deleted_at", std::string("2025-01-01")},
                 {"note = 'x', totale", 1.0},
                 {"stato = 'problema' --", std::string("x")}});
  const auto o = acq::acquisto(db, aid);
  // With no accepted column in the call, even the timestamp must stay as it was.
  EXPECT_EQ(o->updated_at, "2025-02-01T08:00:00+00:00");
  EXPECT_EQ(o->ct_order_id, std::nullopt);
  EXPECT_EQ(o->stato, "ordinato");
  EXPECT_TRUE(core::db::esiste_tabella(db, "acquisti"));

  // A value with quotes is bound as data.
  acq::aggiorna(db, aid,
                {{"note", std::string("l'ordine'); DROP TABLE acquisti; --")}, {"stato", std::string("spedito")}});
  EXPECT_EQ(acq::acquisto(db, aid)->note, T("l'ordine'); DROP TABLE acquisti; --"));
  EXPECT_EQ(acq::acquisto(db, aid)->stato, "spedito");
  EXPECT_NE(acq::acquisto(db, aid)->updated_at, "2025-02-01T08:00:00+00:00");
}

TEST_F(Ordini, TrackingNuovoRiconosceIlCorriere) {
  const auto aid = acq::crea(db, {.tracking = "RR123456785IT"});
  EXPECT_EQ(acq::acquisto(db, aid)->corriere, T("poste"));
  acq::aggiorna(db, aid, {{"tracking", std::string("1Z999AA10123456784")}});
  EXPECT_EQ(acq::acquisto(db, aid)->corriere, T("ups"));
  // Not recognised: the stored courier stays.
  acq::aggiorna(db, aid, {{"tracking", std::string("XYZ")}, {"corriere", std::string("")}});
  // An empty courier counts as not given, and "XYZ" matches no courier, so neither replaces the
  // stored one.
  EXPECT_EQ(acq::acquisto(db, aid)->corriere, T("ups"));
  EXPECT_EQ(acq::acquisto(db, aid)->tracking, T("XYZ"));
  // A courier given with the number wins.
  acq::aggiorna(db, aid, {{"tracking", std::string("RR123456785IT")}, {"corriere", std::string("sda")}});
  // RR123456785IT alone would give poste; the explicit courier comes before recognition.
  EXPECT_EQ(acq::acquisto(db, aid)->corriere, T("sda"));
  // No number at all, no courier.
  acq::aggiorna(db, aid, {{"tracking", std::monostate{}}, {"corriere", std::monostate{}}});
  // `std::monostate` stands for NULL, so this is how a caller clears a column.
  EXPECT_EQ(acq::acquisto(db, aid)->tracking, std::nullopt);
  EXPECT_EQ(acq::acquisto(db, aid)->corriere, std::nullopt);
}

TEST_F(Ordini, RigheTotaleEdEliminazioneSenzaCopie) {
  const auto aid = acq::crea(db, {.data = "2025-02-01", .venditore = "carte_mario", .spedizione = 3.0});
  const auto p1 = aggiungi(aid, "sv01-196", 2, 1.25);     // empty Italian name
  const auto p2 = aggiungi(aid, "sv01tg-TG05", 1, 4.1);   // expansion with empty Italian name
  EXPECT_DOUBLE_EQ(acq::ricalcola_totale(db, aid), 6.6);  // shipping is not goods
  // The total is saved on the order as well as returned.
  EXPECT_EQ(acq::acquisto(db, aid)->totale, 6.6);

  const auto righe = acq::articoli(db, aid);
  // Stops here if the count is wrong, since the lines below index both elements.
  ASSERT_EQ(righe.size(), 2u);
  EXPECT_EQ(righe[0].possesso_id, p1);
  // The card's Italian name is empty, so the other name is shown instead of a blank; the expansion
  // names follow the same rule.
  EXPECT_EQ(righe[0].nome, T("Professor's Research"));
  EXPECT_EQ(righe[0].numero, T("196"));
  EXPECT_EQ(righe[0].espansione, T("Scarlatto e Violetto"));
  EXPECT_EQ(righe[1].nome, T("Pikachu"));
  EXPECT_EQ(righe[1].espansione, T("Scarlet & Violet Trainer Gallery"));
  EXPECT_EQ(righe[1].prezzo_pagato, 4.1);

  // The spending is read before the deletion so that the check measures a difference and does not
  // depend on what the fixture store holds.
  const double speso = core::bilancio::riepilogo(db).speso;
  acq::elimina(db, aid);
  EXPECT_TRUE(acq::acquisto(db, aid)->deleted_at);
  EXPECT_TRUE(vivi(aid).empty());
  // 9.6 is goods plus shipping: 2 × 1.25 + 4.10 = 6.60, and 3.00 more. The purchase movements are
  // withdrawn although the copies stay.
  EXPECT_DOUBLE_EQ(core::bilancio::riepilogo(db).speso, speso - 9.6);
  // The copies stay in the collection.
  EXPECT_EQ(colonna("possessi", "deleted_at", p1), "<null>");
  EXPECT_EQ(colonna("possessi", "deleted_at", p2), "<null>");
  EXPECT_TRUE(acq::elenco(db).empty());
}

TEST_F(Ordini, EliminaConArticoliETogliArticolo) {
  const auto aid = acq::crea(db, {.data = "2025-02-01"});
  const auto p1 = aggiungi(aid, "sv01-081", 1, 5.0);
  const auto p2 = aggiungi(aid, "sv01-001", 3, 0.5);
  acq::ricalcola_totale(db, aid);
  acq::togli_articolo(db, aid, p2);
  EXPECT_NE(colonna("possessi", "deleted_at", p2), "<null>");
  // The total went from 5.00 + 3 × 0.50 = 6.50 to 5.00 without a call to `ricalcola_totale`:
  // taking a line out updates it.
  EXPECT_EQ(acq::acquisto(db, aid)->totale, 5.0);
  ASSERT_EQ(acq::articoli(db, aid).size(), 1u);
  // A copy of another order is not taken out by this one.
  const auto altro = acq::crea(db, {});
  acq::togli_articolo(db, altro, p1);
  EXPECT_EQ(colonna("possessi", "deleted_at", p1), "<null>");

  // `true` takes the copies along; without it they outlive the order.
  acq::elimina(db, aid, true);
  EXPECT_NE(colonna("possessi", "deleted_at", p1), "<null>");
  // Order and copies carry the same deletion instant, which marks them as deleted together.
  EXPECT_EQ(colonna("possessi", "deleted_at", p1), colonna("acquisti", "deleted_at", aid));
  // Deleting again touches nothing.
  const auto ts = colonna("acquisti", "updated_at", aid);
  acq::elimina(db, aid, true);
  EXPECT_EQ(colonna("acquisti", "updated_at", aid), ts);
}

TEST_F(Ordini, CambioPrezzoConCopieGiaVendute) {
  const auto aid = acq::crea(db, {.data = "2025-02-01", .venditore = "carte_mario"});
  const auto p = aggiungi(aid, "sv01-081", 3, 2.0);
  acq::ricalcola_totale(db, aid);
  core::bilancio::vendi(db, p, 9.0, {.quantita = 1});
  // A precondition for the rest: with three copies still held, the amounts below could not tell
  // bought from held.
  ASSERT_EQ(colonna("possessi", "quantita", p), "2");

  // The new cost covers the three copies bought, not the two still held.
  acq::cambia_prezzo_articolo(db, aid, p, 2.5, true);
  auto m = vivi(aid);
  // One live movement: the old purchase row was replaced, and the sale is not linked to the order.
  ASSERT_EQ(m.size(), 1u);
  // 3 × 2.50 = 7.50; counting the two held copies would give 5.00.
  EXPECT_DOUBLE_EQ(m[0].importo, -7.5);
  EXPECT_EQ(m[0].data, T("2025-02-01"));
  EXPECT_EQ(m[0].controparte, T("carte_mario"));
  EXPECT_EQ(acq::acquisto(db, aid)->totale, 7.5);
  EXPECT_EQ(colonna("possessi", "prezzo_pagato", p), "2.5");
  EXPECT_EQ(colonna("possessi", "costo_stimato", p), "1");
  SQLite::Statement q(db, "SELECT quantita FROM movimenti WHERE acquisto_id = ? AND deleted_at IS NULL");
  q.bind(1, aid);
  ASSERT_TRUE(q.executeStep());
  // The purchase movement keeps the bought quantity, which a later price change would otherwise be
  // unable to recover from the copy row, now at 2.
  EXPECT_EQ(q.getColumn(0).getInt(), 3);

  // No price: no purchase movement, total 0, and the next price falls back to the held copies.
  acq::cambia_prezzo_articolo(db, aid, p, std::nullopt);
  EXPECT_TRUE(vivi(aid).empty());
  EXPECT_EQ(acq::acquisto(db, aid)->totale, 0.0);
  EXPECT_EQ(colonna("possessi", "prezzo_pagato", p), "<null>");
  // The estimated flag was 1 after the call above; leaving the argument out sets it back to 0.
  EXPECT_EQ(colonna("possessi", "costo_stimato", p), "0");
  acq::cambia_prezzo_articolo(db, aid, p, 1.0);
  ASSERT_EQ(vivi(aid).size(), 1u);
  // With no live purchase movement left to say that three were bought, the two held copies count:
  // 2 × 1.00.
  EXPECT_DOUBLE_EQ(vivi(aid)[0].importo, -2.0);

  // A copy row that does not exist: nothing happens.
  acq::cambia_prezzo_articolo(db, aid, "non-esiste", 3.0);
  EXPECT_EQ(vivi(aid).size(), 1u);
}

TEST_F(Ordini, ElencoDalPiuRecente) {
  // The orders are created out of date order, so a list sorted by insertion would fail. The one
  // deleted below has the latest date and would come first if deleted orders were listed.
  const auto a = acq::crea(db, {.data = "2025-01-10"});
  const auto b = acq::crea(db, {.data = "2025-03-01"});
  const auto c = acq::crea(db, {.data = "2025-02-01"});
  const auto d = acq::crea(db, {.data = "2025-04-01"});
  acq::elimina(db, d);
  std::vector<std::string> ids;
  for (const auto& o : acq::elenco(db)) ids.push_back(o.id);
  EXPECT_EQ(ids, (std::vector<std::string>{b, c, a}));
  ASSERT_EQ(acq::elenco(db, 2).size(), 2u);
  EXPECT_TRUE(acq::acquisto(db, d));  // deleted rows are still read by id
  EXPECT_FALSE(acq::acquisto(db, "non-esiste"));
}

}  // namespace
