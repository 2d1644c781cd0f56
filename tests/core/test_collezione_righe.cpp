// Collections, number ranges, editing and removing copy rows, the listing and the quantity maps.
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

#include "core/collezione.h"
#include "core/db.h"
#include "core/errore.h"
#include "core/prezzi.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::collezione;

const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const std::string GIAPPONESI = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02";
// Timestamps of this one format compare correctly as text, so a greater updated_at proves that a
// write took place.
const std::string VECCHIO = "2025-01-05T10:00:00+00:00";  // the fixture's timestamps

// Takes a single digit: C(8) ends in 2b0008, while two digits would make the last group of the
// UUID too long.
std::string C(int n) { return "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b000" + std::to_string(n); }

using prova::valore_sql;

// Gives each test its own store. The members depend on their order: path needs tmp, db fills the
// store at path, and prima must read the ids after that and before the test body changes anything.
// Destruction runs backwards, so db goes before tmp.
class Righe : public ::testing::Test {
 protected:
  prova::CartellaTemp tmp;
  std::string path = tmp.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima = prova::id_presenti(path);

  // Runs after each test of the class, so every one of them also proves that no starting row
  // vanished physically and that the rows still keep the rules. SQL written directly in a test
  // must keep them too, for instance by setting deleted_at and updated_at together.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }
  // colonna goes into the statement as it is, so an expression such as typeof(valore_personale)
  // works as well as a column name. A null value comes back as the text NULL.
  std::string campo(const std::string& id, const std::string& colonna) {
    return valore_sql(db, "SELECT " + colonna + " FROM possessi WHERE id = '" + id + "'");
  }
};

TEST_F(Righe, CollezioniCreateRinominateOrdinateEliminate) {
  db.exec(
      "INSERT INTO collezioni (id, nome, ordine, created_at, updated_at) VALUES "
      "('6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a03', 'Alfa', 2, '" +
      VECCHIO + "', '" + VECCHIO + "')");
  const auto nuova = crea_collezione(db, "Doppioni", std::nullopt, "#ff0000");
  // Alfa was just given position 2, and the new collection lands one past it.
  EXPECT_EQ(nuova.ordine, 3);
  std::vector<std::string> nomi;
  for (const auto& c : collezioni(db)) nomi.push_back(c.nome);
  // Alfa was inserted after Giapponesi but is listed before it, so the order does not follow
  // insertion.
  EXPECT_EQ(nomi, (std::vector<std::string>{"Principale", "Alfa", "Giapponesi", "Doppioni"}));

  rinomina_collezione(db, "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a03", "Beta");
  // The condition on updated_at makes one query check both the new name and the newer timestamp.
  EXPECT_EQ(valore_sql(
                db, "SELECT nome FROM collezioni WHERE id = '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a03' AND updated_at > '" +
                        VECCHIO + "'"),
            "Beta");
  // Renaming an unknown id neither throws nor creates a row.
  rinomina_collezione(db, "non-esiste", "X");
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM collezioni WHERE nome = 'X'"), "0");

  // Every live copy goes with the collection, the sold-out one too; a copy deleted before
  // keeps its own deletion time, the other collection is untouched.
  elimina_collezione(db, PRINCIPALE);
  const auto ts = valore_sql(db, "SELECT deleted_at FROM collezioni WHERE id = '" + PRINCIPALE + "'");
  // Must stop here on failure: if the collection were not deleted, ts would be the text NULL, and
  // copies that were never deleted would match it in the loop below.
  ASSERT_NE(ts, "NULL");
  // The copies must carry the very timestamp of their collection, not merely some deletion time.
  for (int n : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(campo(C(n), "deleted_at"), ts) << n;
  EXPECT_EQ(campo(C(8), "deleted_at"), "2025-01-07T18:00:00+00:00");
  EXPECT_EQ(campo(C(7), "deleted_at"), "NULL");
  // Deleting again changes nothing.
  db.exec(
      "UPDATE collezioni SET deleted_at = '2025-01-06T00:00:00+00:00', updated_at = '2025-01-06T00:00:00+00:00' WHERE "
      "id = '" +
      PRINCIPALE + "'");
  // The deletion time was first moved back to 6 January, so a second write would show even if both
  // calls fell in the same second. updated_at was moved with it because TearDown wants the two
  // equal.
  elimina_collezione(db, PRINCIPALE);
  EXPECT_EQ(valore_sql(db, "SELECT deleted_at FROM collezioni WHERE id = '" + PRINCIPALE + "'"),
            "2025-01-06T00:00:00+00:00");
}

TEST_F(Righe, LaCollezionePredefinitaNasceQuandoNonCeNeSonoVive) {
  EXPECT_EQ(collezione_default(db).id, PRINCIPALE);
  elimina_collezione(db, PRINCIPALE);
  elimina_collezione(db, GIAPPONESI);
  // With both collections soft-deleted, a new row is created under the usual name; the old one is
  // not revived, as the different id shows.
  const auto nuova = collezione_default(db);
  EXPECT_EQ(nuova.nome, "Principale");
  EXPECT_NE(nuova.id, PRINCIPALE);
  // Deleted collections still count for the position: no live one is left, yet the new one gets 3
  // and not 1.
  EXPECT_EQ(nuova.ordine, 3);
  // A second call finds the collection just made instead of creating another.
  EXPECT_EQ(collezione_default(db).id, nuova.id);
}

TEST_F(Righe, UnIntervalloDiNumeriComprendeGliEstremiInOrdine) {
  db.exec("INSERT INTO espansioni (id, serie_id, nome_en, regione) VALUES ('prova', 'sv', 'Prova', 'INT')");
  SQLite::Statement ins(db,
                        "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) "
                        "VALUES (?, 'prova', ?, ?, 'Carta', 'INT')");
  // Inserting from 200 down to 1 makes the storage order the reverse of the expected one, so the
  // result is right only if it is sorted. The numbers also expose a comparison as text, where 100
  // to 119 would fall between 10 and 12.
  for (int n = 200; n >= 1; --n) {
    ins.bind(1, "prova-" + std::to_string(n));
    ins.bind(2, std::to_string(n));
    ins.bind(3, n);
    ins.exec();
    // SQLite refuses new bindings on a statement that has run until it is reset.
    ins.reset();
  }
  EXPECT_EQ(carte_intervallo(db, "prova", 10, 12), (std::vector<std::string>{"prova-10", "prova-11", "prova-12"}));
  // Reversed bounds are not swapped; they give an empty range.
  EXPECT_EQ(carte_intervallo(db, "prova", 12, 10), std::vector<std::string>{});
  // An upper bound past the last card is no error: only the cards that exist come back.
  EXPECT_EQ(carte_intervallo(db, "prova", 200, 500), std::vector<std::string>{"prova-200"});
  // A card without numero_ord is never in a range.
  EXPECT_EQ(carte_intervallo(db, "svp", -1000, 1000), std::vector<std::string>{"svp-001"});
}

TEST_F(Righe, AggiornaScriveSoloICampiAmmessiELegaOgniValore) {
  // Nothing accepted: nothing written, not even updated_at.
  aggiorna(db, C(1), {{"stato", "venduto"}, {"id", "x"}, {"quantita = 0 --", 5LL}, {"deleted_at", "oggi"}});
  // None of the four keys is an accepted field. One of them carries SQL in the name itself, which
  // binding the values could not stop, so names have to be checked against a fixed set.
  EXPECT_EQ(campo(C(1), "updated_at"), VECCHIO);
  EXPECT_EQ(campo(C(1), "stato"), "posseduto");
  // An empty set of fields follows the same rule: with nothing to change, the timestamp stays as
  // it was.
  aggiorna(db, C(1), {});
  EXPECT_EQ(campo(C(1), "updated_at"), VECCHIO);

  // Text meant to break the statement lands as a value.
  aggiorna(db, C(3),
           {{"quantita", 3LL},
            {"graded", std::monostate{}},
            {"note", "x'); DELETE FROM possessi; --"},
            {"prezzo_vendita", 2.675},
            {"valore_personale", 12LL},
            {"valore_fonte", "personale"},
            {"in_vendita", 0LL},
            {"collezione_id", GIAPPONESI},
            {"ct_product_id", 99LL}});
  EXPECT_EQ(campo(C(3), "quantita"), "3");
  // std::monostate is how a caller clears a field: it is stored as SQL NULL.
  EXPECT_EQ(campo(C(3), "graded"), "NULL");
  EXPECT_EQ(campo(C(3), "note"), "x'); DELETE FROM possessi; --");
  // The double nearest to 2.675 lies slightly below it, so rounding to the cent gives 2.67 and not
  // 2.68.
  EXPECT_EQ(campo(C(3), "prezzo_vendita"), "2.67");
  // An integer argument still ends up as a real: 12LL is not kept as an integer in a price column.
  EXPECT_EQ(campo(C(3), "typeof(valore_personale)"), "real");
  EXPECT_EQ(campo(C(3), "in_vendita"), "0");
  EXPECT_EQ(campo(C(3), "collezione_id"), GIAPPONESI);
  // A field that is not accepted is dropped without stopping the others in the same call.
  EXPECT_EQ(campo(C(3), "ct_product_id"), "NULL");
  EXPECT_GT(campo(C(3), "updated_at"), VECCHIO);
  // All eight rows are still there, so the DELETE inside the note was never run.
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM possessi"), "8");

  aggiorna(db, "non-esiste", {{"quantita", 1LL}});
}

// One removal from a row that starts with three pieces. An empty quantita means that no quantity
// was given, which removes the whole row.
struct CasoRimuovi {
  const char* nome;
  std::optional<long long> quantita;
  long long resta;  // -1: the row is soft-deleted
};

TEST_F(Righe, RimuoviTogliePerQuantitaOEliminaLaRiga) {
  // From three pieces, taking 1 leaves 2 and taking 2 leaves 1. Taking 3 leaves nothing, so the
  // row is soft-deleted, and asking for 5 ends the same way instead of failing or going negative.
  const std::vector<CasoRimuovi> casi = {
      {"una", 1, 2}, {"due", 2, 1}, {"tutte", 3, -1}, {"più di quante", 5, -1}, {"senza quantità", std::nullopt, -1}};
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    // Each case needs its own row of three. Were it joined to the row left by the case before, the
    // second case would start from 2 + 3 = 5.
    const auto id = aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.quantita = 3, .unisci = false});
    rimuovi(db, id, k.quantita);
    if (k.resta < 0) {
      EXPECT_NE(campo(id, "deleted_at"), "NULL");
      // A soft-deleted row keeps its last quantity; it is not set to zero.
      EXPECT_EQ(campo(id, "quantita"), "3");
    } else {
      EXPECT_EQ(campo(id, "deleted_at"), "NULL");
      EXPECT_EQ(campo(id, "quantita"), std::to_string(k.resta));
    }
  }
  const auto id = aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.quantita = 3, .unisci = false});
  // Zero must not pass as a removal that does nothing, nor a negative number as a way to add
  // pieces: -2 would turn 3 into 5. Both are refused with an error that names the minimum.
  for (long long q : {0LL, -2LL}) {
    try {
      rimuovi(db, id, q);
      ADD_FAILURE() << "quantità " << q << " accettata";
    } catch (const core::Errore& e) {
      EXPECT_NE(std::string(e.what()).find("almeno 1"), std::string::npos) << e.what();
    }
  }
  // Checked after both refusals: the error comes before any write to the row.
  EXPECT_EQ(campo(id, "quantita"), "3");
  EXPECT_EQ(campo(id, "deleted_at"), "NULL");

  // A row deleted before keeps its deletion time; a missing id is no error.
  rimuovi(db, C(8));
  EXPECT_EQ(campo(C(8), "deleted_at"), "2025-01-07T18:00:00+00:00");
  EXPECT_NO_THROW(rimuovi(db, "non-esiste", 1));
}

// Shortens each copy id to its last character, so that the fixture's copy ending in 0005 reads as
// "5" in the expected lists. This tells rows apart only among the fixture's own copies; generated
// ids may end alike. An empty id would make substr throw.
std::vector<std::string> ids(const std::vector<RigaCollezione>& righe) {
  std::vector<std::string> out;
  for (const auto& r : righe) out.push_back(r.possesso_id.substr(r.possesso_id.size() - 1));
  return out;
}

using V = std::vector<std::string>;

// Covers the listing on the fixture's rows alone: its orders, its filters one at a time and
// combined, and the optional fields of a row.
TEST_F(Righe, ElencoFiltraEOrdinaLeCopiePossedute) {
  // Six of the eight copies appear. Copy 8 is soft-deleted; copy 2 is not deleted but is no longer
  // held, and that is enough to leave it out.
  EXPECT_EQ(ids(elenco(db)), (V{"5", "4", "3", "6", "7", "1"}));
  EXPECT_EQ(ids(elenco(db, {.ordina = "espansione"})), (V{"5", "1", "4", "3", "7", "6"}));
  const auto per_prezzo = ids(elenco(db, {.ordina = "prezzo"}));
  ASSERT_EQ(per_prezzo.size(), 6u);
  // Only the first three places are compared, so the order of the remaining rows by price is not
  // fixed by this test.
  EXPECT_EQ(V(per_prezzo.begin(), per_prezzo.begin() + 3), (V{"5", "3", "1"}));
  // An unknown order name is no error and loses no rows.
  EXPECT_EQ(elenco(db, {.ordina = "qualsiasi"}).size(), 6u);
  // Without the trend the rows carry none, and the price order still holds.
  const auto senza_trend = elenco(db, {.ordina = "prezzo", .trend = false});
  // The price order needs the trend even when the caller does not want it in the rows, so leaving
  // it out of the result must not change the sorting.
  EXPECT_EQ(ids(senza_trend), per_prezzo);
  for (const auto& r : senza_trend) EXPECT_EQ(r.prezzo_trend, std::nullopt);
  EXPECT_NE(elenco(db, {.ordina = "prezzo"})[0].prezzo_trend, std::nullopt);

  struct Filtro {
    OpzioniElenco o;
    V attese;
  };
  // An empty collection id filters nothing, like an absent one. The search ignores case (KORA
  // finds 4 and 3) and is not limited to the name (085 finds 7). The characters % and _ find
  // nothing, so they are taken literally and not as LIKE wildcards, and a quote does not break the
  // statement. The last case shows that filters are combined with AND.
  const std::vector<Filtro> filtri = {
      {{.collezione_id = GIAPPONESI}, {"7"}},
      {{.collezione_id = ""}, {"5", "4", "3", "6", "7", "1"}},
      {{.cerca = "KORA"}, {"4", "3"}},
      {{.cerca = "scarlatto"}, {"5", "4", "3", "1"}},
      {{.cerca = "085"}, {"7"}},
      {{.cerca = "%"}, {}},
      {{.cerca = "_"}, {}},
      {{.cerca = "'"}, {}},
      {{.tipo = "prodotto"}, {"5", "6"}},
      {{.solo_in_vendita = true}, {"3"}},
      {{.collezione_id = PRINCIPALE, .cerca = "mirai", .tipo = "carta"}, {"1"}},
  };
  for (const auto& f : filtri) EXPECT_EQ(ids(elenco(db, f.o)), f.attese);

  const auto righe = elenco(db, {.cerca = "Mini tin"});
  ASSERT_EQ(righe.size(), 1u);
  // A product without an expansion gives an empty optional, not an empty string.
  EXPECT_EQ(righe[0].espansione, std::nullopt);
  EXPECT_EQ(righe[0].origine, "regalo");
  // The row's personal value is read through come_riga.
  const auto personale = elenco(db, {.cerca = "Koraidon", .ordina = "espansione"});
  ASSERT_EQ(personale.size(), 2u);
  EXPECT_EQ(personale[0].possesso_id, C(4));
  // come_riga turns a listing row into what the price code takes, so the value set by the user on
  // copy 4 must survive that conversion.
  EXPECT_EQ(core::prezzi::valore_possesso(db, come_riga(personale[0])), 15.0);
}

// The same shortening for keys, so that both kinds of result can be compared with the same short
// lists.
std::vector<std::string> ids(const std::vector<ChiaveRiga>& chiavi) {
  std::vector<std::string> out;
  for (const auto& k : chiavi) out.push_back(k.possesso_id.substr(k.possesso_id.size() - 1));
  return out;
}

// Takes elenco as the reference and checks that the two lighter ways agree with it: chiavi gives
// the same ids in the same order, and righe_di rebuilds the same rows from those ids.
TEST_F(Righe, LeChiaviSeguonoLElencoEIPezziLoRicompongono) {
  // Two more copies of card 1 under the same name and number: equal keys of every order.
  aggiungi(db, GIAPPONESI, "carta", "sv01-081", {.quantita = 2, .condizione = "EX", .unisci = false});
  aggiungi(db, PRINCIPALE, "carta", "sv01-081", {.variante = "reverse", .unisci = false});
  // Has to follow the two additions: the copy holds the data of the moment it is made, and the
  // loop compares it with a live listing.
  copia_elenco(db);
  struct Caso {
    const char* nome;
    OpzioniElenco o;
  };
  // Besides orders and filters, the cases include results that are cut short or empty: a limit of
  // 0 must give no rows and must not be read as no limit.
  const std::vector<Caso> casi = {
      {"per nome", {}},
      {"per espansione", {.ordina = "espansione"}},
      {"per prezzo", {.ordina = "prezzo"}},
      {"per nome soltanto", {.ordina = "qualsiasi"}},
      {"una collezione", {.collezione_id = PRINCIPALE}},
      {"una ricerca", {.cerca = "scarlatto", .ordina = "espansione"}},
      {"i sigillati", {.tipo = "prodotto"}},
      {"in vendita", {.solo_in_vendita = true}},
      {"giapponesi", {.prefisso = "jp-"}},
      {"prefisso in maiuscole", {.prefisso = "JP-"}},
      {"le prime tre per prezzo", {.ordina = "prezzo", .limite = 3}},
      {"nessuna", {.limite = 0}},
  };
  for (const auto& c : casi) {
    const auto intero = elenco(db, c.o);
    std::vector<std::string> attese;
    long long copie = 0;
    for (const auto& r : intero) {
      attese.push_back(r.possesso_id);
      copie += r.quantita;
    }
    // Each case is read twice, from the tables and from the copy, against the same expected ids.
    for (const bool copia : {false, true}) {
      auto o = c.o;
      o.dalla_copia = copia;
      const auto k = chiavi(db, o);
      std::vector<std::string> lette;
      long long q = 0;
      for (const auto& x : k) {
        lette.push_back(x.possesso_id);
        q += x.quantita;
      }
      EXPECT_EQ(lette, attese) << c.nome << (copia ? ", dalla copia" : "");
      EXPECT_EQ(q, copie) << c.nome;
      // The bound uses both sizes because the comparison of the ids above does not stop the test:
      // with lists of different length the loop would read past the shorter one.
      for (std::size_t i = 0; i < k.size() && i < intero.size(); ++i) {
        EXPECT_EQ(k[i].oggetto_id, intero[i].oggetto_id) << c.nome;
        EXPECT_EQ(k[i].espansione_id, intero[i].espansione_id) << c.nome;
      }
    }
    // Read back a piece at a time, the rows are the whole listing's.
    std::vector<std::string> pezzi;
    // Asks for the rows two ids at a time. With five ids the blocks hold 2, 2 and 1; the minimum
    // keeps the last one within the list. With no ids the loop does not run and both lists stay
    // empty.
    for (std::size_t da = 0; da < attese.size(); da += 2) {
      const std::vector<std::string> blocco(attese.begin() + da, attese.begin() + std::min(da + 2, attese.size()));
      for (const auto& r : righe_di(db, blocco)) {
        // pezzi.size() is the position in the whole listing of the row being checked, which holds
        // only because the id is added after the comparisons.
        EXPECT_EQ(r.nome, intero[pezzi.size()].nome) << c.nome;
        EXPECT_EQ(r.quantita, intero[pezzi.size()].quantita) << c.nome;
        pezzi.push_back(r.possesso_id);
      }
    }
    EXPECT_EQ(pezzi, attese) << c.nome;
  }
  EXPECT_EQ(ids(chiavi(db, {.prefisso = "jp-"})), (V{"7"}));
  // The prefix tells case apart, unlike the search: jp- finds copy 7, JP- finds none.
  EXPECT_EQ(chiavi(db, {.prefisso = "JP-"}).size(), 0u);
  const auto per_prezzo = chiavi(db, {.ordina = "prezzo"});
  // The limit is applied after sorting, so it gives the first three of the full price order and
  // not three arbitrary rows put in order.
  EXPECT_EQ(ids(chiavi(db, {.ordina = "prezzo", .limite = 3})),
            ids(std::vector<ChiaveRiga>(per_prezzo.begin(), per_prezzo.begin() + 3)));
}

TEST_F(Righe, LeChiaviPerNomeSonoInOrdineDeiByteComeLElenco) {
  // Names and numbers that an order by letters, by numbers or with empty values last would put
  // elsewhere: case, accents, a name inside another, numbers as text, no number, no name, the
  // same name and number twice, an object the catalogue does not know.
  const std::vector<std::tuple<std::string, std::string, std::string>> carte = {
      {"ord-1", "Pikachu", "10"}, {"ord-2", "pikachu", "9"}, {"ord-3", "Pika", "2"},     {"ord-4", "Élan", "1"},
      {"ord-5", "Zubat", ""},     {"ord-6", "Pikachu", "9"}, {"ord-7", "Pikachu", "9a"}, {"ord-8", "Pikachu", ""},
      {"ord-9", "Eevee", "001"},  {"ord-10", "", "5"},       {"ord-11", "Pikachu", "10"}};
  // An empty string in the table above stands for a missing value: bind with only an index stores
  // SQL NULL, so ord-5 and ord-8 have no number and ord-10 has no name.
  for (const auto& [id, nome, numero] : carte) {
    SQLite::Statement q(db,
                        "INSERT INTO carte(id, espansione_id, numero, nome_en, regione, updated_at)"
                        " VALUES(?, 'sv01', ?, ?, 'INT', '2025-01-01')");
    q.bind(1, id);
    if (numero.empty())
      q.bind(2);
    else
      q.bind(2, numero);
    if (nome.empty())
      q.bind(3);
    else
      q.bind(3, nome);
    q.exec();
    // Every card gets one copy, since the listing shows copies and not catalogue rows.
    aggiungi(db, PRINCIPALE, "carta", id, {.unisci = false});
  }
  aggiungi(db, PRINCIPALE, "carta", "ord-11", {.unisci = false});
  aggiungi(db, GIAPPONESI, "carta", "non-in-catalogo", {.unisci = false});
  // The four option sets compare the whole store, one collection, a search and a listing without
  // trend; the order must agree in each.
  for (const auto& o : {OpzioniElenco{}, OpzioniElenco{.collezione_id = PRINCIPALE}, OpzioniElenco{.cerca = "pika"},
                        OpzioniElenco{.trend = false}}) {
    std::vector<std::string> attese, lette;
    for (const auto& r : elenco(db, o)) attese.push_back(r.possesso_id);
    for (const auto& k : chiavi(db, o)) lette.push_back(k.possesso_id);
    EXPECT_EQ(lette, attese) << o.collezione_id.value_or("") << o.cerca.value_or("");
  }
  // The listing's order itself, so the two do not agree on a wrong one.
  std::vector<std::string> oggetti;
  // (1 and 11 bear the same name and number: their copies follow their ids.)
  for (const auto& k : chiavi(db, {.cerca = "pika"}))
    oggetti.push_back(k.oggetto_id == "ord-11" ? "ord-1" : k.oggetto_id);
  // Traced by bytes: Pika comes before the longer Pikachu; among the Pikachu the missing number is
  // first, then "10" three times (one copy of ord-1, two of ord-11), then "9" and "9a", because
  // the character 1 is below 9. The lower-case pikachu is last, as capital letters have smaller
  // byte values.
  EXPECT_EQ(oggetti,
            (std::vector<std::string>{"ord-3", "ord-8", "ord-1", "ord-1", "ord-1", "ord-6", "ord-7", "ord-2"}));
}

TEST_F(Righe, LeChiaviSonoQuelleDellaVistaPerOgniOpzione) {
  // `chiavi` reads the base tables and sorts in its own code; `elenco` reads v_collezione in
  // SQLite's order. Catalogue rows for every branch of the view's names and joins: no Italian
  // name or an empty one, no name at all, a card and a product of one id, a card of an expansion
  // that is not there, expansions with an empty name, the same date, a date that begins another;
  // names with %, _, a zero byte, accents; numbers empty or absent; extreme numero_ord.
  db.exec(
      "INSERT INTO espansioni (id, serie_id, nome_en, nome_it, regione, data_uscita) VALUES"
      " ('zz', 'sv', 'Zeta', '', 'INT', '2023'),"
      " ('ww', 'sv', 'Scarlet & Violet', 'Scarlatto e Violetto', 'INT', '2023-03-31');"
      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, nome_it, regione) VALUES"
      " ('zz-1', 'zz', NULL, -5, '100% Pika_chu', NULL, 'INT'),"
      " ('zz-2', 'zz', '1', 0, 'Pika' || char(0) || 'b', '', 'INT'),"
      " ('zz-3', 'zz', '10', 9223372036854775807, 'Pika', 'pika', 'INT'),"
      " ('zz-4', 'zz', '2', NULL, 'Élan', NULL, 'INT'),"
      " ('zz-5', 'zz', '', 3, 'Pika', NULL, 'INT'),"
      " ('zz-6', 'zz', '1', 4, 'Pika' || char(0), NULL, 'INT'),"
      " ('ww-1', 'ww', '1', -9223372036854775808, NULL, NULL, 'INT'),"
      " ('ww-2', 'ww', '1', 1, 'Pika', NULL, 'INT'),"
      " ('xx9-1', 'xx9', '1', 1, 'Lost', 'Perduta', 'INT'),"
      " ('ct-12345', 'sv01', '7', 7, 'Homonym', 'Omonima', 'INT');"
      "INSERT INTO prodotti (id, espansione_id, nome_en, nome_it) VALUES"
      " ('pr-zz', 'zz', 'Box Zeta', ''), ('pr-senza', NULL, NULL, NULL);"
      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, trend) VALUES"
      " ('carta', 'zz-1', 'cardmarket', '2025-01-11', 'EUR', 5.0),"
      " ('carta', 'zz-3', 'cardmarket', '2025-01-10', 'EUR', 1.0),"
      " ('carta', 'zz-3', 'cardmarket', '2025-01-11', 'EUR', 5.0),"
      " ('prodotto', 'pr-zz', 'cardmarket', '2025-01-11', 'EUR', NULL)");
  // Held copies, then rows that are not held.
  struct Copia {
    // A null pointer in collezione, tipo or oggetto is stored as SQL NULL.
    const char* collezione;
    const char* tipo;
    const char* oggetto;
    const char* stato;
    int in_vendita;
    bool eliminata;
  };
  const char* P = PRINCIPALE.c_str();
  const char* G = GIAPPONESI.c_str();
  // Twenty of these rows are held. The last three are not: one is opened, one is traded and one is
  // soft-deleted.
  const std::vector<Copia> copie = {
      {P, "carta", "zz-1", "posseduto", 1, false},
      {G, "carta", "zz-2", "posseduto", 0, false},
      {P, "carta", "zz-3", "posseduto", 0, false},
      {G, "carta", "zz-3", "posseduto", 0, false},  // equal keys of every order but the copy id
      {P, "carta", "zz-4", "posseduto", 0, false},
      {P, "carta", "zz-5", "posseduto", 0, false},
      {G, "carta", "zz-6", "posseduto", 0, false},
      {G, "carta", "ww-1", "posseduto", 0, false},
      {P, "carta", "ww-2", "posseduto", 1, false},
      {P, "carta", "xx9-1", "posseduto", 0, false},
      {P, "carta", "non-in-catalogo", "posseduto", 0, false},
      {G, "prodotto", "ct-99999", "posseduto", 0, false},
      {P, "carta", "ct-12345", "posseduto", 0, false},     // the card, not the product of that id
      {P, "prodotto", "sv01-081", "posseduto", 1, false},  // a card's id as a product: neither
      {P, "prodotto", "pr-zz", "posseduto", 0, false},
      {nullptr, "prodotto", "pr-senza", "posseduto", 0, false},  // in no collection
      {P, "altro", "jp-x", "posseduto", 0, false},
      {P, nullptr, nullptr, "posseduto", 0, false},  // no object: the name is null
      {P, "carta", "jp-sv1a-001", "posseduto", 0, false},
      {G, "carta", "JP-sv1a-001", "posseduto", 0, false},
      {P, "carta", "zz-3", "aperto", 0, false},
      {P, "carta", "zz-3", "scambiato", 0, false},
      {P, "carta", "zz-1", "posseduto", 0, true},
  };
  for (std::size_t i = 0; i < copie.size(); ++i) {
    const auto& c = copie[i];
    SQLite::Statement q(
        db,
        "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, stato, in_vendita,"
        " created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Starting from 10 keeps the number at two digits for up to 90 rows, so the last group of the
    // id has its twelve digits. The fixed part already has the 4 and the 8 that a v4 UUID needs,
    // which TearDown checks.
    const std::string n = std::to_string(10 + i);
    q.bind(1, "d0000000-0000-4000-8000-0000000000" + n);
    // Fills parameters 2, 3 and 4, the three that can be null, in the order of the columns in the
    // INSERT.
    for (int k = 0; k < 3; ++k) {
      const char* v = k == 0 ? c.collezione : k == 1 ? c.tipo : c.oggetto;
      if (v)
        q.bind(2 + k, v);
      else
        q.bind(2 + k);
    }
    // Quantities run 1, 2, 3 and start again, so that a quantity attached to the wrong row is
    // likely to show.
    q.bind(5, static_cast<int>(i % 3 + 1));
    q.bind(6, c.stato);
    q.bind(7, c.in_vendita);
    q.bind(8, VECCHIO);
    // updated_at and deleted_at get the same value, as the rules ask of a soft-deleted row.
    q.bind(9, VECCHIO);
    if (c.eliminata)
      q.bind(10, VECCHIO);
    else
      q.bind(10);
    q.exec();
  }
  // The connection's copy of the listing is sorted by the same code.
  copia_elenco(db);

  using O = std::optional<std::string>;
  // Counts the option sets whose listing has rows. The loops make 4 * 6 * 3 * 3 * 2 * 4 * 2 = 3456
  // sets, and many combine filters that exclude each other.
  std::size_t casi = 0;
  for (const O& collezione : {O(), O(PRINCIPALE), O(GIAPPONESI), O("")})
    for (const O& cerca : {O(), O("pika"), O("%"), O("_"), O("\\"), O("zeta")})
      for (const O& tipo : {O(), O("carta"), O("prodotto")})
        for (const O& prefisso : {O(), O("jp-"), O("JP-")})
          for (const bool vendita : {false, true})
            for (const char* ordina : {"nome", "espansione", "prezzo", "qualsiasi"})
              for (const std::optional<long long> limite : {std::optional<long long>(), std::optional<long long>(2)}) {
                const OpzioniElenco o{.collezione_id = collezione,
                                      .cerca = cerca,
                                      .tipo = tipo,
                                      .solo_in_vendita = vendita,
                                      .ordina = ordina,
                                      .trend = false,
                                      .prefisso = prefisso,
                                      .limite = limite};
                // The expansion stays optional in the tuple, so an absent one and an empty string
                // do not count as equal.
                std::vector<std::tuple<std::string, std::string, std::string, O, long long>> attese;
                for (const auto& r : elenco(db, o))
                  attese.emplace_back(r.possesso_id, r.oggetto_tipo, r.oggetto_id, r.espansione_id, r.quantita);
                casi += !attese.empty();
                // Read straight, from the copy, and in two halves on a twin (the whole store's).
                for (const char* modo : {"", "copia", "a lato"}) {
                  // modo is a plain character pointer: comparing it with a literal directly would
                  // compare addresses, so one side is made a string_view.
                  const bool a_lato = modo == std::string_view("a lato");
                  // The reading with a twin connection is tried only without a collection filter
                  // and without a limit.
                  if (a_lato && (collezione || limite)) continue;
                  auto con = o;
                  con.dalla_copia = modo == std::string_view("copia");
                  std::vector<std::tuple<std::string, std::string, std::string, O, long long>> lette;
                  // The transaction covers both the making of the twin and the whole read. It must
                  // be closed before the next round, because SQLite refuses a BEGIN inside an open
                  // transaction.
                  if (a_lato) db.exec("BEGIN");
                  auto altre = a_lato ? core::db::gemelle(db, 1) : std::vector<core::Db>{};
                  // Without this check a missing twin would turn into a null pointer below, and
                  // the case would just repeat the straight read and pass.
                  ASSERT_EQ(altre.size(), a_lato ? 1u : 0u);
                  for (const auto& k : chiavi(db, con, altre.empty() ? nullptr : &altre.front()))
                    lette.emplace_back(k.possesso_id, k.oggetto_tipo, k.oggetto_id, k.espansione_id, k.quantita);
                  if (a_lato) db.exec("COMMIT");
                  // Stops at the first difference and prints the whole option set, which is enough
                  // to repeat that one case; going on could print thousands of failures.
                  ASSERT_EQ(lette, attese)
                      << collezione.value_or("-") << " / " << cerca.value_or("-") << " / " << tipo.value_or("-")
                      << " / " << prefisso.value_or("-") << " / " << vendita << " / " << ordina << " / "
                      << limite.value_or(-1) << " / " << modo;
                }
              }
  // Not all of them listings that agree by having no rows; every held copy, none of the others.
  EXPECT_GT(casi, 500u) << casi;
  // The fixture's 6 held copies and the 20 added here make 26, so the opened, traded and deleted
  // rows are all left out.
  EXPECT_EQ(elenco(db).size(), 26u);
}

TEST_F(Righe, LeRigheDiIdLascianoFuoriLeCopieSparite) {
  rimuovi(db, C(4));
  // Copy 3 is asked for twice but comes back once, at its first place.
  const auto r = righe_di(db, {C(3), C(4), "non-esiste", C(1), C(3)});
  std::vector<std::string> lette;
  for (const auto& x : r) lette.push_back(x.possesso_id);
  // The order is the ids' own, not the store's; a gone copy and an unknown id are left out.
  EXPECT_EQ(lette, (V{C(3), C(1)}));
  // The trend is filled in only on request, through the third argument.
  EXPECT_EQ(r[0].prezzo_trend, std::nullopt);
  EXPECT_NE(righe_di(db, {C(3)}, true)[0].prezzo_trend, std::nullopt);
  // An empty list of ids means no rows, not every row.
  EXPECT_TRUE(righe_di(db, {}).empty());
}

// Shows that the copy does not follow later changes: after a removal it still lists copy 4 while
// the direct read does not, until copia_elenco is called again. Callers that write have to remake
// it before reading from it.
TEST_F(Righe, LaCopiaDellElencoRestaQuellaDiQuandoEStataFatta) {
  copia_elenco(db);
  rimuovi(db, C(4));
  // The copy is the connection's own state of the data until it is made again.
  EXPECT_EQ(ids(chiavi(db, {.dalla_copia = true})), (V{"5", "4", "3", "6", "7", "1"}));
  EXPECT_EQ(ids(chiavi(db)), (V{"5", "3", "6", "7", "1"}));
  copia_elenco(db);
  EXPECT_EQ(ids(chiavi(db, {.dalla_copia = true})), (V{"5", "3", "6", "7", "1"}));
  // Another connection of the same store sees no copy.
  core::Db altra = core::db::connect(path, false);
  // Asking for a copy that this connection never made is an error; it does not fall back to
  // reading the tables.
  EXPECT_THROW(chiavi(altra, {.dalla_copia = true}), SQLite::Exception);
}

TEST_F(Righe, QuantitaPosseduteSommanoLeRigheVive) {
  EXPECT_EQ(quantita_posseduta(db, "carta", "sv01-081"), 2);
  aggiungi(db, GIAPPONESI, "carta", "sv01-081", {.quantita = 3});
  // Pieces are summed across collections: 2 in the fixture and 3 just added to the other
  // collection make 5.
  EXPECT_EQ(quantita_posseduta(db, "carta", "sv01-081"), 5);
  EXPECT_EQ(quantita_posseduta(db, "carta", "sv01-001"), 0);
  EXPECT_EQ(quantita_posseduta(db, "carta", "sv01-002"), 0);
  // An id that does not exist gives zero, like a card with no pieces, so a caller cannot tell the
  // two apart here.
  EXPECT_EQ(quantita_posseduta(db, "carta", "non-esiste"), 0);
  EXPECT_EQ(quantita_posseduta(db, "prodotto", "ct-12345"), 1);
  // The type is part of the key: the same id counts 1 as a product and 0 as a card.
  EXPECT_EQ(quantita_posseduta(db, "carta", "ct-12345"), 0);

  using M = std::map<std::string, long long>;
  // The map has entries only for cards with pieces: sv01-001 gave 0 above and is absent here, so a
  // reader of the map must take a missing key as zero.
  EXPECT_EQ(posseduti_in_espansione(db, "sv01"), (M{{"sv01-081", 5}, {"sv01-125", 1}, {"sv01-254", 1}}));
  EXPECT_EQ(posseduti_in_espansione(db, "jp-sv1a"), (M{{"jp-sv1a-085", 1}}));
  // An expansion with no held cards gives an empty map and no error.
  EXPECT_EQ(posseduti_in_espansione(db, "svp"), M{});
}

}  // namespace
