// Adding copies: normalisation, merging into an identical live row, the purchase movement, the
// all-or-nothing bulk insert; and one road through every write on the fixture store, checked
// afterwards from outside with the sqlite3 command.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/collezione.h"
#include "core/db.h"
#include "core/errore.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::collezione;
using core::bilancio::oggi;

// Ids of rows in the fixture store: two collections, then a sold-out copy and a soft-deleted one,
// which the merge must leave alone.
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const std::string GIAPPONESI = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02";
const std::string VENDUTA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0002";
const std::string ELIMINATA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0008";

// A copy as stored. Columns that may be NULL are optionals, so the tests can tell NULL from an
// empty text or a price of zero.
struct Copia {
  long long quantita = 0;
  std::optional<std::string> condizione, origine, data_acquisto, note, stato, deleted_at, updated_at;
  std::optional<double> prezzo;
};

// Reads one row by id and throws when there is none. It does not filter on deleted_at, so the
// tests can also inspect a row after its removal.
Copia copia(core::Db& db, const std::string& id) {
  SQLite::Statement q(db,
                      "SELECT quantita, condizione, origine, data_acquisto, note, stato, deleted_at, updated_at, "
                      "prezzo_pagato FROM possessi WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("copia assente: " + id);
  auto t = [&](int i) -> std::optional<std::string> {
    if (q.getColumn(i).isNull()) return std::nullopt;
    return q.getColumn(i).getString();
  };
  // Filled by position: the SELECT lists the columns in the order of the fields, with the price
  // last in both and read separately.
  Copia c{q.getColumn(0).getInt64(), t(1), t(2), t(3), t(4), t(5), t(6), t(7), std::nullopt};
  if (!q.getColumn(8).isNull()) c.prezzo = q.getColumn(8).getDouble();
  return c;
}

struct Mov {
  double importo;
  std::string data;
  long long quantita;
  std::optional<std::string> controparte;
};

// Purchase movements of one copy row that are still live, oldest first by rowid; back() is
// therefore the one just added.
std::vector<Mov> movimenti_di(core::Db& db, const std::string& possesso_id) {
  SQLite::Statement q(db,
                      "SELECT importo, data, quantita, controparte FROM movimenti "
                      "WHERE possesso_id = ? AND tipo = 'acquisto' AND deleted_at IS NULL ORDER BY rowid");
  q.bind(1, possesso_id);
  std::vector<Mov> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getDouble(), q.getColumn(1).getString(), q.getColumn(2).getInt64(),
                   q.getColumn(3).isNull() ? std::nullopt : std::optional(q.getColumn(3).getString())});
  return out;
}

long long conta(core::Db& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// tmp, path and db must keep this order, as path is made from tmp and db from path. The path is
// kept because the checks at the end of the tests take the file, not the connection.
class Collezione : public ::testing::Test {
 protected:
  prova::CartellaTemp tmp;
  std::string path = tmp.file("store.db");
  core::Db db = prova::store_fixture(path);
};

TEST_F(Collezione, UnaStradaPerOgniScritturaRispettaLeRegoleDelleRighe) {
  // Notes the ids present before the test, so that the end can prove removals mark rows and do not
  // delete them.
  const auto prima = prova::id_presenti(path);
  const auto doppioni = crea_collezione(db, "Doppioni", "Carte da scambiare");
  EXPECT_EQ(doppioni.ordine, 3);

  // Bought at a price: one row, one purchase movement of minus price times quantity.
  const auto id =
      aggiungi(db, doppioni.id, "carta", "sv01-081", {.quantita = 2, .prezzo_pagato = 2.5, .controparte = "Mario"});
  auto c = copia(db, id);
  EXPECT_EQ(c.quantita, 2);
  // No origin or date was given: a positive price makes the row a purchase, dated today.
  EXPECT_EQ(c.origine, "acquisto");
  EXPECT_EQ(c.data_acquisto, oggi());
  auto m = movimenti_di(db, id);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_DOUBLE_EQ(m[0].importo, -5.0);
  EXPECT_EQ(m[0].quantita, 2);
  EXPECT_EQ(m[0].controparte, "Mario");

  // An identical copy joins the row; the new movement covers only the copy added now.
  EXPECT_EQ(aggiungi(db, doppioni.id, "carta", "sv01-081", {.prezzo_pagato = 2.5}), id);
  EXPECT_EQ(copia(db, id).quantita, 3);
  m = movimenti_di(db, id);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_DOUBLE_EQ(m[1].importo, -2.5);
  EXPECT_EQ(m[1].quantita, 1);

  // A number range, as gifts: new rows (the origin differs from the bought row), no movements.
  const auto intervallo = carte_intervallo(db, "sv01", 1, 81);
  // Both ends of the range are included. The store has just three sv01 cards between 1 and 81, and
  // numbers without a card are skipped.
  EXPECT_EQ(intervallo, (std::vector<std::string>{"sv01-001", "sv01-002", "sv01-081"}));
  const long long movimenti_prima = conta(db, "SELECT COUNT(*) FROM movimenti");
  const auto regali = aggiungi_molte(db, doppioni.id, intervallo, {.origine = "regalo"});
  ASSERT_EQ(regali.size(), 3u);
  EXPECT_NE(regali[2], id);
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM movimenti"), movimenti_prima);

  // Edit: the accepted fields are written, money to the cent, an unknown name is dropped.
  aggiorna(db, regali[0], {{"quantita", 4LL}, {"note", "Doppione"}, {"prezzo_vendita", 1.005}, {"stato", "venduto"}});
  c = copia(db, regali[0]);
  EXPECT_EQ(c.quantita, 4);
  EXPECT_EQ(c.note, "Doppione");
  EXPECT_EQ(c.stato, "posseduto");
  EXPECT_DOUBLE_EQ(db.execAndGet("SELECT prezzo_vendita FROM possessi WHERE id = '" + regali[0] + "'").getDouble(),
                   1.0);

  // A count below one is refused with nothing written, as the other writes of copies do.
  for (const core::prezzi::Valore& q :
       {core::prezzi::Valore(0LL), core::prezzi::Valore(-3LL), core::prezzi::Valore(0.5),
        core::prezzi::Valore(std::string("0")), core::prezzi::Valore(std::monostate{})}) {
    // Zero, a negative, a fraction under one, the text 0 and an empty value are refused alike. The
    // note travels in the same call, so its old value below shows that no field was written.
    try {
      aggiorna(db, regali[0], {{"quantita", q}, {"note", "Rifiutata"}});
      ADD_FAILURE() << "quantità accettata";
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()).rfind("La quantità deve essere almeno 1 (indicata: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(copia(db, regali[0]).quantita, 4);
  EXPECT_EQ(copia(db, regali[0]).note, "Doppione");

  // Remove one, then all.
  rimuovi(db, regali[0], 1);
  EXPECT_EQ(copia(db, regali[0]).quantita, 3);
  // Without a count the whole row is soft-deleted, where the call above just took one copy off.
  rimuovi(db, regali[0]);
  c = copia(db, regali[0]);
  EXPECT_TRUE(c.deleted_at);
  EXPECT_EQ(c.deleted_at, c.updated_at);

  // Deleting the collection takes its live copies with it, with one timestamp.
  elimina_collezione(db, doppioni.id);
  EXPECT_EQ(
      conta(db, "SELECT COUNT(*) FROM possessi WHERE collezione_id = '" + doppioni.id + "' AND deleted_at IS NULL"), 0);
  // regali[0] is left out because it was removed on its own before, with its own timestamp.
  EXPECT_EQ(conta(db,
                  "SELECT COUNT(DISTINCT p.deleted_at) FROM possessi p JOIN collezioni c "
                  "ON c.id = p.collezione_id AND c.deleted_at = p.deleted_at WHERE c.id = '" +
                      doppioni.id + "' AND p.id <> '" + regali[0] + "'"),
            1);
  EXPECT_EQ(collezioni(db).size(), 2u);

  EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
  EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
}

// One addition and the row it must produce. An empty optional means NULL is stored, and an empty
// list of amounts means no movement.
struct CasoNorma {
  const char* nome;
  std::string tipo, oggetto;
  OpzioniAggiungi opzioni;
  std::string origine;
  std::optional<double> prezzo;
  std::optional<std::string> data;  // "oggi" for today's date
  std::optional<std::string> condizione;
  std::vector<double> movimenti;
};

TEST_F(Collezione, AggiungiNormalizzaOriginePrezzoDataECondizione) {
  // Price and origin settle each other. A purchase that is free, or whose price rounds to zero,
  // becomes posseduta with no price, date or movement. A card marked sbustato without a price
  // stores 0.0, while a gift at zero stores none. Movements come from purchases with a positive
  // price; a negative price is kept but creates none. Rounding comes before the multiplication:
  // three copies at 0.333 cost 3 times 0.33, so 0.99 and not 1.00.
  const std::vector<CasoNorma> casi = {
      {"acquisto a 0", "carta", "sv01-196", {.prezzo_pagato = 0.0}, "posseduta", {}, {}, "NM", {}},
      {"acquisto senza prezzo", "carta", "sv01-196", {}, "posseduta", {}, {}, "NM", {}},
      {"acquisto sotto il centesimo", "carta", "sv01-196", {.prezzo_pagato = 0.004}, "posseduta", {}, {}, "NM", {}},
      {"sbustata senza prezzo", "carta", "sv01-196", {.origine = "sbustato"}, "sbustato", 0.0, {}, "NM", {}},
      {"sbustata con prezzo",
       "carta",
       "sv01-196",
       {.prezzo_pagato = 1.5, .origine = "sbustato"},
       "sbustato",
       1.5,
       {},
       "NM",
       {}},
      {"regalo a 0", "carta", "sv01-196", {.prezzo_pagato = 0.0, .origine = "regalo"}, "regalo", {}, {}, "NM", {}},
      {"regalo stimato", "carta", "sv01-196", {.prezzo_pagato = 3.0, .origine = "regalo"}, "regalo", 3.0, {}, "NM", {}},
      {"acquisto senza data", "carta", "sv01-196", {.prezzo_pagato = 2.5}, "acquisto", 2.5, "oggi", "NM", {-2.5}},
      {"acquisto con data vuota",
       "carta",
       "sv01-196",
       {.prezzo_pagato = 2.5, .data_acquisto = ""},
       "acquisto",
       2.5,
       "oggi",
       "NM",
       {-2.5}},
      {"acquisto datato",
       "carta",
       "sv01-196",
       {.prezzo_pagato = 2.5, .data_acquisto = "2024-05-01"},
       "acquisto",
       2.5,
       "2024-05-01",
       "NM",
       {-2.5}},
      {"prezzo negativo", "carta", "sv01-196", {.prezzo_pagato = -1.0}, "acquisto", -1.0, "oggi", "NM", {}},
      {"prezzo al centesimo pari",
       "carta",
       "sv01-196",
       {.prezzo_pagato = 2.675},
       "acquisto",
       2.67,
       "oggi",
       "NM",
       {-2.67}},
      {"tre copie a 0.333",
       "carta",
       "sv01-196",
       {.quantita = 3, .prezzo_pagato = 0.333},
       "acquisto",
       0.33,
       "oggi",
       "NM",
       {-0.99}},
      {"sigillato senza condizione",
       "prodotto",
       "ct-12346",
       {.condizione = "NM", .prezzo_pagato = 50.0},
       "acquisto",
       50.0,
       "oggi",
       {},
       {-50.0}},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    auto o = k.opzioni;
    // Many cases use the same card in the same collection, so merging is turned off to give each
    // one a row of its own.
    o.unisci = false;
    const auto id = aggiungi(db, PRINCIPALE, k.tipo, k.oggetto, o);
    const auto c = copia(db, id);
    EXPECT_EQ(c.origine, k.origine);
    EXPECT_EQ(c.prezzo, k.prezzo);
    EXPECT_EQ(c.data_acquisto, k.data == "oggi" ? std::optional(oggi()) : k.data);
    EXPECT_EQ(c.condizione, k.condizione);
    const auto m = movimenti_di(db, id);
    ASSERT_EQ(m.size(), k.movimenti.size());
    for (size_t i = 0; i < m.size(); ++i) {
      EXPECT_DOUBLE_EQ(m[i].importo, k.movimenti[i]);
      EXPECT_EQ(m[i].data, c.data_acquisto);
    }
  }
  EXPECT_THROW(aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.quantita = 0}), core::Errore);
  EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
}

struct CasoUnione {
  const char* nome;
  std::string collezione;
  OpzioniAggiungi opzioni;
  bool unita;
};

TEST_F(Collezione, UnaCopiaUgualeSiUnisceSoloAllaRigaIdenticaViva) {
  const OpzioniAggiungi base{.quantita = 2, .prezzo_pagato = 2.5, .data_acquisto = "2025-01-08", .note = "lotto"};
  // Builds a variant of base: one copy instead of two, then the change under test.
  auto con = [&](auto f) {
    auto o = base;
    o.quantita = 1;
    f(o);
    return o;
  };
  // Price, condition, language, variant, grading, purchase order, estimated cost and collection
  // tell rows apart. Date, notes and counterparty do not. A cent of difference in price, 2.49
  // against 2.50, is enough to keep the copies separate.
  const std::vector<CasoUnione> casi = {
      {"identica", PRINCIPALE, con([](auto&) {}), true},
      {"data e note diverse", PRINCIPALE, con([](auto& o) {
         o.data_acquisto = "2025-02-01";
         o.note = "altro";
       }),
       true},
      {"controparte diversa", PRINCIPALE, con([](auto& o) { o.controparte = "Luigi"; }), true},
      {"prezzo 2.49", PRINCIPALE, con([](auto& o) { o.prezzo_pagato = 2.49; }), false},
      {"senza unire", PRINCIPALE, con([](auto& o) { o.unisci = false; }), false},
      {"condizione", PRINCIPALE, con([](auto& o) { o.condizione = "EX"; }), false},
      {"lingua", PRINCIPALE, con([](auto& o) { o.lingua = "EN"; }), false},
      {"variante", PRINCIPALE, con([](auto& o) { o.variante = "reverse"; }), false},
      {"gradata", PRINCIPALE, con([](auto& o) { o.graded = "PSA 10"; }), false},
      {"ordine d'acquisto", PRINCIPALE, con([](auto& o) { o.acquisto_id = core::db::new_id(); }), false},
      {"costo stimato", PRINCIPALE, con([](auto& o) { o.costo_stimato = true; }), false},
      {"altra collezione", GIAPPONESI, con([](auto&) {}), false},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    auto prima = base;
    prima.unisci = false;
    const auto riga = aggiungi(db, PRINCIPALE, "carta", "sv01-196", prima);
    // The times are set back by hand, because an update right after the insert might otherwise
    // leave updated_at looking unchanged.
    db.exec(
        "UPDATE possessi SET created_at = '2025-01-08T08:00:00+00:00', updated_at = '2025-01-08T08:00:00+00:00' WHERE "
        "id = '" +
        riga + "'");
    const auto id = aggiungi(db, k.collezione, "carta", "sv01-196", k.opzioni);
    EXPECT_EQ(id == riga, k.unita);
    const auto c = copia(db, riga);
    EXPECT_EQ(c.quantita, k.unita ? 3 : 2);
    // The row keeps its own note and date even when the copy that joined it brought others.
    EXPECT_EQ(c.note, "lotto");
    EXPECT_EQ(c.data_acquisto, "2025-01-08");
    EXPECT_EQ(c.updated_at != "2025-01-08T08:00:00+00:00", k.unita);
    const auto m = movimenti_di(db, id);
    ASSERT_FALSE(m.empty());
    // The movement covers the one copy added now at its own price: -2.5 when it joins, -2.49 in
    // the case with the other price.
    EXPECT_DOUBLE_EQ(m.back().importo, -k.opzioni.prezzo_pagato.value_or(0));
    EXPECT_EQ(m.back().quantita, 1);
    // The rows of this case leave the merge candidates of the next one.
    db.exec("UPDATE possessi SET deleted_at = updated_at WHERE oggetto_id = 'sv01-196'");
  }

  // A sealed product stores no condition and joins an equal product row that has none.
  const auto box = aggiungi(db, PRINCIPALE, "prodotto", "ct-12346", {.condizione = "NM", .lingua = "EN"});
  EXPECT_EQ(aggiungi(db, PRINCIPALE, "prodotto", "ct-12346", {.condizione = "EX", .lingua = "EN"}), box);
  EXPECT_EQ(copia(db, box).quantita, 2);

  // Neither a sold-out row nor a soft-deleted one receives copies.
  const auto nuova = aggiungi(db, PRINCIPALE, "carta", "sv01-001", {.variante = "reverse", .prezzo_pagato = 0.3});
  EXPECT_NE(nuova, VENDUTA);
  EXPECT_EQ(copia(db, VENDUTA).quantita, 0);
  const auto altra = aggiungi(db, PRINCIPALE, "carta", "sv01-002", {.variante = "holo", .origine = "posseduta"});
  EXPECT_NE(altra, ELIMINATA);
  EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
}

TEST_F(Collezione, UnaRigaCheFallisceInAggiungiMolteNonScriveNulla) {
  db.exec(
      "CREATE TRIGGER prova_rifiuta BEFORE INSERT ON possessi WHEN NEW.oggetto_id = 'sv01-125' "
      "BEGIN SELECT RAISE(ABORT, 'riga rifiutata dalla prova'); END");
  const auto prima = prova::id_presenti(path);
  const long long copie = conta(db, "SELECT COUNT(*) FROM possessi");
  const long long movimenti = conta(db, "SELECT COUNT(*) FROM movimenti");
  const auto unita = copia(db, "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001");
  // sv01-081 holo at 5.5 joins the fixture's row 0001 before the refused card.
  const std::vector<std::string> carte = {"sv01-001", "sv01-081", "sv01-125", "sv01-196"};
  try {
    aggiungi_molte(db, PRINCIPALE, carte, {.variante = "holo", .prezzo_pagato = 5.5, .data_acquisto = "2025-01-03"});
    FAIL() << "aggiungi_molte doveva fallire";
  } catch (const SQLite::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("riga rifiutata dalla prova"), std::string::npos);
  }
  // Non-zero means that no transaction is open, so the failed batch closed its own.
  EXPECT_TRUE(sqlite3_get_autocommit(db.getHandle()));
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM possessi"), copie);
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM movimenti"), movimenti);
  const auto dopo = copia(db, "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001");
  // Counting rows cannot show a half-done merge, which changes a row without adding one; hence the
  // check on quantity and time.
  EXPECT_EQ(dopo.quantita, unita.quantita);
  EXPECT_EQ(dopo.updated_at, unita.updated_at);
  EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});

  // Without the refused card the same batch goes in whole.
  db.exec("DROP TRIGGER prova_rifiuta");
  const auto ids =
      aggiungi_molte(db, PRINCIPALE, carte, {.variante = "holo", .prezzo_pagato = 5.5, .data_acquisto = "2025-01-03"});
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[1], "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001");
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM movimenti"), movimenti + 4);
}

TEST_F(Collezione, AggiungiTieneInsiemeCopiaEMovimentoAncheDentroUnaTransazione) {
  // The amount of a purchase is negative, so a price of 150 gives -150 and trips the trigger,
  // while 1.0 passes. The failure comes at the movement, and the copy must go with it.
  db.exec(
      "CREATE TRIGGER prova_rifiuta BEFORE INSERT ON movimenti WHEN NEW.importo < -100 "
      "BEGIN SELECT RAISE(ABORT, 'movimento rifiutato'); END");
  const long long copie = conta(db, "SELECT COUNT(*) FROM possessi");
  EXPECT_THROW(aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.prezzo_pagato = 150.0}), SQLite::Exception);
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM possessi"), copie);

  // Inside the caller's transaction only the failed addition goes back.
  {
    core::db::Transazione t(db);
    aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.prezzo_pagato = 1.0});
    // SQLite does not nest BEGIN, so the addition needs a way to undo its own part alone. Rolling
    // back the whole transaction would lose the sv01-196 copy added just before.
    EXPECT_THROW(aggiungi(db, PRINCIPALE, "carta", "sv01-001", {.prezzo_pagato = 150.0}), SQLite::Exception);
    t.commit();
  }
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM possessi"), copie + 1);
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM possessi WHERE oggetto_id = 'sv01-196'"), 1);
  // The fixture store has no movements of its own, so the single one left is the purchase at 1.0.
  EXPECT_EQ(conta(db, "SELECT COUNT(*) FROM movimenti"), 1);
}

}  // namespace
