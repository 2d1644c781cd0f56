// CardTrader blueprints linked to catalogue cards: the name keys, the passes of the card search on
// a table of cases, and the whole chain from the fake CardTrader into a job store filled from the
// fake TCGdex, run twice.
#include <gtest/gtest.h>

#include "core/errore.h"
#include "job/importers/cardtrader_abbina.h"
#include "job/importers/cardtrader_prezzi.h"
#include "tests/job/scenario_ct.h"

using namespace core::importers::cardtrader_abbina;
using json = nlohmann::ordered_json;

namespace {

// clean_name lowercases a printed name and drops spaces and punctuation. Words about the print go
// too: "(Holo)", δ, Delta Species, a level such as "LV. 45", Gold Star, Prism Star. What tells
// cards apart stays: "Unown [A]" keeps its letter as "unowna", because square brackets lose only
// the signs, and GX survives in "charizardbraixengx". A leading "Basic" goes from "Basic Fire
// Energy" but not from "Basic Energy", which would otherwise shrink to a bare "energy".
TEST(NomiCT, CleanName) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Pikachu (Holo)", "pikachu"},
      {"Pikachu δ", "pikachu"},
      {"Pikachu Delta Species (Holo)", "pikachu"},
      {"δ Pikachu", "pikachu"},
      {"Unown [A]", "unowna"},
      {"Garchomp C Lv.X", "garchompc"},
      {"Dialga G LV. 45", "dialgag"},
      {"Basic Fire Energy", "fireenergy"},
      {"Basic Energy", "basicenergy"},
      {"Lucario Prism Star", "lucario"},
      {"Rayquaza  Gold Star", "rayquaza"},
      {"Charizard & Braixen-GX", "charizardbraixengx"},
  };
  for (const auto& [nome, chiave] : casi) EXPECT_EQ(clean_name(nome), chiave) << nome;
}

// same_name takes keys already cleaned and forgives an ending that only one side has: c, gl, 4,
// e4, fb, star, goldstar, prismstar. What is left must be equal, so "infernape4" does not match
// "infernapex", and "ex" is no forgiven ending: "charizard" and "charizardex" stay two cards. Two
// Unown keys match even with different letters, so this check alone cannot choose the right Unown.
TEST(NomiCT, SameName) {
  // An ending that can be cut in two ways has to be tried both ways. "flygone4" reaches "flygon"
  // only by losing "e4", while "infernape4" reaches "infernape" only by losing "4"; cutting just
  // the longest ending would leave "infernap" and break that pair. The reversed Infernape row
  // checks that the order of the arguments does not matter.
  const std::vector<std::tuple<std::string, std::string, bool>> casi = {
      {"pikachu", "pikachu", true},
      {"garchompc", "garchomp", true},
      {"dialgagl", "dialga", true},
      {"dialga4", "dialga", true},
      {"flygone4", "flygon", true},
      // "e4" and "4" both end these: the plain name is the one without "4".
      {"infernape4", "infernape", true},
      {"infernape", "infernape4", true},
      {"gallade4", "gallade", true},
      {"gallade4", "gallad", true},
      {"infernape4", "infernapex", false},
      {"gallade4", "gardevoir4", false},
      {"flygone4", "flygonex", false},
      {"luxrayfb", "luxray", true},
      {"lucariostar", "lucario", true},
      {"rayquazagoldstar", "rayquaza", true},
      {"rayquazaprismstar", "rayquaza", true},
      {"unowna", "unownquestion", true},
      {"pikachu", "raichu", false},
      {"charizard", "charizardex", false},
  };
  for (const auto& [a, b, atteso] : casi) EXPECT_EQ(same_name(a, b), atteso) << a << " / " << b;
}

class AbbinaCT : public prova::ScenarioCT {
 protected:
  // googletest calls this before each test body on a new fixture, so each test starts from the
  // same catalogue. It must stay ahead of any Indici, which is built from db. The override does
  // not call a SetUp of the base, so set-up work added there would not run for these tests.
  void SetUp() override { prova::carica_sql(db, "cardtrader_abbina.sql"); }
};

// Each row expects both the card and the letter of the pass that found it, so a row fails also
// when the right card is reached by a different pass. That guards the order of the passes and not
// only their result.
TEST_F(AbbinaCT, FindCardPassoPerPasso) {
  const Indici ix(db);
  // The set itself comes first and its companion second, and the vector comparison checks that
  // order too. This is how a search in "swsh9" can end on a card of "swsh9tg" in the table below.
  EXPECT_EQ(ix.ricerca("swsh9"), (std::vector<std::string>{"swsh9", "swsh9tg"}));
  EXPECT_EQ(ix.ricerca("sm115"), (std::vector<std::string>{"sm115", "sma"}));
  struct Caso {
    std::string set;
    // Without a number, one written inside the name can still serve: "Pikachu 58/102" finds
    // base1-58 by pass F. If the name holds none either, the name has to be enough by itself, as
    // for Flareon in pass G.
    std::optional<std::string> numero;
    std::string nome;
    // The version can carry the number that counts. In jp-S1, "002" with the name Charmander finds
    // nothing alone, but the version "004/100" leads to jp-S1-004.
    std::optional<std::string> versione;
    std::string carta;  // empty: none
    // Rows that expect no card put 0 here; the loop moves on before comparing it.
    char passo;
  };
  // A number is compared without its total and leading zeros: "058/102" finds base1-58. It counts
  // only if the name agrees. In base1 number 58 is Pikachu, so "058" with Raichu is refused and
  // pass D finds base1-14 by name. In swsh9, TG05 with Blastoise ends with no card at all, because
  // a wrong link is worse than a missing one for the prices that hang on it. "Fire Energy" and
  // "Infernape" check that the names also agree through the cleaned keys.
  const std::vector<Caso> casi = {
      {"base1", "058/102", "Pikachu", std::nullopt, "base1-58", 'C'},
      {"base1", "058", "Raichu", std::nullopt, "base1-14", 'D'},
      {"swsh9", "058", "Raichu", std::nullopt, "swsh9tg-TG10", 'E'},
      {"swsh9", "058", "Magikarp", std::nullopt, "", 0},
      {"swsh9", "TG05", "Charizard", std::nullopt, "swsh9tg-TG05", 'A'},
      {"swsh9", "TG05", "Blastoise", std::nullopt, "", 0},
      {"swsh9", "ABC1", "Flareon", std::nullopt, "swsh9tg-TG01", 'B'},
      {"swsh9", "5", "Charizard", std::nullopt, "swsh9tg-TG05", 'E'},
      {"base1", std::nullopt, "Pikachu 58/102", std::nullopt, "base1-58", 'F'},
      {"swsh9", std::nullopt, "Flareon", std::nullopt, "swsh9tg-TG01", 'G'},
      {"base1", std::nullopt, "Mew", std::nullopt, "", 0},
      {"pl1", "4", "Garchomp", std::nullopt, "pl1-4", 'C'},
      {"pl1", "5", "Fire Energy", std::nullopt, "pl1-5", 'C'},
      {"pl1", "6", "Infernape", std::nullopt, "pl1-6", 'C'},
      {"ex10", "20", "Pikachu", std::nullopt, "ex10-20", 'C'},
      {"ex10", "A", "Unown [A]", std::nullopt, "ex10-A", 'C'},
      {"jp-S1", "002", "Charmander", "004/100", "jp-S1-004", 'E'},
      {"jp-S1", "002", "Charmander", std::nullopt, "", 0},
      {"jp-S1", "002", "Ivysaur ex", std::nullopt, "jp-S1-002", 'E'},
      {"jp-S1", "001", "Pikachu", std::nullopt, "jp-S1-001", 'E'},
      // Twins: each by its own number, neither by its name alone.
      {"swsh9", "020/172", "Vulpix", std::nullopt, "swsh9-020", 'C'},
      {"swsh9", "021/172", "Vulpix (Reverse Holo)", std::nullopt, "swsh9-021", 'C'},
      {"swsh9", std::nullopt, "Vulpix", std::nullopt, "", 0},
      {"swsh9", "058", "Vulpix", std::nullopt, "", 0},
      // Several Japanese cards of one bare name: no pass, the Pokédex pairing decides.
      {"jp-S2", std::nullopt, "Pikachu", "No.025", "", 0},
  };
  for (const auto& c : casi) {
    const auto t = ix.trova(c.set, c.numero, c.nome, c.versione);
    const std::string dove = c.set + " " + c.numero.value_or("-") + " " + c.nome;
    if (c.carta.empty()) {
      // The message reads t only when the expectation fails, which is when t holds a card;
      // googletest does not evaluate the streamed part on success.
      EXPECT_FALSE(t) << dove << " -> " << t->carta << " " << t->passo;
      continue;
    }
    // This has to be ASSERT and not EXPECT: the next lines read through t, and an empty optional
    // must not be dereferenced. The price is that the first missing card ends the table, and later
    // rows are not tried.
    ASSERT_TRUE(t) << dove;
    EXPECT_EQ(t->carta, c.carta) << dove;
    EXPECT_EQ(t->passo, c.passo) << dove;
  }
}

// Builds a blueprint as the fake serves it. An empty number leaves fixed_properties out
// altogether, which is how a blueprint without a collector number looks. The keys of extra are set
// last at the top level, so one with the same name replaces the value given by the arguments.
json bp(long long id, long long categoria, const std::string& nome, const std::string& numero = "",
        json extra = json::object()) {
  json b = {{"id", id}, {"category_id", categoria}, {"name", nome}};
  if (!numero.empty()) b["fixed_properties"] = {{"collector_number", numero}};
  for (const auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

// Each blueprint below stands for one way of being linked or left out, and the expected tables
// further down hold the outcome. A new blueprint or offer here therefore changes the counts and
// usually several of those tables.
TEST_F(AbbinaCT, CatenaCompletaDueVolte) {
  // The category separates cards from products: blueprints of 73 go through the card search, while
  // 3003 in 74 becomes the product ct-3003 of type "box".
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                      {{"id", 74}, {"name", "Booster Box Cases"}, {"game_id", 5}}}));
  auto esp = [](long long id, const std::string& code, const std::string& name) {
    return json{{"id", id}, {"game_id", 5}, {"code", code}, {"name", name}};
  };
  // The tail of an expansion's name can carry a variant for all its blueprints: 306, 309 and 311
  // lead to the sets of 301, 302 and 310 but give reverse, reverse_pokeball and energy_reverse.
  // Expansion 305 matches no set, so its Pikachu 58 stays unlinked although base1 has a Pikachu
  // with that number.
  fake.imposta_espansioni(json::array(
      {esp(301, "bs", "Base Set"), esp(302, "brs", "Brilliant Stars"), esp(303, "uf", "Unseen Forces"),
       esp(304, "s1", "Starter Set Japanese"), esp(305, "zz", "Mystery"), esp(306, "bsr", "Base Set - Reverse Holo"),
       esp(307, "svpromo", "Brilliant Stars"), esp(308, "s2", "Pikachu Collection Japanese"),
       esp(309, "p-brs", "Brilliant Stars - Poké Ball Reverse Holo"), esp(310, "pl", "Platinum"),
       esp(311, "ple", "Platinum - Energy Reverse Holo"), esp(312, "dc", "Delta Collection")}));
  fake.imposta_blueprints(
      301,
      json::array({bp(3001, 73, "Pikachu", "058/102",
                      {{"image_url", "https://img.example/3001.jpg"}, {"card_market_ids", {273}}}),
                   bp(3003, 74, "Base Set Booster Box Case", "", {{"card_market_ids", {9001}}}), bp(3601, 73, "Mew")}));
  fake.imposta_blueprints(306,
                          json::array({bp(3101, 73, "Pikachu", "58", {{"image_url", "https://img.example/r.jpg"}})}));
  fake.imposta_blueprints(302, json::array({bp(3201, 73, "Charizard", "TG05"), bp(3202, 73, "Vulpix", "020/172"),
                                            bp(3203, 73, "Vulpix", "021/172"),
                                            bp(3204, 73, "Vulpix", "021/172", {{"version", "Reverse Holo"}})}));
  // The catalogue numbers these Unown by letter, so neither collector number can hit. They are
  // paired in order instead, and the order is numeric: 3 comes before 12, so 3302 gets ex10-A and
  // 3301 gets ex10-B. Sorted as text, "12" would come first and the two links would swap.
  fake.imposta_blueprints(303, json::array({bp(3301, 73, "Unown", "12"), bp(3302, 73, "Unown", "3")}));
  fake.imposta_blueprints(304, json::array({bp(3401, 73, "Nidoran", "032", {{"version", "No.032"}})}));
  fake.imposta_blueprints(305, json::array({bp(3501, 73, "Pikachu", "58")}));
  fake.imposta_blueprints(307, json::array({bp(3701, 73, "Exeggcute", "001/172", {{"card_market_ids", {5555}}})}));
  // CardTrader's Pokédex number in the collector number, and three cards of that bare name.
  fake.imposta_blueprints(308, json::array({bp(3801, 73, "Pikachu", "025", {{"version", "No.025"}})}));
  fake.imposta_blueprints(309, json::array({bp(3901, 73, "Vulpix", "020/172")}));
  // The names of 4001 and 4101 differ by "Basic" and clean to the same key "fireenergy", so both
  // blueprints reach pl1-5, each with its own variant.
  fake.imposta_blueprints(310, json::array({bp(4001, 73, "Fire Energy", "5")}));
  fake.imposta_blueprints(311, json::array({bp(4101, 73, "Basic Fire Energy", "5")}));
  fake.imposta_blueprints(312, json::array({bp(4201, 73, "Pikachu δ", "20")}));
  // Only offer 1 may set the plain price of 1.2. Offer 8 is in dollars and offer 10 is graded
  // without a readable grade; both are cheaper, so letting either in would show at once as a low
  // of 1.0 or 0.5. Offers 2 and 9 go to the graded table: the second has its flag inside
  // properties_hash and its grade in graded_note, with a decimal comma.
  fake.imposta_offerte(
      301, 3001,
      json::array(
          {{{"id", 1}, {"quantity", 2}, {"price", {{"cents", 120}, {"currency", "EUR"}}}},
           {{"id", 2}, {"graded", true}, {"description", "PSA 9"}, {"price", {{"cents", 4000}, {"currency", "EUR"}}}},
           {{"id", 8}, {"quantity", 5}, {"price", {{"cents", 100}, {"currency", "USD"}}}},
           {{"id", 9},
            {"properties_hash", {{"graded", true}}},
            {"graded_note", "BGS 9,5"},
            {"user", {{"country_code", "FR"}}},
            {"price", {{"cents", 9000}, {"currency", "EUR"}}}},
           {{"id", 10}, {"graded", true}, {"description", ""}, {"price", {{"cents", 50}, {"currency", "EUR"}}}}}));
  // The graded offer of a product leaves no trace: ct-3003 has no row among the graded offers, and
  // its count stays 1.
  fake.imposta_offerte(301, 3003,
                       json::array({{{"id", 11}, {"price", {{"cents", 150000}, {"currency", "EUR"}}}},
                                    {{"id", 12},
                                     {"graded", true},
                                     {"description", "PSA 10"},
                                     {"price", {{"cents", 200000}, {"currency", "EUR"}}}}}));
  fake.imposta_offerte(306, 3101, json::array({{{"id", 3}, {"price", {{"cents", 300}, {"currency", "EUR"}}}}}));
  fake.imposta_offerte(309, 3901,
                       json::array({{{"id", 4}, {"quantity", 2}, {"price", {{"cents", 250}, {"currency", "EUR"}}}}}));
  fake.imposta_offerte(310, 4001,
                       json::array({{{"id", 5}, {"quantity", 10}, {"price", {{"cents", 10}, {"currency", "EUR"}}}},
                                    {{"id", 6}, {"quantity", 1}, {"price", {{"cents", 20}, {"currency", "EUR"}}}}}));
  // Read after the normal one: its reverse holo price must not replace the normal price.
  fake.imposta_offerte(311, 4101,
                       json::array({{{"id", 7}, {"quantity", 3}, {"price", {{"cents", 50}, {"currency", "EUR"}}}}}));

  // Set by hand: a blueprint's link, a card's Cardmarket id and an expansion's set.
  db.exec(
      "INSERT INTO ct_expansions (id, code, name, espansione_id, conferma, updated_at) VALUES "
      "(312, 'dc', 'Delta Collection', 'ex10', 'manuale', 'a mano')");
  // The hand-made link sends 3201 to swsh9-001 although its name and number belong to
  // swsh9tg-TG05. These rows go in before the first run so that both runs meet them.
  db.exec(
      "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) VALUES "
      "(3201, 'carta', 'swsh9-001', 'normal', 'manuale', 'a mano')");
  // Blueprint 3001 brings the Cardmarket id 273 for this same card, so the value 999 surviving
  // shows that the manual row wins. The protection is per source: the card still receives its
  // CardTrader id automatically.
  db.exec(
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) VALUES "
      "('carta', 'base1-58', 'cardmarket', '999', 'manuale', 'a mano')");

  CTStats s;
  // The order matters: the blueprints are searched within the sets that match_expansions has
  // linked, and the prices are stored under the card or product that match_blueprints has linked.
  // The returned text holds the whole state, so that two runs can be compared with one check.
  auto corsa = [&] {
    core::importers::cardtrader_staging::import_blueprints(db, client);
    core::importers::cardtrader_staging::match_expansions(db);
    s = match_blueprints(db);
    core::importers::cardtrader_prezzi::refresh_prices(db, client);
    return dump("ct_map id_esterni prodotti prezzi_mercato offerte_gradate ct_expansions") +
           sql("SELECT id, quote(img_url_alt) FROM carte WHERE id IN ('base1-58', 'swsh9-001', 'swsh9tg-TG05') "
               "ORDER BY id");
  };
  const auto prima = corsa();
  // The manual link of 3201 is among the 15 card rows of ct_map. The two counts add up to 18 while
  // category 73 has 17 blueprints, so do not treat them as a split of the blueprints into two
  // groups.
  EXPECT_EQ(s.carte_abbinate, 15);
  EXPECT_EQ(s.carte_non_abbinate, 3);
  EXPECT_EQ(s.prodotti, 1);
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_tipo, oggetto_id, variante, conferma FROM ct_map ORDER BY rowid"),
            "3001|carta|base1-58|normal|auto\n"
            "3003|prodotto|ct-3003|normal|auto\n"
            "3101|carta|base1-58|reverse|auto\n"
            "3201|carta|swsh9-001|normal|manuale\n"
            "3202|carta|swsh9-020|normal|auto\n"
            "3203|carta|swsh9-021|normal|auto\n"
            "3204|carta|swsh9-021|reverse|auto\n"
            "3301|carta|ex10-B|normal|auto\n"
            "3302|carta|ex10-A|normal|auto\n"
            "3401|carta|jp-S1-032|normal|auto\n"
            "3701|carta|swsh9-001|normal|auto\n"
            "3801|carta|jp-S2-030|normal|auto\n"
            "3901|carta|swsh9-020|reverse_pokeball|auto\n"
            "4001|carta|pl1-5|normal|auto\n"
            "4101|carta|pl1-5|energy_reverse|auto\n"
            "4201|carta|ex10-20|normal|auto");
  EXPECT_EQ(sql("SELECT id, quote(espansione_id), quote(variante), quote(conferma) FROM ct_expansions "
                "WHERE id >= 309 ORDER BY id"),
            "309|'swsh9'|'reverse_pokeball'|'auto'\n"
            "310|'pl1'|NULL|'auto'\n"
            "311|'pl1'|'energy_reverse'|'auto'\n"
            "312|'ex10'|NULL|'manuale'");
  // Only a plain print gives its ids to a card: base1-58 has 3001 and not the reverse 3101, and
  // swsh9-020 has 3202 and not 3901. Blueprint 3201 shows that a manual link rules ct_map alone,
  // since its CardTrader id still goes to swsh9tg-TG05, the card the search finds.
  EXPECT_EQ(
      sql("SELECT oggetto_tipo, oggetto_id, fonte, id_esterno, conferma FROM id_esterni ORDER BY oggetto_id, fonte"),
      "carta|base1-58|cardmarket|999|manuale\n"
      "carta|base1-58|cardtrader|3001|auto\n"
      "prodotto|ct-3003|cardmarket|9001|auto\n"
      "prodotto|ct-3003|cardtrader|3003|auto\n"
      "carta|ex10-20|cardtrader|4201|auto\n"
      "carta|ex10-A|cardtrader|3302|auto\n"
      "carta|ex10-B|cardtrader|3301|auto\n"
      "carta|jp-S1-032|cardtrader|3401|auto\n"
      "carta|jp-S2-030|cardtrader|3801|auto\n"
      "carta|pl1-5|cardtrader|4001|auto\n"
      "carta|swsh9-001|cardmarket|5555|auto\n"
      "carta|swsh9-001|cardtrader|3701|auto\n"
      "carta|swsh9-020|cardtrader|3202|auto\n"
      "carta|swsh9-021|cardtrader|3203|auto\n"
      "carta|swsh9tg-TG05|cardtrader|3201|auto");
  EXPECT_EQ(sql("SELECT id, quote(espansione_id), quote(nome_en), quote(nome_it), quote(tipo), quote(lingua), "
                "quote(img_url), quote(img_url_alt) FROM prodotti"),
            "ct-3003|'base1'|'Base Set Booster Box Case'|NULL|'box'|NULL|NULL|NULL");
  // The picture comes from the plain blueprint 3001; the one of the reverse 3101 must not take its
  // place.
  EXPECT_EQ(sql("SELECT id, quote(img_url_alt) FROM carte WHERE id IN ('base1-58', 'swsh9-001', 'swsh9tg-TG05') "
                "ORDER BY id"),
            "base1-58|'https://img.example/3001.jpg'\nswsh9-001|NULL\nswsh9tg-TG05|NULL");
  const std::string oggi = core::db::now_iso().substr(0, 10);
  // Whole rows: a day's row per object, the variants in their columns, the graded offers apart.
  EXPECT_EQ(sql("SELECT oggetto_tipo, oggetto_id, fonte, data = '" + oggi +
                "', valuta, quote(low), quote(trend), quote(avg7), quote(avg30), quote(low_reverse), "
                "quote(trend_reverse), quote(low_holo), quote(trend_holo), n_offerte FROM prezzi_mercato ORDER BY "
                "oggetto_tipo, oggetto_id"),
            "carta|base1-58|cardtrader|1|EUR|1.2|NULL|NULL|NULL|3.0|NULL|NULL|NULL|1\n"
            "carta|pl1-5|cardtrader|1|EUR|0.1|NULL|NULL|NULL|0.5|NULL|NULL|NULL|3\n"
            "carta|swsh9-020|cardtrader|1|EUR|NULL|NULL|NULL|NULL|2.5|NULL|NULL|NULL|2\n"
            "prodotto|ct-3003|cardtrader|1|EUR|1500.0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|1");
  // "BGS 9,5" is split into the grader and a grade stored as 9.5. The country stays NULL when the
  // offer names no user.
  EXPECT_EQ(sql("SELECT oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, quote(paese), data = '" +
                oggi + "' FROM offerte_gradate ORDER BY rowid"),
            "carta|base1-58|PSA|9|40.0|cardtrader|2|NULL|1\n"
            "carta|base1-58|BGS|9.5|90.0|cardtrader|9|'FR'|1");

  // The second run must rebuild the same state: no doubled graded offers or links, and the manual
  // rows untouched.
  EXPECT_EQ(corsa(), prima);
}

}  // namespace

namespace {

TEST_F(AbbinaCT, CardMarketIdsIlleggibiliAnnullanoLaScrittura) {
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
  fake.imposta_espansioni(json::array({{{"id", 301}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}}}));
  fake.imposta_blueprints(301, json::array({bp(3001, 73, "Pikachu", "58"), bp(3002, 73, "Raichu", "14")}));
  core::importers::cardtrader_staging::import_blueprints(db, client);
  core::importers::cardtrader_staging::match_expansions(db);
  EXPECT_EQ(match_blueprints(db).carte_abbinate, 2);
  // The list is cut short only after a good run, so the next call has two links to lose. Blueprint
  // 3001 is still readable, yet its link must not survive alone: the writing succeeds as a whole
  // or not at all.
  db.exec("UPDATE ct_blueprints SET card_market_ids = '[12,' WHERE id = 3002");
  EXPECT_THROW(match_blueprints(db), core::Errore);
  // The automatic links were cleared on their own; the failed writing left nothing.
  EXPECT_EQ(sql("SELECT count(*) FROM ct_map"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM id_esterni"), "0");
}

}  // namespace

namespace {

TEST_F(AbbinaCT, PassaggioGlobaleSoloConUnUnicoIdCardmarket) {
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
  // Unlinked expansions (an alias to a missing set) whose names are the set's.
  fake.imposta_espansioni(json::array({{{"id", 307}, {"game_id", 5}, {"code", "svpromo"}, {"name", "Brilliant Stars"}},
                                       {{"id", 308}, {"game_id", 5}, {"code", "hgs"}, {"name", "Brilliant Stars"}}}));
  struct Caso {
    long long secondo_id;
    std::string atteso;
  };
  // Both blueprints fit swsh9-001, since "Exeggcute (Holo)" and "1" clean to the same name and
  // number as the other. With 5555 against 6666 the card is ambiguous and gets nothing. With 5555
  // on both it gets that id and the CardTrader id 3701; the extra 1 in the second list does no
  // harm. The cases share one db, so the second also needs the import to overwrite the list stored
  // by the first.
  for (const auto& c : std::vector<Caso>{{6666, ""}, {5555, "5555|3701"}}) {
    fake.imposta_blueprints(307, json::array({bp(3701, 73, "Exeggcute", "001/172", {{"card_market_ids", {5555}}})}));
    fake.imposta_blueprints(
        308, json::array({bp(3801, 73, "Exeggcute (Holo)", "1", {{"card_market_ids", {c.secondo_id, 1}}})}));
    core::importers::cardtrader_staging::import_blueprints(db, client);
    core::importers::cardtrader_staging::match_expansions(db);
    const auto s = match_blueprints(db);
    EXPECT_EQ(s.carte_abbinate, c.atteso.empty() ? 0 : 1) << c.secondo_id;
    EXPECT_EQ(sql("SELECT group_concat(id_esterno, '|') FROM (SELECT id_esterno FROM id_esterni WHERE oggetto_id = "
                  "'swsh9-001' ORDER BY fonte)"),
              c.atteso)
        << c.secondo_id;
  }
}

}  // namespace

namespace {

// A 1st Edition blueprint of a linked expansion with no blueprint of the plain print: the card
// keeps only the 1st Edition link, never that print's Cardmarket and CardTrader ids.
TEST_F(AbbinaCT, PrimaEdizioneNonDaIdAllaCartaNormale) {
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
  fake.imposta_espansioni(json::array({{{"id", 301}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}}}));
  // Raichu is the control: a plain print in the same expansion still gives both ids, so the
  // missing ids of Pikachu come from its version alone.
  fake.imposta_blueprints(
      301, json::array({bp(3001, 73, "Pikachu", "58/102", {{"version", "1st Edition"}, {"card_market_ids", {273058}}}),
                        bp(3002, 73, "Raichu", "14/102", {{"card_market_ids", {273014}}})}));
  core::importers::cardtrader_staging::import_blueprints(db, client);
  core::importers::cardtrader_staging::match_expansions(db);
  const auto s = match_blueprints(db);
  // The 1st Edition blueprint counts as linked even though it hands over no id.
  EXPECT_EQ(s.carte_abbinate, 2);
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_id, variante FROM ct_map ORDER BY blueprint_id"),
            "3001|base1-58|firstEdition\n3002|base1-14|normal");
  EXPECT_EQ(sql("SELECT oggetto_id, fonte, id_esterno FROM id_esterni ORDER BY oggetto_id, fonte"),
            "base1-14|cardmarket|273014\nbase1-14|cardtrader|3002");
}

// A Japanese print of the same name and number, in an expansion named after the western one and
// linked to its own Japanese set, gives the western card neither its ids nor its link.
TEST_F(AbbinaCT, StampaGiapponeseNonDaIdAllaCartaOccidentale) {
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
  fake.imposta_espansioni(json::array({{{"id", 301}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}},
                                       {{"id", 305}, {"game_id", 5}, {"code", "bsjp"}, {"name", "Base Set | JP"}}}));
  fake.imposta_blueprints(301, json::array({bp(3002, 73, "Raichu", "14/102", {{"card_market_ids", {273014}}})}));
  fake.imposta_blueprints(305, json::array({bp(3501, 73, "Charizard", "4/102", {{"card_market_ids", {980004}}})}));
  core::importers::cardtrader_staging::import_blueprints(db, client);
  core::importers::cardtrader_staging::match_expansions(db);
  // Checked first because the hand-made link below needs a real set; without it the zero counts
  // would prove nothing about a Japanese link.
  ASSERT_EQ(sql("SELECT count(*) FROM espansioni WHERE id = 'jp-S1'"), "1");
  // This must come after match_expansions and before match_blueprints, which reads the link to
  // know that the expansion belongs to another set.
  db.exec("UPDATE ct_expansions SET espansione_id = 'jp-S1', conferma = 'manuale' WHERE id = 305");
  match_blueprints(db);
  EXPECT_EQ(sql("SELECT count(*) FROM id_esterni WHERE oggetto_id = 'base1-4'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM ct_map WHERE oggetto_id = 'base1-4'"), "0");
  // The plain Raichu still receives its ids, so the zeros above are not the result of a run that
  // wrote nothing.
  EXPECT_EQ(sql("SELECT oggetto_id, fonte, id_esterno FROM id_esterni WHERE oggetto_id LIKE 'base1-%' "
                "ORDER BY oggetto_id, fonte"),
            "base1-14|cardmarket|273014\nbase1-14|cardtrader|3002");
}

// Homonyms of an Asian set that CardTrader numbers in its own order: where every blueprint of the
// group names its Pokédex number, that number pairs them; otherwise the collector numbers do.
TEST_F(AbbinaCT, OmonimiConIlNumeroDelPokedex) {
  struct Caso {
    std::string nome;
    std::optional<std::string> versione_40, versione_41;
    std::string atteso;
  };
  // Numbers 40 and 41 belong to neither card, so the pairing has to come from elsewhere. With both
  // Pokédex numbers present, 40 goes to 032 and 41 to 029. With one missing, the numbers are
  // ignored for the whole group and the order decides: the lower 40 takes 029 and 41 takes 032,
  // the opposite result.
  const std::vector<Caso> casi = {
      {"ogni blueprint col suo numero", "No.032", "No.029", "3402|jp-S1-032\n3403|jp-S1-029"},
      {"uno senza numero", "No.032", std::nullopt, "3402|jp-S1-029\n3403|jp-S1-032"},
  };
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
  fake.imposta_espansioni(
      json::array({{{"id", 304}, {"game_id", 5}, {"code", "s1"}, {"name", "Starter Set Japanese"}}}));
  for (const auto& c : casi) {
    // A missing version leaves the key out of the blueprint instead of sending an empty one.
    auto versione = [](const std::optional<std::string>& v) { return v ? json{{"version", *v}} : json::object(); };
    fake.imposta_blueprints(304, json::array({bp(3402, 73, "Nidoran", "40", versione(c.versione_40)),
                                              bp(3403, 73, "Nidoran", "41", versione(c.versione_41))}));
    // The second case runs on the same db, so the import has to remove the "No.029" stored for
    // 3403 by the first; if it stayed, the group would still be paired by Pokédex number.
    core::importers::cardtrader_staging::import_blueprints(db, client);
    core::importers::cardtrader_staging::match_expansions(db);
    EXPECT_EQ(match_blueprints(db).carte_abbinate, 2) << c.nome;
    EXPECT_EQ(sql("SELECT blueprint_id, oggetto_id FROM ct_map ORDER BY blueprint_id"), c.atteso) << c.nome;
  }
}

}  // namespace
