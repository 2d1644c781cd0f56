// Trades: the verdict table, line prices by their source, line edits stamping the trade, the
// conclusion with its copy moves and ledger movement, and a conclusion that fails half-way.
#include <gtest/gtest.h>

#include <limits>

#include "core/errore.h"
#include "core/scambi.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

namespace sc = core::scambi;
using T = std::optional<std::string>;

// This id goes to `concludi` as the collection that takes in the received copies; their
// `collezione_id` is compared with it afterwards.
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";  // sv01-081, 2 copies, raw
// The graded copy of sv01-254. A graded line tied to it takes 150.0, the value of the copy itself.
const std::string KORAIDON_PSA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003";
const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";
// Old enough that a stamp written during the test compares greater. The comparison is on text,
// which works because timestamps of this form sort as the times they stand for.
constexpr const char* VECCHIO = "2025-01-01T00:00:00+00:00";
// Serves as both `deleted_at` and `updated_at` of the deleted copy, so finding it unchanged in
// `updated_at` later shows that the refused conclusion never touched the row.
constexpr const char* ELIMINATA_IL = "2025-02-01T00:00:00+00:00";

// Each test gets its own folder and its own store loaded with the fixture data, so tests may
// change rows freely and can run in any order.
class Scambi : public ::testing::Test {
 protected:
  // Runs after each test body while `db` is still open. `prima` was taken before the body ran, so
  // a line that the test itself adds and then removes is not among its ids.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }
  // What the sqlite3 command prints for a query on the store file.
  std::string sql(const std::string& query) {
    // The command is a second connection to the file, so it sees only what `db` has committed.
    // Each printed row ends with a newline, which is why the expected strings end with one too.
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << u.testo;
    return u.testo;
  }
  std::string aggiornato(const std::string& sid) {
    return db.execAndGet("SELECT updated_at FROM scambi WHERE id = '" + sid + "'").getString();
  }
  // Writes the old stamps straight to the table, past the module under test. Without this a test
  // could not tell a new stamp from the one set at creation, as both may fall in the same instant.
  void invecchia(const std::string& sid) {
    db.exec("UPDATE scambi SET created_at = '" + std::string(VECCHIO) + "', updated_at = '" + VECCHIO +
            "' WHERE id = '" + sid + "'");
  }
  // Everything a conclusion may touch, as the sqlite3 command prints it.
  std::string stato_store() {
    // Sorting by id makes two dumps comparable as plain strings. The rows are printed whole, so
    // even a lone change of `updated_at` shows as a difference.
    return sql(
        "SELECT * FROM possessi ORDER BY id; SELECT * FROM movimenti ORDER BY id; SELECT * FROM scambi ORDER BY id; "
        "SELECT * FROM scambi_righe ORDER BY id;");
  }

  // The order of these four members matters: `path` comes from `dir`, `db` creates the store at
  // `path`, and `prima` reads ids from the store once it exists. Destruction goes the other way,
  // so `db` closes before `dir` goes.
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima = prova::id_presenti(path);
};

// The difference is received plus balance minus given, and it is weighed against the value given.
// Below 10 % either way is fair; from 10 % on, the sign decides.
TEST_F(Scambi, TabellaDeiVerdetti) {
  struct Caso {
    // An empty value means that no line is added on that side, which is not the same as a line
    // priced at 0.
    std::optional<double> dare, ricevere;
    // Positive when money comes in with the trade, negative when it is paid out.
    double conguaglio;
    double differenza;
    const char* verdetto;
  };
  // Third row: 80 + 35 - 100 = 15, which is 15 % of 100 and so favourable; without the balance it
  // would be -20. Fourth row: 5 on 50 is exactly 10 %, so the limit itself is outside the fair
  // range.
  const Caso casi[] = {
      {100, 95, 0, -5, "Equo"},              // 5 % of what is given
      {100, 80, 0, -20, "Sfavorevole"},      // 20 %
      {100, 80, 35, 15, "Favorevole"},       // the balance counts
      {50, 55, 0, 5, "Favorevole"},          // exactly 10 %: no longer fair
      {50, 54.99, 0, 4.99, "Equo"},          // just under 10 %
      {{}, 0.10, 0, 0.1, "Favorevole"},      // nothing given: the base is 1 euro
      {{}, 0.09, 0, 0.09, "Equo"},           // under 10 % of that base
      {{}, {}, -0.10, -0.1, "Sfavorevole"},  // paying for nothing
      {{}, {}, 0, 0, "Equo"},                // an empty trade
  };
  for (const auto& c : casi) {
    const auto sid = sc::crea(db, "Luca");
    // The price is given by hand, so the list prices of the fixture have no part in the totals.
    if (c.dare) sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081", {.prezzo_unit = c.dare});
    if (c.ricevere) sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-001", {.prezzo_unit = c.ricevere});
    sc::imposta(db, sid, {.conguaglio = c.conguaglio});
    const auto v = sc::valuta(db, sid);
    SCOPED_TRACE(std::to_string(c.dare.value_or(0)) + " / " + std::to_string(c.ricevere.value_or(0)));
    EXPECT_DOUBLE_EQ(v.do_, c.dare.value_or(0));
    EXPECT_DOUBLE_EQ(v.ricevo, c.ricevere.value_or(0));
    EXPECT_DOUBLE_EQ(v.conguaglio, c.conguaglio);
    EXPECT_DOUBLE_EQ(v.differenza(), c.differenza);
    EXPECT_EQ(v.verdetto(), c.verdetto);
  }
  // A missing trade: nothing on either side, no balance.
  const auto v = sc::valuta(db, "non-esiste");
  // `valuta` does not throw for an unknown id, unlike `concludi` and `aggiungi_riga`. Its totals
  // are zero, which reads as a fair trade.
  EXPECT_EQ(v.verdetto(), "Equo");
  EXPECT_EQ(v.senza_prezzo, 0);
}

// Rounding is done on the unit price before multiplying: 2 x 3.33 gives 6.66, while rounding the
// product of 3.335 would give 6.67.
TEST_F(Scambi, SommeConQuantitaERigheSenzaPrezzo) {
  const auto sid = sc::crea(db);
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081",
                    {.quantita = 2, .prezzo_unit = 3.335});  // stored 3.33 (half-even on the binary value)
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-196", {.quantita = 3});  // no price anywhere
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-001", {.quantita = 3, .prezzo_unit = 1.1});
  const auto v = sc::valuta(db, sid);
  EXPECT_DOUBLE_EQ(v.do_, 6.66);
  EXPECT_DOUBLE_EQ(v.ricevo, 3.3);
  // Pieces are counted, not lines: the single unpriced line has quantity 3. It adds nothing to the
  // received total, which stays at 3 x 1.1 = 3.30.
  EXPECT_EQ(v.senza_prezzo, 3);
  // 3.30 - 6.66 = -3.36, about half of what is given and so well past the 10 % limit.
  EXPECT_DOUBLE_EQ(v.differenza(), -3.36);
  EXPECT_EQ(v.verdetto(), "Sfavorevole");
}

TEST_F(Scambi, PezziSenzaPrezzoNonGiranoOltreIlMassimo) {
  // Two unpriced lines of the largest count a store can hold: the sum stays at it, never negative.
  constexpr long long MASSIMO = std::numeric_limits<long long>::max();
  const auto sid = sc::crea(db);
  // One line goes on each side because the count covers both together. Adding the two plainly
  // would overflow a signed 64-bit integer, which is undefined in C++, so the sum has to stop at
  // the limit.
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-196", {.quantita = MASSIMO});
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-196", {.quantita = MASSIMO});
  EXPECT_EQ(sc::valuta(db, sid).senza_prezzo, MASSIMO);
}

// The price is settled when the line is added and stored with its source, so this test reads the
// row back instead of asking `valuta`.
TEST_F(Scambi, PrezzoDiUnaNuovaRigaSecondoLaFonte) {
  struct Caso {
    const char* nome;
    std::string oggetto;
    sc::OpzioniRiga opz;
    const char* atteso;  // prezzo_unit|prezzo_fonte as sqlite3 prints them
  };
  // A typed price wins over the list. A graded line tied to a copy takes that copy's value, even
  // if the copy is raw; with no copy it takes the average of the offers for that grade. PSA 8 has
  // no offers and stays unpriced, although the raw card lists at 7.2.
  const Caso casi[] = {
      {"prezzo scritto uguale al listino", "sv01-081", {.prezzo_unit = 7.2}, "7.2|manuale"},
      {"listino Cardmarket", "sv01-081", {.variante = "holo"}, "7.2|cardmarket"},
      {"listino CardTrader", "sv01-081", {.variante = "holo", .fonte = "cardtrader"}, "5.1|cardtrader"},
      {"variante reverse", "sv01-001", {.variante = "reverse"}, "0.27|cardmarket"},
      {"nessun prezzo", "sv01-196", {}, "-|-"},
      {"gradata senza copia: media delle offerte", "sv01-081", {.graded = "PSA 10"}, "95.0|gradate"},
      {"gradata senza offerte di quel grado", "sv01-081", {.graded = "PSA 8"}, "-|-"},
      {"gradata con la copia: il suo valore",
       "sv01-254",
       {.possesso_id = KORAIDON_PSA, .graded = "PSA 10"},
       "150.0|gradate"},
      {"gradata con una copia grezza: il suo listino",
       "sv01-081",
       {.possesso_id = MIRAIDON, .graded = "PSA 9"},
       "7.2|gradate"},
  };
  const auto sid = sc::crea(db, "Anna");
  for (const auto& c : casi) {
    const auto rid = sc::aggiungi_riga(db, sid, "do", "carta", c.oggetto, c.opz);
    // `COALESCE` turns NULL into a dash, since the command would print NULL as nothing, just like
    // an empty text. Selecting by the returned id keeps the cases apart although they share one
    // trade.
    EXPECT_EQ(sql("SELECT COALESCE(prezzo_unit, '-'), COALESCE(prezzo_fonte, '-') FROM scambi_righe WHERE id = '" +
                  rid + "';"),
              std::string(c.atteso) + "\n")
        << c.nome;
  }
}

// The stamp belongs to the trade, as the lines have no `updated_at` of their own. The trade is
// therefore aged before an edit whose stamp is to be checked.
TEST_F(Scambi, LeModificheDelleRigheTimbranoLoScambio) {
  const auto sid = sc::crea(db, "Anna", "in fiera");
  invecchia(sid);
  const auto rid = sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-081", {.variante = "holo"});
  EXPECT_GT(aggiornato(sid), VECCHIO);

  // Names outside the fixed list never reach the statement: nothing is written.
  invecchia(sid);
  // `lato` is a real column but not an editable one, and the second key is no column name at all.
  // With both dropped nothing is left to set, so the call neither throws nor stamps the trade.
  sc::aggiorna_riga(db, rid, {{"lato", std::string("do")}, {"prezzo_fonte = 'x', lato", std::string("do")}});
  EXPECT_EQ(aggiornato(sid), VECCHIO);
  EXPECT_EQ(sql("SELECT lato, prezzo_unit, prezzo_fonte FROM scambi_righe;"), "ricevo|7.2|cardmarket\n");

  // A typed price is manual even when it equals the list price.
  sc::aggiorna_riga(
      db, rid, {{"prezzo_unit", 7.2}, {"quantita", 3LL}, {"note", std::string("angolo rovinato")}, {"graded", {}}});
  EXPECT_GT(aggiornato(sid), VECCHIO);
  // The source moved from cardmarket to manuale though the price is still 7.2: writing
  // `prezzo_unit` is what changes it, not a different amount. The empty value given for `graded`
  // is NULL in the store, not an empty text.
  EXPECT_EQ(sql("SELECT lato, quantita, prezzo_unit, prezzo_fonte, note, graded IS NULL FROM scambi_righe;"),
            "ricevo|3|7.2|manuale|angolo rovinato|1\n");
  // Other fields keep the price's source.
  sc::aggiorna_riga(db, rid, {{"condizione", std::string("EX")}, {"lingua", std::string("EN")}});
  EXPECT_EQ(sql("SELECT condizione, lingua, prezzo_fonte FROM scambi_righe;"), "EX|EN|manuale\n");

  // Refused input raises `core::Errore`: a quantity of 0 on an edit, a negative one on a new line,
  // an unknown side, and an unknown line or trade. The count below shows that none of the refused
  // additions left a row.
  EXPECT_THROW(sc::aggiorna_riga(db, rid, {{"quantita", 0LL}}), core::Errore);
  EXPECT_THROW(sc::aggiorna_riga(db, "non-esiste", {{"note", std::string("x")}}), core::Errore);
  EXPECT_THROW(sc::aggiungi_riga(db, sid, "prendo", "carta", "sv01-081"), core::Errore);
  EXPECT_THROW(sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081", {.quantita = -1}), core::Errore);
  EXPECT_THROW(sc::aggiungi_riga(db, "non-esiste", "do", "carta", "sv01-081"), core::Errore);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM scambi_righe;"), "1\n");

  invecchia(sid);
  // Lines are deleted outright, as their table has no `deleted_at`. The stamp on the trade is what
  // remains of the change.
  sc::rimuovi_riga(db, rid);
  EXPECT_GT(aggiornato(sid), VECCHIO);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM scambi_righe;"), "0\n");
}

// Given lines come before received ones, and within a side they keep the order of insertion. Added
// as r1, r2, r3, r4, they are read back as r2, r4, r1, r3.
TEST_F(Scambi, RigheConNomiEOrdineDeiLati) {
  const auto sid = sc::crea(db);
  const auto r1 = sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-196", {.prezzo_unit = 0.5});
  const auto r2 = sc::aggiungi_riga(db, sid, "do", "carta", "sv01tg-TG05", {.variante = "holo"});
  // The condition is emptied on purpose: left out, it becomes NM, as the received cards in the
  // conclusion test show, and that means nothing for a sealed product.
  const auto r3 = sc::aggiungi_riga(db, sid, "ricevo", "prodotto", "ct-12346", {.condizione = T{}});
  const auto r4 = sc::aggiungi_riga(db, sid, "do", "prodotto", "ct-20001", {.condizione = T{}});
  const auto r = sc::righe(db, sid);
  // An assertion that stops the test, because the indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].id, r2);
  EXPECT_EQ(r[0].nome, T("Pikachu"));
  EXPECT_EQ(r[0].numero, T("TG05"));
  EXPECT_EQ(r[0].espansione, T("Scarlet & Violet Trainer Gallery"));  // empty Italian name
  EXPECT_EQ(r[0].prezzo_unit, std::optional<double>(4.1));
  EXPECT_EQ(r[1].id, r4);
  EXPECT_EQ(r[1].nome, T("Mini tin Pokémon"));
  // This product belongs to no expansion, so the field is empty and the line is still returned.
  EXPECT_EQ(r[1].espansione, T{});
  EXPECT_EQ(r[1].condizione, T{});
  EXPECT_EQ(r[2].id, r1);
  EXPECT_EQ(r[2].nome, T("Professor's Research"));
  EXPECT_EQ(r[2].espansione, T("Scarlatto e Violetto"));
  EXPECT_EQ(r[3].id, r3);
  EXPECT_EQ(r[3].nome, T("Scarlet & Violet Elite Trainer Box Koraidon"));
  EXPECT_EQ(r[3].numero, T{});
}

TEST_F(Scambi, ConclusioneSpostaLeCopieERegistraIlConguaglio) {
  // Puts the copy on sale first, so that the conclusion has a flag to clear; otherwise a 0
  // afterwards would prove nothing.
  db.exec("UPDATE possessi SET in_vendita = 1 WHERE id = '" + MIRAIDON + "'");
  // With 3 pieces and 1 given away the row survives in part, the opposite case to the copy given
  // away whole.
  db.exec("UPDATE possessi SET quantita = 3 WHERE id = '" + BOX + "'");
  const auto sid = sc::crea(db, "Marco", "scambio al torneo");
  // A negative balance is money paid out. The date set here is the one the ledger movement takes,
  // not the day of the conclusion.
  sc::imposta(db, sid, {.conguaglio = -2.5, .data = "2025-02-01"});
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081", {.possesso_id = MIRAIDON, .quantita = 2, .variante = "holo"});
  sc::aggiungi_riga(db, sid, "do", "prodotto", "ct-12345", {.possesso_id = BOX, .quantita = 1, .condizione = T{}});
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-001", {.prezzo_unit = 1});  // not from the collection
  // The price is per piece and is stored so on the new copy: `prezzo_pagato` becomes 4.0, not
  // 12.0.
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-254", {.quantita = 3, .prezzo_unit = 4});
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-254", {.quantita = 3, .prezzo_unit = 4});    // never merged
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-196", {.lingua = "EN", .graded = "PSA 9"});  // no price
  invecchia(sid);
  const std::string movimenti_prima = sql("SELECT COUNT(*) FROM movimenti;");

  sc::concludi(db, sid, PRINCIPALE);

  // Given: 2 of 2 leaves the row at 0, traded and off sale; 1 of 3 leaves 2.
  EXPECT_EQ(
      sql("SELECT quantita, stato, in_vendita, updated_at > '2025-01-05T10:00:00+00:00' FROM possessi WHERE id IN ('" +
          MIRAIDON + "', '" + BOX + "') ORDER BY id;"),
      "0|scambiato|0|1\n2|posseduto|0|1\n");
  // Received: new rows of origin `scambio`, the price paid from the line, none for no price.
  EXPECT_EQ(sql("SELECT oggetto_id, quantita, condizione, lingua, variante, COALESCE(graded, '-'), "
                "COALESCE(prezzo_pagato, '-'), origine, COALESCE(data_acquisto, '-'), collezione_id = '" +
                PRINCIPALE + "' FROM possessi WHERE origine = 'scambio' ORDER BY oggetto_id, created_at;"),
            "sv01-196|1|NM|EN|normal|PSA 9|-|scambio|-|1\n"
            "sv01-254|3|NM|IT|normal|-|4.0|scambio|-|1\n"
            "sv01-254|3|NM|IT|normal|-|4.0|scambio|-|1\n");
  // The ledger gets the trade's movement only (no purchase for the received copies).
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti;"), std::to_string(std::stoi(movimenti_prima) + 1) + "\n");
  // Given: 2 x 7.20 + 138.50 + 1.00 = 153.90. Received: 2 x 3 x 4.00 = 24.00, with the unpriced
  // card adding nothing. The amount is the balance alone, not the gap between the two values.
  EXPECT_EQ(sql("SELECT tipo, importo, data, descrizione, controparte, note, scambio_id = '" + sid +
                "' FROM movimenti WHERE tipo = 'scambio';"),
            "scambio|-2.5|2025-02-01|Scambio: do 153.90 / ricevo 24.00|Marco|scambio al torneo|1\n");
  EXPECT_EQ(sql("SELECT stato, updated_at > '" + std::string(VECCHIO) + "' FROM scambi;"), "concluso|1\n");

  // The trade has left the draft state, and that state is what the second call is refused for. The
  // count at the end confirms that no second movement was written.
  try {
    sc::concludi(db, sid, PRINCIPALE);
    ADD_FAILURE() << "concluso due volte";
  } catch (const core::Errore& e) {
    EXPECT_STREQ(e.what(), "scambio non in bozza");
  }
  EXPECT_THROW(sc::concludi(db, "non-esiste", PRINCIPALE), core::Errore);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE tipo = 'scambio';"), "1\n");
}

TEST_F(Scambi, ConguaglioZeroRegistratoComunque) {
  const auto sid = sc::crea(db, "Gino");
  // A typed 0 is a price, yet the received copy is stored with no `prezzo_pagato`, as the last
  // check shows.
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-001", {.prezzo_unit = 0});
  sc::concludi(db, sid, PRINCIPALE);
  EXPECT_EQ(sql("SELECT importo, descrizione FROM movimenti WHERE scambio_id IS NOT NULL;"),
            "0.0|Scambio: do 0.00 / ricevo 0.00\n");
  EXPECT_EQ(sql("SELECT prezzo_pagato IS NULL FROM possessi WHERE origine = 'scambio';"), "1\n");
}

// A conclusion writes to several tables and must be all or nothing. Each trigger stops it at a
// different write, and `RAISE(ABORT)` undoes only the statement it fires on, so the earlier writes
// are undone only if the whole transaction is rolled back.
TEST_F(Scambi, ConclusioneCheFallisceANonLasciaNulla) {
  const auto sid = sc::crea(db, "Marco");
  sc::imposta(db, sid, {.conguaglio = 10});
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081", {.possesso_id = MIRAIDON, .quantita = 1});
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-254", {.quantita = 2, .prezzo_unit = 4});
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-001", {.prezzo_unit = 1});
  struct Guasto {
    const char* nome;
    const char* trigger;
  };
  // The store refuses the second received copy, or the ledger movement (the last write).
  const Guasto guasti[] = {
      {"seconda copia ricevuta",
       "CREATE TRIGGER guasto BEFORE INSERT ON possessi WHEN NEW.oggetto_id = 'sv01-001' "
       "BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END"},
      {"movimento",
       "CREATE TRIGGER guasto BEFORE INSERT ON movimenti BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END"},
      {"stato dello scambio",
       "CREATE TRIGGER guasto BEFORE UPDATE OF stato ON scambi BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END"},
  };
  // Taken once, before the first failure: each attempt must bring the store back to this same
  // state, so nothing can build up from one attempt to the next.
  const std::string prima_di_tutto = stato_store();
  for (const auto& g : guasti) {
    db.exec(g.trigger);
    try {
      sc::concludi(db, sid, PRINCIPALE);
      ADD_FAILURE() << g.nome << ": il guasto non è arrivato al chiamante";
    } catch (const SQLite::Exception& e) {
      // The database error has to reach the caller with its own text, not be swallowed or replaced
      // by a `core::Errore`.
      EXPECT_NE(std::string(e.what()).find("guasto di prova"), std::string::npos) << g.nome;
    }
    // The next case creates a trigger of the same name, and the final conclusion needs the store
    // to accept writes again.
    db.exec("DROP TRIGGER guasto");
    EXPECT_EQ(stato_store(), prima_di_tutto) << g.nome;
  }
  // The same trade concludes once the store accepts the writes.
  sc::concludi(db, sid, PRINCIPALE);
  // 2 - 1 = 1: the piece is taken off once, although the conclusion was attempted four times. The
  // movement below is likewise single, with the balance of 10.
  EXPECT_EQ(sql("SELECT quantita FROM possessi WHERE id = '" + MIRAIDON + "';"), "1\n");
  EXPECT_EQ(sql("SELECT COUNT(*), SUM(importo) FROM movimenti WHERE scambio_id = '" + sid + "';"), "1|10.0\n");
}

TEST_F(Scambi, UnaCopiaEliminataNonSiDaInScambio) {
  const auto sid = sc::crea(db, "Marco");
  // The copy is still live when the line is added, so the line is accepted; its deletion comes
  // later and can be noticed only by the conclusion.
  sc::aggiungi_riga(db, sid, "do", "carta", "sv01-081", {.possesso_id = MIRAIDON, .quantita = 2});
  sc::aggiungi_riga(db, sid, "ricevo", "carta", "sv01-254", {.prezzo_unit = 4});
  db.exec("UPDATE possessi SET deleted_at = '" + std::string(ELIMINATA_IL) + "', updated_at = '" + ELIMINATA_IL +
          "' WHERE id = '" + MIRAIDON + "'");
  // Taken after the deletion, so the comparison covers just what the refused conclusion might have
  // written.
  const std::string prima_di = stato_store();
  try {
    sc::concludi(db, sid, PRINCIPALE);
    ADD_FAILURE() << "copia eliminata accettata";
  } catch (const core::Errore& e) {
    EXPECT_EQ(std::string(e.what()),
              "La copia «Miraidon-ex» che dai nello scambio è stata eliminata: togli la riga o scegli un'altra copia.");
  }
  EXPECT_EQ(stato_store(), prima_di);
  EXPECT_EQ(sql("SELECT quantita, stato, updated_at FROM possessi WHERE id = '" + MIRAIDON + "';"),
            "2|posseduto|" + std::string(ELIMINATA_IL) + "\n");
}

TEST_F(Scambi, ElencoImpostaEdElimina) {
  const auto a = sc::crea(db, "Primo");
  const auto b = sc::crea(db, "Secondo");
  const auto c = sc::crea(db, "Terzo");
  // The list runs from the newest date down. Where dates are equal the later `created_at` comes
  // first: b and c share a date, and b is given the later creation time below.
  sc::imposta(db, a, {.data = "2025-03-01"});
  sc::imposta(db, b, {.data = "2025-02-01"});
  sc::imposta(db, c, {.data = "2025-02-01"});
  db.exec("UPDATE scambi SET created_at = '2025-01-02T00:00:00+00:00' WHERE id = '" + b + "'");
  db.exec("UPDATE scambi SET created_at = '2025-01-01T00:00:00+00:00' WHERE id = '" + c + "'");
  // Reads the list afresh at each call, so the same helper serves before and after the deletions.
  auto ordine = [&] {
    std::vector<std::string> ids;
    for (const auto& s : sc::elenco(db)) ids.push_back(s.id);
    return ids;
  };
  EXPECT_EQ(ordine(), (std::vector<std::string>{a, b, c}));

  // Nothing given, nothing written; none keeps the stored value.
  invecchia(a);
  sc::imposta(db, a, {});
  EXPECT_EQ(aggiornato(a), VECCHIO);
  // 12.345 lies just above the half in binary and goes up to 12.35, whereas 3.335 in the sums test
  // lies just below and goes down. The counterparty and the date are not given and keep their
  // values.
  sc::imposta(db, a, {.note = "nota", .conguaglio = 12.345});
  EXPECT_EQ(sql("SELECT controparte, note, conguaglio, data, updated_at > '" + std::string(VECCHIO) +
                "' FROM scambi WHERE id = '" + a + "';"),
            "Primo|nota|12.35|2025-03-01|1\n");

  // A trade with no lines can be concluded too, and it still gets its movement.
  sc::concludi(db, c, PRINCIPALE);
  // Deleting is soft for both trades. The draft also becomes annullato, while the concluded one
  // keeps its state, since its effects stay in the store.
  sc::elimina(db, a);
  sc::elimina(db, c);
  EXPECT_EQ(ordine(), (std::vector<std::string>{b}));
  EXPECT_EQ(sql("SELECT controparte, stato, deleted_at = updated_at FROM scambi WHERE deleted_at IS NOT NULL "
                "ORDER BY controparte;"),
            "Primo|annullato|1\nTerzo|concluso|1\n");
  // Nothing of the conclusion is undone; a cancelled trade cannot be concluded.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE scambio_id = '" + c + "' AND deleted_at IS NULL;"), "1\n");
  EXPECT_THROW(sc::concludi(db, a, PRINCIPALE), core::Errore);
  EXPECT_NE(std::string(sc::CONSIGLI_GRADATE).find("le aste "), std::string::npos);
}

}  // namespace
