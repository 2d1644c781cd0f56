#pragma once
// The nightly rebuild's ground: the CardTrader scenario's store with a twin set of its own, the
// shipped data files in a folder of the test's own, and the fake TCGdex, CardTrader and
// Cardmarket that a whole rebuild reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/catalogo.h"
#include "core/db.h"
#include "job/distribuzione_abbinamenti_fissi.h"
#include "job/distribuzione_ricostruzione.h"
#include "tests/job/scenario_ct.h"
#include "tests/peers/fake_cardmarket.h"

namespace prova {

using json = nlohmann::ordered_json;

inline json blueprint(long long id, long long categoria, const std::string& nome, const std::string& numero = "",
                      json extra = json::object()) {
  json b = {{"id", id}, {"category_id", categoria}, {"name", nome}};
  if (!numero.empty()) b["fixed_properties"] = {{"collector_number", numero}};
  for (const auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

// One CardTrader offer of a blueprint, at a price in euros.
inline json offerta(long long id, double euro) {
  return {{"id", id},
          {"price", {{"cents", static_cast<long long>(euro * 100 + 0.5)}, {"currency", "EUR"}}},
          {"quantity", 1}};
}

// Cardmarket's twin products (numbers 20 and 21) and their expansion, for the nights' price tests.
constexpr long long P20 = 990020, P21 = 990021, CM_GEMELLI = 990001;

class Ricostruzione : public prova::ScenarioCT {
 protected:
  prova::FakeTcgdex tc;
  prova::FakeCardmarket cm;
  prova::CartellaTemp lavoro;
  prova::CartellaTemp dati;

  // The shipped data files in a folder of the test's own, where a test may write the fixed matches.
  void SetUp() override {
    for (const auto& f : std::filesystem::directory_iterator(prova::SORGENTI / "core" / "data"))
      std::filesystem::copy_file(f.path(), dati.percorso() / f.path().filename());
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

  core::distribuzione::OpzioniAggiornaTutto opzioni() {
    core::distribuzione::OpzioniAggiornaTutto o;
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

}  // namespace prova
