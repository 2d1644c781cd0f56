// Cardmarket's daily files: the name keys on a table of cases, the shipped data files, and the
// whole step against the fake download host on a job store filled from the fake TCGdex and the
// fake CardTrader, read back with the sqlite3 command.
#include <gtest/gtest.h>

#include <fstream>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/numeri.h"
#include "job/importers/cardmarket.h"
#include "job/importers/cardtrader_abbina.h"
#include "job/prodotti_it.h"
#include "tests/job/scenario_ct.h"
#include "tests/peers/fake_cardmarket.h"

using namespace core::importers::cardmarket;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

TEST(NomiCM, Norm) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Pikachu", "pikachu"},
      {"Flabébé", "flabebe"},
      {"ÉCLAIR", "eclair"},
      {"Charizard & Braixen-GX", "charizard and braixen gx"},
      {"Farfetch’d", "farfetch'd"},
      {"Nidoran♂", "nidoran m"},
      {"Nidoran ♀", "nidoran f"},
      {"Nidoran [F]", "nidoran f"},
      {"Pikachu (Holo) V", "pikachu v"},
      {"Pikachu(Holo)", "pikachu"},
      {"Basic Fire Energy", "fire energy"},
      {"Basic Fighting Energy (Holo)", "fighting energy"},
      {"Basic Energy", "basic energy"},
      {"Basic Double Colorless Energy", "basic double colorless energy"},
      {"Basic Fire", "basic fire"},
      {"Imposter Professor Oak", "impostor professor oak"},
      {"  M  Rayquaza-EX ", "m rayquaza ex"},
      {"Pokémon Card 151", "pokemon card 151"},
      {"Team Rocket's Mewtwo", "team rocket's mewtwo"},
      {"リザードンex", "ex"},
      {"", ""},
  };
  for (const auto& [nome, chiave] : casi) EXPECT_EQ(_norm(nome), chiave) << nome;
}

TEST(NomiCM, BaseName) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Pikachu [Thunder Shock]", "pikachu"},
      {"Nidoran [F] [Poison Horn]", "nidoran f"},
      {"Nidoran [M]", "nidoran m"},
      {"Nidoran [m]", "nidoran"},
      {"Kakuna [Bug Bite | Primal Clash]", "kakuna"},
      {"Unown [A]", "unown"},
      {"Unown [B] ", "unown"},
      {"Weedle", "weedle"},
      {"[Solo]", ""},
      {"Pikachu [Thunder Shock] V", "pikachu thunder shock v"},
  };
  for (const auto& [nome, chiave] : casi) EXPECT_EQ(_base_name(nome), chiave) << nome;
}

TEST(DatiCM, TabellaFissa) {
  std::set<long long> ids;
  int jp = 0, cn = 0;
  for (const auto& [id, set] : CM_EXPANSION_IDS) {
    ids.insert(id);
    jp += set.rfind("jp-", 0) == 0;
    cn += set.rfind("cn-", 0) == 0;
  }
  EXPECT_EQ(ids.size(), 191u);
  EXPECT_EQ(jp, 165);
  EXPECT_EQ(cn, 15);
}

// The shipped files, found where the program finds them, and the script that makes the names.
TEST(DatiCM, FileInclusi) {
  prova::CartellaTemp t;
  core::catalogo::imposta_data_dir(prova::SORGENTI / "core" / "data");
  const auto u =
      prova::esegui(prova::virgolette((prova::SORGENTI / "scripts" / "genera-cardmarket-espansioni").string()) + " " +
                    prova::virgolette((prova::FakeCardmarket::registrati() / "expansions_6.json").string()) + " " +
                    prova::virgolette(t.file("nomi.json")) + " 2>/dev/null");
  ASSERT_EQ(u.codice, 0);
  EXPECT_EQ(prova::leggi_file(t.file("nomi.json")),
            prova::leggi_file(prova::SORGENTI / "core" / "data" / "cardmarket_espansioni.json"));
  EXPECT_EQ(prova::leggi_file(prova::SORGENTI / "core" / "data" / "cardmarket_sigle_img.json"), "{}\n");

  // Against the recording read by python3: every id once, its first English name, the entries
  // without idExpansion left out.
  const auto py = prova::python(
      "import json,sys\n"
      "d={}\n"
      "for e in json.load(sys.stdin)['expansions']:\n"
      "  if 'idExpansion' in e: d.setdefault(str(e['idExpansion']), e['enName'])\n"
      "print(json.dumps(d))\n",
      prova::leggi_file(prova::FakeCardmarket::registrati() / "expansions_6.json"));
  ASSERT_EQ(py.codice, 0);
  const auto attesi = json::parse(py.testo);
  const auto nomi = nomi_espansioni_inclusi();
  EXPECT_EQ(nomi.size(), attesi.size());
  EXPECT_EQ(nomi.size(), 426u);
  for (const auto& [k, v] : attesi.items()) EXPECT_EQ(nomi.at(std::stoll(k)), v.get<std::string>()) << k;
  EXPECT_EQ(nomi.at(1523), "Base Set");
  EXPECT_EQ(nomi.at(2921), "Sword & Shield");
  EXPECT_TRUE(codici_immagine_inclusi().empty());
  core::catalogo::imposta_data_dir(std::nullopt);
}

TEST(DatiCM, FileNonValidi) {
  prova::CartellaTemp t;
  core::catalogo::imposta_data_dir(t.percorso());
  struct Caso {
    std::string contenuto;  // empty: no file
    std::string errore;     // empty: no error
  };
  const std::vector<Caso> casi = {
      {"", ""},
      {"{\"1\": \"A\",\n \"2\": ", "JSON interrotto alla riga 2, colonna 7"},
      {"[1]", "non è un oggetto JSON"},
      {"{\"abc\": \"x\"}", "la chiave «abc» non è un numero intero"},
      {"{\"12\": 3}", "il valore di «12» non è un testo"},
      {"{\"12\": \"Base Set\", \"7\": \"Jungle\"}", ""},
  };
  for (const auto& c : casi) {
    fs::remove(t.file("cardmarket_espansioni.json"));
    if (!c.contenuto.empty()) prova::scrivi_file(t.file("cardmarket_espansioni.json"), c.contenuto);
    try {
      const auto m = nomi_espansioni_inclusi();
      EXPECT_TRUE(c.errore.empty()) << c.contenuto;
      EXPECT_EQ(m.size(), c.contenuto.empty() ? 0u : 2u) << c.contenuto;
    } catch (const core::Errore& e) {
      EXPECT_EQ(e.what(), "Il file cardmarket_espansioni.json non è valido: " + c.errore) << c.contenuto;
    }
  }
  EXPECT_TRUE(codici_immagine_inclusi().empty());
  core::catalogo::imposta_data_dir(std::nullopt);
}

json blueprint(long long id, long long categoria, const std::string& nome, const std::string& numero = "",
               json extra = json::object()) {
  json b = {{"id", id}, {"category_id", categoria}, {"name", nome}};
  if (!numero.empty()) b["fixed_properties"] = {{"collector_number", numero}};
  for (const auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

json prodotto(long long id, const std::string& nome, long long espansione) {
  return {{"idProduct", id}, {"name", nome}, {"idCategory", 51}, {"idExpansion", espansione}, {"idMetacard", 0}};
}

json lista(const json& prodotti) {
  return {{"version", 1}, {"createdAt", "2026-08-13T11:24:30+0200"}, {"products", prodotti}};
}

class Cardmarket : public prova::ScenarioCT {
 protected:
  prova::FakeCardmarket cm;
  prova::CartellaTemp lavoro;
  prova::CartellaTemp dati;
  fs::path cartella = lavoro.percorso() / "cardmarket";

  // The shipped data files, wherever the build folder lies.
  void SetUp() override { core::catalogo::imposta_data_dir(prova::SORGENTI / "core" / "data"); }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }

  OpzioniAggiorna opzioni(bool scarica_file = true) {
    OpzioniAggiorna o;
    o.scarica_file = scarica_file;
    o.host = cm.host();
    // No case here waits for the time-out; on a machine busy on every core the local fake can be
    // starved of the processor for several seconds.
    o.timeout = 60;
    return o;
  }

  // The expansion names the step reads, in place of the shipped file.
  void nomi(const json& n) {
    prova::scrivi_file(dati.file("cardmarket_espansioni.json"), n.dump());
    // The step also gives Asian names first, from the shipped files.
    for (const char* f : {"pokedex_en.json", "trainer_jp.json"})
      std::filesystem::copy_file(prova::SORGENTI / "core" / "data" / f, dati.file(f),
                                 std::filesystem::copy_options::overwrite_existing);
    core::catalogo::imposta_data_dir(dati.percorso());
  }

  void noto(const std::string& carta, long long prodotto) {
    db.exec(
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) VALUES "
        "('carta', '" +
        carta + "', 'cardmarket', '" + std::to_string(prodotto) + "', 'auto', 'ieri')");
  }
};

// A night as the rebuild runs it: the CardTrader steps, the Italian product names, then Cardmarket.
TEST_F(Cardmarket, NottataSulFakeDueVolte) {
  const auto id = [](const std::string& carta) { return *prova::FakeCardmarket::id_di(carta); };
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                      {{"id", 74}, {"name", "Booster Boxes"}, {"game_id", 5}},
                                      {{"id", 75}, {"name", "Elite Trainer Boxes"}, {"game_id", 5}},
                                      {{"id", 76}, {"name", "Box Sets"}, {"game_id", 5}}}));
  fake.imposta_espansioni(json::array({{{"id", 401}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}}}));
  fake.imposta_blueprints(
      401, json::array({// CardTrader's own Cardmarket ids: one right, one pointing at another card's product.
                        blueprint(4001, 73, "Pikachu", "058/102", {{"card_market_ids", {id("base1-58")}}}),
                        blueprint(4002, 73, "Alakazam", "001/102", {{"card_market_ids", {id("base1-2")}}}),
                        // Sealed products under Cardmarket's recorded names.
                        blueprint(4101, 74, "Base Set Booster Box"), blueprint(4102, 74, "Base Set Booster"),
                        blueprint(4103, 74, "Fossil Booster"),
                        blueprint(4104, 74, "Sword & Shield Booster Box", "", {{"card_market_ids", {111}}}),
                        // Two recorded products hold each of these names, one of them as
                        // "XY Booster Box (18 Boosters)".
                        blueprint(4105, 74, "XY Booster Box"), blueprint(4106, 76, "Alolan Raichu Box")}));
  // A TCGdex price of the guide's day: the guide's prices replace it, its offer count stays.
  db.exec(
      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, n_offerte) VALUES "
      "('carta', 'base1-4', 'cardmarket', '2025-11-26', 'EUR', 99.0, 7)");

  std::vector<std::string> fasi;
  int localizzate = 0;
  auto o = opzioni();
  o.progress = [&](const std::string& m, std::int64_t fatto, std::int64_t totale) {
    fasi.push_back(m + " " + std::to_string(fatto) + "/" + std::to_string(totale));
  };
  // Stands in for the readable Asian names: before anything is downloaded or matched.
  o.localizza = [&](core::Db& d) {
    EXPECT_TRUE(cm.richieste().empty() || localizzate > 0);
    ++localizzate;
    d.exec(
        "UPDATE carte SET nome_en = CASE id WHEN 'jp-SV2a-001' THEN 'Bulbasaur' WHEN 'jp-SV2a-025' THEN 'Pikachu' "
        "WHEN 'jp-SV2a-173' THEN 'Bill''s Transfer' ELSE 'Charizard ex' END WHERE espansione_id = 'jp-SV2a'");
  };
  CMStats s;
  auto notte = [&] {
    core::importers::cardtrader_staging::import_blueprints(db, client);
    core::importers::cardtrader_staging::match_expansions(db);
    core::importers::cardtrader_abbina::match_blueprints(db);
    core::prodotti_it::applica(db);
    s = aggiorna_tutto(db, cartella, o);
    return dump("cm_products cm_expansions id_esterni prodotti prezzi_mercato");
  };
  const std::string prima = notte();

  EXPECT_EQ(localizzate, 1);
  EXPECT_EQ(fasi, (std::vector<std::string>{"Cardmarket: download 0/4", "Cardmarket: catalogo 1/4",
                                            "Cardmarket: abbinamenti 2/4", "Cardmarket: prezzi 3/4"}));
  const auto richieste = cm.richieste();
  ASSERT_EQ(richieste.size(), 3u);
  EXPECT_EQ(richieste[0].path, "/productList/products_singles_6.json");
  EXPECT_EQ(richieste[1].path, "/productList/products_nonsingles_6.json");
  EXPECT_EQ(richieste[2].path, "/priceGuide/price_guide_6.json");
  for (const auto& r : richieste) EXPECT_EQ(r.user_agent, "Brivalto/1.0");
  for (const char* f : {"products_singles_6.json", "products_nonsingles_6.json", "price_guide_6.json"})
    EXPECT_TRUE(fs::is_regular_file(cartella / f)) << f;

  const long long singoli = static_cast<long long>(prova::FakeCardmarket::singles()["products"].size());
  EXPECT_EQ(s.prodotti, singoli + 4356);
  EXPECT_EQ(sql("SELECT singolo, COUNT(*) FROM cm_products GROUP BY singolo"), "0|4356\n1|" + std::to_string(singoli));
  EXPECT_EQ(s.espansioni, 6);
  // The singles' expansions by the shipped names, the Japanese one by the fixed table; other
  // recorded names that hold a catalogue set's name link too.
  EXPECT_EQ(
      sql("SELECT id, nome, espansione_id, n_prodotti FROM cm_expansions WHERE n_prodotti IS NOT NULL ORDER BY id"),
      "1523|Base Set|base1|102\n1582|XY|xy1|146\n1745|Sun & Moon|sm1|172\n2351|Dragon Majesty|sm7.5|78\n"
      "2921|Sword & Shield|swsh1|216\n5328|Pokémon Card 151|jp-SV2a|4");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM cm_expansions"), "426");
  EXPECT_EQ(std::to_string(s.espansioni_abbinate),
            sql("SELECT COUNT(*) FROM cm_expansions WHERE espansione_id IS NOT NULL"));

  // Every card of a linked set has its own product, but for the two that CardTrader had given an id
  // and the card whose product CardTrader had given to another.
  EXPECT_EQ(s.carte_abbinate, 102 + 146 + 172 + 78 + 216 + 4 - 3);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_tipo = 'carta'"),
            std::to_string(s.carte_abbinate + 2));
  SQLite::Statement q(db,
                      "SELECT x.oggetto_id, x.id_esterno FROM id_esterni x WHERE x.fonte = 'cardmarket' "
                      "AND x.oggetto_tipo = 'carta'");
  std::vector<std::string> diversi;
  while (q.executeStep())
    if (q.getColumn(1).getString() != std::to_string(id(q.getColumn(0).getString())))
      diversi.push_back(q.getColumn(0).getString());
  EXPECT_EQ(diversi, std::vector<std::string>{"base1-1"});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'base1-2' AND fonte = 'cardmarket'"), "0");
  // Same-named cards of a set, paired in number order.
  EXPECT_EQ(sql("SELECT c.id, x.id_esterno FROM carte c JOIN id_esterni x ON x.oggetto_id = c.id AND "
                "x.fonte = 'cardmarket' WHERE c.nome_en = 'Venusaur-EX' ORDER BY c.numero_ord"),
            "xy1-1|" + std::to_string(id("xy1-1")) + "\nxy1-141|" + std::to_string(id("xy1-141")));

  // Sealed products by their English name, though they now have an Italian one.
  EXPECT_EQ(s.sigillati_abbinati, 3);
  EXPECT_EQ(
      sql("SELECT p.id, p.nome_en, quote(p.nome_it) IS NOT 'NULL', quote(x.id_esterno), quote(x.conferma) "
          "FROM prodotti p LEFT JOIN id_esterni x ON x.oggetto_id = p.id AND x.fonte = 'cardmarket' ORDER BY p.id"),
      "ct-4101|Base Set Booster Box|1|'271824'|'auto'\n"
      "ct-4102|Base Set Booster|1|'271823'|'auto'\n"
      "ct-4103|Fossil Booster|1|'271849'|'auto'\n"
      "ct-4104|Sword & Shield Booster Box|1|'111'|'auto'\n"
      "ct-4105|XY Booster Box|1|NULL|NULL\n"
      "ct-4106|Alolan Raichu Box|1|NULL|NULL");

  // Prices of the guide's day; "low-holo" and "trend-holo" fill both columns.
  EXPECT_EQ(std::to_string(s.prezzi),
            sql("SELECT COUNT(*) FROM prezzi_mercato WHERE fonte = 'cardmarket' AND data = '2025-11-26'"));
  // The paired cards, the two ids from CardTrader, and the three sealed products the recorded guide prices.
  EXPECT_EQ(s.prezzi, 715 + 2 + 3);
  json guida_4;
  for (const auto& g : prova::FakeCardmarket::price_guide()["priceGuides"])
    if (g["idProduct"] == id("base1-4")) guida_4 = g;
  ASSERT_FALSE(guida_4.is_null());
  auto n = [](const json& v) { return core::numeri::testo(v.get<double>()); };
  EXPECT_EQ(sql("SELECT valuta, low, trend, avg7, avg30, low_reverse, low_holo, trend_reverse, trend_holo, n_offerte "
                "FROM prezzi_mercato WHERE oggetto_id = 'base1-4' AND fonte = 'cardmarket'"),
            "EUR|" + n(guida_4["low"]) + "|" + n(guida_4["trend"]) + "|" + n(guida_4["avg7"]) + "|" +
                n(guida_4["avg30"]) + "|" + n(guida_4["low-holo"]) + "|" + n(guida_4["low-holo"]) + "|" +
                n(guida_4["trend-holo"]) + "|" + n(guida_4["trend-holo"]) + "|7");
  // The recorded guide's sealed entry as it stands.
  EXPECT_EQ(sql("SELECT low, trend, quote(avg7), quote(low_holo), trend_holo, quote(n_offerte) FROM prezzi_mercato "
                "WHERE oggetto_id = 'ct-4101'"),
            "16900.0|4162.59|NULL|NULL|1782.45|NULL");

  // A second night gives the same rows (the CardTrader matching clears the automatic ids first).
  EXPECT_EQ(notte(), prima);
  EXPECT_EQ(s.carte_abbinate, 715);

  // A download that fails keeps yesterday's file, which a run without downloads reads again.
  const std::string ieri = prova::leggi_file(cartella / "price_guide_6.json");
  cm.stato("prices", 404);
  try {
    aggiorna_tutto(db, cartella, o);
    ADD_FAILURE() << "nessun errore";
  } catch (const core::Errore& e) {
    EXPECT_EQ(std::string(e.what()),
              "GET " + cm.host() + "/productCatalog/priceGuide/price_guide_6.json: HTTP 404 Not Found");
  }
  EXPECT_EQ(prova::leggi_file(cartella / "price_guide_6.json"), ieri);
  EXPECT_EQ(fs::directory_iterator(cartella) == fs::directory_iterator(), false);
  std::vector<std::string> nomi_file;
  for (const auto& f : fs::directory_iterator(cartella)) nomi_file.push_back(f.path().filename().string());
  std::sort(nomi_file.begin(), nomi_file.end());
  EXPECT_EQ(nomi_file,
            (std::vector<std::string>{"price_guide_6.json", "products_nonsingles_6.json", "products_singles_6.json"}));
  aggiorna_tutto(db, cartella, opzioni(false));
  EXPECT_EQ(dump("cm_products cm_expansions id_esterni prodotti prezzi_mercato"), prima);
}

TEST_F(Cardmarket, VotiTabellaFissaENomi) {
  // Catalogue sets the recorded ones lack: an Asian twin of a western name and an Asian-only name.
  db.exec(
      "INSERT INTO espansioni (id, serie_id, nome_en, regione) VALUES ('jp-XSM', 'jp-x', 'Sun & Moon', 'JP'), "
      "('jp-XAS', 'jp-x', 'Solo in Asia', 'JP')");
  json prodotti = json::array();
  // Expansion -> how many single products, and the catalogue set of the first known ones in order.
  struct Voto {
    long long espansione;
    int prodotti;
    std::vector<std::string> noti;
  };
  const std::vector<Voto> voti = {
      {9101, 10, {"base1", "base1", "base1"}},
      {9102, 5, {"xy1", "xy1"}},
      {9103, 50, {"sm1"}},
      {5328, 10, {"base1", "base1", "base1"}},
      {4169, 10, {"base1", "base1", "base1"}},
      {9113, 6, {"sm1", "xy1", "xy1", "sm1"}},
  };
  std::map<std::string, int> usate;
  long long pid = 900000;
  for (const auto& v : voti) {
    for (int i = 0; i < v.prodotti; ++i) {
      ++pid;
      prodotti.push_back(prodotto(pid, "Prodotto " + std::to_string(pid), v.espansione));
      if (i < static_cast<int>(v.noti.size())) {
        const std::string& set = v.noti[i];
        const std::string carta = set + "-" + std::to_string(100 - usate[set]++);
        noto(carta, pid);
      }
    }
  }
  cm.imposta("singles", lista(prodotti));
  // An id that is no product number gives no vote.
  db.exec(
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
      "('carta', 'sm1-1', 'cardmarket', 'nessuno', 'manuale'), ('carta', 'sm1-2', 'cardmarket', NULL, 'manuale')");
  nomi({{"9101", "Voto Dieci"},
        {"9102", "Voto Cinque"},
        {"9103", "XY"},
        {"5328", "Voto Altrove"},
        {"4169", "Base Set"},
        {"9104", "Sun & Moon JP"},
        {"9105", "Sun & Moon"},
        {"9106", "Dragon Majesty: Supplementi"},
        {"9107", "Sword & Shield :  SUPPLEMENTI "},
        {"9108", "Solo In Asia"},
        {"9109", "Solo In Asia JP"},
        {"9110", "Base Set JP"},
        {"9111", "XY"},
        {"9112", "Nessun Nome Noto"},
        {"9113", "Pareggio"}});
  db.exec("INSERT INTO cm_expansions (id, nome, espansione_id, conferma) VALUES (9111, 'XY', 'swshp', 'manuale')");

  const CMStats s = aggiorna_tutto(db, cartella, opzioni());
  EXPECT_EQ(sql("SELECT id, quote(espansione_id), quote(n_prodotti) FROM cm_expansions ORDER BY id"),
            "4169|NULL|10\n"       // listed, its set missing: not the votes
            "5328|'jp-SV2a'|10\n"  // listed: not the votes
            "9101|'base1'|10\n"    // 3 votes
            "9102|'xy1'|5\n"       // 2 of 5
            "9103|'xy1'|50\n"      // 1 of 50: the name
            "9104|'jp-XSM'|NULL\n"
            "9105|'sm1'|NULL\n"
            "9106|'sm7.5'|NULL\n"
            "9107|'swsh1'|NULL\n"
            "9108|'jp-XAS'|NULL\n"
            "9109|'jp-XAS'|NULL\n"
            "9110|NULL|NULL\n"
            "9111|'swshp'|NULL\n"  // by hand
            "9112|NULL|NULL\n"
            "9113|'sm1'|6");  // 2 and 2: the first voted
  EXPECT_EQ(s.espansioni_abbinate, 12);
  EXPECT_EQ(sql("SELECT conferma FROM cm_expansions WHERE id = 9111"), "manuale");
  EXPECT_EQ(match_expansions(db), 12);
}

TEST_F(Cardmarket, OmonimiEGeneri) {
  db.exec("INSERT INTO espansioni (id, serie_id, nome_en, regione) VALUES ('tst1', 'tst', 'Prova Omonimi', 'INT')");
  db.exec(
      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) VALUES "
      "('tst1-12', 'tst1', '12', 12, 'Unown', 'INT'), ('tst1-3', 'tst1', '3', 3, 'Unown', 'INT'), "
      "('tst1-P1', 'tst1', 'P1', 1, 'Pichu', 'INT'), ('tst1-P2', 'tst1', 'P2', 2, 'Pichu', 'INT'), "
      "('tst1-A', 'tst1', 'A', NULL, 'Arceus', 'INT'), ('tst1-5', 'tst1', '5', 5, 'Arceus', 'INT'), "
      "('tst1-30', 'tst1', '30', 30, 'Nidoran ♀', 'INT'), ('tst1-31', 'tst1', '31', 31, 'Nidoran ♂', 'INT'), "
      "('tst1-40', 'tst1', '40', 40, 'Basic Fire Energy', 'INT'), ('tst1-50', 'tst1', '50', 50, 'Mew', 'INT'), "
      "('tst1-51', 'tst1', '51', 51, 'Mewtwo', 'INT')");
  // Mewtwo's CardTrader id is another set's product: kept, and that product offered to nobody.
  noto("tst1-51", 800090);
  noto("base1-10", 800080);
  prova::scrivi_file(
      lavoro.file("singles.json"),
      lista(json::array({prodotto(800020, "Unown [B]", 9200), prodotto(800010, "Unown [A]", 9200),
                         prodotto(800001, "Pichu [Thunder Jolt]", 9200), prodotto(800002, "Pichu [Nap]", 9200),
                         prodotto(800003, "Pichu", 9200), prodotto(800031, "Arceus [Judgment]", 9200),
                         prodotto(800030, "Arceus", 9200), prodotto(800040, "Nidoran [M] [Horn Attack]", 9200),
                         prodotto(800041, "Nidoran [F] [Scratch]", 9200), prodotto(800050, "Fire Energy", 9200),
                         prodotto(800080, "Mew", 9200), prodotto(800090, "Mewtwo", 9200)}))
          .dump());
  CMStats s = importa_catalogo(db, lavoro.file("singles.json"), std::nullopt);
  EXPECT_EQ(s.prodotti, 12);
  imposta_nomi_espansioni(db, {{9200, "Prova Omonimi"}});
  EXPECT_EQ(match_expansions(db), 1);
  s = match_products(db);
  EXPECT_EQ(s.carte_abbinate, 7);
  EXPECT_EQ(s.sigillati_abbinati, 0);
  EXPECT_EQ(sql("SELECT oggetto_id, id_esterno, conferma FROM id_esterni WHERE oggetto_id LIKE 'tst1-%' "
                "ORDER BY oggetto_id"),
            "tst1-12|800020|auto\n"
            "tst1-3|800010|auto\n"
            "tst1-30|800041|auto\n"
            "tst1-31|800040|auto\n"
            "tst1-40|800050|auto\n"
            "tst1-5|800031|auto\n"
            "tst1-51|800090|auto\n"
            "tst1-A|800030|auto");
  EXPECT_EQ(match_products(db).carte_abbinate, 0);

  // Image codes go to the expansions that exist only.
  imposta_codici_immagine(db, {{9200, "PRV"}, {9999, "XX"}});
  EXPECT_EQ(sql("SELECT id, nome, quote(codice_img) FROM cm_expansions ORDER BY id"), "9200|Prova Omonimi|'PRV'");
}

TEST_F(Cardmarket, FileGuastiEMancanti) {
  // The guide without its date: today's prices.
  cm.senza_data();
  noto("base1-4", *prova::FakeCardmarket::id_di("base1-4"));
  CMStats s = aggiorna_tutto(db, cartella, opzioni());
  EXPECT_GT(s.prezzi, 0);
  EXPECT_EQ(sql("SELECT DISTINCT data FROM prezzi_mercato WHERE fonte = 'cardmarket'"),
            core::db::now_iso().substr(0, 10));
  const std::string ieri = prova::leggi_file(cartella / "products_singles_6.json");
  const std::string righe = sql("SELECT COUNT(*), MAX(updated_at) FROM cm_products");

  struct Caso {
    std::string nome;
    std::function<void()> prepara;
    std::string errore;
    bool file_di_ieri;
  };
  const std::vector<Caso> casi = {
      {"404", [&] { cm.stato("singles", 404); },
       "GET " + cm.host() + "/productCatalog/productList/products_singles_6.json: HTTP 404 Not Found", true},
      {"server", [&] { cm.stato("nonsingles", 503); },
       "GET " + cm.host() + "/productCatalog/productList/products_nonsingles_6.json: HTTP 503 Service Unavailable",
       true},
      {"JSON troncato", [&] { cm.tronca("singles"); }, "Il file products_singles_6.json non è valido: JSON interrotto",
       false},
      {"senza products",
       [&] {
         cm.imposta("singles", {{"version", 1}});
       },
       "Il file products_singles_6.json non è valido: manca «products»", false},
      {"senza idProduct",
       [&] {
         cm.imposta("singles", lista(json::array({prodotto(*prova::FakeCardmarket::id_di("base1-4"), "Cambiato", 1523),
                                                  {{"name", "Mew"}}})));
       },
       "Il file products_singles_6.json non è valido: un prodotto senza «idProduct»", false},
  };
  for (const auto& c : casi) {
    cm.ripristina();
    prova::scrivi_file(cartella / "products_singles_6.json", ieri);
    c.prepara();
    try {
      aggiorna_tutto(db, cartella, opzioni());
      ADD_FAILURE() << c.nome << ": nessun errore";
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.errore.size()), c.errore) << c.nome;
    }
    EXPECT_EQ(prova::leggi_file(cartella / "products_singles_6.json") == ieri, c.file_di_ieri) << c.nome;
    // Nothing of a failed staging is left.
    EXPECT_EQ(sql("SELECT COUNT(*), MAX(updated_at) FROM cm_products"), righe) << c.nome;
    EXPECT_EQ(
        sql("SELECT nome FROM cm_products WHERE id = " + std::to_string(*prova::FakeCardmarket::id_di("base1-4"))),
        "Charizard [Fire Spin]")
        << c.nome;
  }

  // Without downloads: the singles file is required, the others are not.
  prova::CartellaTemp vuota;
  try {
    aggiorna_tutto(db, vuota.percorso(), opzioni(false));
    ADD_FAILURE() << "nessun errore";
  } catch (const core::Errore& e) {
    EXPECT_EQ(std::string(e.what()), "manca il file " + (vuota.percorso() / "products_singles_6.json").string());
  }
  prova::scrivi_file(vuota.file("products_singles_6.json"), ieri);
  s = aggiorna_tutto(db, vuota.percorso(), opzioni(false));
  EXPECT_EQ(s.prezzi, 0);
  EXPECT_EQ(s.prodotti, static_cast<long long>(prova::FakeCardmarket::singles()["products"].size()));

  // A broken data file stops the step before anything is downloaded or written.
  nomi(json::array());
  const auto prima = cm.richieste().size();
  EXPECT_THROW(aggiorna_tutto(db, cartella, opzioni()), core::Errore);
  EXPECT_EQ(cm.richieste().size(), prima);
}

}  // namespace
