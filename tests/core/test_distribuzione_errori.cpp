// The catalogue package's checks and failures: the manifest rules, broken or forged downloads and
// packages that must not reach the user's store. Every failure leaves the store as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/peers/sito.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using nlohmann::json;
using prova::sql;

// One package exported from the fixture, shared by the tests of this program.
class Pacchetto : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. It fills a job store, exports it into `pub`
  // with its manifest, and unpacks the package to `db_`; the tests then read these three and work
  // on copies. The inner braces close the job store before the export opens it.
  static void SetUpTestSuite() {
    dir_ = new prova::CartellaTemp;
    const auto job = dir_->file("job.db");
    { auto db = prova::store_fixture(job); }
    manifest_ = new nlohmann::ordered_json(dist::esporta(job, dir_->percorso() / "pub"));
    db_ = dir_->file("pkg.db");
    const auto gz = dir_->percorso() / "pub" / (*manifest_)["file"].get<std::string>();
    // The gzip command does the unpacking, so the reference copy in `db_` doesn't depend on
    // core::gzip.
    ASSERT_EQ(prova::esegui("gzip -dc " + prova::virgolette(gz.string()) + " > " + prova::virgolette(db_)).codice, 0);
  }
  static void TearDownTestSuite() {
    delete manifest_;
    delete dir_;
  }
  static std::string file() { return (*manifest_)["file"]; }
  static fs::path gz() { return dir_->percorso() / "pub" / file(); }

  // A copy of the unpacked package changed by some SQL of the sqlite3 command.
  std::string variante(const std::string& modifica) {
    // The counter gives each variant of a test its own file, "variante-1.db", then
    // "variante-2.db", and the changes never touch the shared `db_`.
    const auto p = tmp_.file("variante-" + std::to_string(++n_) + ".db");
    fs::copy_file(db_, p);
    sql(p, modifica);
    return p;
  }

  // The values are given by position, in the order of the struct's fields. The address comes from
  // the site passed in, while the sizes and hash are the true ones, so a test can spoil one field
  // and know which check answered.
  dist::Aggiornamento agg_di(const prova::Sito& sito) const {
    const auto& m = *manifest_;
    return {m["versione"].get<std::string>(), m["schema"].get<int>(),
            sito.base() + "/" + file(),       m["dimensione"].get<std::int64_t>(),
            m["sha256"].get<std::string>(),   m["dimensione_db"].get<std::int64_t>()};
  }

  // Shared by the whole suite and made in SetUpTestSuite, so a test that changed them would change
  // what the later ones see. `tmp_` and `n_` below are new for each test.
  static prova::CartellaTemp* dir_;
  static nlohmann::ordered_json* manifest_;
  static std::string db_;
  prova::CartellaTemp tmp_;
  int n_ = 0;
};
prova::CartellaTemp* Pacchetto::dir_ = nullptr;
nlohmann::ordered_json* Pacchetto::manifest_ = nullptr;
std::string Pacchetto::db_;

// Returns the text of the exception `fn` throws, or a fixed phrase when it throws none. Looking
// for an expected text therefore also fails when no error came, and the phrase shows up in the
// failure message.
std::string testo_errore(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nessun errore)";
}

TEST_F(Pacchetto, RegoleDelManifest) {
  prova::Sito sito(dir_->percorso() / "pub");
  const std::string V = "20261214T031502";
  // Taken from the program, not written as a number, so that P + 1 stays one step too new when
  // migrations are added.
  const int P = core::db::schema_programma();
  const json base = {{"versione", V},
                     {"schema", P},
                     {"url", "catalogo-" + V + ".db.gz"},
                     {"dimensione", 1000},
                     {"sha256", std::string(64, 'a')},
                     {"dimensione_db", 5000}};
  // Builds a manifest body from `base`: a null value removes the key, another value replaces or
  // adds it. `con({})` is the valid manifest, and `con({{"url", nullptr}})` the same one without
  // its address.
  auto con = [&](json cambi) {
    json m = base;
    for (auto& [k, v] : cambi.items()) {
      if (v.is_null())
        m.erase(k);
      else
        m[k] = v;
    }
    return m.dump();
  };
  // Needed for the address where the site's own host and port stand before an "@": the text starts
  // like the site's, but the host is the part after the "@".
  const std::string porta = std::to_string(sito.porta());
  // An empty `locale` leaves the store without a catalogue version, as on a first start.
  struct Caso {
    const char* nome;
    std::optional<std::string> locale;
    std::string corpo;
    int status = 200;
    std::string atteso;  // "-": nothing to do; "url ...": the update's address; else part of the error
  };
  // With equal versions a newer schema must still be an error, so the schema has to be judged
  // before "nothing to do" is answered. `forza` set to true offers even a version older than the
  // local one. A relative address is resolved against the manifest's folder, and an absolute one
  // must keep the site's host and port.
  const Caso casi[] = {
      {"uguale", V, con({}), 200, "-"},
      {"locale più nuovo", "20261215T000000", con({}), 200, "-"},
      {"locale più nuovo, forza", "20261215T000000", con({{"forza", true}}), 200,
       "url " + sito.base() + "/catalogo-" + V + ".db.gz"},
      {"forza falso", "20261215T000000", con({{"forza", false}}), 200, "-"},
      {"locale più vecchio", "20261213T000000", con({}), 200, "url " + sito.base() + "/catalogo-" + V + ".db.gz"},
      {"store vuoto", std::nullopt, con({}), 200, "url " + sito.base() + "/catalogo-" + V + ".db.gz"},
      {"schema più nuovo a pari versione", V, con({{"schema", P + 1}}), 200, dist::MSG_APP_VECCHIA},
      {"schema come testo", std::nullopt, con({{"schema", std::to_string(P)}}), 200,
       "url " + sito.base() + "/catalogo-" + V + ".db.gz"},
      {"url assoluto sullo stesso sito", std::nullopt, con({{"url", sito.base() + "/altro/p.db.gz"}}), 200,
       "url " + sito.base() + "/altro/p.db.gz"},
      {"altro host", std::nullopt, con({{"url", "https://example.com/p.db.gz"}}), 200, "fuori dal suo sito"},
      {"altra porta", std::nullopt, con({{"url", "http://127.0.0.1:1/p.db.gz"}}), 200, "fuori dal suo sito"},
      {"credenziali come host", std::nullopt, con({{"url", "http://127.0.0.1:" + porta + "@example.com/p.db.gz"}}), 200,
       "fuori dal suo sito"},
      {"manca sha256", std::nullopt, con({{"sha256", nullptr}}), 200, "manca «sha256»"},
      {"manca versione", std::nullopt, con({{"versione", nullptr}}), 200, "manca «versione»"},
      {"manca url", std::nullopt, con({{"url", nullptr}}), 200, "manca «url»"},
      {"schema non numero", std::nullopt, con({{"schema", "x"}}), 200, "«schema»"},
      {"non JSON", std::nullopt, "<html>proxy</html>", 200, "non è leggibile"},
      {"errore del server", std::nullopt, con({}), 500, "HTTP 500"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::CartellaTemp t;
    auto db = core::db::connect(t.file("u.db"));
    if (c.locale) core::db::set_meta(db, "catalogo_versione", *c.locale);
    // The same path is registered again at each round, so the latest handler must be the one that
    // answers.
    sito.gestisci("/catalogo/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.corpo, "application/json");
    });
    std::optional<dist::Aggiornamento> agg;
    // If controlla throws, `agg` stays empty, just as when there is nothing to do; the "-" cases
    // therefore check the error text as well.
    const auto errore = testo_errore([&] { agg = dist::controlla(db, {.manifest_url = sito.manifest()}); });
    if (c.atteso == "-") {
      EXPECT_EQ(errore, "(nessun errore)");
      EXPECT_FALSE(agg);
    } else if (c.atteso.rfind("url ", 0) == 0) {
      ASSERT_TRUE(agg) << errore;
      // Skips the four characters of "url ", leaving the address.
      EXPECT_EQ(agg->url, c.atteso.substr(4));
      EXPECT_EQ(agg->versione, V);
      EXPECT_EQ(agg->schema, P);
    } else {
      EXPECT_NE(errore.find(c.atteso), std::string::npos) << errore;
    }
  }

  // The newer-program refusal is its own kind, for the first-start window.
  {
    prova::CartellaTemp t;
    auto db = core::db::connect(t.file("u.db"));
    const auto corpo = con({{"schema", P + 1}});
    sito.gestisci("/catalogo/manifest.json",
                  [&](const httplib::Request&, httplib::Response& res) { res.set_content(corpo, "application/json"); });
    // The table above compares only the message; here the exception's type counts.
    EXPECT_THROW(dist::controlla(db, {.manifest_url = sito.manifest()}), dist::AppTroppoVecchia);
  }

  // Sizes: absent or 0 give 0.
  for (const json& d : {json(nullptr), json(0)}) {
    prova::CartellaTemp t;
    auto db = core::db::connect(t.file("u.db"));
    // The null round reaches the manifest as two missing keys, because `con` erases them; the
    // other round writes real zeros.
    const auto corpo = con({{"dimensione", d}, {"dimensione_db", d}});
    sito.gestisci("/catalogo/manifest.json",
                  [&](const httplib::Request&, httplib::Response& res) { res.set_content(corpo, "application/json"); });
    const auto agg = dist::controlla(db, {.manifest_url = sito.manifest()});
    ASSERT_TRUE(agg);
    EXPECT_EQ(agg->dimensione, 0);
    EXPECT_EQ(agg->dimensione_db, 0);
  }
}

TEST_F(Pacchetto, DownloadRifiutati) {
  const auto utente = tmp_.file("utente.db");
  auto db = prova::store_fixture(utente);
  const auto prima = prova::dump(utente);
  // What the site serves lives longer than the site: a reply the client gave up on may still be
  // written after the test's last look, until the server stops.
  const std::string corpo = prova::leggi_file(gz());
  const std::string percorso = "/catalogo/" + file();
  // A small download that unpacks to far more than the manifest announced.
  const std::string bomba = core::gzip::comprimi(std::string(dist::MARGINE_DB + (4u << 20), '\0'));
  prova::Sito sito(dir_->percorso() / "pub");

  struct Caso {
    const char* nome;
    std::function<void(dist::Aggiornamento&)> cambia;
    std::string atteso;
  };
  // The right hash in capitals must be refused too: the comparison is on the exact text.
  std::string maiuscolo = agg_di(sito).sha256;
  std::transform(maiuscolo.begin(), maiuscolo.end(), maiuscolo.begin(), ::toupper);
  const Caso casi[] = {
      {"sha256 diverso", [](auto& a) { a.sha256 = std::string(64, '0'); }, dist::MSG_DANNEGGIATO},
      {"sha256 maiuscolo", [&](auto& a) { a.sha256 = maiuscolo; }, dist::MSG_DANNEGGIATO},
      {"più lungo del dichiarato", [](auto& a) { a.dimensione -= 100; }, dist::MSG_DANNEGGIATO},
      {"assente", [](auto& a) { a.url += ".no"; }, "HTTP 404"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto a = agg_di(sito);
    c.cambia(a);
    const auto cartella = tmp_.percorso() / "dl";
    const auto errore = testo_errore([&] { dist::scarica(a, cartella); });
    EXPECT_NE(errore.find(c.atteso), std::string::npos) << errore;
    EXPECT_FALSE(fs::exists(cartella / "catalogo.db.gz.part"));
    EXPECT_FALSE(fs::exists(cartella / "catalogo.db"));
  }

  // The small download that unpacks past the bound.
  prova::scrivi_file(tmp_.file("bomba.gz"), bomba);
  sito.gestisci("/catalogo/bomba.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(bomba, "application/octet-stream");
  });
  {
    // Compressed size and hash are the true ones, so only the bound on the unpacked size can stop
    // this download.
    const dist::Aggiornamento a{"20300101T000000",
                                21,
                                sito.base() + "/bomba.gz",
                                static_cast<std::int64_t>(bomba.size()),
                                dist::sha256_file(tmp_.file("bomba.gz")),
                                1000};
    const auto errore = testo_errore([&] { dist::scarica(a, tmp_.percorso() / "dl"); });
    EXPECT_NE(errore.find("limite"), std::string::npos) << errore;
    EXPECT_FALSE(fs::exists(tmp_.percorso() / "dl" / "catalogo.db"));
  }

  // A body that breaks off half-way.
  sito.gestisci(percorso, [&](const httplib::Request&, httplib::Response& res) {
    // The reply promises the whole length but sends half. With 1001 bytes, the first call at
    // offset 0 writes 500; the next, at offset 500, returns false and the transfer is cut.
    res.set_content_provider(corpo.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= corpo.size() / 2) return false;
                               sink.write(corpo.data(), corpo.size() / 2);
                               return true;
                             });
  });
  // Any error will do here, since the text may depend on how the connection broke.
  const auto errore = testo_errore([&] { dist::scarica(agg_di(sito), tmp_.percorso() / "dl"); });
  EXPECT_NE(errore, "(nessun errore)");
  EXPECT_FALSE(fs::exists(tmp_.percorso() / "dl" / "catalogo.db"));
  EXPECT_EQ(prova::dump(utente), prima);
}

TEST_F(Pacchetto, TotaleDelProgresso) {
  prova::Sito sito(dir_->percorso() / "pub");
  const std::string corpo = prova::leggi_file(gz());
  // The plain round must come first: once the chunked handler is registered it stays for that
  // path.
  for (const bool a_pezzi : {false, true}) {
    SCOPED_TRACE(a_pezzi ? "chunked" : "Content-Length");
    if (a_pezzi)
      sito.gestisci("/catalogo/" + file(), [&](const httplib::Request&, httplib::Response& res) {
        // A chunked reply carries no Content-Length, so the client can't know the total and must
        // report 0.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
          if (offset < corpo.size())
            sink.write(corpo.data() + offset, std::min<size_t>(65536, corpo.size() - offset));
          else
            sink.done();
          return true;
        });
      });
    auto a = agg_di(sito);
    a.dimensione = 0;  // the manifest gave none: Content-Length, else indeterminate
    const auto cartella = tmp_.percorso() / (a_pezzi ? "c" : "l");
    fs::create_directories(cartella);
    // SQLite looks for a journal under this name when it opens `catalogo.db`. One left by an
    // earlier file doesn't belong to the new database and must be gone after the download.
    prova::scrivi_file(cartella / "catalogo.db-journal", "un giornale rimasto da prima");
    std::set<std::int64_t> totali;
    const auto p = dist::scarica(a, cartella, [&](const std::string& m, std::int64_t, std::int64_t t) {
      // Only the totals of the download step are collected. Being a set, it must end with a single
      // value, so a total that changed on the way would fail the comparison.
      if (m == "Scarico il catalogo") totali.insert(t);
    });
    EXPECT_EQ(totali, (std::set<std::int64_t>{a_pezzi ? 0 : static_cast<std::int64_t>(corpo.size())}));
    EXPECT_FALSE(fs::exists(cartella / "catalogo.db-journal"));
    EXPECT_EQ(sql(p.string(), "PRAGMA quick_check"), "ok\n");
  }
}

TEST_F(Pacchetto, PacchettiRifiutatiLascianoLoStore) {
  const auto utente = tmp_.file("utente.db");
  auto db = prova::store_fixture(utente);
  const auto prima = prova::dump(utente);

  const auto rotto = tmp_.file("rotto.db");
  // A real header has a zero byte after "SQLite format 3"; here a space follows, so this isn't a
  // database.
  prova::scrivi_file(rotto, "SQLite format 3 ma non davvero, solo testo qualunque");
  const auto guasto = tmp_.file("guasto.db");
  {
    std::string b = prova::leggi_file(db_);
    const std::size_t pagina = 4096;
    // Overwrites one 4096-byte block in three, sparing the first two and the last. In a file of
    // ten blocks the third, sixth and ninth are lost: the header survives, and the damage lies
    // further in.
    for (std::size_t i = 2 * pagina; i < b.size() - pagina; i += 3 * pagina) std::fill_n(b.begin() + i, pagina, '\x5a');
    prova::scrivi_file(guasto, b);
  }
  struct Caso {
    const char* nome;
    std::string file;
    std::string atteso;
  };
  // The view over `m2` still returns the rows of `meta`, so reading it would work: the refusal
  // must come from the kind of object. In "quarta tabella" the package's own table has no unique
  // key, so the repeated 'ct-1' fails only when it is copied into the store.
  const Caso casi[] = {
      {"carte è una vista", variante("DROP TABLE carte; CREATE VIEW carte AS SELECT * FROM espansioni;"),
       "«carte» non è una tabella"},
      {"meta è una vista", variante("ALTER TABLE meta RENAME TO m2; CREATE VIEW meta AS SELECT * FROM m2;"),
       "«meta» non è una tabella"},
      {"carte virtuale", variante("DROP TABLE carte; CREATE VIRTUAL TABLE carte USING fts5(id, nome_en);"),
       "«carte» non è una tabella"},
      // The fourth table breaks the local unique key: the three before it must come back too.
      {"quarta tabella",
       variante("DROP TABLE prodotti; CREATE TABLE prodotti (id TEXT, nome_en TEXT);"
                "INSERT INTO prodotti VALUES ('ct-1', 'a'), ('ct-1', 'b');"),
       "UNIQUE"},
      {"non un database", rotto, "non è un archivio valido"},
      {"pagine guaste", guasto, "Il catalogo scaricato"},
      {"file assente", tmp_.file("manca.db"), "non si trova"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto errore = testo_errore([&] { dist::applica(db, c.file); });
    EXPECT_NE(errore.find(c.atteso), std::string::npos) << errore;
    // The cases share one connection, so a failure must also restore its state: foreign keys on
    // again, and `main` alone in the database list, with no package still attached.
    EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM pragma_database_list").getInt(), 1);
    EXPECT_EQ(prova::dump(utente), prima);
  }

  db.exec("BEGIN");
  // The package is the good one, so only the open transaction can cause the refusal. The ROLLBACK
  // after it would itself fail if applica had closed the caller's transaction.
  EXPECT_NE(testo_errore([&] { dist::applica(db, db_); }).find("transazione"), std::string::npos);
  db.exec("ROLLBACK");
  EXPECT_EQ(prova::dump(utente), prima);
}

TEST_F(Pacchetto, TabelleEColonneDiverse) {
  const auto utente = tmp_.file("utente.db");
  auto db = prova::store_fixture(utente);
  // The package will have no such table, so this row must survive. The name put on every card
  // below must instead vanish, which shows that the rows of `carte` were replaced.
  db.exec("INSERT INTO cm_expansions (id, nome) VALUES (9999, 'solo locale')");
  db.exec("UPDATE carte SET nome_en = 'locale'");
  // No cm_expansions in the package, an extra column in carte, and carte without dex_id.
  const auto p = variante(
      "DROP TABLE cm_expansions; ALTER TABLE carte ADD COLUMN nuova TEXT DEFAULT 'x';"
      "DROP INDEX IF EXISTS idx_carte_dex; ALTER TABLE carte DROP COLUMN dex_id;");
  dist::applica(db, p);
  EXPECT_EQ(sql(utente, "SELECT nome FROM cm_expansions WHERE id = 9999"), "solo locale\n");
  EXPECT_EQ(sql(utente, "SELECT count(*) FROM carte WHERE nome_en = 'locale'"), "0\n");
  // count(dex_id) skips nulls: "12|0" means that all twelve cards are there and that the column
  // the package lacks is empty, not kept from the old rows.
  EXPECT_EQ(sql(utente, "SELECT count(*), count(dex_id) FROM carte"), "12|0\n");
  // The store keeps its own columns: the package's extra one is ignored, not added.
  EXPECT_EQ(sql(utente, "SELECT count(*) FROM pragma_table_info('carte') WHERE name = 'nuova'"), "0\n");
}

}  // namespace
