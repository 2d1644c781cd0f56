// The nightly rebuild: whole nights with the real importers against the fake TCGdex, CardTrader and
// Cardmarket, the fakes changed between two nights, and last night's matches kept, read back with
// the sqlite3 command (the restore's rules one by one are in test_distribuzione_ripristino.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/job/scenario_ricostruzione.h"

using namespace core::distribuzione;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

using prova::blueprint;
using Ricostruzione = prova::Ricostruzione;

// Two nights on unchanged peers: the second keeps every link as the first left it and puts nothing
// back, since tonight's matching made the same links again.
TEST_F(Ricostruzione, DueNottiUguali) {
  auto avvisi = aggiorna_tutto(db, opzioni());
  EXPECT_EQ(avvisi, std::vector<std::string>{});
  EXPECT_EQ(sql("SELECT oggetto_id, variante FROM ct_map WHERE blueprint_id IN (4001, 4002, 4201) ORDER BY 1"),
            "base1-1|normal\nbase1-58|normal\ntw1-20|normal");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM meta WHERE chiave IN ('ultimo_sync_catalogo', 'ultimo_job_prezzi')"), "2");
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_temp_master").getInt(), 0);
  const auto prima = matches();

  avvisi = aggiorna_tutto(db, opzioni());
  EXPECT_EQ(avvisi, std::vector<std::string>{});
  EXPECT_EQ(matches(), prima);
  EXPECT_EQ(
      righe("INFO distribuzione: abbinamenti esistenti mantenuti"),
      std::vector<std::string>(2, "INFO distribuzione: abbinamenti esistenti mantenuti: nessuno da ripristinare"));
  EXPECT_EQ(righe("INFO distribuzione: abbinamenti verificati a mano applicati").size(), 2u);
  EXPECT_EQ(righe("INFO distribuzione: espansioni giapponesi ancora senza carte").size(), 2u);
  EXPECT_EQ(righe("INFO distribuzione: carte giapponesi completate da CardTrader: ").size(), 2u);
  EXPECT_EQ(righe("INFO distribuzione: nomi italiani dei prodotti: ").size(), 2u);
}

// The peers change between two nights; each old link comes back or not by its own rule.
TEST_F(Ricostruzione, DueNottiConIPeerCambiati) {
  // Last night CardTrader gave Alakazam the product of Blastoise, and Snorlax a product that
  // Cardmarket does not list; a Cardmarket id set by hand stays as it is.
  json l = json::array({blueprint(4001, 73, "Pikachu", "058/102", {{"card_market_ids", {id_cm("base1-58")}}}),
                        blueprint(4002, 73, "Alakazam", "001/102", {{"card_market_ids", {id_cm("base1-2")}}}),
                        blueprint(4101, 74, "Base Set Booster Box")});
  fake.imposta_blueprints(401, l);
  gemelli("020/030", {999999});
  db.exec(
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) VALUES "
      "('carta', 'base1-5', 'cardmarket', '" +
      std::to_string(id_cm("base1-5")) + "', 'manuale', 'ieri')");
  EXPECT_EQ(aggiorna_tutto(db, opzioni()), std::vector<std::string>{});
  const auto cm_di = [&](const std::string& carta) {
    return sql(
        "SELECT quote(id_esterno) || ' ' || conferma FROM id_esterni WHERE fonte = 'cardmarket' AND "
        "oggetto_id = '" +
        carta + "'");
  };
  EXPECT_EQ(cm_di("base1-1"), "'" + std::to_string(id_cm("base1-2")) + "' auto");
  EXPECT_EQ(cm_di("tw1-22"), "'999999' auto");
  EXPECT_EQ(sql("SELECT oggetto_id FROM ct_map WHERE blueprint_id = 4201"), "tw1-20");

  // Tonight CardTrader no longer gives those two ids, and prints the twin's blueprint as 021.
  fake.imposta_blueprints(
      401, json::array({blueprint(4001, 73, "Pikachu", "058/102", {{"card_market_ids", {id_cm("base1-58")}}}),
                        blueprint(4002, 73, "Alakazam", "001/102"), blueprint(4101, 74, "Base Set Booster Box")}));
  gemelli("021/030");
  const size_t da = log.testi().size();
  EXPECT_EQ(aggiorna_tutto(db, opzioni()), std::vector<std::string>{});
  // Changed and justified by the names: tonight's product of Alakazam stays.
  EXPECT_EQ(cm_di("base1-1"), "'" + std::to_string(id_cm("base1-1")) + "' auto");
  // An old id that is no longer a staged product does not come back.
  EXPECT_EQ(cm_di("tw1-22"), "");
  // The twin's blueprint, now numbered 021, stays on 021 (by numbers).
  EXPECT_EQ(sql("SELECT oggetto_id FROM ct_map WHERE blueprint_id = 4201"), "tw1-21");
  // The hand row is untouched and not counted among those put back.
  EXPECT_EQ(cm_di("base1-5"), "'" + std::to_string(id_cm("base1-5")) + "' manuale");
  // The renumbered blueprint's CardTrader id leaves the old twin with it: one card, one id.
  EXPECT_EQ(sql("SELECT oggetto_id, id_esterno, conferma FROM id_esterni WHERE fonte = 'cardtrader' AND "
                "oggetto_id LIKE 'tw1-%' ORDER BY 1"),
            "tw1-21|4201|auto\ntw1-22|4202|auto");
  EXPECT_EQ(
      righe("INFO distribuzione: abbinamenti", da),
      (std::vector<std::string>{"INFO distribuzione: abbinamenti vecchi corretti dal nuovo matching: 1 id, 1 blueprint",
                                "INFO distribuzione: abbinamenti verificati a mano applicati: applicate=0 scartate=[]",
                                "INFO distribuzione: abbinamenti esistenti mantenuti: nessuno da ripristinare"}));
  EXPECT_EQ(righe("INFO distribuzione: id esterni automatici condivisi", da),
            std::vector<std::string>{"INFO distribuzione: id esterni automatici condivisi da più oggetti: 0"});
}

// Two Cardmarket products of one name, which CardTrader gives the same card on different nights:
// the old one comes back only while no other card holds it tonight, and the day's price is always
// the product's the card ends with.
TEST_F(Ricostruzione, IdCardmarketRipristinatoColSuoPrezzo) {
  const long long uno = 880001, due = 880002;
  auto singles = prova::FakeCardmarket::singles();
  auto guida = prova::FakeCardmarket::price_guide();
  for (const auto& [id, low, trend] : {std::tuple{uno, 3.5, 6.48}, std::tuple{due, 0.35, 3.71}}) {
    singles["products"].push_back({{"idProduct", id},
                                   {"name", "Snorlax"},
                                   {"idCategory", 51},
                                   {"categoryName", "Pokémon Single"},
                                   {"idExpansion", 1523},
                                   {"idMetacard", id + 100000},
                                   {"dateAdded", "2026-08-01 10:00:00"}});
    guida["priceGuides"].push_back({{"idProduct", id}, {"idCategory", 51}, {"low", low}, {"trend", trend}});
  }
  cm.imposta("singles", singles);
  cm.imposta("prices", guida);
  // Snorlax without a number: no pair proven by numbers stands for tonight's product.
  const auto notte = [&](json cm_eevee, json cm_snorlax) {
    fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030", {{"card_market_ids", cm_eevee}}),
                                              blueprint(4202, 73, "Snorlax", "", {{"card_market_ids", cm_snorlax}})}));
    return aggiorna_tutto(db, opzioni());
  };
  const auto stato = [&] {
    return sql(
        "SELECT x.oggetto_id, x.id_esterno, p.low, p.trend FROM id_esterni x LEFT JOIN prezzi_mercato p ON "
        "p.oggetto_tipo = x.oggetto_tipo AND p.oggetto_id = x.oggetto_id AND p.fonte = 'cardmarket' AND p.data = "
        "'2025-11-26' WHERE x.fonte = 'cardmarket' AND x.oggetto_id LIKE 'tw1-%' ORDER BY 1");
  };
  const std::string prezzo_uno = "|880001|3.5|6.48", prezzo_due = "|880002|0.35|3.71";
  // Two cards given one product by the night's own matching: the check before publishing takes it
  // from both, and says so.
  // The count is of the store as published: none shared any more.
  EXPECT_EQ(notte({uno}, {uno}),
            (std::vector<std::string>{"Id automatici condivisi, tolti (1): cardmarket 880001 (carta tw1-20, carta "
                                      "tw1-22)"}));
  EXPECT_EQ(righe("INFO distribuzione: id esterni automatici condivisi"),
            std::vector<std::string>{"INFO distribuzione: id esterni automatici condivisi da più oggetti: 0"});
  EXPECT_EQ(stato(), "");

  // Tonight only Snorlax has it: Eevee's old row does not come back to share it again.
  EXPECT_EQ(notte(json::array(), {uno}), std::vector<std::string>{});
  EXPECT_EQ(stato(), "tw1-22" + prezzo_uno);

  // Tonight CardTrader gives the other product: last night's comes back, with its own price.
  EXPECT_EQ(notte(json::array(), {due}), std::vector<std::string>{});
  EXPECT_EQ(stato(), "tw1-22" + prezzo_uno);

  // Tonight another card holds last night's product: it does not come back to Snorlax.
  EXPECT_EQ(notte({uno}, {due}), std::vector<std::string>{});
  EXPECT_EQ(stato(), "tw1-20" + prezzo_uno + "\ntw1-22" + prezzo_due);
}

// Cardmarket's download fails both nights: no product is staged, so every old Cardmarket id is
// valid, and TCGdex's prices stand in for the guide.
TEST_F(Ricostruzione, NessunProdottoCardmarket) {
  cm.stato("singles", 404);
  gemelli("020/030", {999999});
  auto avvisi = aggiorna_tutto(db, opzioni());
  ASSERT_EQ(avvisi.size(), 1u);
  EXPECT_EQ(avvisi[0],
            "Cardmarket: GET " + cm.host() + "/productCatalog/productList/products_singles_6.json: HTTP 404 Not Found");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM cm_products"), "0");
  const auto dettagli = [&] {
    const auto r = tc.richieste();
    return std::count_if(r.begin(), r.end(), [](const auto& x) { return x.path == "/en/cards/base1-4"; });
  };
  const auto dopo_notte_1 = dettagli();
  EXPECT_GE(dopo_notte_1, 2);  // the import's detail, then the price refresh's

  gemelli("020/030");
  avvisi = aggiorna_tutto(db, opzioni());
  EXPECT_EQ(avvisi.size(), 1u);
  EXPECT_EQ(sql("SELECT id_esterno FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'"), "999999");
  EXPECT_GT(dettagli(), dopo_notte_1);
}

// CardTrader sells the Japanese print of a Base Set card in an expansion of the same name with
// "| JP": the night links it to a Japanese set of its own, and the western card takes neither that
// print's ids nor its Cardmarket product, but its own.
TEST_F(Ricostruzione, UnaStampaGiapponeseNonPrezzaLaCartaOccidentale) {
  fake.imposta_espansioni(json::array({{{"id", 401}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}},
                                       {{"id", 402}, {"game_id", 5}, {"code", "tw1"}, {"name", "Gemelli di Prova"}},
                                       {{"id", 403}, {"game_id", 5}, {"code", "bsjp"}, {"name", "Base Set | JP"}}}));
  fake.imposta_blueprints(403,
                          json::array({blueprint(4301, 73, "Charizard", "4/102", {{"card_market_ids", {980004}}})}));
  EXPECT_EQ(aggiorna_tutto(db, opzioni()), std::vector<std::string>{});
  EXPECT_NE(sql("SELECT espansione_id FROM ct_expansions WHERE id = 403"), "base1");
  EXPECT_EQ(sql("SELECT fonte, id_esterno FROM id_esterni WHERE oggetto_id = 'base1-4' ORDER BY fonte"),
            "cardmarket|" + std::to_string(id_cm("base1-4")));
  EXPECT_EQ(sql("SELECT count(*) FROM id_esterni WHERE id_esterno IN ('980004', '4301') AND oggetto_id LIKE 'base1-%'"),
            "0");
}

// TCGdex answers the detail of xy1-1 with base1-4's: the night leaves base1-4 in its set and names
// the card in its log's warnings and in the night's, which the maker reads.
TEST_F(Ricostruzione, UnDettaglioTcgdexDiUnAltraCartaNonLaSposta) {
  tc.imposta("/en/cards/xy1-1", *tc.risposta("/en/cards/base1-4"));
  EXPECT_EQ(aggiorna_tutto(db, opzioni()),
            std::vector<std::string>{
                "Carte chieste a TCGdex che risponde con un'altra carta, lasciate fuori (1): en xy1-1 (base1-4)"});
  EXPECT_EQ(sql("SELECT espansione_id FROM carte WHERE id = 'base1-4'"), "base1");
  EXPECT_EQ(
      righe("WARNING distribuzione: TCGdex en: carta xy1-1"),
      std::vector<std::string>{"WARNING distribuzione: TCGdex en: carta xy1-1: TCGdex risponde con la carta base1-4"});
}

// Every guarded step failing gives its one warning, in step order, and the rebuild ends normally.
TEST_F(Ricostruzione, OgniPassoGuardatoDaUnAvviso) {
  tc.guasto(prova::FakeTcgdex::stato(500, "*", 100000));
  fake.guasto(prova::FakeCardTrader::stato(401, "*", 1000));
  cm.stato("singles", 404);
  prova::scrivi_file(dati.file("abbinamenti_manuali.json"), "[1]");
  const auto avvisi = aggiorna_tutto(db, opzioni());
  ASSERT_EQ(avvisi.size(), 5u) << ::testing::PrintToString(avvisi);
  EXPECT_EQ(avvisi[0], "TCGdex en: 500 " + tc.base() + "/en/series");
  EXPECT_EQ(avvisi[1], "TCGdex ja: 500 " + tc.base() + "/ja/series");
  EXPECT_EQ(avvisi[2], "CardTrader: token CardTrader non valido");
  EXPECT_EQ(avvisi[3],
            "Cardmarket: GET " + cm.host() + "/productCatalog/productList/products_singles_6.json: HTTP 404 Not Found");
  EXPECT_EQ(avvisi[4],
            "Abbinamenti verificati a mano: Il file abbinamenti_manuali.json non è valido: non è un oggetto JSON");
  // TCGdex's price refresh stood in for Cardmarket: the cards it could not read are its own
  // errors, on log lines.
  const auto errori = righe("WARNING distribuzione: prezzi TCGdex: ");
  EXPECT_EQ(errori.size(), static_cast<size_t>(std::stoll(sql("SELECT COUNT(*) FROM carte")))) << errori.size();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM meta WHERE chiave IN ('ultimo_sync_catalogo', 'ultimo_job_prezzi')"), "2");
}

// A fixed entry wins over the restore; a malformed file applies nothing of itself.
TEST_F(Ricostruzione, AbbinamentiFissi) {
  gemelli("020/030", {999999});
  const std::string voci = R"({"carta": "tw1-22", "cardmarket": "nessuno"}, {"carta": "tw1-21", "cardtrader": "4201"})";
  for (const bool valido : {false, true}) {
    prova::scrivi_file(dati.file("abbinamenti_manuali.json"),
                       std::string(R"({"abbinamenti": [)") + voci + (valido ? "" : ", 5") + "]}");
    const auto avvisi = aggiorna_tutto(db, opzioni());
    if (valido) {
      EXPECT_EQ(avvisi, std::vector<std::string>{});
      EXPECT_EQ(sql("SELECT quote(id_esterno), conferma FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = "
                    "'tw1-22'"),
                "");
      EXPECT_EQ(sql("SELECT oggetto_id, conferma FROM ct_map WHERE blueprint_id = 4201"), "tw1-21|manuale");
    } else {
      EXPECT_EQ(avvisi, std::vector<std::string>{"Abbinamenti verificati a mano: Il file abbinamenti_manuali.json non "
                                                 "è valido: la voce 3 non è un oggetto"});
      EXPECT_EQ(sql("SELECT id_esterno FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'"),
                "999999");
      EXPECT_EQ(sql("SELECT oggetto_id, conferma FROM ct_map WHERE blueprint_id = 4201"), "tw1-20|auto");
    }
  }
}

// The readable names, the shipped Cardmarket files and the restore end the rebuild with their error.
TEST_F(Ricostruzione, PassiCheFinisconoLaRicostruzione) {
  EXPECT_EQ(aggiorna_tutto(db, opzioni()), std::vector<std::string>{});
  const auto ieri = sql("SELECT valore FROM meta WHERE chiave = 'ultimo_job_prezzi'");
  const auto esito = [&]() -> std::string {
    try {
      aggiorna_tutto(db, opzioni());
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  // The restore: one old row that cannot be written back, and nothing of it committed.
  // Tonight no pass places Snorlax's blueprint, so its old row is the one to come back.
  db.exec("UPDATE id_esterni SET url = 'guasto' WHERE fonte = 'cardtrader' AND oggetto_id = 'tw1-22'");
  db.exec(
      "CREATE TEMP TRIGGER guasto BEFORE INSERT ON id_esterni WHEN NEW.url = 'guasto' "
      "BEGIN SELECT RAISE(ABORT, 'riga bloccata'); END");
  fake.imposta_blueprints(402, json::array({blueprint(4201, 73, "Eevee", "020/030"), blueprint(4202, 73, "Zzz")}));
  EXPECT_EQ(esito(), "riga bloccata");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM id_esterni WHERE fonte = 'cardtrader' AND oggetto_id = 'tw1-22'"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM ct_map WHERE blueprint_id = 4202"), "0");
  EXPECT_EQ(sql("SELECT valore FROM meta WHERE chiave = 'ultimo_job_prezzi'"), ieri);
  db.exec("DROP TRIGGER temp.guasto");

  // The shipped Cardmarket names: the Cardmarket step warns, the later step ends the night.
  prova::scrivi_file(dati.file("cardmarket_espansioni.json"), "[1]");
  EXPECT_EQ(esito(), "Il file cardmarket_espansioni.json non è valido: non è un oggetto JSON");
  EXPECT_EQ(sql("SELECT valore FROM meta WHERE chiave = 'ultimo_job_prezzi'"), ieri);
  fs::copy_file(prova::SORGENTI / "core" / "data" / "cardmarket_espansioni.json",
                dati.file("cardmarket_espansioni.json"), fs::copy_options::overwrite_existing);

  // The readable Asian names: the Cardmarket step, which gives them first, warns; the names' own
  // step ends the night.
  ASSERT_EQ(sql("SELECT COUNT(*) FROM serie WHERE id = 'jp-SV'"), "1");
  db.exec(
      "CREATE TEMP TRIGGER guasto BEFORE UPDATE OF nome ON serie WHEN NEW.id = 'jp-SV' "
      "BEGIN SELECT RAISE(ABORT, 'serie bloccata'); END");
  auto o = opzioni();
  o.lingue = {"en"};
  try {
    aggiorna_tutto(db, o);
    ADD_FAILURE() << "nessun errore";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "serie bloccata");
  }
  EXPECT_EQ(sql("SELECT valore FROM meta WHERE chiave = 'ultimo_job_prezzi'"), ieri);
  db.exec("DROP TRIGGER temp.guasto");
  EXPECT_EQ(aggiorna_tutto(db, o), std::vector<std::string>{});
}

// Without a token CardTrader is not asked, and with no blueprint staged the CardTrader links stay
// as the night left them.
TEST_F(Ricostruzione, SenzaToken) {
  db.exec(
      "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma) VALUES "
      "(9001, 'carta', 'tw1-22', 'normal', 'auto')");
  auto o = opzioni();
  o.token.reset();
  EXPECT_EQ(aggiorna_tutto(db, o), std::vector<std::string>{});
  EXPECT_TRUE(fake.richieste().empty());
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_id, variante, conferma FROM ct_map"), "9001|tw1-22|normal|auto");
  EXPECT_EQ(righe("INFO distribuzione: abbinamenti esistenti mantenuti"),
            std::vector<std::string>{"INFO distribuzione: abbinamenti esistenti mantenuti: nessuno da ripristinare"});
}

}  // namespace
