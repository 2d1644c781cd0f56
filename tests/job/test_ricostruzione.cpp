// The nightly rebuild: whole nights with the real importers against the fake TCGdex, CardTrader and
// Cardmarket, the fakes changed between two nights, and the keeping of last night's matches rule by
// rule, read back with the sqlite3 command.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalogo.h"
#include "core/db.h"
#include "job/distribuzione_ricostruzione.h"
#include "job/distribuzione_ricostruzione_passi.h"
#include "tests/job/scenario_ct.h"
#include "tests/peers/fake_cardmarket.h"

using namespace core::distribuzione;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

json blueprint(long long id, long long categoria, const std::string& nome, const std::string& numero = "",
               json extra = json::object()) {
  json b = {{"id", id}, {"category_id", categoria}, {"name", nome}};
  if (!numero.empty()) b["fixed_properties"] = {{"collector_number", numero}};
  for (const auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

class Ricostruzione : public prova::ScenarioCT {
 protected:
  prova::FakeTcgdex tc;
  prova::FakeCardmarket cm;
  prova::CartellaTemp lavoro;
  prova::CartellaTemp dati;

  // The shipped data files in a folder of the test's own, where a test may write the fixed matches.
  void SetUp() override {
    for (const auto& f : fs::directory_iterator(prova::SORGENTI / "core" / "data"))
      fs::copy_file(f.path(), dati.percorso() / f.path().filename());
    core::catalogo::imposta_data_dir(dati.percorso());
    // Twin cards of one name, a set of their own that CardTrader names alike.
    db.exec(
        "INSERT INTO espansioni (id, serie_id, codice, nome_en, regione) VALUES ('tw1', 'base', 'TW1', "
        "'Gemelli di Prova', 'INT');"
        "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) VALUES "
        "('tw1-20', 'tw1', '020', 20, 'Eevee', 'INT'), ('tw1-21', 'tw1', '021', 21, 'Eevee', 'INT'), "
        "('tw1-22', 'tw1', '022', 22, 'Snorlax', 'INT')");
    fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                        {{"id", 74}, {"name", "Booster Boxes"}, {"game_id", 5}}}));
    fake.imposta_espansioni(
        json::array({{{"id", 401}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}},
                     {{"id", 402}, {"game_id", 5}, {"code", "tw1"}, {"name", "Gemelli di Prova"}}}));
    base_set();
    gemelli("020/030");
  }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }

  static long long id_cm(const std::string& carta) { return *prova::FakeCardmarket::id_di(carta); }

  void base_set(json extra = json::array()) {
    json l = json::array({blueprint(4001, 73, "Pikachu", "058/102", {{"card_market_ids", {id_cm("base1-58")}}}),
                          blueprint(4002, 73, "Alakazam", "001/102", {{"card_market_ids", {id_cm("base1-1")}}}),
                          blueprint(4101, 74, "Base Set Booster Box")});
    for (const auto& b : extra) l.push_back(b);
    fake.imposta_blueprints(401, l);
  }
  void gemelli(const std::string& numero, json cm_snorlax = json::array()) {
    fake.imposta_blueprints(
        402, json::array({blueprint(4201, 73, "Eevee", numero),
                          blueprint(4202, 73, "Snorlax", "022/030", {{"card_market_ids", cm_snorlax}})}));
  }

  OpzioniAggiornaTutto opzioni() {
    OpzioniAggiornaTutto o;
    o.token = fake.token();
    o.cartella = lavoro.percorso() / "cardmarket";
    o.lingue = {"en", "ja"};
    o.solo_set = {"base1", "xy1"};
    o.tcgdex.base = tc.base();
    o.tcgdex.timeout = 5;
    o.tcgdex.retries = 0;
    o.tcgdex.attesa_retry = [](double) {};
    o.cardtrader = {.timeout = 5, .retries = 0, .min_interval = 0, .base = fake.base(), .attesa_retry = [](double) {}};
    o.cardmarket_host = cm.host();
    o.cardmarket_timeout = 5;
    return o;
  }

  // The log lines that begin so, from the n-th line on.
  std::vector<std::string> righe(const std::string& prefisso, size_t da = 0) {
    std::vector<std::string> out;
    const auto tutte = log.testi();
    for (size_t i = da; i < tutte.size(); ++i)
      if (tutte[i].rfind(prefisso, 0) == 0) out.push_back(tutte[i]);
    return out;
  }

  std::string matches() { return dump("id_esterni ct_map"); }
};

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
  // The twin's old CardTrader id has no row of tonight's to be weighed against, so it comes back:
  // the one row counted.
  EXPECT_EQ(sql("SELECT oggetto_id, id_esterno, conferma FROM id_esterni WHERE fonte = 'cardtrader' AND "
                "oggetto_id LIKE 'tw1-%' ORDER BY 1"),
            "tw1-20|4201|auto\ntw1-21|4201|auto\ntw1-22|4202|auto");
  EXPECT_EQ(
      righe("INFO distribuzione: abbinamenti", da),
      (std::vector<std::string>{"INFO distribuzione: abbinamenti vecchi corretti dal nuovo matching: 1 id, 1 blueprint",
                                "INFO distribuzione: abbinamenti verificati a mano applicati: applicate=0 scartate=[]",
                                "INFO distribuzione: abbinamenti esistenti mantenuti: id_esterni=1"}));
}

}  // namespace
