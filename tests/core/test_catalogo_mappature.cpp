// Hand links to Cardmarket and CardTrader: the address reader on a table of cases, then the links
// on the fixture store with staged blueprints, the blueprint search and the cards still to match.
#include <gtest/gtest.h>

#include "core/catalogo_mappature.h"
#include "core/errore.h"
#include "tests/support/supporto.h"

using namespace core::mappature;

namespace {

// Fixture for the tests that need a database. Its members are built anew for each test, so a test
// starts from a fresh store in its own folder and what it writes cannot reach the next one.
class Mappature : public ::testing::Test {
 protected:
  void SetUp() override { prova::carica_sql(db, "abbinamenti.sql"); }
  std::string v(const std::string& sql) { return prova::valore_sql(db, sql); }
  // oggetto_tipo|oggetto_id|variante|conferma of a map row, "NULL" when missing.
  std::string mappa(long long bid) {
    // The constant row is the second branch, so LIMIT 1 reaches it when ct_map has nothing for the
    // blueprint. A missing row therefore compares as plain text, like any other result.
    return v(
        "SELECT oggetto_tipo || '|' || oggetto_id || '|' || variante || '|' || conferma FROM ct_map "
        "WHERE blueprint_id = " +
        std::to_string(bid) + " UNION ALL SELECT 'NULL' LIMIT 1");
  }
  // Shows a link as id|url|conferma, or NULL when the row is missing. A missing url is turned into
  // '-' first, because in SQL joining text with NULL makes the whole result NULL. The arguments
  // are pasted into the query, so they must be literals without quotes.
  std::string esterno(const std::string& oid, const std::string& fonte) {
    return v("SELECT id_esterno || '|' || COALESCE(url, '-') || '|' || conferma FROM id_esterni WHERE oggetto_id = '" +
             oid + "' AND fonte = '" + fonte + "' UNION ALL SELECT 'NULL' LIMIT 1");
  }
  std::vector<long long> ids(const std::vector<Blueprint>& righe) {
    std::vector<long long> r;
    for (const auto& b : righe) r.push_back(b.id);
    return r;
  }
  std::vector<std::string> carte(const std::vector<CartaDaAbbinare>& righe) {
    std::vector<std::string> r;
    for (const auto& c : righe) r.push_back(c.id);
    return r;
  }

  // Must stay declared before db: members are initialised in order of declaration, and db opens a
  // file inside this folder. Destruction runs the other way, so db goes first.
  prova::CartellaTemp tmp;
  core::Db db = prova::store_fixture(tmp.file("store.db"));
};

}  // namespace

// An id can be read in two ways: from the digits after idProduct= in the text, or from a text that
// is nothing but digits once trimmed. The other cases give an empty optional. In the case with
// three parameters the first idProduct has no digits and is passed over, 42 is taken and 7 is
// ignored.
TEST(MappatureIndirizzo, IdProdottoDaIndirizzoONumero) {
  struct Caso {
    const char* nome;
    const char* testo;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"indirizzo con idProduct e altri parametri",
       "https://www.cardmarket.com/it/Pokemon/Products?idProduct=12345&language=5", "12345"},
      {"numero con spazi attorno", "  678 \n", "678"},
      {"lettere senza idProduct", "Koraidon ex SVI 125", std::nullopt},
      {"il primo idProduct seguito da cifre", "x?idProduct=&y=1&idProduct=42&idProduct=7", "42"},
      {"idProduct senza cifre e niente numero", "https://x/?idProduct=abc", std::nullopt},
      {"indirizzo di una pagina senza id", "https://www.cardmarket.com/it/Pokemon/Products/Singles/Scarlet-Violet/x",
       std::nullopt},
      {"vuoto", "   ", std::nullopt},
      {"numero con segno", "-5", std::nullopt},
      {"cifre non latine", "\xd9\xa1\xd9\xa2", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_cardmarket(c.testo), c.atteso) << c.nome;
}

// A second hand link for the same card and source replaces the first one instead of adding a row.
// The stored address goes with it: saving 702151 without an address leaves '-', not the address of
// 702150, which would point to another product.
TEST_F(Mappature, CardmarketAManoConESenzaIndirizzo) {
  imposta(db, "carta", "sv01-001", "cardmarket", "702150", "https://www.cardmarket.com/it/Pokemon/Products/x");
  EXPECT_EQ(esterno("sv01-001", "cardmarket"), "702150|https://www.cardmarket.com/it/Pokemon/Products/x|manuale");
  imposta(db, "carta", "sv01-001", "cardmarket", "702151");
  EXPECT_EQ(esterno("sv01-001", "cardmarket"), "702151|-|manuale");
  EXPECT_EQ(v("SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-001'"), "1");
  EXPECT_EQ(stato(db, "carta", "sv01-001"),
            (std::map<std::string, Collegamento>{{"cardmarket", {"702151", "manuale"}}}));
}

// Linking a staged blueprint by hand writes in several places: the card's CardTrader id, the
// ct_map row and the card's alternative picture. The map row is moved, not copied, and keeps its
// variant, while conferma goes from auto to manuale.
TEST_F(Mappature, BlueprintAutomaticaReverseSiSpostaRestandoReverse) {
  ASSERT_EQ(mappa(258051), "carta|sv01-001|reverse|auto");
  imposta(db, "carta", "sv01-002", "cardtrader", "258051");
  EXPECT_EQ(mappa(258051), "carta|sv01-002|reverse|manuale");
  EXPECT_EQ(esterno("sv01-002", "cardtrader"), "258051|-|manuale");
  EXPECT_EQ(v("SELECT img_url_alt FROM carte WHERE id = 'sv01-002'"),
            "https://www.cardtrader.com/uploads/blueprints/image/258051/show.jpg");
  // The blueprint lists no Cardmarket id: no Cardmarket row appears.
  EXPECT_EQ(esterno("sv01-002", "cardmarket"), "NULL");
  // The other blueprint of the old card stays where it was.
  EXPECT_EQ(mappa(258050), "carta|sv01-001|normal|auto");
}

// A blueprint's Cardmarket id fills a gap or replaces an automatic one, but gives way to an id set
// by hand. Blueprint 258200 lists 702300 and 702301, and the first is the one taken.
TEST_F(Mappature, BlueprintConIdCardmarket) {
  struct Caso {
    const char* nome;
    const char* oid;
    const char* cardmarket_dopo;
  };
  const std::vector<Caso> casi = {
      {"senza riga Cardmarket: prende il primo id", "sv01-125", "702300|-|manuale"},
      {"id \"0\" automatico: sostituito", "sv01-001", "702300|-|manuale"},
      {"id automatico: sostituito", "sv01-081", "702300|-|manuale"},
      {"id a mano: resta", "sv01-254",
       "703010|https://www.cardmarket.com/it/Pokemon/Products/Singles/Scarlet-Violet/Koraidon-ex-V3-SVI254|manuale"},
  };
  // The cases share one store, so from the second pass on 258200 is also taken away from the card
  // of the pass before. The map row must follow it even in the last case, where the Cardmarket id
  // stays as it was.
  for (const auto& c : casi) {
    imposta(db, "carta", c.oid, "cardtrader", "258200");
    EXPECT_EQ(esterno(c.oid, "cardmarket"), c.cardmarket_dopo) << c.nome;
    EXPECT_EQ(mappa(258200), std::string("carta|") + c.oid + "|normal|manuale") << c.nome;
  }
}

// The same call with type prodotto puts the picture in prodotti, not in carte. The address is set
// here so that the expected text is known, and a complete address is stored unchanged.
TEST_F(Mappature, ProdottoPrendeLImmagineNeiProdotti) {
  db.exec("UPDATE ct_blueprints SET image_url = 'https://www.cardtrader.com/b/300001.jpg' WHERE id = 300001");
  imposta(db, "prodotto", "ct-12346", "cardtrader", "300001");
  EXPECT_EQ(v("SELECT img_url_alt FROM prodotti WHERE id = 'ct-12346'"), "https://www.cardtrader.com/b/300001.jpg");
  EXPECT_EQ(mappa(300001), "prodotto|ct-12346|normal|manuale");
}

// Without the staged row there is nothing to read variant, picture or Cardmarket ids from, so the
// link is saved as a bare id and no map row is made.
TEST_F(Mappature, BlueprintNonInStagingScriveSoloLId) {
  db.exec("DELETE FROM ct_blueprints");
  imposta(db, "carta", "sv01-125", "cardtrader", "258200");
  EXPECT_EQ(esterno("sv01-125", "cardtrader"), "258200|-|manuale");
  EXPECT_EQ(mappa(258200), "NULL");
  EXPECT_EQ(esterno("sv01-125", "cardmarket"), "NULL");
  EXPECT_EQ(v("SELECT img_url_alt FROM carte WHERE id = 'sv01-125'"), "NULL");
}

// The id is checked before anything is written. An empty text, trailing letters and a decimal
// point are refused like plain letters, with the text quoted as given in the message.
TEST_F(Mappature, IdCardTraderNonNumericoNonScriveNulla) {
  const auto prima = v("SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM ct_map) FROM id_esterni");
  for (const char* id : {"abc", "", "12a", "1.5"}) {
    try {
      imposta(db, "carta", "sv01-125", "cardtrader", id);
      ADD_FAILURE() << id;
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()), std::string("L'id CardTrader «") + id + "» non è un numero.");
    }
  }
  EXPECT_EQ(v("SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM ct_map) FROM id_esterni"), prima);
}

TEST_F(Mappature, ErroreAMetaNonLasciaNulla) {
  // The picture write fails after the link rows were written: all of it goes back.
  db.exec(
      "CREATE TEMP TRIGGER blocca BEFORE UPDATE OF img_url_alt ON carte BEGIN SELECT RAISE(ABORT, 'bloccato'); END");
  EXPECT_THROW(imposta(db, "carta", "sv01-002", "cardtrader", "258051"), std::exception);
  EXPECT_EQ(esterno("sv01-002", "cardtrader"), "NULL");
  EXPECT_EQ(mappa(258051), "carta|sv01-001|reverse|auto");
  db.exec("DROP TRIGGER blocca");

  // This time the link is saved, which gives the removal below a hand-made map row to lose. The
  // second trigger stops the DELETE on id_esterni, and the map row must still be there afterwards.
  imposta(db, "carta", "sv01-002", "cardtrader", "258051");
  db.exec("CREATE TEMP TRIGGER blocca BEFORE DELETE ON id_esterni BEGIN SELECT RAISE(ABORT, 'bloccato'); END");
  EXPECT_THROW(rimuovi(db, "carta", "sv01-002", "cardtrader"), std::exception);
  EXPECT_EQ(mappa(258051), "carta|sv01-002|reverse|manuale");
}

TEST_F(Mappature, RimuoviTieneLeRigheAutomatiche) {
  // sv01-001 holds 258050 automatically; 258200 becomes its hand blueprint.
  imposta(db, "carta", "sv01-001", "cardtrader", "258200");
  // Removing a CardTrader link deletes the id row and the map row confirmed by hand, here 258200,
  // while the automatic map rows of the card stay.
  rimuovi(db, "carta", "sv01-001", "cardtrader");
  EXPECT_EQ(mappa(258200), "NULL");
  EXPECT_EQ(mappa(258050), "carta|sv01-001|normal|auto");
  EXPECT_EQ(mappa(258051), "carta|sv01-001|reverse|auto");
  EXPECT_EQ(esterno("sv01-001", "cardtrader"), "NULL");
  // The Cardmarket id that came with the blueprint is a link of its own and stays.
  EXPECT_EQ(esterno("sv01-001", "cardmarket"), "702300|-|manuale");

  // Either source's row goes, automatic or not.
  rimuovi(db, "carta", "sv01-081", "cardmarket");
  EXPECT_EQ(esterno("sv01-081", "cardmarket"), "NULL");
  EXPECT_EQ(esterno("sv01-081", "cardtrader"), "258112|-|auto");
  rimuovi(db, "carta", "sv01-081", "cardtrader");
  EXPECT_EQ(esterno("sv01-081", "cardtrader"), "NULL");
  EXPECT_EQ(mappa(258112), "carta|sv01-081|holo|auto");
}

TEST_F(Mappature, StatoDiOgniFonte) {
  EXPECT_EQ(stato(db, "carta", "sv01-081"), (std::map<std::string, Collegamento>{{"cardmarket", {"702193", "auto"}},
                                                                                 {"cardtrader", {"258112", "auto"}}}));
  EXPECT_TRUE(stato(db, "carta", "sv01-125").empty());
  // Links are looked up by type and id together: the same id asked as a product finds nothing.
  EXPECT_TRUE(stato(db, "prodotto", "sv01-081").empty());
}

TEST_F(Mappature, CercaBlueprint) {
  struct Caso {
    const char* nome;
    const char* testo;
    std::vector<long long> atteso;
  };
  // Words narrow the search together: lugia alone finds two blueprints, lugia 30th one. The order
  // of the expected ids counts too, with singles ahead of sealed products, and the limit below
  // cuts after that sorting.
  const std::vector<Caso> casi = {
      {"tutte le parole devono esserci", "lugia 30th", {410003}},
      {"maiuscole ignorate", "LUGIA", {410003, 410138}},
      {"nel numero da collezione", "125", {258200}},
      {"le carte singole prima dei sigillati", "scarlet", {258200, 258051, 300001}},
      {"nessuna parola", "  \t ", {}},
      {"nessuna corrispondenza", "mew", {}},
  };
  for (const auto& c : casi) EXPECT_EQ(ids(cerca_blueprint(db, c.testo)), c.atteso) << c.nome;
  EXPECT_EQ(ids(cerca_blueprint(db, "scarlet", 2)), (std::vector<long long>{258200, 258051}));

  const auto r = cerca_blueprint(db, "pineco");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].mappata_a, "sv01-001");
  EXPECT_EQ(r[0].version, "Reverse Holo");
  EXPECT_EQ(r[0].collector_number, "001");
  EXPECT_TRUE(r[0].card_market_ids.empty());
  const auto k = cerca_blueprint(db, "koraidon");
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].card_market_ids, (std::vector<std::string>{"702300", "702301"}));
  EXPECT_FALSE(k[0].mappata_a);
}

TEST_F(Mappature, CercaBlueprintPrendeIJollyAllaLettera) {
  // The rows come in pairs, where the second would also match if %, _ or the backslash worked as
  // in a LIKE pattern: 100% would find Pikachu 1000 and a_b would find axb.
  db.exec(
      "INSERT INTO ct_blueprints (id, name, expansion_name, category_name) VALUES "
      "(1, 'Pikachu 100%', 'Promo', 'Single'), (2, 'Pikachu 1000', 'Promo', 'Single'), "
      "(3, 'a_b', 'Promo', 'Single'), (4, 'axb', 'Promo', 'Single'), (5, 'c\\d', 'Promo', 'Single'), "
      "(6, 'cd', 'Promo', 'Single')");
  EXPECT_EQ(ids(cerca_blueprint(db, "100%")), (std::vector<long long>{1}));
  EXPECT_EQ(ids(cerca_blueprint(db, "a_b")), (std::vector<long long>{3}));
  EXPECT_EQ(ids(cerca_blueprint(db, "c\\d")), (std::vector<long long>{5}));
  EXPECT_EQ(ids(cerca_blueprint(db, "'; DROP TABLE ct_map; --")), (std::vector<long long>{}));
  EXPECT_EQ(v("SELECT COUNT(*) FROM ct_map"), "5");
}

TEST_F(Mappature, CarteDaAbbinare) {
  // "0" counts as missing; a card without numero_ord comes first in its set; the card of a missing expansion is counted
  // but not listed.
  EXPECT_EQ(conteggio_da_abbinare(db), 9);
  EXPECT_EQ(conteggio_da_abbinare(db, "JP"), 2);
  // Cards of sv01 and sv01tg alternate by number instead of following set by set.
  EXPECT_EQ(carte(da_abbinare(db)), (std::vector<std::string>{"sv01-001", "sv01tg-TG01", "sv01-002", "sv01tg-TG05",
                                                              "sv01-125", "sv01-196", "svp-PRE", "svp-001"}));

  struct Caso {
    const char* nome;
    DaAbbinare filtro;
    std::vector<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      // sv01-001's copy is sold out but live; sv01-002's is deleted.
      {"solo possedute", {.solo_posseduti = true}, {"sv01-001", "sv01-125"}},
      {"di un'espansione", {.espansione_id = "svp"}, {"svp-PRE", "svp-001"}},
      {"nome italiano", {.cerca = "Forretress-ex"}, {"sv01-002"}},
      {"nome inglese, maiuscole ignorate", {.cerca = "professor's"}, {"sv01-196"}},
      {"nome dell'espansione", {.cerca = "Black Star"}, {"svp-PRE", "svp-001"}},
      {"il testo intero, non parola per parola", {.cerca = "Pikachu Promo"}, {}},
      {"limite", {.limite = 2}, {"sv01-001", "sv01tg-TG01"}},
      {"giapponesi", {.regione = "JP"}, {"jp-sv1a-001", "jp-sv1a-085"}},
  };
  for (const auto& c : casi) EXPECT_EQ(carte(da_abbinare(db, c.filtro)), c.atteso) << c.nome;

  const auto righe = da_abbinare(db, {.cerca = "Sprigatito"});
  ASSERT_EQ(righe.size(), 2u);
  EXPECT_EQ(righe[0], (CartaDaAbbinare{"sv01tg-TG01", "TG01", "Sprigatito", "sv01tg",
                                       "Scarlet & Violet Trainer Gallery", false}));
  EXPECT_EQ(righe[1], (CartaDaAbbinare{"svp-001", "001", "Sprigatito", "svp", "Promo Black Star SV", true}));
  // Professor's Research has an empty Italian name.
  EXPECT_EQ(da_abbinare(db, {.cerca = "Research"}).at(0).nome, "Professor's Research");
}

TEST_F(Mappature, UnCollegamentoSalvatoToglieLaCarta) {
  imposta(db, "carta", "sv01-125", "cardmarket", "702300");
  EXPECT_EQ(conteggio_da_abbinare(db), 8);
  EXPECT_EQ(carte(da_abbinare(db, {.solo_posseduti = true})), (std::vector<std::string>{"sv01-001"}));
  imposta(db, "carta", "sv01-001", "cardtrader", "258200");  // brings Cardmarket id 702300
  EXPECT_EQ(conteggio_da_abbinare(db), 7);
  // The CardTrader link is still there, yet the card counts as unmatched again: what matters is
  // the Cardmarket id. The count goes from 9 to 8, to 7 and back to 8.
  rimuovi(db, "carta", "sv01-001", "cardmarket");
  EXPECT_EQ(conteggio_da_abbinare(db), 8);
}
