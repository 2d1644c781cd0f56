// Two nights of the real brivalto-notturno, installed with its data files beside it, against the
// fake TCGdex, CardTrader, Cardmarket, logo host and control panel, and a real vsftpd with TLS
// whose folder the maker's site serves. The first night starts from the published package, the
// second from the first's store; the server's folder is read on disk and through its transfer log,
// and the desktop's check, download and apply run on the published manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/db.h"
#include "core/distribuzione.h"
#include "core/gzip.h"
#include "job/pubblica.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/peers/fake_cardmarket.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/peers/fake_loghi.h"
#include "tests/peers/fake_pannello.h"
#include "tests/peers/fake_tcgdex.h"
#include "tests/peers/server_ftps.h"
#include "tests/peers/sito.h"
#include "tests/support/supporto.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using json = nlohmann::ordered_json;
using Contenuto = std::map<std::string, std::string>;

#define SERVE_VSFTPD \
  if (!prova::ServerFtps::disponibile()) GTEST_SKIP() << "vsftpd needs root and the ftp user"

constexpr long long CARTE_SINTETICHE = 10000;
// The panel decides for a card that the catalogue does not have.
constexpr const char* CARTA_MANCANTE = "xx9-404";

json blueprint(long long id, const std::string& nome, const std::string& numero, json extra = json::object()) {
  json b = {{"id", id}, {"category_id", 73}, {"name", nome}, {"fixed_properties", {{"collector_number", numero}}}};
  for (const auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

// Twin Eevees that no pass tells apart by number: CardTrader's order of the two decides.
json gemelli(const std::string& numero_4201, const std::string& numero_4203) {
  return json::array({blueprint(4201, "Eevee", numero_4201), blueprint(4203, "Eevee", numero_4203)});
}

// The published store: the fixture's catalogue with its special cases, the twin set and enough
// synthetic cards for the night's sanity check.
void semina(const std::string& path) {
  auto db = prova::store_fixture(path);
  db.exec(
      "INSERT INTO espansioni (id, serie_id, codice, nome_en, regione) VALUES "
      "('tw1', 'sv', 'TW1', 'Gemelli di Prova', 'INT'), ('syn1', 'sv', 'SYN', 'Sintetica', 'INT');"
      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) VALUES "
      "('tw1-20', 'tw1', '020', 20, 'Eevee', 'INT'), ('tw1-21', 'tw1', '021', 21, 'Eevee', 'INT')");
  SQLite::Statement q(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione) "
                      "SELECT 'syn1-' || i, 'syn1', CAST(i AS TEXT), i, 'Sintetica ' || i, 'INT' FROM n");
  q.bind(1, static_cast<int64_t>(CARTE_SINTETICHE));
  q.exec();
}

// Every file under `cartella`, by path relative to it.
Contenuto contenuto(const fs::path& cartella) {
  Contenuto r;
  for (const auto& e : fs::recursive_directory_iterator(cartella))
    if (e.is_regular_file()) r[fs::relative(e.path(), cartella).string()] = prova::leggi_file(e.path());
  return r;
}

std::vector<std::string> nomi_in(const fs::path& cartella) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(cartella)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// python3's answer: hash.json names every other file of the folder with the SHA-1 of its bytes.
std::string verifica_hash(const fs::path& cartella) {
  return prova::python(
             "import sys, os, json, hashlib\n"
             "d = sys.stdin.read().strip()\n"
             "atteso = {}\n"
             "for radice, _, nomi in os.walk(d):\n"
             "    for n in nomi:\n"
             "        p = os.path.join(radice, n)\n"
             "        r = os.path.relpath(p, d)\n"
             "        if r != 'hash.json': atteso[r] = hashlib.sha1(open(p, 'rb').read()).hexdigest()\n"
             "letto = json.load(open(os.path.join(d, 'hash.json')))\n"
             "print('uguale' if letto == atteso and atteso else 'diverso: %d/%d' % (len(letto), len(atteso)))\n",
             cartella.string())
      .testo;
}

std::string data_utc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A package version is a second: the next night must export in a later one.
void aspetta_dopo(const std::string& versione) {
  while (dist::versione_da_iso(core::db::now_iso()) <= versione)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct Notte {
  int codice = -1;
  std::string uscita, errori;
  json manifest;
};

struct Banco {
  prova::ServerFtps ftp;
  fs::path radice = ftp.radice() / "brivalto";
  fs::path catalogo = radice / "catalogo";
  prova::Sito sito{catalogo};
  prova::FakeTcgdex tc;
  prova::FakeCardTrader ct;
  prova::FakeCardmarket cm;
  prova::FakeLoghi loghi;
  prova::FakePannello pannello;
  prova::CartellaTemp lavoro, installato;
  fs::path binario = installato.percorso() / "brivalto-notturno";
  fs::path store = lavoro.percorso() / "job" / "job.db";
  int notti = 0;

  Banco() {
    // Installed as a release lays it out: the command with core/data and core/assets beside it,
    // the Japanese logo list pointing at the fake logo host, and one logo shipped with it.
    fs::copy_file(BRIVALTO_NOTTURNO, binario);
    fs::create_directories(installato.percorso() / "core" / "data");
    for (const auto& f : fs::directory_iterator(prova::SORGENTI / "core" / "data"))
      fs::copy_file(f.path(), installato.percorso() / "core" / "data" / f.path().filename());
    auto storici = json::parse(prova::leggi_file(prova::SORGENTI / "core" / "data" / "jp_storici.json"));
    storici["loghi_id"] = {{"jp-ADV1", {loghi.indirizzo() + "/logos/adv1.png"}}};
    prova::scrivi_file(installato.percorso() / "core" / "data" / "jp_storici.json", storici.dump());
    fs::create_directories(installato.percorso() / "core" / "assets" / "loghi");
    prova::scrivi_file(installato.percorso() / "core" / "assets" / "loghi" / "svp.webp", prova::FakeLoghi::webp(700));
    loghi.imposta("/logos/adv1.png", {200, "image/png", prova::FakeLoghi::png(1500)});

    tc.con_prezzi();
    ct.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}}}));
    ct.imposta_espansioni(json::array({{{"id", 401}, {"game_id", 5}, {"code", "bs"}, {"name", "Base Set"}},
                                       {{"id", 402}, {"game_id", 5}, {"code", "tw1"}, {"name", "Gemelli di Prova"}}}));
    const auto id_cm = [](const char* carta) { return *prova::FakeCardmarket::id_di(carta); };
    ct.imposta_blueprints(
        401, json::array({blueprint(4001, "Pikachu", "058/102", {{"card_market_ids", {id_cm("base1-58")}}}),
                          blueprint(4002, "Alakazam", "001/102", {{"card_market_ids", {id_cm("base1-1")}}})}));
    ct.imposta_blueprints(402, gemelli("1", "2"));
    pannello.imposta_decisioni(json::array({{{"carta", CARTA_MANCANTE}, {"fonte", "cardmarket"}, {"id", 123}}}));
  }

  std::vector<std::pair<std::string, std::string>> ambiente() const {
    return {{"FTP_HOST", ftp.host()},
            {"FTP_USER", ftp.utente()},
            {"FTP_PASSWORD", ftp.password()},
            {"FTP_DIR", "/brivalto/catalogo"},
            {"FTP_CA_FILE", ftp.ca_file()},
            {"CARDTRADER_TOKEN", ct.token()},
            {"BASE_URL", sito.base()},
            {"PANNELLO_URL", pannello.url()},
            {"PANNELLO_SEGRETO", pannello.segreto()},
            {"RUN_URL", "https://ci.brivalto.it/notti/42"},
            {"TCGDEX_URL", tc.base()},
            {"CARDTRADER_URL", ct.base()},
            {"CARDMARKET_URL", cm.host()}};
  }

  // The command with exactly this environment; its standard error kept in a file.
  Notte notte() {
    const std::string errori = lavoro.file("stderr-" + std::to_string(++notti) + ".txt");
    std::string comando = "env -i";
    for (const auto& [k, v] : ambiente()) comando += " " + prova::virgolette(k + "=" + v);
    comando += " " + prova::virgolette(binario.string()) + " " + prova::virgolette(store.string()) + " 2> " +
               prova::virgolette(errori);
    const auto u = prova::esegui(comando);
    Notte n{u.codice, u.testo, prova::leggi_file(errori), nullptr};
    if (n.codice == 0) n.manifest = json::parse(n.uscita);
    return n;
  }

  // No secret of the environment in what the night printed.
  void senza_segreti(const Notte& n) const {
    for (const std::string& s : {ftp.password(), ct.token(), pannello.segreto()}) {
      EXPECT_EQ(n.uscita.find(s), std::string::npos) << s;
      EXPECT_EQ(n.errori.find(s), std::string::npos) << s;
    }
  }

  std::string sql_store(const std::string& query) const {
    const auto u = prova::esegui("sqlite3 -batch -noheader " + prova::virgolette(store.string()), query);
    EXPECT_EQ(u.codice, 0) << query;
    return u.testo;
  }
};

bool contiene(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(DueNotti, DalPacchettoPubblicatoAllaPausa) {
  SERVE_VSFTPD;
  Banco b;
  fs::create_directories(b.catalogo / "storico");

  // The site's state before the first night: a package of the seeded store, and a price-history
  // file of an earlier night whose point no store holds any more.
  prova::CartellaTemp seme;
  semina(seme.file("seme.db"));
  const auto manifest_seme = dist::esporta(seme.file("seme.db"), b.catalogo, b.sito.base());
  const std::string giorno_vecchio = data_utc(std::time(nullptr) - 3 * 86400);
  const json storico_vecchio = {{"v", 1},
                                {"espansione", "sv01"},
                                {"aggiornato", giorno_vecchio + "T03:00:00Z"},
                                {"carta", {{"sv01-081", {{"cm", json::array({json::array({giorno_vecchio, 9.99})})}}}}},
                                {"prodotto", json::object()}};
  prova::scrivi_file(b.catalogo / "storico" / "sv01.json.gz", core::gzip::comprimi(storico_vecchio.dump()));
  ASSERT_EQ(prova::esegui("chown -R ftp " + prova::virgolette(b.radice.string())).codice, 0);

  // Night 1: no job store yet.
  aspetta_dopo(manifest_seme["versione"]);
  const auto t1 = std::chrono::steady_clock::now();
  const Notte n1 = b.notte();
  const auto secondi_1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  ASSERT_EQ(n1.codice, 0) << n1.errori.substr(n1.errori.size() > 4000 ? n1.errori.size() - 4000 : 0);
  b.senza_segreti(n1);
  std::cout << "night 1: " << secondi_1 << " s\n";
  EXPECT_NE(n1.errori.find("INFO pubblica: base scaricata: versione " + manifest_seme["versione"].get<std::string>()),
            std::string::npos);

  const std::string v1 = n1.manifest["versione"];
  const std::string pacchetto_1 = "catalogo-" + v1 + ".db.gz";
  EXPECT_NE(v1, manifest_seme["versione"]);
  EXPECT_TRUE(n1.manifest["attivato"].get<bool>());
  EXPECT_GE(n1.manifest["conteggi"]["carte"].get<long long>(), CARTE_SINTETICHE);
  const auto avvisi_1 = n1.manifest["avvisi"].get<std::vector<std::string>>();
  EXPECT_TRUE(
      contiene(avvisi_1, std::string("Abbinamento manuale non applicato: ") + CARTA_MANCANTE + ": carta non trovata"))
      << n1.manifest["avvisi"].dump();
  ASSERT_EQ(b.pannello.rapporti().size(), 1u);
  const auto r1 = b.pannello.rapporti()[0];
  EXPECT_EQ(r1["esito"], "avvisi");
  EXPECT_EQ(r1["versione"], v1);
  EXPECT_EQ(r1["run_url"], "https://ci.brivalto.it/notti/42");
  EXPECT_EQ(r1["avvisi"], n1.manifest["avvisi"]);

  // The catalogue folder: the seed's package kept, tonight's with its manifest copy, the live
  // manifest, .htaccess and the price history.
  EXPECT_EQ(nomi_in(b.catalogo),
            (std::vector<std::string>{".htaccess", manifest_seme["file"].get<std::string>(), pacchetto_1,
                                      "manifest-" + v1 + ".json", "manifest.json", "storico"}));
  EXPECT_EQ(prova::leggi_file(b.catalogo / ".htaccess"), core::pubblica::HTACCESS);
  const std::string manifest_1 = prova::leggi_file(b.catalogo / "manifest.json");
  auto pubblicato = json::parse(manifest_1);
  auto restituito = n1.manifest;
  for (const char* k : {"avvisi", "conteggi", "attivato"}) restituito.erase(k);
  EXPECT_EQ(pubblicato, restituito);
  EXPECT_EQ(pubblicato["url"], b.sito.base() + "/" + pacchetto_1);
  const auto servito =
      prova::esegui("curl -sf " + prova::virgolette(pubblicato["url"].get<std::string>()) + " | sha256sum");
  ASSERT_EQ(servito.codice, 0);
  EXPECT_EQ(servito.testo.substr(0, 64), pubblicato["sha256"].get<std::string>());

  // The incremental folders, each with its hash.json.
  const fs::path storico = b.catalogo / "storico", loghi = b.radice / "loghi",
                 abbinamenti = b.radice / "privato" / "abbinamenti";
  for (const auto& f : {storico, loghi, abbinamenti}) EXPECT_EQ(verifica_hash(f), "uguale\n") << f;
  const auto loghi_1 = contenuto(loghi);
  EXPECT_EQ(loghi_1.count("svp.webp"), 1u);
  EXPECT_EQ(loghi_1.count("jp-ADV1.png"), 1u);
  // The sets without a TCGdex logo point at the site's copy, beside the catalogue folder.
  const std::string sito_loghi = b.sito.base().substr(0, b.sito.base().rfind('/')) + "/loghi/";
  EXPECT_EQ(b.sql_store("SELECT id, logo_path FROM espansioni WHERE id IN ('svp', 'jp-ADV1', 'sv01') ORDER BY id"),
            "jp-ADV1|" + sito_loghi + "jp-ADV1.png\nsv01|https://assets.tcgdex.net/en/sv/sv01/logo\nsvp|" + sito_loghi +
                "svp.webp\n");
  EXPECT_NE(n1.errori.find("INFO pubblica: espansioni con il logo preso dal sito: 2"), std::string::npos);
  EXPECT_TRUE(fs::exists(storico / "indice.json"));
  EXPECT_TRUE(fs::exists(abbinamenti / "indice.json"));
  EXPECT_TRUE(fs::exists(abbinamenti / "esp" / "tw1.json"));
  EXPECT_EQ(b.sql_store("SELECT oggetto_id FROM ct_map WHERE blueprint_id IN (4201, 4203) ORDER BY blueprint_id"),
            "tw1-20\ntw1-21\n");

  // The desktop updates a user's store from the site: copies and the hand-set id stay.
  prova::CartellaTemp utente;
  const std::string db_utente = utente.file("brivalto.db");
  {
    auto db = prova::store_fixture(db_utente);
    db.exec(
        "INSERT OR REPLACE INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) "
        "VALUES ('carta', 'sv01-081', 'cardmarket', '999001', 'manuale', '2025-02-01T10:00:00+00:00')");
  }
  const std::string dati_utente = prova::dump_utente(db_utente);
  const std::string manuale =
      "SELECT oggetto_id, fonte, id_esterno, conferma FROM id_esterni WHERE conferma = "
      "'manuale' AND oggetto_tipo = 'carta' AND oggetto_id = 'sv01-081'";
  {
    auto db = core::db::connect(db_utente);
    const auto agg = dist::controlla(db, {.manifest_url = b.sito.manifest()});
    ASSERT_TRUE(agg);
    EXPECT_EQ(agg->versione, v1);
    const auto catalogo = dist::scarica(*agg, utente.percorso() / "aggiornamenti");
    dist::applica(db, catalogo);
    EXPECT_EQ(dist::versione_locale(db), v1);
    EXPECT_FALSE(dist::controlla(db, {.manifest_url = b.sito.manifest()}));
  }
  EXPECT_EQ(prova::dump_utente(db_utente), dati_utente);
  EXPECT_EQ(prova::sql(db_utente, manuale), "sv01-081|cardmarket|999001|manuale\n");
  EXPECT_EQ(prova::sql(db_utente, "SELECT COUNT(*) FROM carte"),
            std::to_string(n1.manifest["conteggi"]["carte"].get<long long>()) + "\n");

  // Night 2, on night 1's store: CardTrader swaps the twins, Cardmarket has no price guide, the
  // panel pauses publication.
  b.ct.imposta_blueprints(402, gemelli("2", "1"));
  b.cm.stato("prices", 404);
  b.pannello.imposta_pausa(true);
  const auto storico_1 = contenuto(storico), abbinamenti_1 = contenuto(abbinamenti);
  const auto caricati_1 = b.ftp.caricati().size();
  const auto richieste_sito_1 = b.sito.richieste().size();
  aspetta_dopo(v1);

  const auto t2 = std::chrono::steady_clock::now();
  const Notte n2 = b.notte();
  const auto secondi_2 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
  ASSERT_EQ(n2.codice, 0) << n2.errori.substr(n2.errori.size() > 4000 ? n2.errori.size() - 4000 : 0);
  b.senza_segreti(n2);
  std::cout << "night 2: " << secondi_2 << " s\n";
  EXPECT_EQ(n2.errori.find("base scaricata"), std::string::npos);

  const std::string v2 = n2.manifest["versione"];
  const std::string pacchetto_2 = "catalogo-" + v2 + ".db.gz";
  EXPECT_GT(v2, v1);
  EXPECT_FALSE(n2.manifest["attivato"].get<bool>());
  const auto avvisi_2 = n2.manifest["avvisi"].get<std::vector<std::string>>();
  EXPECT_TRUE(contiene(
      avvisi_2, "Cardmarket: GET " + b.cm.host() + "/productCatalog/priceGuide/price_guide_6.json: HTTP 404 Not Found"))
      << n2.manifest["avvisi"].dump();
  // TCGdex's prices stood in for the guide, card by card: their progress on lines of its own.
  const std::string carte_2 = std::to_string(n2.manifest["conteggi"]["carte"].get<long long>());
  EXPECT_NE(n2.errori.find("\nprezzi 100/" + carte_2 + "\n"), std::string::npos);
  EXPECT_EQ(n1.errori.find("\nprezzi "), std::string::npos);
  const auto r2 = b.pannello.rapporti().back();
  EXPECT_EQ(r2["versione"], v2);
  EXPECT_FALSE(r2["attivato"].get<bool>());

  // Published but not live.
  EXPECT_EQ(prova::leggi_file(b.catalogo / "manifest.json"), manifest_1);
  EXPECT_TRUE(fs::exists(b.catalogo / pacchetto_2));
  auto copia = json::parse(prova::leggi_file(b.catalogo / ("manifest-" + v2 + ".json")));
  restituito = n2.manifest;
  for (const char* k : {"avvisi", "conteggi", "attivato"}) restituito.erase(k);
  EXPECT_EQ(copia, restituito);

  // The twins are back on last night's cards: nothing but their order told them apart.
  EXPECT_EQ(b.sql_store("SELECT oggetto_id FROM ct_map WHERE blueprint_id IN (4201, 4203) ORDER BY blueprint_id"),
            "tw1-20\ntw1-21\n");
  EXPECT_NE(n2.errori.find("INFO distribuzione: abbinamenti esistenti mantenuti: ct_map=2"), std::string::npos);

  // Tonight's transfers, folder by folder: exactly the files whose bytes changed, the index last
  // of its folder's files, hash.json after it.
  const auto tutti = b.ftp.caricati();
  const std::vector<std::string> stanotte(tutti.begin() + static_cast<long>(caricati_1), tutti.end());
  // Below the folder, or only in it.
  const auto caricati_in = [&](const std::string& cartella, bool sotto = true) {
    std::vector<std::string> r;
    const std::string prefisso = cartella + "/";
    for (auto p : stanotte) {
      if (p.rfind(prefisso, 0) != 0) continue;
      p = p.substr(prefisso.size());
      if (!sotto && p.find('/') != std::string::npos) continue;
      if (p.size() > 5 && p.substr(p.size() - 5) == ".part") p.resize(p.size() - 5);
      r.push_back(p);
    }
    return r;
  };
  const auto cambiati = [](const Contenuto& prima, const Contenuto& dopo) {
    std::vector<std::string> r;
    for (const auto& [nome, dati] : dopo) {
      if (nome == "hash.json") continue;
      const auto it = prima.find(nome);
      if (it == prima.end() || it->second != dati) r.push_back(nome);
    }
    return r;
  };
  struct Cartella {
    std::string remota;
    const Contenuto* prima;
    fs::path su_disco;
    bool con_indice;
  };
  const Cartella cartelle[] = {{"/brivalto/catalogo/storico", &storico_1, storico, true},
                               {"/brivalto/loghi", &loghi_1, loghi, false},
                               {"/brivalto/privato/abbinamenti", &abbinamenti_1, abbinamenti, true}};
  for (const auto& c : cartelle) {
    auto inviati = caricati_in(c.remota);
    ASSERT_FALSE(inviati.empty()) << c.remota;
    EXPECT_EQ(inviati.back(), "hash.json") << c.remota;
    inviati.pop_back();
    if (c.con_indice) {
      ASSERT_FALSE(inviati.empty()) << c.remota;
      EXPECT_EQ(inviati.back(), "indice.json") << c.remota;
    }
    auto attesi = cambiati(*c.prima, contenuto(c.su_disco));
    std::sort(inviati.begin(), inviati.end());
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(inviati, attesi) << c.remota;
    EXPECT_EQ(verifica_hash(c.su_disco), "uguale\n") << c.remota;
  }
  EXPECT_TRUE(caricati_in("/brivalto/loghi").size() == 1u) << "the logos did not change";
  EXPECT_EQ(caricati_in("/brivalto/catalogo", false),
            (std::vector<std::string>{pacchetto_2, ".htaccess", "manifest-" + v2 + ".json"}));

  // Night 1's published history went into night 2's file: read from the site, merged, sent.
  const auto richieste_sito = b.sito.richieste();
  EXPECT_TRUE(contiene(
      std::vector<std::string>(richieste_sito.begin() + static_cast<long>(richieste_sito_1), richieste_sito.end()),
      "/catalogo/storico/sv01.json.gz"));
  const auto letto = json::parse(core::gzip::decomprimi(prova::leggi_file(storico / "sv01.json.gz"), 1u << 26));
  const auto& punti = letto["carta"]["sv01-081"]["cm"];
  EXPECT_TRUE(std::find(punti.begin(), punti.end(), json::array({giorno_vecchio, 9.99})) != punti.end())
      << punti.dump();
  EXPECT_GT(punti.size(), 1u) << punti.dump();
}

// A wrong command line prints the usage; a malformed environment ends the night before anything
// is touched, without quoting a secret.
TEST(DueNotti, RigaDiComandoEAmbienteSbagliati) {
  prova::CartellaTemp t;
  const std::string store = t.file("job/job.db");
  struct Caso {
    const char* nome;
    std::string ambiente, argomenti;
    int codice;
    std::string errori;
  };
  const Caso casi[] = {
      {"no store", "", "", 2, "uso: brivalto-notturno STORE"},
      {"two stores", "", prova::virgolette(store) + " altro.db", 2, "uso: brivalto-notturno STORE"},
      {"an option", "", "--aiuto", 2, "uso: brivalto-notturno STORE"},
      {"a plain-http site", "BASE_URL=http://www.brivalto.it/catalogo", prova::virgolette(store), 1,
       "BASE_URL non valido: «http://www.brivalto.it/catalogo»\n"},
      {"a bad port", "FTP_HOST=ftp.brivalto.it:70000", prova::virgolette(store), 1,
       "FTP_HOST non valido: «ftp.brivalto.it:70000»\n"},
      {"a secret with a line break", "\"PANNELLO_SEGRETO=$(printf 'Segreto-Q9\\nX')\"", prova::virgolette(store), 1,
       "PANNELLO_SEGRETO non valido\n"},
  };
  for (const auto& c : casi) {
    const auto u = prova::esegui("env -i " + c.ambiente + " " + prova::virgolette(BRIVALTO_NOTTURNO) + " " +
                                 c.argomenti + " 2>" + prova::virgolette(t.file("errori")));
    const auto errori = prova::leggi_file(t.file("errori"));
    EXPECT_EQ(u.codice, c.codice) << c.nome;
    EXPECT_EQ(u.testo, "") << c.nome;
    if (c.codice == 2)
      EXPECT_EQ(errori.rfind(c.errori, 0), 0u) << c.nome << ": " << errori;
    else
      EXPECT_EQ(errori, c.errori) << c.nome;
    EXPECT_EQ(errori.find("Segreto-Q9"), std::string::npos) << c.nome;
    EXPECT_FALSE(fs::exists(t.percorso() / "job")) << c.nome;
  }
}

// A night that fails its sanity check: the failure report reaches the panel, nothing goes to
// standard output, and the command exits with 1.
TEST(DueNotti, NotteFallitaEsceConUno) {
  prova::FakeTcgdex tc;
  prova::FakeCardmarket cm;
  prova::FakePannello pannello;
  prova::CartellaTemp t;
  const std::string store = t.file("job.db");
  { auto db = core::db::connect(store); }
  std::string comando = "env -i";
  for (const auto& [k, v] :
       std::vector<std::pair<std::string, std::string>>{{"BASE_URL", "http://127.0.0.1:9/catalogo"},
                                                        {"PANNELLO_URL", pannello.url()},
                                                        {"PANNELLO_SEGRETO", pannello.segreto()},
                                                        {"TCGDEX_URL", tc.base()},
                                                        {"CARDMARKET_URL", cm.host()}})
    comando += " " + prova::virgolette(k + "=" + v);
  comando += " " + prova::virgolette(BRIVALTO_NOTTURNO) + " " + prova::virgolette(store) + " 2>" +
             prova::virgolette(t.file("errori"));
  const auto u = prova::esegui(comando);
  EXPECT_EQ(u.codice, 1);
  EXPECT_EQ(u.testo, "");
  const auto errori = prova::leggi_file(t.file("errori"));
  EXPECT_NE(errori.find("ERROR pubblica: notte fallita: catalogo sospetto ("), std::string::npos) << errori;
  ASSERT_EQ(pannello.rapporti().size(), 1u);
  EXPECT_EQ(pannello.rapporti()[0]["esito"], "errore");
  EXPECT_EQ(pannello.rapporti()[0]["errore"].get<std::string>().rfind("catalogo sospetto (", 0), 0u);
  EXPECT_FALSE(fs::exists(t.percorso() / "dist"));
}

}  // namespace
