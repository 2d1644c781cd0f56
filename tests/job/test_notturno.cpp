// The whole night on a real job store, with the rebuild replaced by a synthetic one that fills the
// store in one transaction: the sanity checks, the starting store, the logos, the counts, the local
// files without FTP host and the uploads to a real vsftpd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/catalogo.h"
#include "core/db.h"
#include "core/log.h"
#include "core/testo.h"
#include "job/pubblica_notturno.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/peers/fake_pannello.h"
#include "tests/peers/server_ftps.h"
#include "tests/support/supporto.h"

namespace {

namespace fs = std::filesystem;
namespace pub = core::pubblica;
using Json = pub::Json;

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in the
// test's body, and before the server is built. In a helper it would leave the helper and let the
// test go on.
#define SERVE_VSFTPD \
  if (!prova::ServerFtps::disponibile()) GTEST_SKIP() << "vsftpd needs root and the ftp user"

// Nothing listens here: a base address that cannot be reached.
constexpr const char* IRRAGGIUNGIBILE = "http://127.0.0.1:9/brivalto/catalogo";

// Exactly `n` cards in one expansion, in one transaction.
void riempi(core::Db& db, long long n) {
  // The delete and the inserts below become visible together at the commit. Without an open
  // transaction SQLite would commit each statement on its own.
  core::db::Transazione t(db);
  // The function can run again on a filled store: the series and the expansion are kept if
  // present, while the cards are deleted and made anew, so a store of 100,000 filled with 95,000
  // ends with 95,000. Ids and prices are not named here, and the tests that prepare a previous
  // night rely on finding them afterwards.
  db.exec(
      "INSERT OR IGNORE INTO serie (id, nome) VALUES ('sx', 'Serie di prova');"
      "INSERT OR IGNORE INTO espansioni (id, serie_id, nome_en, regione) VALUES ('sx1', 'sx', 'Prova', 'INT');"
      "DELETE FROM carte");
  // The recursion starts at 1 and adds one while i is below the bound: for 3 it yields 1, 2, 3,
  // hence sx1-1, sx1-2 and sx1-3. The starting row does not depend on the bound, so `n` must be at
  // least 1.
  SQLite::Statement q(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO carte (id, espansione_id, numero, nome_en, regione) "
                      "SELECT 'sx1-' || i, 'sx1', CAST(i AS TEXT), 'Carta ' || i, 'INT' FROM n");
  // The cast picks the 64-bit overload of bind. Where int64_t is a long, a bare long long is a
  // different type and the call could be ambiguous.
  q.bind(1, static_cast<int64_t>(n));
  q.exec();
  t.commit();
}

// A store of 100,000 cards, built once for the test program and copied by each night.
const fs::path& store_centomila() {
  // Declared before the path, so the folder exists when the file is built in it and stays until
  // the program ends.
  static prova::CartellaTemp cartella;
  // The lambda runs at the first call and later calls return the same path. Tests must copy this
  // file and never open it for a night, or the next test would start from a changed count.
  static const fs::path p = [] {
    const fs::path f = cartella.percorso() / "centomila.db";
    // This connection closes when the lambda returns, before a caller can copy the file.
    auto db = core::db::connect(f.string());
    riempi(db, 100000);
    return f;
  }();
  return p;
}

// Opens a connection of its own, to be used once the night has returned. A path without a file
// would not fail here: connect makes a new store with its tables, as Conteggi relies on, and the
// count would be 0.
long long carte_in(const fs::path& store) {
  auto db = core::db::connect(store.string());
  return db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
}

// The names come out in the order the object iterates them, so comparing the result with the lists
// below checks the order of the report's keys as well as their presence.
std::vector<std::string> chiavi(const Json& j) {
  std::vector<std::string> r;
  for (const auto& [k, _] : j.items()) r.push_back(k);
  return r;
}

// The keys of a night that published or left its files ready, with or without warnings. The
// outcome is told by "esito", not by a different set of keys.
const std::vector<std::string> CHIAVI_SUCCESSO = {"azione",     "ts",      "esito",       "versione", "file",
                                                  "dimensione", "sha256",  "attivato",    "conteggi", "avvisi",
                                                  "durata_s",   "run_url", "abbinamenti", "controllo"};
// A failed night has no package to describe: version, counts, warnings and the gate's figures are
// absent rather than null, and "errore" carries the text.
const std::vector<std::string> CHIAVI_FALLIMENTO = {"azione", "ts", "esito", "errore", "durata_s", "run_url"};

// Matches a whole line, level and logger name included, so "WARNING pubblica: ..." does not match
// the same text logged at another level.
bool ha_riga(const core::log::Cattura& log, const std::string& riga) {
  const auto t = log.testi();
  return std::find(t.begin(), t.end(), riga) != t.end();
}

// The package's version counts seconds: two nights in one second would publish one name twice.
void aspetta_nuovo_secondo() {
  // Rounds up to the next whole second and adds a small margin: from 12:00:03.400 the wait ends at
  // 12:00:04.010. Call it between two nights whose packages must have different names.
  const auto ora = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(ora) + std::chrono::milliseconds(10));
}

// The fixture gives each test its own store, data files, logo folder, fake panel and captured log.
// A test takes the options from opzioni(), wraps or replaces their rebuild, runs the night on
// `store`, then reads the returned manifest, the files under `dist`, the panel's reports and the
// log.
class Notturno : public ::testing::Test {
 protected:
  prova::CartellaTemp lavoro;
  prova::CartellaTemp dati;
  prova::CartellaTemp loghi;
  // Built from `lavoro`, and members are initialised in the order they are declared, so `lavoro`
  // must stay above this field and the next. The file does not exist until a test or a night makes
  // it.
  fs::path store = lavoro.percorso() / "job.db";
  // No option carries this path: the night is expected to put its output in a folder "dist" beside
  // the store, just as it keeps the Cardmarket downloads in "cardmarket" there.
  fs::path dist = lavoro.percorso() / "dist";
  prova::FakePannello pannello;
  core::log::Cattura log;

  // The shipped data files, but a Japanese logo list without addresses: no night reaches the web.
  void SetUp() override {
    // A copy rather than the source folder itself, because tests overwrite one of these files.
    for (const auto& f : fs::directory_iterator(prova::SORGENTI / "core" / "data"))
      fs::copy_file(f.path(), dati.percorso() / f.path().filename());
    // Must come after the loop: copy_file without options throws when its target already exists.
    prova::scrivi_file(dati.percorso() / "jp_storici.json", R"({"serie": {}, "espansioni": []})");
    core::catalogo::imposta_data_dir(dati.percorso());
  }
  // The data folder is a setting outside the fixture. It is reset here, before the members are
  // destroyed, so that it never names a temporary folder already removed.
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }

  // A night whose rebuild leaves `carte` cards.
  // The options' rebuild, then `sql` on the rebuilt store.
  static pub::OpzioniNotturno poi(pub::OpzioniNotturno o, std::string sql) {
    // The previous rebuild is moved into the new closure by value. Reading it back from the
    // options at call time would find this same lambda and recurse without end.
    o.ricostruisci = [prima = o.ricostruisci, sql = std::move(sql)](core::Db& db,
                                                                    const core::distribuzione::OpzioniAggiornaTutto& a,
                                                                    core::prezzi_giorno::Listino& l) {
      // The order matters: the rebuild deletes and remakes the cards, so the extra statements run
      // on the store as the rebuild leaves it, and still before the night applies the panel's
      // decisions.
      auto avvisi = prima(db, a, l);
      db.exec(sql);
      return avvisi;
    };
    return o;
  }

  // The common night: fake panel, unreachable published catalogue, no FTP host and no CardTrader
  // token. A night run with it starts from `store` if there is one and from an empty store
  // otherwise, and leaves its files local. Tests change single fields afterwards.
  pub::OpzioniNotturno opzioni(long long carte) {
    pub::OpzioniNotturno o;
    // The address also decides where logos are said to be: its last segment gives way to "loghi",
    // as the upload test checks with /brivalto/loghi/sx1.webp.
    o.ambiente.base_url = IRRAGGIUNGIBILE;
    o.ambiente.pannello_url = pannello.url();
    o.ambiente.pannello_segreto = pannello.segreto();
    o.ambiente.run_url = "https://ci.example/run/7";
    o.loghi = loghi.percorso();
    // The count is captured by value because the closure outlives this call. The price list passed
    // in is left untouched, so a night with this rebuild has no guide and no offers to write
    // prices from.
    o.ricostruisci = [carte](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto&,
                             core::prezzi_giorno::Listino&) {
      riempi(db, carte);
      return std::vector<std::string>{};
    };
    return o;
  }

  // The one report the panel received.
  Json rapporto() {
    const auto r = pannello.rapporti();
    if (r.size() != 1) {
      // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
      // and an empty object returned. Tests that run more than one night read pannello.rapporti()
      // by index instead.
      ADD_FAILURE() << r.size() << " rapporti";
      return Json::object();
    }
    return r[0];
  }
};

TEST_F(Notturno, Conteggi) {
  {
    auto db = core::db::connect(store.string());
    // An empty store gives zeros, except the price list's day, which is null because there is no
    // price row to take it from. Comparing the dumped text checks the order of the keys too.
    EXPECT_EQ(pub::conteggi(db).dump(),
              R"({"carte":0,"espansioni":0,"sigillati":0,"listino":null,"prezzi_ultimo_giorno":0,)"
              R"("carte_con_cardmarket":0,"schema":22})");
    riempi(db, 3);
    db.exec(
        "INSERT INTO espansioni (id, nome_en) VALUES ('sx2', 'Altra');"
        "INSERT INTO prodotti (id, nome_en) VALUES ('ct-1', 'Box');"
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '2026-12-14', 1), ('carta', 'sx1-1', 'cardmarket', '2026-12-15', 1), "
        "('carta', 'sx1-2', 'cardmarket', '2026-12-15', 2), ('prodotto', 'ct-1', 'cardtrader', '2026-12-15', 9);"
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '11'), ('carta', 'sx1-2', 'cardmarket', '12'), "
        "('carta', 'sx1-3', 'cardtrader', '13'), ('prodotto', 'ct-1', 'cardmarket', '14')");
    // The newest day is 2026-12-15 and holds three rows, two of cards and one of a product; the
    // row of the 14th is not counted. Two cards have a Cardmarket id: sx1-3 has a CardTrader one,
    // and the fourth id belongs to a product. The expansions are sx1, made by riempi, and sx2.
    EXPECT_EQ(pub::conteggi(db).dump(),
              R"({"carte":3,"espansioni":2,"sigillati":1,"listino":"2026-12-15","prezzi_ultimo_giorno":3,)"
              R"("carte_con_cardmarket":2,"schema":22})");
  }
}

// The logo table: shipped .webp files first, an extra of the same stem left out; each expansion
// pointed at the site's copy unless TCGdex's asset host serves its logo.
TEST_F(Notturno, LoghiSulSito) {
  prova::CartellaTemp extra;
  prova::scrivi_file(loghi.percorso() / "sv1.webp", "webp sv1");
  prova::scrivi_file(loghi.percorso() / "sv4plus.webp", "webp sv4+");
  prova::scrivi_file(loghi.percorso() / "base1.webp", "webp base1");
  prova::scrivi_file(loghi.percorso() / "leggimi.txt", "non un logo");
  prova::scrivi_file(extra.percorso() / "sv1.png", "png sv1");
  prova::scrivi_file(extra.percorso() / "jp-s1.png", "png jp-s1");
  prova::scrivi_file(extra.percorso() / "jp-s2.png", "png jp-s2");

  // Seven files give five entries: leggimi.txt is no logo, and sv1.png yields to the shipped
  // sv1.webp because both have the stem sv1. The two other extras have no shipped rival and stay.
  EXPECT_EQ(pub::file_loghi(extra.percorso(), loghi.percorso()),
            (std::map<std::string, std::string>{{"base1.webp", "webp base1"},
                                                {"jp-s1.png", "png jp-s1"},
                                                {"jp-s2.png", "png jp-s2"},
                                                {"sv1.webp", "webp sv1"},
                                                {"sv4plus.webp", "webp sv4+"}}));
  // Without a folder of extras, or with one that does not exist, the three shipped .webp files
  // remain and nothing is thrown.
  EXPECT_EQ(pub::file_loghi(std::nullopt, loghi.percorso()).size(), 3u);
  EXPECT_EQ(pub::file_loghi(lavoro.percorso() / "manca", loghi.percorso()).size(), 3u);

  const std::string sito = "https://www.brivalto.it/brivalto/loghi";
  // One expansion before and after the call. An empty `prima` is a NULL logo; an empty `dopo`
  // means that the value before must still be there, not that NULL is expected.
  struct Caso {
    const char* nome;
    const char* id;
    std::optional<std::string> prima;
    std::optional<std::string> dopo;
  };
  const std::vector<Caso> casi = {
      {"senza logo: quello spedito, non l'extra", "sv1", std::nullopt, sito + "/sv1.webp"},
      {"un + cerca il file scritto plus", "sv4+", "https://www.altro.it/sv4.png", sito + "/sv4plus.webp"},
      {"sull'host di TCGdex resta", "base1", "https://assets.tcgdex.net/en/base/base1/logo", std::nullopt},
      {"un altro host che nomina TCGdex nel percorso no", "jp-s1", "https://x.example/assets.tcgdex.net/l.png",
       sito + "/jp-s1.png"},
      {"già puntato: non riscritto", "jp-s2", sito + "/jp-s2.png", sito + "/jp-s2.png"},
      {"nessun file: resta com'era", "xy9", "https://www.altro.it/xy9.png", std::nullopt},
  };
  auto db = core::db::connect(store.string());
  for (const auto& c : casi) {
    SQLite::Statement q(db, "INSERT INTO espansioni (id, logo_path) VALUES (?, ?)");
    q.bind(1, c.id);
    // A parameter left unbound is NULL in SQLite, which is how the case without a logo is stored.
    if (c.prima) q.bind(2, *c.prima);
    q.exec();
  }
  // An UPDATE OF trigger fires when the column is assigned, even with the value it had, so the
  // table shows needless writes that the final values cannot show. Both objects are temporary and
  // belong to this connection, hence the call below must use the same `db`.
  db.exec(
      "CREATE TEMP TABLE scritte (id TEXT);"
      "CREATE TEMP TRIGGER conta AFTER UPDATE OF logo_path ON espansioni "
      "BEGIN INSERT INTO scritte VALUES (new.id); END");

  // Four expansions end up on the site's copy: sv1, sv4+, jp-s1 and jp-s2. The last was there
  // already, so it counts in the result but not among the three writes checked at the end.
  EXPECT_EQ(pub::loghi_sul_sito(db, sito, extra.percorso(), loghi.percorso()), 4);
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    SQLite::Statement q(db, "SELECT logo_path FROM espansioni WHERE id = ?");
    q.bind(1, c.id);
    ASSERT_TRUE(q.executeStep());
    const auto atteso = c.dopo ? c.dopo : c.prima;
    // NULL is told apart from text before reading, since getString would turn it into an empty
    // string and the two could not be distinguished.
    EXPECT_EQ(q.getColumn(0).isNull() ? std::nullopt : std::optional(q.getColumn(0).getString()), atteso);
  }
  EXPECT_EQ(prova::valore_sql(db, "SELECT group_concat(id, ' ') FROM (SELECT id FROM scritte ORDER BY id)"),
            "jp-s1 sv1 sv4+");
}

// The first night: no store and no reachable catalogue, so an empty store, no drop check, and
// without FTP host every file stays under dist.
TEST_F(Notturno, PrimaNotteSenzaBaseESenzaFtp) {
  auto o = opzioni(10000);
  // Starts at -1 so that a rebuild that never ran is not mistaken for one that saw an empty store.
  long long viste = -1;
  // Copied before the member is replaced, and kept as a local because the new closure refers to
  // it. It must live until the night returns.
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    viste = db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
    EXPECT_EQ(a.cartella, lavoro.percorso() / "cardmarket");
    EXPECT_EQ(a.token, std::nullopt);
    EXPECT_EQ(a.lingue, (std::vector<std::string>{"en", "it", "ja"}));
    // Empty addresses leave the real sources.
    const core::distribuzione::OpzioniAggiornaTutto reali;
    EXPECT_EQ(a.tcgdex.base, reali.tcgdex.base);
    EXPECT_EQ(a.cardtrader.base, reali.cardtrader.base);
    EXPECT_EQ(a.cardmarket_host, reali.cardmarket_host);
    return riempi_10000(db, a, l);
  };
  const Json m = pub::notturno(store, o);

  EXPECT_EQ(viste, 0);
  EXPECT_TRUE(
      ha_riga(log, "WARNING pubblica: FTP_HOST non impostato: file pronti in " + dist.string() + " ma non caricati"));
  // The reason in brackets varies with the system, so the line is checked at its start and its
  // end. The last 13 characters are "parto da zero", and the length test before them keeps substr
  // from being given a position beyond the text.
  bool partito_da_zero = false;
  for (const auto& t : log.testi())
    partito_da_zero |= t.rfind("WARNING pubblica: nessun catalogo precedente (", 0) == 0 && t.size() > 13 &&
                       t.substr(t.size() - 13) == "parto da zero";
  EXPECT_TRUE(partito_da_zero);
  EXPECT_EQ(m["attivato"], false);
  EXPECT_EQ(m["avvisi"], Json::array());
  EXPECT_EQ(m["conteggi"]["carte"], 10000);
  EXPECT_EQ(m["conteggi"]["schema"], 22);
  EXPECT_TRUE(fs::is_regular_file(dist / m["file"].get<std::string>()));
  EXPECT_TRUE(fs::is_regular_file(dist / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "storico" / "indice.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "abbinamenti" / "indice.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "abbinamenti" / "esp" / "sx1.json"));
  // The returned manifest is the exported one plus the night's three keys.
  Json esportato = Json::parse(prova::leggi_file(dist / "manifest.json"));
  esportato["avvisi"] = m["avvisi"];
  esportato["conteggi"] = m["conteggi"];
  esportato["attivato"] = false;
  EXPECT_EQ(m, esportato);

  // The panel was asked for its decisions and its pause, then told.
  EXPECT_EQ(pannello.conta("abbinamenti"), 1);
  EXPECT_EQ(pannello.conta("stato"), 1);
  const Json r = rapporto();
  EXPECT_EQ(chiavi(r), CHIAVI_SUCCESSO);
  EXPECT_EQ(r["azione"], "rapporto");
  EXPECT_EQ(r["esito"], "ok");
  // The report repeats these fields from the returned manifest, so the panel can name the very
  // file that was made.
  for (const char* k : {"versione", "file", "dimensione", "sha256"}) EXPECT_EQ(r[k], m[k]) << k;
  EXPECT_EQ(r["attivato"], false);
  EXPECT_EQ(r["conteggi"], m["conteggi"]);
  EXPECT_EQ(r["avvisi"], Json::array());
  EXPECT_TRUE(r["durata_s"].is_number_integer());
  EXPECT_EQ(r["run_url"], "https://ci.example/run/7");
  // No card has an id on either site, hence 10,000 twice. The cards are not counted as new
  // although the store began empty. The time of the decisions comes from the panel's answer:
  // DecisioniDelPannello sets it to a text and finds that text here.
  EXPECT_EQ(r["abbinamenti"].dump(),
            R"({"senza_cm":10000,"senza_ct":10000,"nuove_da_abbinare":0,"carte_nuove":0,"espansioni_nuove":[],)"
            R"("decisioni_applicate":0,"decisioni_ts":1765843200})");
}

// The sanity checks end the night before anything is exported.
TEST_F(Notturno, ControlliDelCatalogo) {
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception and checks its type. The same shape is used for the drop below.
  EXPECT_THROW(
      {
        try {
          // One card short of the smallest catalogue accepted: the other tests publish with
          // exactly 10,000. There was no store before, so this limit does not depend on a
          // comparison with last night.
          pub::notturno(store, opzioni(9999));
        } catch (const core::Errore& e) {
          EXPECT_STREQ(e.what(), "catalogo sospetto (9999 carte): non pubblico");
          throw;
        }
      },
      core::Errore);
  EXPECT_FALSE(fs::exists(dist));
  Json r = rapporto();
  EXPECT_EQ(chiavi(r), CHIAVI_FALLIMENTO);
  EXPECT_EQ(r["esito"], "errore");
  EXPECT_EQ(r["errore"], "catalogo sospetto (9999 carte): non pubblico");
  EXPECT_TRUE(r["durata_s"].is_number_integer());
  EXPECT_EQ(r["run_url"], "https://ci.example/run/7");
  // The pause is asked for on the way to publishing; a night stopped by the checks does not get
  // that far.
  EXPECT_EQ(pannello.conta("stato"), 0);
  EXPECT_TRUE(ha_riga(log, "ERROR pubblica: notte fallita: catalogo sospetto (9999 carte): non pubblico"));

  // 100,000 last night: 94,999 is a drop, 95,000 is not.
  fs::copy_file(store_centomila(), store, fs::copy_options::overwrite_existing);
  EXPECT_THROW(
      {
        try {
          pub::notturno(store, opzioni(94999));
        } catch (const core::Errore& e) {
          EXPECT_STREQ(e.what(), "le carte sono scese da 100000 a 94999: non pubblico, controlla le fonti");
          throw;
        }
      },
      core::Errore);
  // Still absent after the second refusal. The limit is 95% of last night's count: 95,000 of
  // 100,000 passes and 94,999 does not, although both are far above the minimum.
  EXPECT_FALSE(fs::exists(dist));
  EXPECT_EQ(pannello.rapporti().at(1)["errore"],
            "le carte sono scese da 100000 a 94999: non pubblico, controlla le fonti");

  // The refused rebuild committed its own transaction, so the store is laid down afresh. Otherwise
  // the comparison could start from 94,999 instead of 100,000 and the test would no longer stand
  // at the limit.
  fs::copy_file(store_centomila(), store, fs::copy_options::overwrite_existing);
  const Json m = pub::notturno(store, opzioni(95000));
  EXPECT_EQ(m["conteggi"]["carte"], 95000);
  // The store keeps the new count, which is what the following night will be compared with.
  EXPECT_EQ(carte_in(store), 95000);
  EXPECT_TRUE(fs::is_regular_file(dist / "manifest.json"));
  EXPECT_EQ(pannello.rapporti().at(2)["esito"], "ok");
}

// A broken Japanese logo list fails the download as a whole: a log line, no warning.
TEST_F(Notturno, LoghiGiapponesiFallitiSoloNelLog) {
  // Valid JSON, but an array where an object is required, so the list is refused before a single
  // logo is looked for.
  prova::scrivi_file(dati.percorso() / "jp_storici.json", "[]");
  const Json m = pub::notturno(store, opzioni(10000));
  EXPECT_EQ(m["avvisi"], Json::array());
  EXPECT_TRUE(ha_riga(log,
                      "WARNING pubblica: loghi giapponesi: Il file jp_storici.json non è valido: non è un "
                      "oggetto JSON"));
}

// The panel gives a blueprint to one card on a night and to another the next: the first card keeps
// no CardTrader id of it, and the night finds nothing to mend.
TEST_F(Notturno, UnaDecisioneCardTraderSostituitaLasciaLaCartaDiPrima) {
  // The three nights share one store, so the blueprints are already there from the second night
  // on; OR IGNORE lets the same statement run each time.
  auto o = poi(opzioni(10000),
               "INSERT OR IGNORE INTO ct_blueprints (id, name, category_name, card_market_ids) VALUES "
               "(9001, 'Carta 1', 'Pokémon Singles', '[]'), (9002, 'Carta 3', 'Pokémon Singles', '[]')");
  // One night's decisions and the two tables expected after it, one row per line: blueprint, card
  // and variant in ct_map, then card, id and confirmation among the CardTrader ids.
  struct Notte {
    Json decisioni;
    std::string ct_map, id_cardtrader;
  };
  // A decision without "var" is for the normal variant, and a reverse one enters ct_map without
  // giving the card a CardTrader id. So sx1-3 has no id on the first night, gains 9002 on the
  // second when it turns normal, and loses it on the third when 9002 goes to sx1-1 as reverse.
  // Blueprint 9001 leaves sx1-1 on the second night, and its id goes with it.
  const Notte notti[] = {
      {Json::array({{{"carta", "sx1-1"}, {"fonte", "cardtrader"}, {"id", 9001}},
                    {{"carta", "sx1-3"}, {"fonte", "cardtrader"}, {"id", 9002}, {"var", "reverse"}}}),
       "9001 sx1-1 normal\n9002 sx1-3 reverse", "sx1-1 9001 manuale"},
      {Json::array({{{"carta", "sx1-2"}, {"fonte", "cardtrader"}, {"id", 9001}},
                    {{"carta", "sx1-3"}, {"fonte", "cardtrader"}, {"id", 9002}}}),
       "9001 sx1-2 normal\n9002 sx1-3 normal", "sx1-2 9001 manuale\nsx1-3 9002 manuale"},
      {Json::array({{{"carta", "sx1-2"}, {"fonte", "cardtrader"}, {"id", 9001}},
                    {{"carta", "sx1-1"}, {"fonte", "cardtrader"}, {"id", 9002}, {"var", "reverse"}}}),
       "9001 sx1-2 normal\n9002 sx1-1 reverse", "sx1-2 9001 manuale"},
  };
  for (size_t i = 0; i < std::size(notti); ++i) {
    pannello.imposta_decisioni(notti[i].decisioni);
    aspetta_nuovo_secondo();
    const Json m = pub::notturno(store, o);
    EXPECT_EQ(m["avvisi"], Json::array()) << i;
    auto db = core::db::connect(store.string());
    // The inner query sorts the rows before group_concat joins them, so the text compared does not
    // depend on how the table is read. The next query does the same.
    EXPECT_EQ(prova::valore_sql(db,
                                "SELECT group_concat(r, char(10)) FROM (SELECT blueprint_id || ' ' || oggetto_id || "
                                "' ' || variante AS r FROM ct_map ORDER BY blueprint_id)"),
              notti[i].ct_map)
        << i;
    EXPECT_EQ(prova::valore_sql(db,
                                "SELECT group_concat(r, char(10)) FROM (SELECT oggetto_id || ' ' || id_esterno || "
                                "' ' || conferma AS r FROM id_esterni WHERE fonte = 'cardtrader' ORDER BY 1)"),
              notti[i].id_cardtrader)
        << i;
  }
}

// A Japanese set still without a logo is named in the night's warnings.
TEST_F(Notturno, EspansioniGiapponesiSenzaLogo) {
  auto o = opzioni(10000);
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    // These rows survive the rebuild called after them, which deletes cards but no expansions.
    // They cover a missing English name, a prefix in capitals, an empty logo path and a logo that
    // is present.
    db.exec(
        "INSERT INTO espansioni (id, nome_en, nome_locale) VALUES ('jp-b', NULL, 'ベータ'), ('JP-a', 'Alfa', 'x');"
        "INSERT INTO espansioni (id, nome_it, logo_path) VALUES ('jp-c', 'Gamma', ''), ('jp-d', 'Delta', 'l.png')");
    return riempi_10000(db, a, l);
  };
  const Json m = pub::notturno(store, o);
  // The name shown is the English one if there is one, so JP-a is Alfa and not x; jp-b falls back
  // to its local name and jp-c to its Italian one. An empty path counts as no logo, while jp-d has
  // one and is left out. sx1 has none either, but it is not one of these sets.
  EXPECT_EQ(m["avvisi"], Json::array({"Espansioni giapponesi/cinesi senza logo (3): JP-a (Alfa), jp-b (ベータ), "
                                      "jp-c (Gamma)"}));
  // A single warning turns the outcome from "ok" to "avvisi"; the night is still published.
  EXPECT_EQ(rapporto()["esito"], "avvisi");
}

// The panel's decisions win over the rebuild; one for a card that is gone becomes a warning, and one
// without id marks the card absent from that site in the panel files.
TEST_F(Notturno, DecisioniDelPannello) {
  // The ids come as text, as a number and as null. The first card lies beyond the 10,000 the
  // rebuild makes, so its decision has nothing to apply to.
  pannello.imposta_decisioni(Json::array({
      {{"carta", "sx1-99999"}, {"fonte", "cardmarket"}, {"id", "5"}},
      {{"carta", "sx1-1"}, {"fonte", "cardmarket"}, {"id", 77}},
      {{"carta", "sx1-2"}, {"fonte", "cardtrader"}, {"id", nullptr}},
  }));
  pannello.imposta_ts("notte-16");
  auto o = opzioni(10000);
  o.ambiente.tcgdex_url = "http://127.0.0.1:7001/v2";
  o.ambiente.cardtrader_url = "http://127.0.0.1:7002/api/v2";
  o.ambiente.cardmarket_url = "http://127.0.0.1:7003";
  o.lingue = {"en"};
  o.solo_set = {"sx1"};
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    // The addresses, languages and sets given to the night must reach the rebuild unchanged. In
    // PrimaNotteSenzaBaseESenzaFtp the addresses are left empty and the rebuild gets its own
    // defaults.
    EXPECT_EQ(a.tcgdex.base, "http://127.0.0.1:7001/v2");
    EXPECT_EQ(a.cardtrader.base, "http://127.0.0.1:7002/api/v2");
    EXPECT_EQ(a.cardmarket_host, "http://127.0.0.1:7003");
    EXPECT_EQ(a.lingue, std::vector<std::string>{"en"});
    EXPECT_EQ(a.solo_set, std::set<std::string>{"sx1"});
    // The decisions come after the rebuild: not yet applied here.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM id_esterni").getInt64(), 0);
    return riempi_10000(db, a, l);
  };
  const Json m = pub::notturno(store, o);

  const Json avvisi = Json::array({"Abbinamento manuale non applicato: sx1-99999: carta non trovata"});
  EXPECT_EQ(m["avvisi"], avvisi);
  const Json r = rapporto();
  EXPECT_EQ(r["esito"], "avvisi");
  EXPECT_EQ(r["avvisi"], avvisi);
  // sx1-1 has its product now, so 9,999 cards lack Cardmarket. sx1-2 has no CardTrader id, yet it
  // is not counted as lacking one: marking it absent settles it. Those are the two decisions
  // applied of the three sent.
  EXPECT_EQ(r["abbinamenti"]["senza_cm"], 9999);
  EXPECT_EQ(r["abbinamenti"]["senza_ct"], 9999);
  EXPECT_EQ(r["abbinamenti"]["decisioni_applicate"], 2);
  EXPECT_EQ(r["abbinamenti"]["decisioni_ts"], "notte-16");
  {
    auto db = core::db::connect(store.string());
    EXPECT_EQ(prova::valore_sql(db, "SELECT id_esterno || ' ' || conferma FROM id_esterni WHERE oggetto_id = 'sx1-1'"),
              "77 manuale");
  }
  const Json esp = Json::parse(prova::leggi_file(dist / "abbinamenti" / "esp" / "sx1.json"));
  // The file is parsed and dumped again, which removes whatever spacing it was written with; the
  // text searched for has none.
  EXPECT_NE(esp.dump().find(R"("ct_no":true)"), std::string::npos);
}

// The panel moves a card to another Cardmarket product and takes another off Cardmarket: the day's
// prices are written after the decisions, so that neither card's newest row is the product it
// had. The gate's figures are in the report.
TEST_F(Notturno, DecisioniCardmarketPrezziDopoLeDecisioni) {
  {
    // Last night: each card held its product, with yesterday's price.
    auto db = core::db::connect(store.string());
    // Filled first, so that the ids and prices below belong to cards that exist. Tonight's rebuild
    // deletes and remakes the same card ids, and the rows of sx1-3 must still be there for its
    // price to be written.
    riempi(db, 10000);
    db.exec(
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '5', 'auto'), ('carta', 'sx1-2', 'cardmarket', '6', 'auto'),"
        "('carta', 'sx1-3', 'cardmarket', '7', 'auto');"
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '2026-12-15', 'EUR', 0.4, 1.2),"
        "('carta', 'sx1-2', 'cardmarket', '2026-12-15', 'EUR', 1.9, 3.4),"
        "('carta', 'sx1-3', 'cardmarket', '2026-12-15', 'EUR', 4.0, 4.5)");
  }
  pannello.imposta_decisioni(Json::array({
      {{"carta", "sx1-1"}, {"fonte", "cardmarket"}, {"id", 77}},
      {{"carta", "sx1-2"}, {"fonte", "cardmarket"}, {"id", nullptr}},
  }));
  auto o = opzioni(10000);
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    auto avvisi = riempi_10000(db, a, l);
    // What the Cardmarket step leaves: the day's guide in its folder.
    fs::create_directories(a.cartella);
    // Products 5 and 6 stay in tonight's guide although their cards are being moved. Had the
    // prices been written before the decisions, sx1-1 would show 0.5 and 1.25, the figures of
    // product 5, instead of the 8.0 and 9.75 of product 77.
    prova::scrivi_file(a.cartella / "price_guide_6.json", R"({"createdAt": "2026-12-16T02:10:00+0100",
      "priceGuides": [{"idProduct": 5, "low": 0.5, "trend": 1.25}, {"idProduct": 6, "low": 2.0, "trend": 3.5},
                      {"idProduct": 7, "low": 4.5, "trend": 5.0}, {"idProduct": 77, "low": 8.0, "trend": 9.75}]})");
    // The rebuild hands the guide over in the price list and writes no price itself. The night
    // turns it into rows later, once the decisions have settled which product each card holds.
    l.guida = core::importers::cardmarket::leggi_guida(a.cartella / "price_guide_6.json");
    return avvisi;
  };
  const Json m = pub::notturno(store, o);

  EXPECT_EQ(m["avvisi"], Json::array());
  // Two prices are written, for sx1-1 from product 77 and for sx1-3 from product 7. The one empty
  // row is sx1-2's: it has no product any more, and without a newer row its price of the 15th
  // would remain the newest.
  EXPECT_EQ(rapporto()["controllo"].dump(),
            R"({"id_condivisi":0,"cardtrader_altrove":0,"prezzi_sbagliati":0,"decisioni_mancanti":0,)"
            R"("righe_tolte":0,"fonti":{"cardmarket":{"scritti":2,"vuote":1,"sbagliati":0},)"
            R"("cardtrader":{"scritti":0,"vuote":0,"sbagliati":0}},"fonti_mancanti":[]})");
  auto db = core::db::connect(store.string());
  // The newest row of each card, the one the package carries.
  EXPECT_EQ(prova::valore_sql(db,
                              "SELECT group_concat(oggetto_id || ' ' || data || ' ' || coalesce(low, '-') || ' ' || "
                              "coalesce(trend, '-'), '; ') FROM (SELECT * FROM prezzi_mercato p WHERE fonte = "
                              "'cardmarket' AND data = (SELECT MAX(data) FROM prezzi_mercato q WHERE q.oggetto_id = "
                              "p.oggetto_id AND q.fonte = p.fonte) ORDER BY oggetto_id)"),
            "sx1-1 2026-12-16 8.0 9.75; sx1-2 2026-12-16 - -; sx1-3 2026-12-16 4.5 5.0");
}

// Every fault of the gate in the report: two cards given one product by tonight's rebuild lose
// it, and the report counts them.
TEST_F(Notturno, IlControlloNelRapporto) {
  auto o = poi(opzioni(10000),
               "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
               "('carta', 'sx1-1', 'cardmarket', '5', 'auto'), ('carta', 'sx1-2', 'cardmarket', '5', 'auto')");
  const Json m = pub::notturno(store, o);
  // Counted on the store as published: none is shared any more.
  EXPECT_EQ(m["avvisi"], Json::array({"Id automatici condivisi, tolti (1): cardmarket 5 (carta sx1-1, carta sx1-2)"}));
  // Both ids are taken away, since nothing tells which card is right, so two rows are removed and
  // two empty Cardmarket rows are written for the cards that lost them. The shared ids are then
  // counted after the removal, hence 0.
  EXPECT_EQ(rapporto()["controllo"].dump(),
            R"({"id_condivisi":0,"cardtrader_altrove":0,"prezzi_sbagliati":0,"decisioni_mancanti":0,)"
            R"("righe_tolte":2,"fonti":{"cardmarket":{"scritti":0,"vuote":2,"sbagliati":0},)"
            R"("cardtrader":{"scritti":0,"vuote":0,"sbagliati":0}},"fonti_mancanti":[]})");
  auto db = core::db::connect(store.string());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM id_esterni").getInt64(), 0);
}

// No secret of the environment reaches a warning, the error, the report or the log.
TEST_F(Notturno, NessunSegretoNeiTesti) {
  auto o = opzioni(10000);
  // No host is set, so nothing is uploaded with this password; it must be masked all the same,
  // because it is part of the night's environment.
  o.ambiente.ftp.password = "Pw-Ftp-71d0";
  o.ambiente.cardtrader_token = "Tok-Ct-5b2e";
  const std::string segreti =
      o.ambiente.pannello_segreto + " " + o.ambiente.ftp.password + " " + *o.ambiente.cardtrader_token;
  const auto riempi_10000 = o.ricostruisci;
  std::vector<std::string> progressi;
  // Receives what the night passes on, not what the rebuild says: the rebuild is given a callback
  // by the night, and the text must already be masked when it arrives here.
  o.progress = [&](const std::string& testo, std::int64_t, std::int64_t) { progressi.push_back(testo); };
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    EXPECT_EQ(a.token, o.ambiente.cardtrader_token);
    a.progress("scarico con " + segreti, 1, 2);
    riempi_10000(db, a, l);
    // Takes the place of the empty list the wrapped rebuild returned, so exactly one warning is
    // expected. The checks below look at its beginning, which has to survive the masking.
    return std::vector<std::string>{"CardTrader ha risposto male a " + segreti};
  };
  const Json m = pub::notturno(store, o);
  ASSERT_EQ(m["avvisi"].size(), 1u);
  EXPECT_EQ(m["avvisi"][0].get<std::string>().rfind("CardTrader ha risposto male a ", 0), 0u);

  // A long failure text, cut in the report at 2,000 code points.
  std::string lungo;
  // Each of these letters takes two bytes in UTF-8, so 2,500 of them are 5,000 bytes. A cut made
  // by bytes would give a different length from one made by code points.
  for (int i = 0; i < 2500; ++i) lungo += "è";
  // The return type is written out because the body only throws: deduced, it would be void, which
  // does not fit the rebuild's signature.
  o.ricostruisci = [&](core::Db&, const core::distribuzione::OpzioniAggiornaTutto&,
                       core::prezzi_giorno::Listino&) -> std::vector<std::string> {
    throw core::Errore("accesso negato con " + segreti + " " + lungo);
  };
  std::string errore;
  // If the night threw nothing, the text would stay empty and the check of its beginning would
  // fail.
  try {
    pub::notturno(store, o);
  } catch (const core::Errore& e) {
    errore = e.what();
  }
  EXPECT_EQ(errore.rfind("accesso negato con ", 0), 0u) << errore;
  const auto rapporti = pannello.rapporti();
  ASSERT_EQ(rapporti.size(), 2u);
  EXPECT_EQ(rapporti[1]["esito"], "errore");
  EXPECT_EQ(core::testo::lunghezza(rapporti[1]["errore"].get<std::string>()), pub::MASSIMO_TESTO);
  // The report holds the first characters of the very text that was thrown, so masking comes
  // before cutting. A secret lying across the cut would otherwise no longer be recognised and
  // would leave a piece behind.
  EXPECT_EQ(rapporti[1]["errore"], core::testo::primi_caratteri(errore, pub::MASSIMO_TESTO));

  // Gathers every text the two nights let out: log lines, bodies sent to the panel, progress,
  // manifest and error. A new outlet for text should be added here, or the search below will not
  // cover it.
  std::vector<std::string> testi = log.testi();
  for (const auto& richiesta : pannello.richieste()) testi.push_back(richiesta.corpo);
  ASSERT_EQ(progressi.size(), 1u);
  EXPECT_EQ(progressi[0].rfind("scarico con ", 0), 0u);
  testi.insert(testi.end(), progressi.begin(), progressi.end());
  testi.push_back(m.dump());
  testi.push_back(errore);
  for (const auto& t : testi)
    for (const std::string& s : {o.ambiente.pannello_segreto, o.ambiente.ftp.password, *o.ambiente.cardtrader_token})
      EXPECT_EQ(t.find(s), std::string::npos) << t.substr(0, 200);
}

// A night without store starts from the published package; a package that fails its checks ends
// the night before any store is made.
TEST_F(Notturno, StoreDiPartenzaDalCatalogoPubblicato) {
  prova::CartellaTemp pubblicato;
  prova::Sito sito(pubblicato.percorso());
  auto o = opzioni(10000);
  // The site's folder is still empty at this point, so the first night starts from zero; what it
  // makes is then copied there to serve as yesterday's catalogue.
  o.ambiente.base_url = sito.base();
  const Json ieri = pub::notturno(store, o);
  // Takes the files directly under dist, the package and the manifest among them. The folders of
  // history and pairings are passed over, as the starting store does not need them.
  for (const auto& f : fs::directory_iterator(dist))
    if (f.is_regular_file()) fs::copy_file(f.path(), pubblicato.percorso() / f.path().filename());
  fs::remove(store);

  long long viste = -1;
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a,
                       core::prezzi_giorno::Listino& l) {
    // The count before the rebuild touches anything: 10,000 can come only from the downloaded
    // package, since the local store was removed.
    viste = db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
    return riempi_10000(db, a, l);
  };
  aspetta_nuovo_secondo();
  pub::notturno(store, o);
  EXPECT_EQ(viste, 10000);
  EXPECT_TRUE(ha_riga(log, "INFO pubblica: base scaricata: versione " + ieri["versione"].get<std::string>()));

  fs::remove(store);
  // The published manifest is left as it was, so it announces the hash of the real package while
  // the file no longer has it. The second night's output was never copied to the site, and the
  // file replaced is still the one the manifest names.
  prova::scrivi_file(pubblicato.percorso() / ieri["file"].get<std::string>(), "non un pacchetto");
  EXPECT_THROW(pub::notturno(store, o), std::exception);
  EXPECT_FALSE(fs::exists(store));
  const auto rapporti = pannello.rapporti();
  ASSERT_EQ(rapporti.size(), 3u);
  EXPECT_EQ(rapporti[2]["esito"], "errore");
  // The maker reads which package failed which check, not the desktop's "try again".
  EXPECT_EQ(rapporti[2]["errore"], "pacchetto base " + sito.base() + "/" + ieri["file"].get<std::string>() +
                                       ": controllo sha256 fallito, il file scaricato non è quello che annuncia " +
                                       sito.manifest());
  // Three nights ran but the panel was asked for decisions twice: the last one ended while
  // fetching its starting store.
  EXPECT_EQ(pannello.conta("abbinamenti"), 2);
}

// Two nights to a real vsftpd: everything goes up beside the catalogue folder; the second night
// finds the logo folder unusable, which costs a warning and nothing else.
TEST_F(Notturno, CaricaSuFtps) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  // Named after the expansion riempi makes, so the logo is both uploaded and written into sx1's
  // row.
  prova::scrivi_file(loghi.percorso() / "sx1.webp", "webp sx1");
  auto o = opzioni(10000);
  o.ambiente.ftp = {s.host(), s.utente(), s.password(), s.ca_file()};
  const fs::path remota = s.radice() / "brivalto";

  const Json prima = pub::notturno(store, o);
  EXPECT_EQ(prima["attivato"], true);
  EXPECT_EQ(prima["avvisi"], Json::array());
  const std::string manifest = prova::leggi_file(remota / "catalogo" / "manifest.json");
  EXPECT_EQ(manifest, prova::leggi_file(dist / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(remota / "catalogo" / prima["file"].get<std::string>()));
  EXPECT_EQ(prova::leggi_file(remota / "loghi" / "sx1.webp"), "webp sx1");
  EXPECT_TRUE(fs::is_regular_file(remota / "catalogo" / "storico" / "indice.json"));
  // The pairing files go to a private folder beside the catalogue, not inside it.
  EXPECT_TRUE(fs::is_regular_file(remota / "privato" / "abbinamenti" / "esp" / "sx1.json"));
  // Once uploaded, the history and pairing folders are removed locally. In the night without FTP
  // host they stay, because there they are the only copy.
  EXPECT_FALSE(fs::exists(dist / "storico"));
  EXPECT_FALSE(fs::exists(dist / "abbinamenti"));
  {
    auto db = core::db::connect(store.string());
    EXPECT_EQ(prova::valore_sql(db, "SELECT logo_path FROM espansioni WHERE id = 'sx1'"),
              "http://127.0.0.1:9/brivalto/loghi/sx1.webp");
  }

  fs::remove_all(remota / "loghi");
  // A plain file under the folder's name: the server cannot enter or create a folder there, so
  // just the logo upload fails.
  prova::scrivi_file(remota / "loghi", "non una cartella");
  aspetta_nuovo_secondo();
  const Json dopo = pub::notturno(store, o);
  ASSERT_EQ(dopo["avvisi"].size(), 1u);
  EXPECT_EQ(dopo["avvisi"][0].get<std::string>().rfind("Loghi non caricati sul sito: ", 0), 0u) << dopo["avvisi"];
  EXPECT_EQ(dopo["attivato"], true);
  EXPECT_NE(dopo["versione"], prima["versione"]);
  EXPECT_EQ(prova::leggi_file(remota / "catalogo" / "manifest.json"), prova::leggi_file(dist / "manifest.json"));
  auto rapporti = pannello.rapporti();
  ASSERT_EQ(rapporti.size(), 2u);
  EXPECT_EQ(rapporti[0]["esito"], "ok");
  EXPECT_EQ(rapporti[0]["attivato"], true);
  EXPECT_EQ(rapporti[1]["esito"], "avvisi");

  // Publication paused: the package and its manifest copy go up, the live manifest stays.
  fs::remove(remota / "loghi");
  pannello.imposta_pausa(true);
  const std::string vivo = prova::leggi_file(remota / "catalogo" / "manifest.json");
  aspetta_nuovo_secondo();
  const Json pausa = pub::notturno(store, o);
  EXPECT_EQ(pausa["attivato"], false);
  EXPECT_EQ(prova::leggi_file(remota / "catalogo" / "manifest.json"), vivo);
  const std::string v = pausa["versione"];
  // The paused version can be found on the server by this name, with the same content as the local
  // manifest, while visitors of the live one keep the version before.
  EXPECT_EQ(prova::leggi_file(remota / "catalogo" / ("manifest-" + v + ".json")),
            prova::leggi_file(dist / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(remota / "catalogo" / pausa["file"].get<std::string>()));
  rapporti = pannello.rapporti();
  ASSERT_EQ(rapporti.size(), 3u);
  EXPECT_EQ(rapporti[2]["attivato"], false);
  EXPECT_EQ(rapporti[2]["esito"], "ok");

  // A refused login fails the package upload, and with it the night.
  pannello.imposta_pausa(false);
  // The server stays up and only the login changes, so what fails is the access and not the
  // connection.
  o.ambiente.ftp.password = "Pw-sbagliata-9";
  aspetta_nuovo_secondo();
  EXPECT_THROW(pub::notturno(store, o), std::exception);
  // The manifest is the same text saved before the pause: neither the paused night nor the refused
  // one replaced it, and the package it names remains the current one.
  EXPECT_EQ(prova::leggi_file(remota / "catalogo" / "manifest.json"), vivo);
  rapporti = pannello.rapporti();
  ASSERT_EQ(rapporti.size(), 4u);
  EXPECT_EQ(rapporti[3]["esito"], "errore");
  // The text names the user and the host so that the setting can be found, and leaves out the
  // password that was tried.
  EXPECT_EQ(rapporti[3]["errore"], "accesso FTP rifiutato per l'utente «" + s.utente() + "» su " + s.host() +
                                       ": 530 utente o password non accettati dal server");
}

}  // namespace
