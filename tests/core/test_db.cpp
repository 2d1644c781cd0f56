#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>

#include "core/collezione.h"
#include "core/db.h"
#include "core/errore.h"
#include "core/regex.h"
#include "tests/support/sola_lettura.h"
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
      {"0001_meta.sql", true},  {"0021_indici_finali.sql", true},
      {"001_meta.sql", false},  {"0001-meta.sql", false},
      {"0001_.sql", false},     {"0001_meta.sql.bak", false},
      {"0001_meta.SQL", false}, {"abcd_meta.sql", false},
      {"0001_x.sql", true},     {"00011_meta.sql", false /* five digits: the fifth is not the underscore */},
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

namespace {

std::string copie_e_movimenti(const std::string& path) {
  auto db = core::db::connect(path, false);
  return db
      .execAndGet(
          "SELECT (SELECT group_concat(id || quantita, ',') FROM possessi) || '|' || "
          "(SELECT count(*) FROM movimenti)")
      .getString();
}

}  // namespace

// The three faults of the store's file, each made for real while a copy is added: another
// program holds the write lock past the busy wait, the store cannot grow (a full disk), the file
// cannot be written. Each reaches the user in Italian, and the store is as it was.
TEST(Db, GuastiDellArchivioDettiInItaliano) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("brivalto.db");
  { auto db = prova::store_fixture(path); }
  const std::string prima = copie_e_movimenti(path);
  const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
  auto aggiungi = [&](core::Db& db) {
    core::collezione::aggiungi(db, PRINCIPALE, "carta", "sv01-081",
                               {.prezzo_pagato = 2.5, .note = std::string(20000, 'n'), .unisci = false});
  };
  auto atteso = [&](const std::function<void()>& guasto, const char* testo, int codice) {
    try {
      guasto();
      ADD_FAILURE() << "nessun guasto";
    } catch (const SQLite::Exception& e) {
      EXPECT_EQ(e.getErrorCode() & 0xff, codice) << e.what();
      EXPECT_EQ(core::db::testo_errore(e), testo);
    }
    EXPECT_EQ(copie_e_movimenti(path), prima);
  };
  {
    SCOPED_TRACE("in uso");
    auto db = core::db::connect(path, false);
    db.setBusyTimeout(200);
    Bloccante altro(path, 2);
    atteso([&] { aggiungi(db); }, core::db::MSG_ARCHIVIO_IN_USO, SQLITE_BUSY);
  }
  {
    SCOPED_TRACE("disco pieno");
    auto db = core::db::connect(path, false);
    db.exec("PRAGMA max_page_count = " + db.execAndGet("PRAGMA page_count").getString());
    atteso([&] { aggiungi(db); }, core::db::MSG_DISCO_PIENO, SQLITE_FULL);
  }
  {
    SCOPED_TRACE("sola lettura");
    prova::SolaLettura sola(path);
    if (!sola.vale()) GTEST_SKIP() << "nessun modo di rendere il file non scrivibile qui";
    auto db = core::db::connect(path, false);
    atteso([&] { aggiungi(db); }, core::db::MSG_SOLA_LETTURA, SQLITE_READONLY);
  }
  // Any other error keeps its own text.
  EXPECT_EQ(core::db::testo_errore(core::Errore("possesso inesistente")), "possesso inesistente");
}

// Twin connections read the state their store's connection reads, also when a writer commits
// at once after them; none are made where they could not be held to that state.
TEST(Db, GemelleLeggonoLoStessoStatoDellArchivio) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("g.db");
  auto db = core::db::connect(path);
  db.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)");
  auto scrittore = core::db::connect(path, false);
  const auto righe = [](core::Db& d) { return conta(d, "SELECT count(*) FROM t"); };

  db.exec("BEGIN");
  auto altre = core::db::gemelle(db, 2);
  ASSERT_EQ(altre.size(), 2u);
  scrittore.exec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(righe(db), 1);
  for (auto& a : altre) EXPECT_EQ(righe(a), 1);
  auto nuova = core::db::connect(path, false);
  EXPECT_EQ(righe(nuova), 2);
  db.exec("COMMIT");
  EXPECT_EQ(righe(db), 2);

  // Outside a transaction, or once it has read, `db` no longer says which state to share.
  EXPECT_TRUE(core::db::gemelle(db, 1).empty());
  db.exec("BEGIN");
  EXPECT_EQ(righe(db), 2);
  EXPECT_TRUE(core::db::gemelle(db, 1).empty());
  db.exec("COMMIT");
  // A store in memory has no file to open twice.
  core::Db memoria(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  memoria.exec("BEGIN");
  EXPECT_TRUE(core::db::gemelle(memoria, 1).empty());
  memoria.exec("COMMIT");
  // A writer holding the lock: none, and `db` reads on as before.
  scrittore.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (3)");
  db.exec("BEGIN");
  EXPECT_TRUE(core::db::gemelle(db, 1).empty());
  EXPECT_EQ(righe(db), 2);
  db.exec("COMMIT");
  scrittore.exec("COMMIT");
  EXPECT_EQ(righe(db), 3);
}

namespace {

// Two programs starting at one instant on one store: each a process of its own that calls connect
// as soon as the other is there too. The exit codes, 0 for a connect that succeeded.
std::vector<int> connessi_insieme(const std::string& path, const std::vector<Migrazione>& lista, int processi = 2) {
  int via[2];
  if (pipe(via) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> figli;
  for (int i = 0; i < processi; ++i) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      close(via[1]);
      char c;
      while (read(via[0], &c, 1) < 0 && errno == EINTR) {
      }
      int codice = 0;
      try {
        core::db::connect(path, true, lista);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "connect: %s\n", e.what());
        codice = 1;
      }
      _exit(codice);
    }
    figli.push_back(pid);
  }
  close(via[0]);
  close(via[1]);  // every child reads the end of the pipe at once
  std::vector<int> codici;
  for (const pid_t pid : figli) {
    int stato = 0;
    while (waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
    }
    codici.push_back(WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato));
  }
  return codici;
}

}  // namespace

// Two starts at once, on a new store and on one an update left with two migrations pending: both
// connect, and the store ends at the program's schema and opens again. A second connection that
// replayed what the first had committed left a store at version 1 that every later start refused.
TEST(Db, DueAvviiInsiemeLascianoLArchivioAllUltimaVersione) {
  const auto& tutte = core::db::migrazioni();
  const int ultima = core::db::schema_programma(tutte);
  std::vector<Migrazione> prime;
  for (const auto& m : tutte)
    if (m.numero <= ultima - 2) prime.push_back(m);
  ASSERT_EQ(core::db::schema_programma(prime), ultima - 2);
  for (const bool nuovo : {true, false}) {
    SCOPED_TRACE(nuovo ? "archivio nuovo" : "due migrazioni in attesa");
    int guasti = 0;
    std::string primo;
    for (int giro = 0; giro < 30; ++giro) {
      prova::CartellaTemp tmp;
      const auto path = tmp.file("brivalto.db");
      if (!nuovo) core::db::connect(path, true, prime);
      const auto codici = connessi_insieme(path, tutte);
      std::string guasto;
      if (codici != std::vector<int>{0, 0}) guasto = "un connect è fallito";
      try {
        auto db = core::db::connect(path);
        if (core::db::versione_schema(db) != ultima)
          guasto += " versione " + std::to_string(core::db::versione_schema(db));
      } catch (const std::exception& e) {
        guasto += std::string(" non si riapre: ") + e.what();
      }
      if (guasto.empty()) continue;
      if (!guasti++) primo = "giro " + std::to_string(giro) + ": " + guasto;
    }
    EXPECT_EQ(guasti, 0) << primo;
  }
}
