// The store's schema as other devices, the catalogue package and the program's upserts see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/regex.h"
#include "tests/support/supporto.h"

namespace {

using Colonne = std::vector<std::string>;

// Shared by the price table and by the view of current prices, which must offer the same columns
// in the same order. A column added to one has to be added to the other.
const Colonne PREZZI_MERCATO = {"oggetto_tipo",  "oggetto_id", "fonte",      "data",     "valuta",
                                "low",           "trend",      "avg7",       "avg30",    "low_reverse",
                                "trend_reverse", "low_holo",   "trend_holo", "n_offerte"};

// Every table and view with its columns in their wire order.
const std::map<std::string, Colonne>& contratto() {
  // Built once, on the first call. `v_collezione` is left out because its columns are checked
  // without regard to order.
  static const std::map<std::string, Colonne> c = {
      {"meta", {"chiave", "valore"}},
      {"collezioni", {"id", "nome", "descrizione", "colore", "ordine", "created_at", "updated_at", "deleted_at"}},
      {"possessi", {"id",         "collezione_id",  "oggetto_tipo", "oggetto_id",       "quantita",      "condizione",
                    "lingua",     "variante",       "graded",       "prezzo_pagato",    "data_acquisto", "note",
                    "origine",    "da_possesso_id", "apertura_id",  "acquisto_id",      "costo_stimato", "stato",
                    "in_vendita", "prezzo_vendita", "valore_fonte", "valore_personale", "ct_product_id", "ct_sync_at",
                    "created_at", "updated_at",     "deleted_at"}},
      {"movimenti",
       {"id", "data", "tipo", "importo", "descrizione", "controparte", "possesso_id", "scambio_id", "quantita", "note",
        "acquisto_id", "created_at", "updated_at", "deleted_at"}},
      {"acquisti",
       {"id", "data", "venditore", "canale", "totale", "spedizione", "tracking", "corriere", "stato", "note",
        "ct_order_id", "created_at", "updated_at", "deleted_at"}},
      {"preferiti",
       {"id", "oggetto_tipo", "oggetto_id", "tipo", "prezzo_target", "created_at", "updated_at", "deleted_at"}},
      {"scambi",
       {"id", "data", "controparte", "note", "conguaglio", "stato", "created_at", "updated_at", "deleted_at"}},
      {"scambi_righe",
       {"id", "scambio_id", "lato", "oggetto_tipo", "oggetto_id", "possesso_id", "quantita", "condizione", "lingua",
        "variante", "graded", "prezzo_unit", "prezzo_fonte", "note"}},
      {"snapshot", {"id", "nome", "data", "fonte", "totale", "n_oggetti", "created_at", "updated_at", "deleted_at"}},
      {"snapshot_righe", {"snapshot_id", "possesso_id", "quantita", "prezzo_unit"}},
      {"ct_ordini", {"id", "codice", "stato", "acquirente", "totale", "data", "registrato", "json", "updated_at"}},
      {"serie", {"id", "nome", "regione", "ordine", "updated_at"}},
      {"espansioni",
       {"id", "serie_id", "codice", "nome_en", "nome_it", "nome_locale", "regione", "data_uscita", "tot_carte",
        "tot_stampate", "logo_path", "simbolo_path", "updated_at"}},
      {"carte",
       {"id", "espansione_id", "numero", "numero_ord", "nome_en", "nome_it", "nome_locale", "rarita", "categoria",
        "tipi", "hp", "varianti", "regione", "img_url", "img_url_alt", "dex_id", "updated_at"}},
      {"prodotti",
       {"id", "espansione_id", "nome_en", "nome_it", "tipo", "lingua", "img_url", "img_url_alt", "updated_at"}},
      {"prezzi_mercato", PREZZI_MERCATO},
      {"id_esterni",
       {"oggetto_tipo", "oggetto_id", "fonte", "id_esterno", "url", "conferma", "updated_at", "dal_pacchetto"}},
      {"ct_map", {"blueprint_id", "oggetto_tipo", "oggetto_id", "variante", "conferma", "updated_at"}},
      {"cm_expansions", {"id", "nome", "espansione_id", "codice_img", "conferma", "n_prodotti", "updated_at"}},
      {"offerte_gradate",
       {"oggetto_tipo", "oggetto_id", "ente", "voto", "prezzo", "fonte", "id_esterno", "paese", "data"}},
      {"ct_blueprints",
       {"id", "expansion_id", "expansion_code", "expansion_name", "category_id", "category_name", "name", "version",
        "image_url", "collector_number", "rarity", "lingua", "card_market_ids", "tcg_player_id", "raw", "updated_at"}},
      {"ct_expansions", {"id", "code", "name", "espansione_id", "variante", "conferma", "updated_at"}},
      {"cm_products", {"id", "nome", "id_expansion", "categoria", "metacard", "singolo", "updated_at"}},
      {"v_prezzo_attuale", PREZZI_MERCATO},
  };
  return c;
}

// The order here is only for reading; the test sorts both lists before comparing them.
const Colonne V_COLLEZIONE = {
    "possesso_id", "collezione_id", "collezione",    "oggetto_tipo",   "oggetto_id",     "nome",          "numero",
    "numero_ord",  "rarita",        "espansione_id", "espansione",     "data_uscita",    "tot_carte",     "quantita",
    "condizione",  "lingua",        "variante",      "graded",         "prezzo_pagato",  "data_acquisto", "note",
    "origine",     "stato",         "in_vendita",    "prezzo_vendita", "da_possesso_id", "prezzo_trend"};

Colonne colonne(core::Db& db, const std::string& tabella) {
  SQLite::Statement q(db, "SELECT name FROM pragma_table_xinfo(?) ORDER BY cid");
  q.bind(1, tabella);
  Colonne out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

// Turns each row into one string, so that a whole result can be compared with a list of literals.
// A row holding 2025-01-11 and 7.2 becomes `2025-01-11|7.2`.
std::vector<std::string> righe(core::Db& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  std::vector<std::string> out;
  while (q.executeStep()) {
    std::string r;
    for (int i = 0; i < q.getColumnCount(); ++i) {
      if (i) r += "|";
      // NULL gets a mark of its own, or it would look the same as an empty text, and several tests
      // depend on telling the two apart.
      r += q.getColumn(i).isNull() ? "<null>" : q.getColumn(i).getString();
    }
    out.push_back(r);
  }
  return out;
}

// A query with no rows gives `<nessuna>`, distinct from the `<null>` of a row whose value is NULL.
// Rows after the first are ignored, so the query should return one.
std::string uno(core::Db& db, const std::string& sql) {
  const auto r = righe(db, sql);
  return r.empty() ? "<nessuna>" : r.front();
}

// Lacks its last digit on purpose: `P + "3"` is a full id.
const std::string P = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b000";  // fixture copy ids end in 1..8
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// An empty store. `connect` alone brings it to the current schema, so these tests run no migration
// themselves.
class Schema : public ::testing::Test {
 protected:
  // Declared before `db`, which opens a file inside it; being destroyed in reverse order, the
  // connection closes first.
  prova::CartellaTemp cartella;
  core::Db db = core::db::connect(cartella.file("store.db"));
};

// The same schema filled with the sample catalogue, copies and prices that the expected values
// below refer to.
class ConFixture : public ::testing::Test {
 protected:
  prova::CartellaTemp cartella;
  core::Db db = prova::store_fixture(cartella.file("store.db"));

  // A live copy row with only the columns a caller must give; the rest take their defaults.
  void copia(const std::string& id, const std::string& tipo, const std::string& oggetto) {
    // Bound positions start at 1. No foreign key checks the type and the object, so a copy may
    // point at something the catalogue lacks, and the fallback test relies on that.
    SQLite::Statement q(db,
                        "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, lingua, "
                        "variante, origine, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 'IT', 'normal', "
                        "'posseduta', '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
    q.bind(1, id);
    q.bind(2, PRINCIPALE);
    q.bind(3, tipo);
    q.bind(4, oggetto);
    q.exec();
  }
};

TEST_F(Schema, OgniTabellaEVistaHaLeColonneNellOrdineDelContratto) {
  // Added by hand because `contratto` does not hold it; without it the comparison of names at the
  // end would report the view as unexpected.
  std::set<std::string> attese{"v_collezione"};
  for (const auto& [nome, attese_col] : contratto()) {
    attese.insert(nome);
    // Compares the vectors as they are, so a column in the wrong place fails just as a missing one
    // does.
    EXPECT_EQ(colonne(db, nome), attese_col) << nome;
  }
  auto vista = colonne(db, "v_collezione");
  // Both sides are sorted, so the columns of this view may change place freely but not be added,
  // dropped or renamed.
  std::sort(vista.begin(), vista.end());
  auto attesa = V_COLLEZIONE;
  std::sort(attesa.begin(), attesa.end());
  EXPECT_EQ(vista, attesa);

  // Nothing more and nothing less than the contract.
  std::set<std::string> presenti;
  for (const auto& r : righe(db,
                             "SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                             "AND name NOT LIKE 'sqlite_%'"))
    presenti.insert(r);
  // Equality of the sets works both ways: a table left out of the schema fails, and so does a new
  // one not yet entered in the contract.
  EXPECT_EQ(presenti, attese);
}

// SQLite rejects `ON CONFLICT` on columns that no unique index or primary key covers exactly, so
// each statement that runs proves its key. The first insert gives only the key and one other
// column, so it also fails if a further column is required and has no default.
TEST_F(Schema, LeChiaviUnicheRegganoGliUpsert) {
  struct Caso {
    std::string tabella;
    // A list, because some keys span several columns, up to the four of the market prices.
    std::vector<std::pair<std::string, std::string>> chiave;  // column, SQL literal
    std::string colonna;                                      // updated by the upsert
  };
  const std::string id = "'3f2b8c1d-4e5a-4b6c-9d7e-8f9a0b1c2d3e'";
  // `preferiti` appears twice because it has two keys, its id and the triple of type, object and
  // kind. In the second case the id is the column updated, so a conflict on the triple replaces
  // the id of the stored row.
  const std::vector<Caso> casi = {
      {"meta", {{"chiave", "'prova'"}}, "valore"},
      {"collezioni", {{"id", id}}, "nome"},
      {"possessi", {{"id", id}}, "note"},
      {"movimenti", {{"id", id}}, "descrizione"},
      {"acquisti", {{"id", id}}, "venditore"},
      {"preferiti", {{"id", id}}, "tipo"},
      {"preferiti", {{"oggetto_tipo", "'carta'"}, {"oggetto_id", "'sv01-081'"}, {"tipo", "'wishlist'"}}, "id"},
      {"scambi", {{"id", id}}, "note"},
      {"scambi_righe", {{"id", id}}, "note"},
      {"snapshot", {{"id", id}}, "nome"},
      {"ct_ordini", {{"id", "9001"}}, "stato"},
      {"serie", {{"id", "'sv'"}}, "nome"},
      {"espansioni", {{"id", "'sv01'"}}, "nome_en"},
      {"carte", {{"id", "'sv01-001'"}}, "nome_en"},
      {"prodotti", {{"id", "'ct-12345'"}}, "nome_en"},
      {"prezzi_mercato",
       {{"oggetto_tipo", "'carta'"}, {"oggetto_id", "'sv01-001'"}, {"fonte", "'cardmarket'"}, {"data", "'2025-01-11'"}},
       "valuta"},
      {"id_esterni",
       {{"oggetto_tipo", "'carta'"}, {"oggetto_id", "'sv01-001'"}, {"fonte", "'cardmarket'"}},
       "id_esterno"},
      {"ct_map", {{"blueprint_id", "258112"}}, "oggetto_id"},
      {"cm_expansions", {{"id", "5402"}}, "nome"},
      {"ct_blueprints", {{"id", "258112"}}, "name"},
      {"ct_expansions", {{"id", "3050"}}, "name"},
      {"cm_products", {{"id", "702193"}}, "nome"},
  };
  for (const auto& c : casi) {
    // For `meta` the pieces make: INSERT INTO meta (chiave, valore) VALUES ('prova', 'primo') ON
    // CONFLICT(chiave) DO UPDATE SET valore = excluded.valore.
    std::string cols, vals, dove;
    for (const auto& [k, v] : c.chiave) {
      cols += k + ", ";
      vals += v + ", ";
      dove += (dove.empty() ? "" : " AND ") + k + " = " + v;
    }
    // Drops the final comma and space, which are needed where another column follows but not
    // inside the conflict target.
    std::string bersaglio = cols.substr(0, cols.size() - 2);
    // The first pass inserts the row and the second meets it, so the update branch really runs.
    for (const std::string valore : {"'primo'", "'secondo'"})
      ASSERT_NO_THROW(db.exec("INSERT INTO " + c.tabella + " (" + cols + c.colonna + ") VALUES (" + vals + valore +
                              ") ON CONFLICT(" + bersaglio + ") DO UPDATE SET " + c.colonna + " = excluded." +
                              c.colonna))
          << c.tabella << " (" << bersaglio << ")";
    // A single row holding the second value shows that the upsert changed the row in place instead
    // of adding another.
    EXPECT_EQ(righe(db, "SELECT " + c.colonna + " FROM " + c.tabella + " WHERE " + dove),
              std::vector<std::string>{"secondo"})
        << c.tabella;
  }
}

// With neither keys nor triggers, rows can be written in any order and a write has no side effects
// on other tables. The final query would fail to prepare on a table declared WITHOUT ROWID, so it
// also proves that trade lines have a rowid to be ordered by.
TEST_F(Schema, NessunaChiaveEsternaNessunTrigger) {
  for (const auto& [nome, _] : contratto())
    EXPECT_TRUE(righe(db, "PRAGMA foreign_key_list(" + nome + ")").empty()) << nome;
  EXPECT_EQ(uno(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "0");
  // The trade lines keep SQLite's insertion order.
  EXPECT_NO_THROW(righe(db, "SELECT rowid FROM scambi_righe"));
}

TEST_F(Schema, PredefinitiDelleRigheNuove) {
  // Only the id is given, so the statements also show that no other column of these three tables
  // is required without a default.
  db.exec(
      "INSERT INTO possessi (id) VALUES ('p'); INSERT INTO scambi (id) VALUES ('s');"
      "INSERT INTO ct_ordini (id) VALUES (1);");
  EXPECT_EQ(uno(db, "SELECT stato, costo_stimato, in_vendita FROM possessi"), "posseduto|0|0");
  EXPECT_EQ(uno(db, "SELECT stato FROM scambi"), "bozza");
  EXPECT_EQ(uno(db, "SELECT registrato FROM ct_ordini"), "0");
}

// A new migration changes the number 22 in several places at once: the checks in this test and the
// output expected from the sqlite3 command in the next one.
TEST_F(Schema, UnoStoreDaZeroArrivaAllaVersione22) {
  // The version is stored as text in `meta`; the following line checks the same value read as a
  // number.
  EXPECT_EQ(core::db::get_meta(db, "schema_version"), "22");
  EXPECT_EQ(core::db::versione_schema(db), 22);
  EXPECT_TRUE(core::db::pending_migrations(db).empty());

  const auto& lista = core::db::migrazioni();
  ASSERT_EQ(lista.size(), 22u);
  // END counts only when TRANSACTION follows, because a bare END also closes a CASE expression,
  // which a script may well contain.
  const core::Regex transazione(R"(\b(BEGIN|COMMIT|ROLLBACK|END\s+TRANSACTION)\b)", true);
  for (size_t i = 0; i < lista.size(); ++i) {
    // Numbers follow the position with no gap or repeat: index 0 holds migration 1 and index 21
    // holds migration 22.
    EXPECT_EQ(lista[i].numero, static_cast<int>(i + 1)) << lista[i].file;
    EXPECT_TRUE(core::db::nome_migrazione(lista[i].file)) << lista[i].file;
    // The runner wraps each script in its own transaction.
    EXPECT_FALSE(transazione.cerca(lista[i].sql)) << lista[i].file;
  }
  EXPECT_EQ(core::db::schema_programma(), 22);
}

TEST_F(Schema, IlComandoSqlite3ConfermaLoStore) {
  // A file of its own, not the one `db` holds open. The connection lives in an inner block and is
  // closed before the command reads the file.
  const std::string path = cartella.file("nuovo.db");
  { auto nuovo = core::db::connect(path); }
  const auto u = prova::esegui("sqlite3 " + prova::virgolette(path) +
                               " \"PRAGMA integrity_check; PRAGMA journal_mode; "
                               "SELECT valore FROM meta WHERE chiave='schema_version';\"");
  EXPECT_EQ(u.codice, 0);
  // One line per statement, in the order asked. The `wal` mode is recorded in the database file,
  // so a separate process finds it without setting it.
  EXPECT_EQ(u.testo, "ok\nwal\n22\n");
}

// The tests below count on these totals: the eight copies are the ids that `P` forms with the
// digits 1 to 8.
TEST_F(ConFixture, LaFixtureSiCaricaPulita) {
  EXPECT_TRUE(righe(db, "PRAGMA foreign_key_check").empty());
  EXPECT_EQ(righe(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(uno(db, "SELECT count(*) FROM carte"), "12");
  EXPECT_EQ(uno(db, "SELECT count(*) FROM possessi"), "8");
}

// A copy is in the view only while it is not deleted and has pieces left. Of the eight in the
// fixture, number 2 fails for its quantity and number 8 for its deletion, which leaves six.
TEST_F(ConFixture, VistaCollezioneSoloCopieVivePossedute) {
  // Sold out: out of the view, still a live row of possessi.
  EXPECT_EQ(uno(db, "SELECT quantita, stato, deleted_at FROM possessi WHERE id = '" + P + "2'"), "0|venduto|<null>");
  EXPECT_EQ(righe(db, "SELECT possesso_id FROM v_collezione ORDER BY possesso_id"),
            (std::vector<std::string>{P + "1", P + "3", P + "4", P + "5", P + "6", P + "7"}));
  // Soft-deleted: out of the view.
  EXPECT_EQ(uno(db, "SELECT count(*) FROM v_collezione WHERE possesso_id = '" + P + "8'"), "0");
  // A sealed product tied to no expansion.
  EXPECT_EQ(uno(db,
                "SELECT nome, espansione_id, espansione, data_uscita, numero, prezzo_trend FROM v_collezione "
                "WHERE possesso_id = '" +
                    P + "6'"),
            "Mini tin Pokémon|<null>|<null>|<null>|<null>|<null>");
  // The card number is 254 in a set counting 198 cards, so a number above the total is valid data
  // and must not be filtered out.
  EXPECT_EQ(uno(db,
                "SELECT collezione, nome, numero, numero_ord, espansione, tot_carte, graded FROM v_collezione "
                "WHERE possesso_id = '" +
                    P + "3'"),
            "Principale|Koraidon-ex|254|254|Scarlatto e Violetto|198|PSA 10");
}

// The name falls back from Italian to English and then to the object id, and an empty text counts
// as missing. The expansion name does the same, but ends in NULL when no expansion is found.
TEST_F(ConFixture, VistaCollezioneNomiDiRipiegoEOggettoScomparso) {
  copia("c-196", "carta", "sv01-196");      // empty Italian card name
  copia("c-tg01", "carta", "sv01tg-TG01");  // expansion with an empty Italian name
  copia("c-ets", "prodotto", "ct-12346");   // product without Italian name
  // The copy must stay visible when its card has left the catalogue: its id stands in for the name
  // and the expansion fields are NULL.
  copia("c-persa", "carta", "sv09-999");    // gone from the catalogue
  // The lookup has to use type and id together; by id alone this product would wrongly take the
  // name of the card.
  copia("c-tipo", "prodotto", "sv01-081");  // a product id that only a card has
  // The prefix picks out only the copies added here, since the ids in the fixture start with a
  // digit.
  EXPECT_EQ(righe(db,
                  "SELECT possesso_id, nome, espansione_id, espansione, numero, stato FROM v_collezione "
                  "WHERE possesso_id LIKE 'c-%' ORDER BY possesso_id"),
            (std::vector<std::string>{
                "c-196|Professor's Research|sv01|Scarlatto e Violetto|196|posseduto",
                "c-ets|Scarlet & Violet Elite Trainer Box Koraidon|sv01|Scarlatto e Violetto|<null>|posseduto",
                "c-persa|sv09-999|<null>|<null>|<null>|posseduto",
                "c-tg01|Sprigatito|sv01tg|Scarlet & Violet Trainer Gallery|TG01|posseduto",
                "c-tipo|sv01-081|<null>|<null>|<null>|posseduto",
            }));
}

// The newest day is chosen for each object and source separately, so a recent row from one source
// does not hide an older one from another.
TEST_F(ConFixture, PrezzoAttualeEPrezzoTrendDalGiornoPiuRecente) {
  EXPECT_EQ(righe(db,
                  "SELECT data, trend FROM v_prezzo_attuale WHERE oggetto_tipo = 'carta' "
                  "AND oggetto_id = 'sv01-081' AND fonte = 'cardmarket'"),
            std::vector<std::string>{"2025-01-11|7.2"});
  // The star returns the columns in the order of `PREZZI_MERCATO`: after the currency come low
  // 0.02, trend 0.09, the two averages, then the reverse prices 0.12 and 0.27, and three empty
  // fields.
  EXPECT_EQ(uno(db,
                "SELECT * FROM v_prezzo_attuale WHERE oggetto_tipo = 'carta' AND oggetto_id = 'sv01-001' "
                "AND fonte = 'cardmarket'"),
            "carta|sv01-001|cardmarket|2025-01-11|EUR|0.02|0.09|0.09|0.1|0.12|0.27|<null>|<null>|<null>");
  // One row per object and source, and it is that pair's newest day.
  EXPECT_EQ(uno(db, "SELECT count(*) FROM v_prezzo_attuale"),
            uno(db, "SELECT count(*) FROM (SELECT DISTINCT oggetto_tipo, oggetto_id, fonte FROM prezzi_mercato)"));
  // Together with the equal counts above, this shows that each pair has exactly one row and that
  // none of them is out of date.
  EXPECT_EQ(uno(db,
                "SELECT count(*) FROM v_prezzo_attuale v WHERE data < (SELECT max(data) FROM prezzi_mercato p "
                "WHERE p.oggetto_tipo = v.oggetto_tipo AND p.oggetto_id = v.oggetto_id AND p.fonte = v.fonte)"),
            "0");

  // A later CardTrader row with a trend changes nothing: the trend is Cardmarket's only.
  db.exec(
      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) "
      "VALUES ('carta', 'sv01-081', 'cardtrader', '2025-01-12', 99.0), "
      "('carta', 'jp-sv1a-085', 'cardtrader', '2025-01-12', 50.0)");
  // The CardTrader row is a day newer and says 99.0, yet the view keeps 7.2 from Cardmarket.
  EXPECT_EQ(uno(db, "SELECT prezzo_trend FROM v_collezione WHERE possesso_id = '" + P + "1'"), "7.2");
  // Here too the new CardTrader trend is not used to fill the gap: with no Cardmarket trend the
  // field stays NULL.
  EXPECT_EQ(uno(db, "SELECT prezzo_trend FROM v_collezione WHERE possesso_id = '" + P + "7'"), "<null>");
  // Sealed products get their trend in the same way as cards.
  EXPECT_EQ(uno(db, "SELECT prezzo_trend FROM v_collezione WHERE possesso_id = '" + P + "5'"), "138.5");
}

TEST_F(ConFixture, LettureDiPrezzoUsanoLIndiceUnico) {
  // A lookup of one object's current price never scans the price table.
  const auto piano = righe(db,
                           "EXPLAIN QUERY PLAN SELECT * FROM v_prezzo_attuale WHERE oggetto_tipo = 'carta' "
                           "AND oggetto_id = 'sv01-081' AND fonte = 'cardmarket'");
  // An empty plan would let the loop below pass without checking anything.
  ASSERT_FALSE(piano.empty());
  // In a query plan SCAN means reading a table or index from end to end, while SEARCH means
  // reaching rows through a key. The text is searched across the whole joined row, so the column
  // holding it does not matter.
  for (const auto& r : piano) EXPECT_EQ(r.find("SCAN"), std::string::npos) << r;
  // No collection has this id, but that is of no account: the plan is worked out without running
  // the query. It covers every table the view joins, so a join that loses its index fails here
  // too.
  const auto piano_vista = righe(db, "EXPLAIN QUERY PLAN SELECT * FROM v_collezione WHERE collezione_id = 'x'");
  for (const auto& r : piano_vista) EXPECT_EQ(r.find("SCAN"), std::string::npos) << r;
}

}  // namespace
