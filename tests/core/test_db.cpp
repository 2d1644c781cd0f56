#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "core/db.h"
#include "core/errore.h"
#include "core/regex.h"
#include "tests/support/supporto.h"

using core::db::Migrazione;

namespace {

std::vector<Migrazione> lista_prova(const std::string& quinta) {
  std::vector<Migrazione> l = {
      {1, "0001_meta.sql", "CREATE TABLE meta (chiave TEXT PRIMARY KEY, valore TEXT);"},
      {2, "0002_a.sql", "CREATE TABLE a (x INTEGER);"},
      {3, "0003_b.sql", "CREATE TABLE b (x INTEGER);\n-- ends in a comment"},
      {4, "0004_c.sql", "CREATE TABLE c (x INTEGER); INSERT INTO c VALUES (1);"},
      {5, "0005_d.sql", quinta},
  };
  return l;
}

int conta(core::Db& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  q.executeStep();
  return q.getColumn(0).getInt();
}

}  // namespace

TEST(Db, NomiDelleMigrazioni) {
  struct Caso {
    const char* nome;
    bool valido;
  } casi[] = {
      {"0001_meta.sql", true},     {"0021_indici_finali.sql", true}, {"001_meta.sql", false},
      {"0001-meta.sql", false},    {"0001_.sql", false},             {"0001_meta.sql.bak", false},
      {"0001_meta.SQL", false},    {"abcd_meta.sql", false},         {"0001_x.sql", true},
      {"00011_meta.sql", false /* five digits: the fifth is not the underscore */},
  };
  for (const auto& c : casi) EXPECT_EQ(core::db::nome_migrazione(c.nome), c.valido) << c.nome;
}

TEST(Db, MigrazioniIgnoranoINomiNonValidiESiFermanoAlGuasto) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("a/b/c/store.db");  // folders that do not exist yet
  auto lista = lista_prova("CREATE TABLE d (x INTEGER); SELECT * FROM tabella_che_non_esiste;");
  lista.push_back({6, "006_ignorata.sql", "CREATE TABLE ignorata (x);"});
  lista.push_back({7, "0007-ignorata.sql", "CREATE TABLE ignorata (x);"});
  lista.push_back({8, "0008_ignorata.sql.txt", "CREATE TABLE ignorata (x);"});

  EXPECT_THROW(core::db::connect(path, true, lista), SQLite::Exception);
  {
    auto db = core::db::connect(path, false);
    EXPECT_EQ(core::db::get_meta(db, "schema_version"), "4");
    EXPECT_TRUE(core::db::esiste_tabella(db, "c"));
    EXPECT_EQ(conta(db, "SELECT count(*) FROM c"), 1);
    EXPECT_FALSE(core::db::esiste_tabella(db, "d"));  // the failed migration left nothing
    EXPECT_FALSE(core::db::esiste_tabella(db, "ignorata"));
    EXPECT_TRUE(sqlite3_get_autocommit(db.getHandle()));
  }
  // A corrected fifth file: the next connect resumes from 5.
  lista[4].sql = "CREATE TABLE d (x INTEGER);";
  auto db = core::db::connect(path, true, lista);
  EXPECT_EQ(core::db::get_meta(db, "schema_version"), "5");
  EXPECT_TRUE(core::db::esiste_tabella(db, "d"));
  EXPECT_TRUE(core::db::pending_migrations(db, lista).empty());
  EXPECT_TRUE(core::db::apply_migrations(db, lista).empty());
}

TEST(Db, StoreNuovoArrivaAlloSchemaDelProgramma) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("nuova/brivalto.db"));
  EXPECT_EQ(core::db::schema_programma(), 22);
  EXPECT_EQ(core::db::get_meta(db, "schema_version"), "22");
  EXPECT_TRUE(core::db::apply_migrations(db).empty());
  EXPECT_EQ(conta(db, "PRAGMA foreign_keys"), 1);
  SQLite::Statement jm(db, "PRAGMA journal_mode");
  jm.executeStep();
  EXPECT_EQ(jm.getColumn(0).getString(), "wal");
  EXPECT_EQ(conta(db, "PRAGMA synchronous"), 1);  // NORMAL
}

TEST(Db, FileCheNonEUnArchivio) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("foto.db");
  const std::string contenuto(4096, 'x');
  prova::scrivi_file(path, contenuto);
  try {
    core::db::connect(path);
    FAIL() << "connect accepted a file that is not a store";
  } catch (const core::Errore& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(prova::leggi_file(path), contenuto);
}

TEST(Db, Meta) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("s.db"));
  EXPECT_EQ(core::db::get_meta(db, "assente"), std::nullopt);
  EXPECT_EQ(core::db::get_meta(db, "assente", "predefinito"), "predefinito");
  core::db::set_meta(db, "k", "uno");
  core::db::set_meta(db, "k", "due");
  EXPECT_EQ(core::db::get_meta(db, "k"), "due");
  EXPECT_EQ(conta(db, "SELECT count(*) FROM meta WHERE chiave = 'k'"), 1);
  core::db::set_meta(db, "vuota", "");
  EXPECT_EQ(core::db::get_meta(db, "vuota", "x"), "");
}

TEST(Db, IdETempi) {
  const core::Regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> visti;
  for (int i = 0; i < 2000; ++i) {
    const auto id = core::db::new_id();
    ASSERT_TRUE(uuid4.intero(id)) << id;
    ASSERT_TRUE(visti.insert(id).second);
  }
  const auto t = core::db::now_iso();
  EXPECT_TRUE(core::Regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\+00:00)").intero(t)) << t;
  // Same instant as python's UTC clock, to the second (allow one tick).
  const auto py = prova::python(
      "import datetime\nprint(datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat())");
  const auto t2 = core::db::now_iso();
  EXPECT_TRUE(py.testo.substr(0, 25) == t || py.testo.substr(0, 25) == t2) << py.testo << " vs " << t;
}

TEST(Db, TransazioneAnnullaTuttoSuEccezioneEISavepointSiAnnidano) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("s.db"));
  db.exec("CREATE TABLE t (x INTEGER)");
  try {
    core::db::in_transazione(db, [&] {
      db.exec("INSERT INTO t VALUES (1)");
      throw std::runtime_error("guasto a metà");
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(conta(db, "SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(sqlite3_get_autocommit(db.getHandle()));

  {
    core::db::Transazione esterna(db);
    db.exec("INSERT INTO t VALUES (1)");
    try {
      core::db::Transazione interna(db);  // a savepoint inside the caller's transaction
      db.exec("INSERT INTO t VALUES (2)");
      throw std::runtime_error("guasto");
    } catch (const std::runtime_error&) {
    }
    {
      core::db::Transazione interna(db);
      db.exec("INSERT INTO t VALUES (3)");
      interna.commit();
    }
    esterna.commit();
  }
  SQLite::Statement q(db, "SELECT group_concat(x, ',') FROM (SELECT x FROM t ORDER BY x)");
  q.executeStep();
  EXPECT_EQ(q.getColumn(0).getString(), "1,3");
}

namespace {

// Another process that takes the write lock and holds it for some seconds.
struct Bloccante {
  FILE* p = nullptr;
  Bloccante(const std::string& path, int secondi) {
    const std::string script =
        "import sqlite3,sys,time\n"
        "c=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('BEGIN IMMEDIATE')\n"
        "c.execute('INSERT INTO meta VALUES (\"altro\", \"1\") ON CONFLICT(chiave) DO NOTHING')\n"
        "print('preso', flush=True)\n"
        "time.sleep(float(sys.argv[2]))\n"
        "c.execute('COMMIT')\n";
    prova::scrivi_file(path + ".py", script);
    p = popen((prova::PYTHON3 + " " + prova::virgolette(path + ".py") + " " + prova::virgolette(path) + " " +
               std::to_string(secondi))
                  .c_str(),
              "r");
    char riga[64] = {};
    if (!p || !fgets(riga, sizeof riga, p)) throw std::runtime_error("il processo bloccante non è partito");
  }
  ~Bloccante() {
    if (p) pclose(p);
  }
};

}  // namespace

TEST(Db, UnaScritturaAttendeIlLucchettoDiUnAltroProcesso) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("s.db");
  auto db = core::db::connect(path);
  {
    Bloccante b(path, 2);
    const auto t0 = std::chrono::steady_clock::now();
    core::db::in_transazione(db, [&] { core::db::set_meta(db, "mia", "1"); });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(s, 1.0);
    EXPECT_EQ(core::db::get_meta(db, "mia"), "1");
  }
  {
    Bloccante b(path, 8);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      core::db::in_transazione(db, [&] { core::db::set_meta(db, "mia", "2"); });
      FAIL() << "the write did not fail while the lock was held";
    } catch (const SQLite::Exception& e) {
      EXPECT_EQ(e.getErrorCode(), SQLITE_BUSY);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(s, 4.5);
    EXPECT_LT(s, 7.0);
    EXPECT_TRUE(sqlite3_get_autocommit(db.getHandle()));
  }
  EXPECT_EQ(core::db::get_meta(db, "mia"), "1");
}
