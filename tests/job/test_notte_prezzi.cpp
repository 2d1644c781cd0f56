// The night's prices and ids as they are published, over two nights of the real rebuild against
// the fake TCGdex, CardTrader and Cardmarket: last night's matches put back as a whole, the day's
// prices of both sources written from the final ids, the rows of a product a card no longer holds,
// a blueprint listed in two marketplaces, and the check before publishing.
#include <gtest/gtest.h>

#include "job/controllo_notte.h"
#include "job/importers/cardmarket.h"
#include "job/pubblica_notturno.h"
#include "tests/job/scenario_ricostruzione.h"
#include "tests/peers/fake_pannello.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using json = nlohmann::ordered_json;
using prova::blueprint;

using prova::CM_GEMELLI;
using prova::offerta;
using prova::P20;
using prova::P21;

class NottePrezzi : public prova::Ricostruzione {
 protected:
  std::string oggi = core::db::now_iso().substr(0, 10);

  // Cardmarket's two Eevees of the twin set, in an expansion of their own, and the guide of `giorno`
  // with their figures.
  void cardmarket(const std::string& giorno, double trend_20, double trend_21) {
    auto singles = prova::FakeCardmarket::singles();
    auto guida = prova::FakeCardmarket::price_guide();
    guida["createdAt"] = giorno + "T02:47:06+0100";
    for (const auto& [id, trend] : {std::pair{P20, trend_20}, std::pair{P21, trend_21}}) {
      singles["products"].push_back({{"idProduct", id},
                                     {"name", "Eevee"},
                                     {"idCategory", 51},
                                     {"categoryName", "Pokémon Single"},
                                     {"idExpansion", CM_GEMELLI},
                                     {"idMetacard", id + 100000},
                                     {"dateAdded", "2026-08-01 10:00:00"}});
      guida["priceGuides"].push_back({{"idProduct", id}, {"idCategory", 51}, {"low", trend / 2}, {"trend", trend}});
    }
    cm.imposta("singles", singles);
    cm.imposta("prices", guida);
  }

  std::vector<std::string> notte(const std::vector<core::abbinamenti_pannello::Decisione>& decisioni = {}) {
    core::prezzi_giorno::Listino listino;
    auto avvisi = dist::ricostruisci(db, opzioni(), listino);
    for (auto& a : dist::chiudi(db, listino, decisioni).avvisi) avvisi.push_back(std::move(a));
    return avvisi;
  }

  // Each twin's ids, "card ct cm".
  std::string id_gemelli() {
    return sql(
        "SELECT c.id || ' ' || coalesce((SELECT id_esterno FROM id_esterni WHERE oggetto_id = c.id AND fonte = "
        "'cardtrader'), '-') || ' ' || coalesce((SELECT id_esterno FROM id_esterni WHERE oggetto_id = c.id AND "
        "fonte = 'cardmarket'), '-') FROM carte c WHERE c.id LIKE 'tw1-2%' ORDER BY c.id");
  }
  // Every price row of the twin set, "card source day figure" (trend for Cardmarket, low for
  // CardTrader, "-" for none); `attuali` only the newest of each card and source, as the package
  // carries it.
  std::string prezzi_gemelli(bool attuali = false) {
    return sql(
        "SELECT oggetto_id || ' ' || fonte || ' ' || data || ' ' || coalesce(CASE fonte WHEN 'cardmarket' THEN "
        "trend ELSE low END, '-') FROM prezzi_mercato p WHERE oggetto_id LIKE 'tw1-%' " +
        std::string(attuali ? "AND data = (SELECT MAX(data) FROM prezzi_mercato q WHERE q.oggetto_tipo = "
                              "p.oggetto_tipo AND q.oggetto_id = p.oggetto_id AND q.fonte = p.fonte) "
                            : "") +
        "ORDER BY oggetto_id, fonte, data");
  }
};

// Tonight CardTrader moves the number of the twin 021's blueprint into its name, so tonight's
// matching puts it on 020 as well, and Cardmarket gives 021 the product left over: the two cards
// have swapped their products. The restore puts both back, and each card is priced by what it
// holds.
TEST_F(NottePrezzi, UnoScambioTornaIntero) {
  fake.imposta_blueprints(402, json::array({blueprint(4203, 73, "Eevee", "021/030", {{"card_market_ids", {P21}}}),
                                            blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030")}));
  fake.imposta_offerte(402, 4201, json::array({offerta(1, 17.57)}));
  fake.imposta_offerte(402, 4203, json::array({offerta(2, 0.24)}));
  cardmarket("2025-11-25", 17.57, 1.54);
  EXPECT_EQ(notte(), std::vector<std::string>{});
  const std::string giusti = "tw1-20 4201 990020\ntw1-21 4203 990021\ntw1-22 4202 -";
  ASSERT_EQ(id_gemelli(), giusti);

  fake.imposta_blueprints(402, json::array({blueprint(4203, 73, "Eevee 20/30", "", {{"card_market_ids", {P21}}}),
                                            blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030")}));
  fake.imposta_offerte(402, 4201, json::array({offerta(1, 2.19)}));
  fake.imposta_offerte(402, 4203, json::array({offerta(2, 50.0)}));
  cardmarket("2025-11-26", 18.0, 1.6);
  EXPECT_EQ(notte(), std::vector<std::string>{});
  EXPECT_EQ(sql("SELECT blueprint_id || ' ' || oggetto_id FROM ct_map WHERE blueprint_id IN (4201, 4203) ORDER BY 1"),
            "4201 tw1-20\n4203 tw1-21");
  EXPECT_EQ(id_gemelli(), giusti);
  EXPECT_EQ(prezzi_gemelli(),
            "tw1-20 cardmarket 2025-11-25 17.57\ntw1-20 cardmarket 2025-11-26 18.0\n"
            "tw1-20 cardtrader " +
                oggi +
                " 2.19\n"
                "tw1-21 cardmarket 2025-11-25 1.54\ntw1-21 cardmarket 2025-11-26 1.6\n"
                "tw1-21 cardtrader " +
                oggi + " 50.0");
}

// A blueprint that goes back to its old card takes tonight's ids that came with it off the card it
// leaves: no CardTrader id, nor its Cardmarket product, on two cards.
TEST_F(NottePrezzi, GliIdDelBlueprintLascianoLaCarta) {
  db.exec(
      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) VALUES "
      "('tw1-23', 'tw1', '023', 23, 'Eevee', 'INT')");
  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030")}));
  fake.imposta_offerte(402, 4201, json::array({offerta(1, 17.57)}));
  cardmarket("2025-11-26", 17.57, 1.54);
  EXPECT_EQ(notte(), std::vector<std::string>{});

  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee 23/30", "", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030")}));
  EXPECT_EQ(notte(), std::vector<std::string>{});
  EXPECT_EQ(sql("SELECT oggetto_id FROM ct_map WHERE blueprint_id = 4201"), "tw1-20");
  EXPECT_EQ(id_gemelli(), "tw1-20 4201 990020\ntw1-21 - -\ntw1-22 4202 -\ntw1-23 - -");
  EXPECT_EQ(prezzi_gemelli(), "tw1-20 cardmarket 2025-11-26 17.57\ntw1-20 cardtrader " + oggi + " 17.57");
}

// A card whose product or blueprint is taken away, by a decision without id or by one that gives
// it to another card, gets an empty row of the day: its newest row is never the old product's.
TEST_F(NottePrezzi, UnProdottoToltoNonLasciaIlSuoPrezzo) {
  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030", {{"card_market_ids", {P21}}})}));
  fake.imposta_offerte(402, 4202, json::array({offerta(1, 3.0)}));
  cardmarket("2025-11-25", 17.57, 1.54);
  EXPECT_EQ(notte(), std::vector<std::string>{});
  ASSERT_EQ(id_gemelli(), "tw1-20 4201 990020\ntw1-21 - -\ntw1-22 4202 990021");

  // The fixed matches and the panel's decisions go through the same applier.
  prova::scrivi_file(dati.file("abbinamenti_manuali.json"),
                     R"({"abbinamenti": [{"carta": "tw1-22", "cardmarket": "nessuno", "cardtrader": "nessuno"},
                                         {"carta": "tw1-21", "cardmarket": "990020"}]})");
  cardmarket("2025-11-26", 18.0, 1.6);
  EXPECT_EQ(notte(), std::vector<std::string>{});
  EXPECT_EQ(id_gemelli(), "tw1-20 4201 -\ntw1-21 - 990020\ntw1-22 - -");
  EXPECT_EQ(prezzi_gemelli(true),
            "tw1-20 cardmarket 2025-11-26 -\ntw1-21 cardmarket 2025-11-26 18.0\n"
            "tw1-22 cardmarket 2025-11-26 -\ntw1-22 cardtrader " +
                oggi + " -");
  // The old rows stay for the price history.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM prezzi_mercato WHERE oggetto_id IN ('tw1-20', 'tw1-22') AND data = "
                "'2025-11-25'"),
            "2");
}

// A blueprint that CardTrader lists in its own expansion's marketplace and in another's is priced
// by its own, and the night names it.
TEST_F(NottePrezzi, UnBlueprintInDueMercati) {
  fake.imposta_offerte(401, 4001, json::array({offerta(1, 2.05)}));
  fake.imposta_offerte(402, 4001, json::array({offerta(2, 77.77)}));
  fake.imposta_offerte(402, 4201, json::array({offerta(3, 1.0)}));
  EXPECT_EQ(notte(), std::vector<std::string>{"Blueprint CardTrader elencati nel mercato di un'altra espansione, "
                                              "offerte lasciate fuori (1): 4001 in 402 (è di 401)"});
  EXPECT_EQ(sql("SELECT oggetto_id || ' ' || low FROM prezzi_mercato WHERE fonte = 'cardtrader' ORDER BY 1"),
            "base1-58 2.05\ntw1-20 1.0");
}

// The check before publishing, on a store where every kind of fault was planted after a night:
// each is named with its objects, and mended where the rule is clear.
TEST_F(NottePrezzi, IlControlloNominaERipara) {
  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {P20}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030")}));
  fake.imposta_offerte(401, 4001, json::array({offerta(1, 2.05)}));
  fake.imposta_offerte(402, 4201, json::array({offerta(2, 17.57)}));
  cardmarket("2025-11-26", 17.57, 1.54);
  core::prezzi_giorno::Listino listino;
  EXPECT_EQ(dist::ricostruisci(db, opzioni(), listino), std::vector<std::string>{});
  const std::vector<core::abbinamenti_pannello::Decisione> decisioni = {
      {"tw1-21", "cardmarket", std::to_string(P21), std::nullopt},
      {"tw1-22", "cardtrader", "4202", "reverse"},
  };
  EXPECT_EQ(dist::chiudi(db, listino, decisioni).avvisi, std::vector<std::string>{});
  const std::string pikachu = std::to_string(id_cm("base1-58"));

  db.exec(
      // An automatic Cardmarket id on two cards, one also held by hand.
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
      "('carta', 'base1-1', 'cardmarket', '" +
      pikachu + "', 'auto') ON CONFLICT DO UPDATE SET id_esterno = '" + pikachu +
      "', conferma = 'auto';"
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
      "('carta', 'tw1-23', 'cardmarket', '" +
      std::to_string(P21) +
      "', 'auto');"
      // CardTrader ids of blueprints that ct_map gives other cards, one set by hand.
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
      "('carta', 'tw1-21', 'cardtrader', '4201', 'auto'), ('carta', 'base1-4', 'cardtrader', '4001', 'manuale');"
      // The decisions' hand rows gone.
      "DELETE FROM ct_map WHERE blueprint_id = 4202;"
      // Price rows of the day that are not the figure of the id held.
      "UPDATE prezzi_mercato SET trend = 99 WHERE oggetto_id = 'tw1-20' AND fonte = 'cardmarket';"
      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low) VALUES "
      "('carta', 'base1-2', 'cardtrader', '" +
      oggi + "', 'EUR', 5.0)");
  core::controllo_notte::Esito e;
  core::controllo_notte::controlla_id(db, e);
  core::controllo_notte::controlla_prezzi(db, listino, e);
  core::controllo_notte::controlla_decisioni(db, decisioni, e);
  EXPECT_EQ(e.avvisi,
            (std::vector<std::string>{
                "Id CardTrader su un oggetto a cui ct_map non dà il blueprint, tolti (2): 4001 su carta base1-4 "
                "(ct_map: carta base1-58) a mano, lasciato, 4201 su carta tw1-21 (ct_map: carta tw1-20)",
                "Id automatici condivisi, tolti (3): cardmarket " + pikachu +
                    " (carta base1-1, carta base1-58), cardmarket 990021 (carta tw1-21 a mano, lasciato, carta "
                    "tw1-23), cardtrader 4001 (carta base1-4 a mano, lasciato, carta base1-58 di ct_map, lasciato)",
                // Counted on the store as it is published: only the hand-held one is still shared.
                "Id esterni automatici condivisi da più oggetti del catalogo: 1",
                "Prezzi del giorno che non sono la cifra dell'id tenuto, riscritti (5): cardmarket carta base1-1, "
                "cardmarket carta base1-58, cardmarket carta tw1-20, cardmarket carta tw1-23, cardtrader carta "
                "base1-2",
                "Decisioni del pannello senza la loro riga manuale (1): tw1-22 cardtrader 4202 reverse"}));
  EXPECT_EQ(core::controllo_notte::in_json(e).dump(),
            R"({"id_condivisi":1,"cardtrader_altrove":2,"prezzi_sbagliati":5,"decisioni_mancanti":1,)"
            R"("righe_tolte":4,"fonti":{"cardmarket":{"scritti":0,"vuote":0,"sbagliati":4},)"
            R"("cardtrader":{"scritti":0,"vuote":0,"sbagliati":1}},"fonti_mancanti":[]})");
  // Mended: the shared automatic ids dropped from their automatic holders (but the card of the
  // blueprint), the CardTrader id off its blueprint's card, the day's prices those of the ids held.
  EXPECT_EQ(sql("SELECT oggetto_id || ' ' || fonte || ' ' || id_esterno || ' ' || conferma FROM id_esterni WHERE "
                "oggetto_id IN ('base1-1', 'base1-58', 'base1-4', 'tw1-21', 'tw1-23') ORDER BY 1"),
            "base1-1 cardtrader 4002 auto\nbase1-4 cardmarket " + std::to_string(id_cm("base1-4")) +
                " auto\nbase1-4 cardtrader 4001 manuale\nbase1-58 cardtrader 4001 auto\ntw1-21 cardmarket 990021 "
                "manuale");
  EXPECT_EQ(sql("SELECT oggetto_id || ' ' || fonte || ' ' || coalesce(trend, low, '-') FROM prezzi_mercato WHERE "
                "oggetto_id IN ('base1-1', 'base1-2', 'base1-58', 'tw1-20', 'tw1-21', 'tw1-22') AND NOT (oggetto_id = "
                "'base1-2' AND fonte = 'cardmarket') ORDER BY 1"),
            "base1-1 cardmarket -\nbase1-58 cardmarket -\nbase1-58 cardtrader 2.05\ntw1-20 cardmarket 17.57\n"
            "tw1-20 cardtrader 17.57\ntw1-21 cardmarket 1.54");
  // What was mended is not found again; the hand rows stay named.
  core::controllo_notte::Esito dopo;
  core::controllo_notte::controlla_id(db, dopo);
  core::controllo_notte::controlla_prezzi(db, listino, dopo);
  EXPECT_EQ(core::controllo_notte::in_json(dopo).dump(),
            R"({"id_condivisi":1,"cardtrader_altrove":1,"prezzi_sbagliati":0,"decisioni_mancanti":0,)"
            R"("righe_tolte":0,"fonti":{"cardmarket":{"scritti":0,"vuote":0,"sbagliati":0},)"
            R"("cardtrader":{"scritti":0,"vuote":0,"sbagliati":0}},"fonti_mancanti":[]})");
}

// A whole night of the job on the fakes: the rebuild gives two cards one Cardmarket product and
// the panel gives it to one of them. The shared ids are counted on the store as published (none),
// and the day's price is the product's on the card that holds it.
TEST_F(NottePrezzi, UnaNotteIntera) {
  const long long uno = P21;
  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", {uno}}}),
                                            blueprint(4202, 73, "Snorlax", "022/030", {{"card_market_ids", {uno}}})}));
  fake.imposta_offerte(402, 4202, json::array({offerta(1, 3.0)}));
  cardmarket("2025-11-26", 17.57, 1.54);
  prova::scrivi_file(dati.file("jp_storici.json"), R"({"serie": {}, "espansioni": []})");
  db.exec(
      "INSERT INTO espansioni (id, serie_id, codice, nome_en, regione) VALUES ('syn1', 'base', 'SYN', 'Sintetica', "
      "'INT');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) "
      "SELECT 'syn1-' || i, 'syn1', CAST(i AS TEXT), i, 'Sintetica ' || i, 'INT' FROM n");
  prova::FakePannello pannello;
  pannello.imposta_decisioni(json::array({{{"carta", "tw1-22"}, {"fonte", "cardmarket"}, {"id", uno}}}));
  prova::CartellaTemp loghi;
  core::pubblica::OpzioniNotturno o;
  auto& a = o.ambiente;
  a.base_url = "http://127.0.0.1:9/brivalto/catalogo";
  a.pannello_url = pannello.url();
  a.pannello_segreto = pannello.segreto();
  a.cardtrader_token = fake.token();
  a.tcgdex_url = tc.base();
  a.cardtrader_url = fake.base();
  a.cardmarket_url = cm.host();
  o.lingue = {"en", "ja"};
  o.solo_set = {"base1", "xy1"};
  o.loghi = loghi.percorso();

  const auto m = core::pubblica::notturno(path, o);
  for (const auto& avviso : m["avvisi"]) EXPECT_EQ(avviso.get<std::string>().find("condivisi"), std::string::npos);
  ASSERT_EQ(pannello.rapporti().size(), 1u);
  const auto controllo = pannello.rapporti()[0]["controllo"];
  EXPECT_EQ(controllo["id_condivisi"], 0);
  EXPECT_EQ(controllo["prezzi_sbagliati"], 0);
  EXPECT_EQ(id_gemelli(), "tw1-20 4201 -\ntw1-21 - 990020\ntw1-22 4202 990021");
  EXPECT_EQ(prezzi_gemelli(),
            "tw1-21 cardmarket 2025-11-26 17.57\ntw1-22 cardmarket 2025-11-26 1.54\n"
            "tw1-22 cardtrader " +
                oggi + " 3.0");
}

}  // namespace
