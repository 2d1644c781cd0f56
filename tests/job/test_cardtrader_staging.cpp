// CardTrader's catalogue staged from the fake CardTrader into a job store filled from the fake
// TCGdex: blueprints and their properties, the links of expansions to sets, sealed products.
#include <gtest/gtest.h>

#include <tuple>

#include "core/errore.h"
#include "core/importers/cardtrader_testo.h"
#include "job/importers/cardtrader_staging.h"
#include "tests/job/scenario_ct.h"

using namespace core::importers::cardtrader_staging;
using json = nlohmann::ordered_json;

namespace {

// An empty `code` leaves the key out, which is how the tests get an expansion whose stored code is
// NULL. Game 5 is the one the importer keeps.
json espansione(long long id, const std::string& code, const std::string& name) {
  json e = {{"id", id}, {"game_id", 5}, {"name", name}};
  if (!code.empty()) e["code"] = code;
  return e;
}

class Staging : public prova::ScenarioCT {
 protected:
  // Blueprints carry just a category id, so these names are what the staging stores as
  // category_name and what later decides the product type. Id 99, used below, is absent on
  // purpose.
  void SetUp() override {
    fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                        {{"id", 74}, {"name", "Booster Box Cases"}, {"game_id", 5}},
                                        {{"id", 75}, {"name", "Elite Trainer Boxes"}, {"game_id", 5}},
                                        {{"id", 76}, {"name", "Build & Battle Boxes"}, {"game_id", 5}},
                                        {{"id", 77}, {"name", "Pokémon Accessories"}, {"game_id", 5}}}));
  }

  // The sealed-product rule on every staged blueprint that is not a single card, as the
  // blueprint matching applies it.
  CTStats prodotti() {
    // Takes the staged rows as they stand, so import_blueprints must have run first, and
    // match_expansions too if the products are to carry a set.
    CTStats s;
    // One transaction covers the whole pass. `_tipo_for` gives no type for single cards, which are
    // skipped, but a blueprint without a category still gets one, "other".
    core::db::in_transazione(db, [&] {
      for (const auto& bp : blueprints_staged(db))
        if (auto tipo = core::importers::cardtrader_testo::_tipo_for(bp.category_name))
          prodotto_sigillato(db, bp, *tipo, s);
    });
    return s;
  }
};

TEST_F(Staging, BlueprintsEProprieta) {
  // The order is not by id, so the progress steps below show that the list is followed as
  // received. The Magic expansion belongs to another game and must not appear in the steps or in
  // the tables.
  fake.imposta_espansioni(json::array({espansione(202, "rot", "Rotta"),
                                       espansione(201, "sm1", "Sun & Moon"),
                                       espansione(203, "", "Senza codice"),
                                       {{"id", 999}, {"game_id", 1}, {"code", "m"}, {"name", "Magic"}}}));
  // The three blueprints cover the fallbacks between fields. 1001 has both images, and `image_url`
  // wins. 1002 has an empty collector number, so `number` gives 002; its fixed rarity beats the
  // outer "Rare"; its empty pokemon_language default gives way to `language`, "it". 1003 has
  // almost nothing.
  fake.imposta_blueprints(
      201, json::array({{{"id", 1001},
                         {"expansion_id", 201},
                         {"category_id", 73},
                         {"name", "Caterpie"},
                         {"version", ""},
                         {"image_url", "https://img.example/1001.jpg"},
                         {"image", "https://img.example/altra.jpg"},
                         {"fixed_properties",
                          {{"collector_number", "001/149"}, {"pokemon_rarity", "Common"}, {"pokemon_language", "en"}}},
                         {"card_market_ids", {273711, 273712}},
                         {"tcg_player_id", 12345}},
                        {{"id", 1002},
                         {"category_id", 99},
                         {"name", "Metapod"},
                         {"image", "https://img.example/1002.jpg"},
                         {"fixed_properties", {{"collector_number", ""}, {"rarity", "Uncommon"}}},
                         {"number", "002"},
                         {"pokemon_rarity", "Rare"},
                         {"editable_properties",
                          {{{"name", "pokemon_language"}, {"default_value", ""}},
                           {{"name", "condition"}, {"default_value", "Near Mint"}},
                           {{"name", "language"}, {"default_value", "it"}}}},
                         {"tcg_player_id", 0}},
                        {{"id", 1003}, {"version", "No.133"}, {"tcg_player_id", "77"}}}));
  fake.imposta_blueprints(203, json::array({{{"id", 3001}, {"category_id", 74}, {"name", "Case"}}}));
  fake.guasto(prova::FakeCardTrader::stato(500, "/blueprints/export"));

  std::vector<std::tuple<std::string, long long, long long>> passi;
  const auto s = import_blueprints(
      db, client, [&](const std::string& m, std::int64_t n, std::int64_t t) { passi.emplace_back(m, n, t); });
  // An expansion without a code is labelled by its id, and the one whose export fails still takes
  // a step.
  EXPECT_EQ(passi, (decltype(passi){{"CT rot", 1, 3}, {"CT sm1", 2, 3}, {"CT 203", 3, 3}}));
  // Of the three expansions, 202 failed and is not counted; the four blueprints are three from 201
  // and one from 203.
  EXPECT_EQ(s.espansioni, 2);
  EXPECT_EQ(s.blueprints, 4);
  ASSERT_EQ(s.errori.size(), 1u);
  EXPECT_EQ(s.errori[0].rfind("expansion 202: ", 0), 0u) << s.errori[0];

  // The failed 202 has no row at all, so an expansion is not left stored without its export having
  // been read. The link columns stay NULL until match_expansions runs.
  EXPECT_EQ(sql("SELECT id, quote(code), name, quote(espansione_id), quote(conferma) FROM ct_expansions ORDER BY id"),
            "201|'sm1'|Sun & Moon|NULL|NULL\n203|NULL|Senza codice|NULL|NULL");
  // An absent value and an empty one are kept apart for `version`: '' for 1001, NULL for 1002. A
  // missing name becomes an empty text, a tcg_player_id of 0 becomes NULL, and a number or a
  // string both end as text. The expansion comes from the export being read, as 1002 and 1003
  // don't name it.
  EXPECT_EQ(sql("SELECT id, expansion_id, quote(expansion_code), expansion_name, quote(category_id), "
                "quote(category_name), name, quote(version), quote(image_url), quote(collector_number), quote(rarity), "
                "quote(lingua), card_market_ids, quote(tcg_player_id) FROM ct_blueprints ORDER BY id"),
            "1001|201|'sm1'|Sun & Moon|73|'Pokémon Singles'|Caterpie|''|'https://img.example/1001.jpg'|'001/149'|"
            "'Common'|'en'|[273711, 273712]|'12345'\n"
            "1002|201|'sm1'|Sun & Moon|99|NULL|Metapod|NULL|'https://img.example/1002.jpg'|'002'|'Uncommon'|'it'|[]|"
            "NULL\n"
            "1003|201|'sm1'|Sun & Moon|NULL|NULL||'No.133'|NULL|NULL|NULL|NULL|[]|'77'\n"
            "3001|203|NULL|Senza codice|74|'Booster Box Cases'|Case|NULL|NULL|NULL|NULL|NULL|[]|NULL");
  // The source JSON is kept with its keys in the order received, without the defaults filled in
  // for the columns.
  EXPECT_EQ(sql("SELECT raw FROM ct_blueprints WHERE id = 1003"),
            R"({"id":1003,"version":"No.133","tcg_player_id":"77"})");

  // A second pass replaces what CardTrader changed; what it no longer lists stays.
  fake.imposta_espansioni(json::array({espansione(201, "sm1", "Sun & Moon (nuovo)")}));
  // 1001 now comes without its collector number and Cardmarket ids. Both are expected to be
  // emptied, so a listed blueprint is replaced whole and not merged with its old row.
  fake.imposta_blueprints(201, json::array({{{"id", 1001}, {"name", "Caterpie δ"}, {"category_id", 73}}}));
  const auto s2 = import_blueprints(db, client);
  EXPECT_EQ(s2.espansioni, 1);
  EXPECT_EQ(s2.blueprints, 1);
  EXPECT_TRUE(s2.errori.empty());
  EXPECT_EQ(sql("SELECT id || ':' || name FROM ct_expansions ORDER BY id"), "201:Sun & Moon (nuovo)\n203:Senza codice");
  // 1002 and 1003 keep the expansion name they were staged with, since the new name reaches just
  // the blueprints listed again.
  EXPECT_EQ(sql("SELECT id || ':' || name || ':' || expansion_name || ':' || quote(collector_number) || ':' || "
                "card_market_ids FROM ct_blueprints ORDER BY id"),
            "1001:Caterpie δ:Sun & Moon (nuovo):NULL:[]\n1002:Metapod:Sun & Moon:'002':[]\n"
            "1003::Sun & Moon:NULL:[]\n3001:Case:Senza codice:NULL:[]");
}

// Unlike a failed export, which ends up in `errori`, these two conditions stop the whole import
// with an exception, before any expansion is stored.
TEST_F(Staging, TokenRifiutatoOGiocoAssente) {
  fake.imposta_espansioni(json::array({espansione(201, "sm1", "Sun & Moon")}));
  core::importers::cardtrader::CardTraderClient sbagliato("altro", {.retries = 0, .base = fake.base()});
  EXPECT_THROW(import_blueprints(db, sbagliato), core::importers::cardtrader::ErroreToken);
  // The token is good this time, but the games list holds just Magic, so there is no game to
  // import for.
  fake.imposta_giochi(json::array({{{"id", 1}, {"name", "Magic"}}}));
  EXPECT_THROW(import_blueprints(db, client), core::Errore);
  EXPECT_EQ(sql("SELECT count(*) FROM ct_expansions"), "0");
}

// Runs the matching once over a table of names and codes, then checks that links made by hand
// survive both the matching and a new import.
TEST_F(Staging, AbbinamentoDelleEspansioni) {
  // Sets added to the scenario's catalogue for the regional cases: a Taiwanese and a Chinese set
  // with codes, and an INT set whose name equals a Chinese expansion's.
  db.exec(
      "INSERT INTO espansioni (id, nome_en, codice, regione) VALUES "
      "('g1', 'Generations', NULL, 'INT'), ('sve', 'Scarlet & Violet Energies', NULL, 'INT'), "
      "('tw-SV4a', 'シャイニートレジャーex', 'SV4a', 'TW'), ('cn-CS1a', '开启新程', 'CS1a', 'CN'), "
      "('ctp', 'Chinese Traditional Promo', NULL, 'INT')");
  struct Caso {
    long long id;
    std::string code, name, atteso;  // "set|variante|conferma", quote() of each
  };
  // A suffix such as "Poké Ball Reverse Holo" gives the variant, and the rest of the name finds
  // the set. A matching code is not enough: 107 and 117 carry sm1 and xy1 under unrelated names
  // and stay unlinked. Regional sets do go by code, within their own region: sv2a finds jp-SV2a,
  // but the Japanese sv4a must not take tw-SV4a, and 113 must not take the INT set of the same
  // name.
  const std::vector<Caso> casi = {
      {101, "bs", "Base Set", "'base1'|NULL|'auto'"},
      {102, "sum", "Sun & Moon", "'sm1'|NULL|'auto'"},
      {103, "ssh", "Pokémon TCG: Sword and Shield", "'swsh1'|NULL|'auto'"},
      {104, "p-swsh1", "Sword & Shield - Poké Ball Reverse Holo", "'swsh1'|'reverse_pokeball'|'auto'"},
      {105, "m-xy", "XY - Master Ball Reverse Holo", "'xy1'|'reverse_masterball'|'auto'"},
      {106, "drm", "Dragon Majesty - Reverse Holo", "'sm7.5'|'reverse'|'auto'"},
      {107, "sm1", "Pokémon Center Exclusives", "NULL|NULL|NULL"},
      {108, "svpromo", "Scarlet & Violet Promos", "NULL|NULL|NULL"},
      {109, "rc", "Generations: Radiant Collection", "'g1'|NULL|'auto'"},
      {110, "sveen", "Scarlet & Violet Energies - Energy Reverse Holo", "'sve'|'energy_reverse'|'auto'"},
      {111, "SV4a", "Shiny Treasure ex Chinese Traditional", "'tw-SV4a'|NULL|'auto'"},
      {112, "cs1a", "Chinese Gem Pack", "'cn-CS1a'|NULL|'auto'"},
      {113, "ctp", "Chinese Traditional Promo", "NULL|NULL|NULL"},
      {114, "sv2a", "Pokémon Card 151", "'jp-SV2a'|NULL|'auto'"},
      {115, "sv2a", "Pokemon Card 151 JP", "'jp-SV2a'|NULL|'auto'"},
      {116, "sv4a", "Shiny Treasure ex Japanese", "NULL|NULL|NULL"},
      {117, "xy1", "Kalos Starter Set", "NULL|NULL|NULL"},
      {118, "xyp", "XY | Promo", "'xy1'|NULL|'auto'"},
      {119, "zz", "Unknown Set", "NULL|NULL|NULL"},
      {120, "sm1", "Sun & Moon", "'base1'|NULL|'manuale'"},
  };
  json lista = json::array();
  for (const auto& c : casi) lista.push_back(espansione(c.id, c.code, c.name));
  fake.imposta_espansioni(lista);
  import_blueprints(db, client);
  // A link set by hand, and an automatic one that no longer holds.
  db.exec(
      "UPDATE ct_expansions SET espansione_id = 'base1', conferma = 'manuale', updated_at = 'a mano' WHERE id = 120");
  // Expansion 119 matches no set, so its old automatic link has to be cleared, variant and
  // `conferma` included.
  db.exec("UPDATE ct_expansions SET espansione_id = 'sm1', variante = 'reverse', conferma = 'auto' WHERE id = 119");

  // Thirteen cases expect 'auto'. The hand-made link of 120 is not counted, nor is the cleared one
  // of 119.
  EXPECT_EQ(match_expansions(db), 13);
  for (const auto& c : casi)
    EXPECT_EQ(sql("SELECT quote(espansione_id), quote(variante), quote(conferma) FROM ct_expansions WHERE id = " +
                  std::to_string(c.id)),
              c.atteso)
        << c.name;
  // An unchanged timestamp shows that the row was not written at all, not even with equal values.
  EXPECT_EQ(sql("SELECT updated_at FROM ct_expansions WHERE id = 120"), "a mano");
  const auto righe = log.testi();
  // The alias for svpromo points to a set this catalogue lacks; that leaves 108 unlinked and is
  // logged once instead of raising an error.
  EXPECT_EQ(std::count(righe.begin(), righe.end(),
                       "WARNING core.importers.cardtrader: alias svpromo → svp: espansione assente nel catalogo"),
            1);

  // CardTrader renaming a hand-linked expansion leaves that row alone; a second matching run
  // writes the same links.
  fake.imposta_espansioni(json::array({espansione(120, "sm1x", "Sun & Moon (rinominata)")}));
  import_blueprints(db, client);
  // Taken after the import and before the matching, so the comparison covers the second matching
  // run alone.
  const auto prima = dump("ct_expansions");
  EXPECT_EQ(match_expansions(db), 13);
  EXPECT_EQ(dump("ct_expansions"), prima);
  EXPECT_EQ(sql("SELECT code || '|' || name || '|' || espansione_id FROM ct_expansions WHERE id = 120"),
            "sm1|Sun & Moon|base1");
}

// Follows products from staging to the store, with hand-made rows placed in the way to check which
// of them may be overwritten.
TEST_F(Staging, ProdottiSigillatiEIdEsterni) {
  fake.imposta_espansioni(json::array({espansione(201, "sm1", "Sun & Moon"), espansione(202, "zz", "Mystery Box")}));
  // The six non-single blueprints of both expansions cover the types box, etb, collection and
  // other. 1101 has two Cardmarket ids, of which the first, 555001, is the one stored. 1105 has no
  // category, and its id 777 meets a hand-set one.
  fake.imposta_blueprints(201,
                          json::array({{{"id", 1001}, {"category_id", 73}, {"name", "Caterpie"}},
                                       {{"id", 1101},
                                        {"category_id", 74},
                                        {"name", "Sun & Moon Booster Box Case"},
                                        {"image_url", "https://img.example/1101.jpg"},
                                        {"fixed_properties", {{"pokemon_language", "en"}}},
                                        {"card_market_ids", {555001, 555002}}},
                                       {{"id", 1102}, {"category_id", 75}, {"name", "Sun & Moon Elite Trainer Box"}},
                                       {{"id", 1103}, {"category_id", 76}, {"name", "Sun & Moon Build & Battle Box"}},
                                       {{"id", 1104}, {"category_id", 77}, {"name", "Sun & Moon Sleeves"}},
                                       {{"id", 1105}, {"name", "Senza categoria"}, {"card_market_ids", {777}}}}));
  fake.imposta_blueprints(202, json::array({{{"id", 2101}, {"category_id", 74}, {"name", "Mystery Case"}}}));
  import_blueprints(db, client);
  match_expansions(db);
  // Set by hand: the product's Cardmarket id and the link of a blueprint.
  db.exec(
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, updated_at) VALUES "
      "('prodotto', 'ct-1105', 'cardmarket', '999', 'https://cm.example/999', 'manuale', 'a mano'), "
      "('prodotto', 'ct-1101', 'cardtrader', '1', 'https://ct.example/1101', 'auto', 'ieri')");
  // Blueprint 1104 is tied by hand to a card although its category makes it a product.
  db.exec(
      "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) VALUES "
      "(1104, 'carta', 'sm1-1', 'normal', 'manuale', 'a mano')");

  // 1104 is counted as well: its product is created even though its mapping stays on the card. The
  // single card 1001 is left out.
  EXPECT_EQ(prodotti().prodotti, 6);
  // The one image address fills both image columns, and ct-2101 has no set because its expansion
  // found no match.
  EXPECT_EQ(sql("SELECT id, quote(espansione_id), nome_en, quote(nome_it), tipo, quote(lingua), quote(img_url), "
                "quote(img_url_alt) FROM prodotti ORDER BY rowid"),
            "ct-1101|'sm1'|Sun & Moon Booster Box Case|NULL|box|'en'|'https://img.example/1101.jpg'|"
            "'https://img.example/1101.jpg'\n"
            "ct-1102|'sm1'|Sun & Moon Elite Trainer Box|NULL|etb|NULL|NULL|NULL\n"
            "ct-1103|'sm1'|Sun & Moon Build & Battle Box|NULL|collection|NULL|NULL|NULL\n"
            "ct-1104|'sm1'|Sun & Moon Sleeves|NULL|other|NULL|NULL|NULL\n"
            "ct-1105|'sm1'|Senza categoria|NULL|other|NULL|NULL|NULL\n"
            "ct-2101|NULL|Mystery Case|NULL|box|NULL|NULL|NULL");
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_tipo, oggetto_id, variante, conferma FROM ct_map ORDER BY rowid"),
            "1101|prodotto|ct-1101|normal|auto\n1102|prodotto|ct-1102|normal|auto\n"
            "1103|prodotto|ct-1103|normal|auto\n1104|carta|sm1-1|normal|manuale\n"
            "1105|prodotto|ct-1105|normal|auto\n2101|prodotto|ct-2101|normal|auto");
  EXPECT_EQ(sql("SELECT updated_at FROM ct_map WHERE blueprint_id = 1104"), "a mano");
  // ct-1101's cardtrader row keeps its early place, so it was updated and not deleted and inserted
  // again. Its id went from 1 to 1101, and its url stayed because the new data brought none. The
  // hand-set 999 was not replaced by 777.
  EXPECT_EQ(sql("SELECT oggetto_id, fonte, id_esterno, quote(url), conferma FROM id_esterni ORDER BY rowid"),
            "ct-1105|cardmarket|999|'https://cm.example/999'|manuale\n"
            "ct-1101|cardtrader|1101|'https://ct.example/1101'|auto\n"
            "ct-1101|cardmarket|555001|NULL|auto\n"
            "ct-1102|cardtrader|1102|NULL|auto\n"
            "ct-1103|cardtrader|1103|NULL|auto\n"
            "ct-1104|cardtrader|1104|NULL|auto\n"
            "ct-1105|cardtrader|1105|NULL|auto\n"
            "ct-2101|cardtrader|2101|NULL|auto");
  EXPECT_EQ(sql("SELECT updated_at FROM id_esterni WHERE oggetto_id = 'ct-1105' AND fonte = 'cardmarket'"), "a mano");

  // A new url replaces the stored one; the stored `conferma` never changes.
  _upsert_ext(db, "prodotto", "ct-1101", "cardtrader", "1101", "https://ct.example/nuovo", "manuale");
  // A row marked 'manuale' refuses the new id as well as the new url, whereas the automatic one
  // above accepts the url but not the stronger `conferma`.
  _upsert_ext(db, "prodotto", "ct-1105", "cardmarket", "1", "https://cm.example/1");
  EXPECT_EQ(sql("SELECT oggetto_id || '|' || id_esterno || '|' || url || '|' || conferma FROM id_esterni WHERE "
                "oggetto_id IN ('ct-1101', 'ct-1105') AND url IS NOT NULL ORDER BY rowid"),
            "ct-1105|999|https://cm.example/999|manuale\nct-1101|1101|https://ct.example/nuovo|auto");
}

// Repeating the whole sequence on unchanged input must not add, drop or alter rows, including
// those of an expansion that stays unlinked.
TEST_F(Staging, UnaSecondaCorsaLasciaLeStesseTabelle) {
  fake.imposta_espansioni(json::array({espansione(201, "sm1", "Sun & Moon"),
                                       espansione(202, "p-sm1", "Sun & Moon - Poké Ball Reverse Holo"),
                                       espansione(203, "svpromo", "Scarlet & Violet Promos")}));
  fake.imposta_blueprints(201, json::array({{{"id", 1001}, {"category_id", 73}, {"name", "Caterpie"}},
                                            {{"id", 1101}, {"category_id", 74}, {"name", "Case"}}}));
  fake.imposta_blueprints(202, json::array({{{"id", 2001}, {"category_id", 73}, {"name", "Caterpie"}}}));
  fake.imposta_blueprints(203, json::array({{{"id", 3101}, {"category_id", 75}, {"name", "ETB"}}}));
  const std::string tabelle = "ct_expansions ct_blueprints ct_map id_esterni prodotti";
  // The order matters: the matching works on the staged expansions, and the products take their
  // set from the links it writes.
  auto corsa = [&] {
    import_blueprints(db, client);
    match_expansions(db);
    prodotti();
    return dump(tabelle);
  };
  const auto prima = corsa();
  // Guards against comparing two empty dumps, and shows that the product of the unlinked expansion
  // 203 was stored.
  EXPECT_NE(prima.find("'ct-3101'"), std::string::npos);
  EXPECT_EQ(corsa(), prima);
}

}  // namespace
