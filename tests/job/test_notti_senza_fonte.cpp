// Nights of the real rebuild on the fake TCGdex, CardTrader and Cardmarket on which a source does
// not answer while ids move, each night on a calendar day of its own, and the package published
// after every night read back: every newest price row in it is the figure of the product or
// blueprint the object holds in that package, on the day of the row, or empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "job/controllo_notte.h"
#include "tests/job/scenario_ricostruzione.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using json = nlohmann::ordered_json;
using core::abbinamenti_pannello::Decisione;
using prova::blueprint;

using prova::CM_GEMELLI;
using prova::offerta;
using prova::P20;
using prova::P21;

// The n-th day after the walk's first.
std::string giorno(int n) {
  using namespace std::chrono;
  const year_month_day d{sys_days{year{2026} / 3 / 1} + days{n}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

enum class Guida { buona, errore_500, vuota };

struct Notte {
  Guida guida = Guida::buona;
  bool cardtrader = true;
  std::vector<Decisione> decisioni;
  bool gemelli_scambiati = false;  // the twins' blueprints swap their numbers
};

struct Esito {
  std::vector<std::string> avvisi;
  json controllo;
};

class NottiSenzaFonte : public prova::Ricostruzione {
 protected:
  int n = 0;
  // Day -> product -> (low, trend) of the guide served; day -> blueprint -> lowest offer.
  std::map<std::string, std::map<long long, std::pair<double, double>>> figure_cm;
  std::map<std::string, std::map<long long, double>> figure_ct;
  prova::CartellaTemp pubblicati;
  long long controllate = 0;  // rows with a price that the last reading of a package held

  std::string oggi() const { return giorno(n); }

  // The twins' blueprints with their products; swapped, each carries the other's number.
  void gemelli(bool scambiati) {
    fake.imposta_blueprints(
        402, json::array({blueprint(4201, 73, "Eevee", scambiati ? "021/030" : "020/030", {{"card_market_ids", {P20}}}),
                          blueprint(4203, 73, "Eevee", scambiati ? "020/030" : "021/030", {{"card_market_ids", {P21}}}),
                          blueprint(4202, 73, "Snorlax", "022/030")}));
  }

  // Tonight's guide: every product's figures moved by the night's number, the twins' products
  // in an expansion of their own.
  void guida_buona() {
    auto singles = prova::FakeCardmarket::singles();
    auto guida = prova::FakeCardmarket::price_guide();
    guida["createdAt"] = oggi() + "T02:47:06+0100";
    for (const long long id : {P20, P21}) {
      singles["products"].push_back({{"idProduct", id},
                                     {"name", "Eevee"},
                                     {"idCategory", 51},
                                     {"categoryName", "Pokémon Single"},
                                     {"idExpansion", CM_GEMELLI},
                                     {"idMetacard", id + 100000},
                                     {"dateAdded", "2026-08-01 10:00:00"}});
      guida["priceGuides"].push_back({{"idProduct", id}, {"idCategory", 51}, {"low", id % 100}, {"trend", id % 100}});
    }
    auto& figure = figure_cm[oggi()];
    for (auto& e : guida["priceGuides"]) {
      const auto numero = [&](const char* k) { return e.contains(k) && e[k].is_number() ? e[k].get<double>() : 0.0; };
      const double low = numero("low") + n, trend = numero("trend") + n;
      e["low"] = low;
      e["trend"] = trend;
      figure[e["idProduct"].get<long long>()] = {low, trend};
    }
    cm.imposta("singles", singles);
    cm.imposta("prices", guida);
  }

  // Tonight's offers: one per blueprint, moved by the night's number.
  void offerte() {
    auto& figure = figure_ct[oggi()];
    for (const auto& [esp, bp, euro] :
         {std::tuple{401, 4001, 1.0}, std::tuple{401, 4002, 2.0}, std::tuple{402, 4201, 3.0},
          std::tuple{402, 4202, 4.0}, std::tuple{402, 4203, 5.0}}) {
      const double prezzo = euro + n / 10.0;
      fake.imposta_offerte(esp, bp, json::array({offerta(bp, prezzo)}));
      figure[bp] = core::numeri::round2(prezzo);
    }
  }

  Esito notte(const Notte& notte) {
    ++n;
    cm.ripristina();
    guida_buona();
    if (notte.guida == Guida::errore_500) cm.stato("prices", 500);
    if (notte.guida == Guida::vuota) cm.vuoto("prices");
    fake.togli_guasti();
    gemelli(notte.gemelli_scambiati);
    offerte();
    if (!notte.cardtrader) fake.guasto(prova::FakeCardTrader::stato(503, "*", 1000000));
    auto o = opzioni();
    o.giorno = oggi();
    core::prezzi_giorno::Listino listino;
    Esito e;
    e.avvisi = dist::ricostruisci(db, o, listino);
    auto fine = dist::chiudi(db, listino, notte.decisioni);
    for (auto& a : fine.avvisi) e.avvisi.push_back(std::move(a));
    e.controllo = core::controllo_notte::in_json(fine.controllo);
    return e;
  }

  // The package of tonight, unpacked.
  fs::path pubblica() {
    const fs::path cartella = pubblicati.percorso() / std::to_string(n);
    const auto m = dist::esporta(path, cartella);
    const fs::path db = cartella / "catalogo.db";
    core::gzip::decomprimi_file(cartella / m["file"].get<std::string>(), db, 1ull << 32);
    return db;
  }

  // Every newest row of the package that is neither empty nor the figure, on its day, of the id
  // the object holds in the package.
  std::vector<std::string> prezzi_sbagliati() {
    SQLite::Database p(pubblica().string(), SQLite::OPEN_READONLY);
    std::vector<std::string> r;
    // What the job remembers stays in its own store: the package's tables are the catalogue's.
    if (p.tableExists("prezzi_origine")) r.push_back("notte " + std::to_string(n) + ": prezzi_origine nel pacchetto");
    SQLite::Statement q(
        p,
        "SELECT oggetto_tipo, oggetto_id, fonte, data, low, trend, (SELECT id_esterno FROM id_esterni x "
        "WHERE x.oggetto_tipo = m.oggetto_tipo AND x.oggetto_id = m.oggetto_id AND x.fonte = "
        "'cardmarket'), (SELECT group_concat(blueprint_id) FROM ct_map c WHERE c.oggetto_tipo = "
        "m.oggetto_tipo AND c.oggetto_id = m.oggetto_id AND c.variante = 'normal') FROM prezzi_mercato "
        "m WHERE coalesce(low, trend, avg7, avg30, low_reverse, trend_reverse, low_holo, trend_holo) "
        "IS NOT NULL ORDER BY 1, 2, 3");
    while (q.executeStep()) {
      ++controllate;
      const std::string oggetto = q.getColumn(0).getString() + " " + q.getColumn(1).getString();
      const std::string fonte = q.getColumn(2).getString(), data = q.getColumn(3).getString();
      const auto low = core::sql::reale_o(q.getColumn(4)), trend = core::sql::reale_o(q.getColumn(5));
      bool giusta = false;
      if (fonte == "cardmarket") {
        const auto prodotto = core::numeri::leggi_intero(core::sql::testo_o(q.getColumn(6)).value_or(""));
        const auto giorno = figure_cm.find(data);
        if (prodotto && giorno != figure_cm.end())
          if (const auto f = giorno->second.find(*prodotto); f != giorno->second.end())
            giusta = low == f->second.first && trend == f->second.second;
      } else {
        const auto giorno = figure_ct.find(data);
        std::string bps = core::sql::testo_o(q.getColumn(7)).value_or("");
        for (size_t da = 0; giorno != figure_ct.end() && da < bps.size();) {
          const auto virgola = std::min(bps.find(',', da), bps.size());
          const auto bp = core::numeri::leggi_intero(bps.substr(da, virgola - da));
          if (const auto f = giorno->second.find(bp.value_or(0)); f != giorno->second.end() && low == f->second)
            giusta = true;
          da = virgola + 1;
        }
      }
      if (!giusta)
        r.push_back("notte " + std::to_string(n) + ": " + oggetto + " " + fonte + " " + data + " " + cifre(low, trend));
    }
    return r;
  }

  // The newest row of a card and source in the store: "day low/trend", "-" for none.
  std::string ultima(const std::string& carta, const std::string& fonte) {
    SQLite::Statement q(db,
                        "SELECT data, low, trend FROM prezzi_mercato WHERE oggetto_tipo = 'carta' AND oggetto_id = ? "
                        "AND fonte = ? ORDER BY data DESC LIMIT 1");
    q.bind(1, carta);
    q.bind(2, fonte);
    if (!q.executeStep()) return "";
    return q.getColumn(0).getString() + " " +
           cifre(core::sql::reale_o(q.getColumn(1)), core::sql::reale_o(q.getColumn(2)));
  }
  static std::string cifre(std::optional<double> low, std::optional<double> trend) {
    return (low ? core::numeri::testo(*low) : "-") + "/" + (trend ? core::numeri::testo(*trend) : "-");
  }
  std::string id_di(const std::string& carta, const std::string& fonte) {
    return sql("SELECT coalesce(max(id_esterno), '-') FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = '" +
               carta + "' AND fonte = '" + fonte + "'");
  }
  std::string cifra_cm(const std::string& carta) {
    const auto p = core::numeri::leggi_intero(id_di(carta, "cardmarket"));
    const auto& f = figure_cm.at(oggi()).at(p.value_or(0));
    return oggi() + " " + cifre(f.first, f.second);
  }
  long long chieste(const std::string& richiesta) {
    const auto r = tc.richieste();
    return std::count_if(r.begin(), r.end(), [&](const auto& x) { return x.path == richiesta; });
  }

  static json mancanti(const Esito& e) { return e.controllo.value("fonti_mancanti", json(nullptr)); }

  void guida_illeggibile(Guida guida);
};

bool contiene_inizio(const std::vector<std::string>& avvisi, const std::string& inizio) {
  return std::any_of(avvisi.begin(), avvisi.end(), [&](const std::string& a) { return a.rfind(inizio, 0) == 0; });
}

// A guide that cannot be read, while the panel gives base1-4's product to base1-5 and takes base1-8
// off Cardmarket: Cardmarket's step fails and TCGdex's refresh stands in, CardTrader's figures of
// the night are written, and none of the three cards keeps a price of a product it does not hold,
// that night or on the next two.
void NottiSenzaFonte::guida_illeggibile(Guida guida) {
  auto e = notte({});
  ASSERT_EQ(e.avvisi, std::vector<std::string>{});
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
  const std::string prodotto_4 = id_di("base1-4", "cardmarket");
  ASSERT_NE(prodotto_4, "-");
  const long long fuori_dai_set = chieste("/en/cards/sm1-1");

  const std::vector<Decisione> decisioni = {{"base1-5", "cardmarket", prodotto_4, std::nullopt},
                                            {"base1-8", "cardmarket", std::nullopt, std::nullopt}};
  e = notte({.guida = guida, .decisioni = decisioni});
  EXPECT_TRUE(contiene_inizio(e.avvisi, "Cardmarket: ")) << ::testing::PrintToString(e.avvisi);
  EXPECT_EQ(mancanti(e), json::array({"cardmarket"}));
  // TCGdex's refresh reads every card of the store, those outside tonight's sets too.
  EXPECT_EQ(chieste("/en/cards/sm1-1"), fuori_dai_set + 1);
  EXPECT_EQ(ultima("base1-58", "cardtrader"), oggi() + " 1.2/-");
  EXPECT_EQ(id_di("base1-5", "cardmarket"), prodotto_4);
  EXPECT_EQ(id_di("base1-4", "cardmarket"), "-");
  EXPECT_EQ(id_di("base1-8", "cardmarket"), "-");
  for (const char* carta : {"base1-4", "base1-5", "base1-8"})
    EXPECT_EQ(ultima(carta, "cardmarket"), oggi() + " -/-") << carta;
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});

  for (int i = 0; i < 2; ++i) {
    e = notte({.decisioni = decisioni});
    EXPECT_EQ(mancanti(e), json::array());
    EXPECT_EQ(ultima("base1-5", "cardmarket"), cifra_cm("base1-5"));
    EXPECT_EQ(ultima("base1-8", "cardmarket"), giorno(n - i - 1) + " -/-");
    EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
  }
}

TEST_F(NottiSenzaFonte, UnaGuidaCheRisponde500) { guida_illeggibile(Guida::errore_500); }
TEST_F(NottiSenzaFonte, UnaGuidaVuota) { guida_illeggibile(Guida::vuota); }

// CardTrader down while the panel gives tw1-20's blueprint to base1-3: tw1-20 has no CardTrader
// price that night, nor base1-3 until the next good night prices its blueprint; Cardmarket's
// figures of the night are written.
TEST_F(NottiSenzaFonte, CardTraderGiuMentreUnBlueprintSiSposta) {
  notte({});
  ASSERT_EQ(ultima("tw1-20", "cardtrader"), oggi() + " 3.1/-");
  const std::vector<Decisione> decisioni = {{"base1-3", "cardtrader", "4201", "normal"}};
  auto e = notte({.cardtrader = false, .decisioni = decisioni});
  EXPECT_TRUE(contiene_inizio(e.avvisi, "CardTrader: ")) << ::testing::PrintToString(e.avvisi);
  EXPECT_EQ(mancanti(e), json::array({"cardtrader"}));
  EXPECT_EQ(sql("SELECT oggetto_id FROM ct_map WHERE blueprint_id = 4201"), "base1-3");
  EXPECT_EQ(ultima("tw1-20", "cardtrader"), oggi() + " -/-");
  EXPECT_EQ(ultima("base1-3", "cardtrader"), "");
  EXPECT_EQ(ultima("base1-4", "cardmarket"), cifra_cm("base1-4"));
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});

  e = notte({.decisioni = decisioni});
  EXPECT_EQ(mancanti(e), json::array());
  EXPECT_EQ(ultima("base1-3", "cardtrader"), oggi() + " 3.3/-");
  EXPECT_EQ(ultima("tw1-20", "cardtrader"), giorno(n - 1) + " -/-");
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
}

// Twin blueprints swap their numbers on a night without the guide, and so their products swap:
// neither twin shows the other's product's price.
TEST_F(NottiSenzaFonte, GemelliScambiatiSenzaGuida) {
  notte({});
  ASSERT_EQ(id_di("tw1-20", "cardmarket") + " " + id_di("tw1-21", "cardmarket"), "990020 990021");
  notte({.guida = Guida::errore_500, .gemelli_scambiati = true});
  EXPECT_EQ(id_di("tw1-20", "cardmarket") + " " + id_di("tw1-21", "cardmarket"), "990021 990020");
  EXPECT_EQ(ultima("tw1-20", "cardmarket"), oggi() + " -/-");
  EXPECT_EQ(ultima("tw1-21", "cardmarket"), oggi() + " -/-");
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
  notte({.gemelli_scambiati = true});
  EXPECT_EQ(ultima("tw1-20", "cardmarket"), cifra_cm("tw1-20"));
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
}

// TCGdex relays Cardmarket prices dated the day after the guide, for every card: a card the panel
// took off Cardmarket gets none, and a card that holds a product shows the guide's figure of it.
TEST_F(NottiSenzaFonte, IlRelayDiTcgdex) {
  tc.con_prezzi(giorno(n + 2) + "T00:42:15.000Z");
  notte({.decisioni = {{"base1-8", "cardmarket", std::nullopt, std::nullopt}}});
  EXPECT_EQ(id_di("base1-8", "cardmarket"), "-");
  EXPECT_EQ(ultima("base1-8", "cardmarket"), "");
  EXPECT_EQ(ultima("base1-4", "cardmarket"), cifra_cm("base1-4"));
  EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
  // Without the guide, TCGdex's figure stands in for the product the card holds.
  notte({.guida = Guida::vuota, .decisioni = {{"base1-8", "cardmarket", std::nullopt, std::nullopt}}});
  EXPECT_EQ(ultima("base1-8", "cardmarket"), "");
  const auto relay = prova::FakeTcgdex::pricing_di("base1-4", giorno(2))["cardmarket"];
  EXPECT_EQ(ultima("base1-4", "cardmarket"), giorno(2) + " " + core::numeri::testo(relay["low"].get<double>()) + "/" +
                                                 core::numeri::testo(relay["trend"].get<double>()));
}

// A seeded walk of fourteen nights: guides that answer 500 or nothing, CardTrader down, twins
// swapping, the panel moving products and blueprints, in a shuffled order among good nights. After
// every night the package carries no price of an id its object does not hold, and the gate names
// what was missing.
TEST_F(NottiSenzaFonte, UnaPasseggiataDiNotti) {
  const auto prodotto = [&](const char* carta) { return std::to_string(id_cm(carta)); };
  struct Passo {
    Guida guida;
    bool cardtrader, scambia;
    std::vector<Decisione> nuove;  // the panel's decisions taken that night
  };
  std::vector<Passo> passi = {
      {Guida::buona, true, false, {}},
      {Guida::errore_500, true, false, {{"base1-5", "cardmarket", prodotto("base1-4"), std::nullopt}}},
      {Guida::vuota, true, false, {{"base1-8", "cardmarket", std::nullopt, std::nullopt}}},
      {Guida::buona, false, false, {{"base1-3", "cardtrader", "4201", "normal"}}},
      {Guida::errore_500, true, true, {}},
      {Guida::vuota,
       false,
       true,
       {{"base1-2", "cardtrader", "4001", "normal"}, {"base1-2", "cardmarket", prodotto("base1-58"), std::nullopt}}},
      {Guida::buona, true, false, {{"base1-12", "cardmarket", std::nullopt, std::nullopt}}},
      {Guida::errore_500, false, false, {{"base1-11", "cardmarket", prodotto("base1-10"), std::nullopt}}},
      {Guida::buona, true, true, {}},
      {Guida::vuota, true, true, {}},
      {Guida::buona, true, false, {}},
      {Guida::buona, false, false, {}},
      {Guida::buona, true, false, {}},
      {Guida::errore_500, true, false, {}},
  };
  // The first night prices everything; the rest in an order of the seed's.
  std::mt19937 caso(20261218);
  std::shuffle(passi.begin() + 1, passi.end(), caso);
  std::vector<Decisione> decisioni;
  bool scambiati = false;
  for (const auto& p : passi) {
    // The panel keeps every decision it took.
    decisioni.insert(decisioni.end(), p.nuove.begin(), p.nuove.end());
    scambiati = scambiati != p.scambia;
    const auto e =
        notte({.guida = p.guida, .cardtrader = p.cardtrader, .decisioni = decisioni, .gemelli_scambiati = scambiati});
    SCOPED_TRACE("notte " + std::to_string(n) + ": " + ::testing::PrintToString(e.avvisi));
    json attese = json::array();
    if (p.guida != Guida::buona) attese.push_back("cardmarket");
    if (!p.cardtrader) attese.push_back("cardtrader");
    EXPECT_EQ(mancanti(e), attese);
    controllate = 0;
    EXPECT_EQ(prezzi_sbagliati(), std::vector<std::string>{});
    EXPECT_GT(controllate, 700);
  }
}

}  // namespace
