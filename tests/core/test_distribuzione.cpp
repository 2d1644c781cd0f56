// The catalogue road: export from a job store, publish on a local site, check, download, apply into
// a user's store; and the package's and manifest's formats against gzip, sha256sum, python3 and sqlite3.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "core/regex.h"
#include "tests/core/test_distribuzione_sito.h"
#include "tests/peers/sito.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using prova::sql;

// The job's store: the fixture catalogue with tonight's changes, plus rows a package must not carry.
void prepara_job(core::Db& db) {
  db.exec(R"(
    INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, nome_it, regione, updated_at)
      VALUES ('sv01-199', 'sv01', '199', 199, 'Raichu', 'Raichu', 'INT', '2025-01-12T03:00:00+00:00');
    UPDATE carte SET nome_it = 'Miraidon-ex NUOVO' WHERE id = 'sv01-081';
    UPDATE id_esterni SET id_esterno = '999999' WHERE oggetto_id = 'sv01-081' AND fonte = 'cardmarket';
    INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend)
      VALUES ('carta', 'sv01-081', 'cardmarket', '2025-01-09', 1.0, 1.0);
    INSERT INTO ct_blueprints (id, name) VALUES (1, 'staging');
    INSERT INTO cm_products (id, nome) VALUES (1, 'staging');
  )");
  core::db::set_meta(db, "ultimo_sync_catalogo", "2025-01-12T03:00:00+00:00");
  core::db::set_meta(db, "valore_partenza", "123.45");  // a user key: stays home
}

// The user's store: the fixture (an older catalogue and copies) with more user rows.
void prepara_utente(core::Db& db) {
  db.exec(R"(
    INSERT INTO movimenti (id, data, tipo, importo, descrizione, possesso_id, created_at, updated_at)
      VALUES ('m-1', '2025-01-06', 'acquisto', -5.5, 'Miraidon', '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001',
              '2025-01-06T10:00:00+00:00', '2025-01-06T10:00:00+00:00');
    INSERT INTO preferiti (id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at)
      VALUES ('w-1', 'carta', 'sv01-196', 'wishlist', 2.0, '2025-01-06T10:00:00+00:00', '2025-01-06T10:00:00+00:00');
    INSERT INTO carte (id, espansione_id, numero, nome_en, regione) VALUES ('vecchia-001', 'sv01', '1', 'Gone', 'INT');
    -- by hand: wins over the package's automatic id, and survives for an object the package lacks
    UPDATE id_esterni SET id_esterno = 'MIO-1', conferma = 'manuale'
      WHERE oggetto_id = 'sv01-081' AND fonte = 'cardtrader';
    INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma)
      VALUES ('carta', 'vecchia-001', 'cardmarket', '42', 'manuale'),
             ('carta', 'sv01-002', 'cardmarket', '5555', 'auto');
    INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma)
      VALUES (999, 'carta', 'sv01-002', 'normal', 'manuale');
  )");
  core::db::set_meta(db, "catalogo_versione", "20200101T000000");
  core::db::set_meta(db, "valore_partenza", "50");
}

TEST(Distribuzione, StradaCompleta) {
  prova::CartellaTemp tmp;
  const auto job = tmp.file("job.db");
  {
    auto db = prova::store_fixture(job);
    prepara_job(db);
  }
  prova::Sito sito(tmp.percorso() / "pub");
  const auto manifest = dist::esporta(job, tmp.percorso() / "pub", sito.base() + "/");
  const std::string versione = manifest["versione"];

  const auto utente = tmp.file("utente.db");
  auto db = prova::store_fixture(utente);
  prepara_utente(db);
  const auto prima = prova::dump_utente(utente);

  const auto agg = dist::controlla(db, {.manifest_url = sito.manifest()});
  ASSERT_TRUE(agg);
  EXPECT_EQ(agg->versione, versione);
  EXPECT_EQ(agg->schema, std::min(core::db::schema_programma(), dist::SCHEMA_MINIMO_CATALOGO));
  EXPECT_EQ(agg->url, sito.base() + "/catalogo-" + versione + ".db.gz");
  EXPECT_EQ(agg->dimensione, manifest["dimensione"].get<std::int64_t>());
  EXPECT_EQ(agg->sha256, manifest["sha256"]);
  EXPECT_EQ(sito.user_agent(), std::string("Brivalto/1.1.2 (+") + dist::SITO + ")");

  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> passi;
  auto nota = [&](const std::string& m, std::int64_t a, std::int64_t b) { passi.emplace_back(m, a, b); };
  const auto scaricato = dist::scarica(*agg, tmp.percorso() / "dl", nota);
  EXPECT_EQ(scaricato, tmp.percorso() / "dl" / "catalogo.db");
  EXPECT_FALSE(fs::exists(tmp.percorso() / "dl" / "catalogo.db.gz.part"));
  ASSERT_GE(passi.size(), 2u);
  EXPECT_EQ(passi.front(),
            std::make_tuple(std::string("Scarico il catalogo"), std::get<1>(passi.front()), agg->dimensione));
  EXPECT_EQ(passi[passi.size() - 2],
            std::make_tuple(std::string("Scarico il catalogo"), agg->dimensione, agg->dimensione));
  EXPECT_EQ(passi.back(), std::make_tuple(std::string("Preparo il catalogo"), 0, 0));
  EXPECT_EQ(fs::file_size(scaricato), manifest["dimensione_db"].get<std::uint64_t>());

  passi.clear();
  const int cache = db.execAndGet("PRAGMA cache_size").getInt();
  dist::applica(db, scaricato, nota);
  // The connection's settings are as they were.
  EXPECT_EQ(db.execAndGet("PRAGMA cache_size").getInt(), cache);
  EXPECT_EQ(db.execAndGet("PRAGMA trusted_schema").getInt(), 1);
  // A step is reported again while it lasts (and right after the commit): each step once, in order.
  passi.erase(std::unique(passi.begin(), passi.end()), passi.end());
  ASSERT_EQ(passi.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(passi[i], std::make_tuple(std::string("Aggiorno il catalogo"), i, 9));
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM pragma_database_list WHERE name = 'cat'").getInt(), 0);

  // What the sqlite3 command sees in the user's file.
  EXPECT_EQ(sql(utente, "SELECT nome_it FROM carte WHERE id IN ('sv01-081', 'sv01-199', 'vecchia-001') ORDER BY id"),
            "Miraidon-ex NUOVO\nRaichu\n");
  EXPECT_EQ(sql(utente, "SELECT count(*) FROM carte"), "13\n");
  EXPECT_EQ(sql(utente, "SELECT data FROM prezzi_mercato WHERE oggetto_id = 'sv01-081' ORDER BY fonte"),
            "2025-01-11\n2025-01-11\n");
  EXPECT_EQ(sql(utente, "SELECT oggetto_id, fonte, id_esterno, conferma FROM id_esterni ORDER BY 1, 2"),
            "ct-12345|cardtrader|12345|auto\n"
            "jp-sv1a-085|cardtrader|270001|auto\n"
            "sv01-001|cardmarket|0|auto\n"
            "sv01-081|cardmarket|999999|auto\n"
            "sv01-081|cardtrader|MIO-1|manuale\n"
            "sv01-254|cardmarket|703010|manuale\n"
            "vecchia-001|cardmarket|42|manuale\n");
  EXPECT_EQ(sql(utente, "SELECT blueprint_id, conferma FROM ct_map ORDER BY 1"),
            "12345|auto\n258050|auto\n258051|auto\n258112|auto\n270001|manuale\n");
  EXPECT_EQ(sql(utente, "SELECT chiave, valore FROM meta WHERE chiave <> 'schema_version' ORDER BY 1"),
            "catalogo_versione|" + versione + "\nultimo_sync_catalogo|2025-01-12T03:00:00+00:00\nvalore_partenza|50\n");
  EXPECT_EQ(sql(utente, "SELECT count(*) FROM ct_blueprints"), "0\n");
  EXPECT_EQ(prova::dump_utente(utente), prima);
  EXPECT_EQ(sql(utente, "SELECT count(*) FROM v_collezione"), "6\n");

  // Now up to date: the same manifest offers nothing.
  EXPECT_FALSE(dist::controlla(db, {.manifest_url = sito.manifest()}));
}

// The manifest and the package as they leave the export, read without the network: the same rules
// as the download, and a package cut short refused before it reaches a store.
TEST(Distribuzione, ManifestEPacchettoSenzaRete) {
  prova::CartellaTemp tmp;
  const auto job = tmp.file("job.db");
  { auto db = prova::store_fixture(job); }
  const auto m = dist::esporta(job, tmp.percorso() / "pub");
  const std::string v = m["versione"];
  const std::string corpo = prova::leggi_file(tmp.percorso() / "pub" / "manifest.json");
  const std::string da = "https://esempio.it/brivalto/catalogo/manifest.json";
  const auto agg = dist::leggi_manifest(corpo, da, std::nullopt);
  ASSERT_TRUE(agg);
  EXPECT_EQ(agg->url, "https://esempio.it/brivalto/catalogo/catalogo-" + v + ".db.gz");
  EXPECT_EQ(agg->sha256, m["sha256"]);
  EXPECT_EQ(agg->dimensione_db, m["dimensione_db"].get<std::int64_t>());
  EXPECT_FALSE(dist::leggi_manifest(corpo, da, v));
  EXPECT_THROW(dist::leggi_manifest(corpo, "manifest.json", std::nullopt), core::Errore);  // no origin
  EXPECT_THROW(dist::leggi_manifest(std::string(100000, '[') + std::string(100000, ']'), da, std::nullopt),
               core::Errore);

  const auto pacchetto = tmp.percorso() / "catalogo.db";
  core::gzip::decomprimi_file(tmp.percorso() / "pub" / ("catalogo-" + v + ".db.gz"), pacchetto, 1u << 30);
  EXPECT_NO_THROW(dist::verifica_pacchetto(pacchetto));
  const std::string intero = prova::leggi_file(pacchetto);
  const auto corto = tmp.percorso() / "corto.db";
  std::ofstream(corto, std::ios::binary) << intero.substr(0, intero.size() / 2);
  EXPECT_THROW(dist::verifica_pacchetto(corto), core::Errore);
}

// A package with a large price table: the apply reports (so the desktop paints) at least every
// 250 ms, and still copies every row and the hand-set ids once.
TEST(Distribuzione, ApplicaRiportaSpesso) {
  prova::CartellaTemp tmp;
  const auto job = tmp.file("job.db");
  {
    auto db = prova::store_fixture(job);
    db.exec(R"(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
      INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend)
        SELECT 'carta', 'x-' || i, 'cardmarket', '2025-01-11', i, i FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
      INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma)
        SELECT 'carta', 'x-' || i, 'cardmarket', i, 'auto' FROM n;
    )");
  }
  const auto m = dist::esporta(job, tmp.percorso() / "pub");

  const auto pacchetto = tmp.percorso() / "catalogo.db";
  core::gzip::decomprimi_file(tmp.percorso() / "pub" / m["file"].get<std::string>(), pacchetto, dist::TETTO_DB);
  auto db = prova::store_fixture(tmp.file("utente.db"));
  db.exec(
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) "
      "VALUES ('carta', 'x-7', 'cardmarket', 'MIO', 'manuale')");
  long long attesi = 0;
  {
    auto p = core::db::connect(pacchetto.string(), false);
    attesi = p.execAndGet("SELECT count(*) FROM prezzi_mercato").getInt64();
  }
  ASSERT_GT(attesi, 300000);
  // The work between two reports, in this thread's own time (the machine may be shared by many
  // builds; wall time is shown beside it).
  auto lavoro = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  using ms = std::chrono::milliseconds;
  // The longest stretch without a report, as a share of the whole apply's work: a machine's speed,
  // a sanitiser or other builds sharing the cores change both alike. Reporting only per table
  // would leave the price table alone at well over half of the work.
  constexpr double quota_massima = 0.25;
  for (int giro = 0; giro < 2; ++giro) {  // the second one also empties the tables first
    std::vector<std::pair<std::chrono::nanoseconds, std::chrono::steady_clock::time_point>> quando;
    std::int64_t ultimo_passo = -1;
    bool in_ordine = true;
    quando.emplace_back(lavoro(), std::chrono::steady_clock::now());
    dist::applica(db, pacchetto, [&](const std::string& fase, std::int64_t fatto, std::int64_t tot) {
      EXPECT_EQ(fase, "Aggiorno il catalogo");
      EXPECT_EQ(tot, 9);
      in_ordine = in_ordine && fatto >= ultimo_passo;
      ultimo_passo = fatto;
      quando.emplace_back(lavoro(), std::chrono::steady_clock::now());
    });
    quando.emplace_back(lavoro(), std::chrono::steady_clock::now());
    EXPECT_TRUE(in_ordine);
    EXPECT_EQ(ultimo_passo, 9);
    std::chrono::nanoseconds massimo{};
    std::chrono::steady_clock::duration parete{};
    std::size_t dove = 0;
    for (std::size_t i = 1; i < quando.size(); ++i) {
      parete = std::max(parete, quando[i].second - quando[i - 1].second);
      if (quando[i].first - quando[i - 1].first > massimo) massimo = quando[i].first - quando[(dove = i) - 1].first;
    }
    const auto totale = quando.back().first - quando.front().first;
    EXPECT_LE(static_cast<double>(massimo.count()), quota_massima * static_cast<double>(totale.count()))
        << "giro " << giro << ", prima del resoconto " << dove << " di " << quando.size() - 2 << ": "
        << std::chrono::duration_cast<ms>(massimo).count() << " ms di "
        << std::chrono::duration_cast<ms>(totale).count() << " ms; a orologio "
        << std::chrono::duration_cast<ms>(parete).count() << " ms";
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM prezzi_mercato").getInt64(), attesi);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM id_esterni WHERE oggetto_id LIKE 'x-%'").getInt64(), 100000);
    EXPECT_EQ(db.execAndGet("SELECT id_esterno FROM id_esterni WHERE oggetto_id = 'x-7'").getString(), "MIO");
  }
}

TEST(Distribuzione, FormatiDiPacchettoEManifest) {
  prova::CartellaTemp tmp;
  const auto job = tmp.file("job.db");
  {
    auto db = prova::store_fixture(job);
    prepara_job(db);
  }
  const auto prima = prova::dump(job);
  const auto out = tmp.percorso() / "a" / "b";  // created with its parents
  const auto m = dist::esporta(job, out);
  EXPECT_EQ(prova::dump(job), prima);  // the job's store is only read

  const std::string versione = m["versione"];
  const std::string creato = m["creato"];
  ASSERT_EQ(versione.size(), 15u);
  EXPECT_TRUE(core::Regex("^\\d{8}T\\d{6}$").cerca(versione).has_value());
  EXPECT_LE(versione, dist::versione_da_iso(creato));
  EXPECT_EQ(dist::versione_da_iso("2026-12-14T03:15:02+00:00"), "20261214T031502");
  const std::string nome = "catalogo-" + versione + ".db.gz";
  const auto gz = out / nome;
  EXPECT_EQ(m["file"], nome);
  EXPECT_EQ(m["url"], nome);  // no base address: the bare name
  EXPECT_EQ(m["schema"], std::min(core::db::schema_programma(), dist::SCHEMA_MINIMO_CATALOGO));
  EXPECT_EQ(m["schema_db"], core::db::schema_programma());
  EXPECT_EQ(m["dimensione"].get<std::uintmax_t>(), fs::file_size(gz));
  std::vector<std::string> chiavi;
  for (const auto& [k, v] : m.items()) chiavi.push_back(k);
  EXPECT_EQ(chiavi, (std::vector<std::string>{"versione", "schema", "schema_db", "file", "url", "dimensione",
                                              "dimensione_db", "sha256", "creato"}));

  // The digest against sha256sum, the stream against gzip -t, the size against gunzip.
  const auto q = prova::virgolette(gz.string());
  EXPECT_EQ(prova::esegui("sha256sum " + q).testo.substr(0, 64), m["sha256"].get<std::string>());
  EXPECT_EQ(prova::esegui("gzip -t " + q).codice, 0);
  EXPECT_EQ(prova::esegui("gzip -dc " + q + " | wc -c").testo, std::to_string(m["dimensione_db"].get<long>()) + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);

  // The manifest's bytes are json.dumps(indent=2, ensure_ascii=True) of its values, no newline at the end.
  const auto testo = prova::leggi_file(out / "manifest.json");
  const auto py = prova::python(
      "import json,sys\n"
      "d=json.loads(sys.stdin.read())\n"
      "v=[d['versione'],d['schema'],d['schema_db'],d['file'],d['url'],d['dimensione'],d['dimensione_db'],"
      "d['sha256'],d['creato']]\n"
      "k=['versione','schema','schema_db','file','url','dimensione','dimensione_db','sha256','creato']\n"
      "sys.stdout.write(json.dumps(dict(zip(k,v)),indent=2,ensure_ascii=True))\n",
      testo);
  ASSERT_EQ(py.codice, 0);
  EXPECT_EQ(py.testo, testo);
  EXPECT_NE(testo.back(), '\n');

  // The package itself, read by the sqlite3 command.
  const auto pkg = tmp.file("pkg.db");
  ASSERT_EQ(prova::esegui("gzip -dc " + q + " > " + prova::virgolette(pkg)).codice, 0);
  EXPECT_EQ(sql(pkg, "PRAGMA journal_mode"), "delete\n");
  EXPECT_EQ(sql(pkg, "PRAGMA freelist_count"), "0\n");  // vacuumed
  EXPECT_EQ(sql(pkg, "SELECT chiave, valore FROM meta ORDER BY 1"),
            "catalogo_versione|" + versione + "\nschema_version|" + std::to_string(core::db::schema_programma()) +
                "\nultimo_sync_catalogo|2025-01-12T03:00:00+00:00\n");
  // The newest day of each object and source only; two sources, two rows.
  EXPECT_EQ(sql(pkg,
                "SELECT oggetto_id, fonte, data, trend FROM prezzi_mercato WHERE oggetto_id = 'sv01-081' "
                "ORDER BY fonte"),
            "sv01-081|cardmarket|2025-01-11|7.2\nsv01-081|cardtrader|2025-01-11|\n");
  EXPECT_EQ(sql(pkg, "SELECT count(*) FROM prezzi_mercato"), sql(job, "SELECT count(*) FROM v_prezzo_attuale"));
  for (const std::string t : dist::TABELLE_CATALOGO) {
    if (t != "prezzi_mercato") {
      EXPECT_EQ(sql(pkg, "SELECT count(*) FROM " + t), sql(job, "SELECT count(*) FROM " + t)) << t;
    }
  }
  EXPECT_EQ(sql(pkg,
                "SELECT (SELECT count(*) FROM possessi) + (SELECT count(*) FROM collezioni) + "
                "(SELECT count(*) FROM ct_blueprints) + (SELECT count(*) FROM cm_products)"),
            "0\n");
  EXPECT_EQ(sql(pkg, "SELECT nome_it FROM carte WHERE id = 'sv01-081'"), "Miraidon-ex NUOVO\n");
}

TEST(Distribuzione, EsportaSenzaUnaTabellaFallisce) {
  prova::CartellaTemp tmp;
  const auto job = tmp.file("job.db");
  {
    auto db = prova::store_fixture(job);
    db.exec("DROP TABLE cm_expansions");
  }
  try {
    dist::esporta(job, tmp.percorso() / "out");
    FAIL() << "esporta riuscito";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("cm_expansions"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(tmp.percorso() / "out" / "manifest.json"));
}

}  // namespace
