// The store as a document and back: snapshot, apply (one transaction, bound values, the table's own
// columns), the base file beside the store, and a merge that cannot lose a concurrent write.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/sincronia.h"
#include "tests/support/supporto.h"

using namespace core::sincronia;

namespace {

// Both ids must exist in the fixture store, COPIA1 as a row of possessi and PRINCIPALE as a row of
// collezioni: riga_di throws when it finds no row with the id.
const std::string COPIA1 = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// Returns a reference into d, so a write through it edits the document itself. A later push_back
// on the same table can move the rows and leave the reference dangling. Use it on tables whose
// rows carry an id, since r["id"] on a mutable object adds a null member when there is none.
Json& riga_di(Json& d, const char* tabella, const std::string& id) {
  for (auto& r : d["tabelle"][tabella])
    if (r["id"] == id) return r;
  throw std::runtime_error("riga assente: " + id);
}

// Reads the first column of the first result row as a 64-bit integer, so the query has to yield a
// row; count(*) does so even when nothing matches.
long long conta(core::Db& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

}  // namespace

// Reads one store twice, through istantanea and through Python's sqlite3, and compares the
// serialised texts. Column order, nulls and the written form of numbers therefore count as much as
// the values.
TEST(SincroniaIstantanea, TutteLeRigheComeLeLeggePython) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("brivalto.db");
  auto db = prova::store_fixture(path);
  const Json d = istantanea(db);
  EXPECT_EQ(d["formato"], 1);
  std::vector<std::string> nomi;
  for (const auto& [k, v] : d["tabelle"].items()) nomi.push_back(k);
  // The comparison is sensitive to order: scambi and snapshot have to come before scambi_righe and
  // snapshot_righe, whose rows refer to them.
  EXPECT_EQ(nomi, (std::vector<std::string>{"collezioni", "acquisti", "movimenti", "possessi", "preferiti", "scambi",
                                            "snapshot", "scambi_righe", "snapshot_righe"}));
  EXPECT_EQ(d["tabelle"]["possessi"].size(), 8u);  // the soft-deleted copy too
  const auto u = prova::python(R"(
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1] if len(sys.argv) > 1 else ")" +
                               path + R"(")
c.row_factory = sqlite3.Row
out = {}
for t in ["collezioni", "possessi"]:
    out[t] = [dict(r) for r in c.execute("SELECT * FROM " + t)]
sys.stdout.write(json.dumps(out, separators=(",", ":"), ensure_ascii=False))
)");
  // A script that failed would leave no usable text to compare, so the test stops here.
  ASSERT_EQ(u.codice, 0);
  // Rebuilt with just the two tables the script reads, in the order of its list, because the texts
  // are compared byte for byte.
  Json nostro = Json::object();
  nostro["collezioni"] = d["tabelle"]["collezioni"];
  nostro["possessi"] = d["tabelle"]["possessi"];
  EXPECT_EQ(testo_compatto(nostro), u.testo);
}

// The odd row holds a control character, quotes, a backslash and an emoji, a sum that is
// 0.30000000000000004 as a double, the integer 2^53 + 1, which no double can hold, and a blob that
// is not valid UTF-8. The streamed text must agree with both ways of building the whole document.
TEST(SincroniaIstantanea, APezziGliStessiByteDelDocumento) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  // Values that are easy to write wrong, and enough rows for the text to leave in several pieces.
  db.exec(
      "INSERT INTO possessi (id, note, prezzo_pagato, quantita, graded) VALUES "
      "('strana', 'é \"x\" \\ ' || char(1) || ' 😀', 0.1 + 0.2, 9007199254740993, X'FF41')");
  // Each note is 105 characters long, so 12000 rows give over 1.2 million characters of notes
  // alone. Dividing by 7.0 yields prices with long decimal expansions.
  db.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)
             INSERT INTO possessi (id, note, prezzo_pagato, created_at) SELECT 'p' || i, printf('nota %0100d', i),
             i / 7.0, '2025-01-01T00:00:00+00:00' FROM n)");
  std::string pezzi;
  int n = 0;
  // The callback gets a view that owns nothing, so each piece is copied into pezzi before the call
  // returns.
  scrivi_istantanea(db, [&](std::string_view p) {
    pezzi += p;
    ++n;
  });
  // With a single piece, the equalities below would say nothing about the joins between pieces.
  EXPECT_GT(n, 1);
  EXPECT_EQ(pezzi, istantanea_documento(db).testo());
  EXPECT_EQ(pezzi, testo_compatto(istantanea(db)));
}

TEST(SincroniaApplica, ScriveSoloCiòCheCambia) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  Json d = istantanea(db);
  // An unedited snapshot writes nothing: the return value counts real changes, not rows looked at.
  EXPECT_EQ(applica(db, d), 0);

  Json& c1 = riga_di(d, "possessi", COPIA1);
  c1["quantita"] = 3;
  c1.erase("note");                                          // a column the merged row lacks keeps the store's value
  c1["colonna_sconosciuta\"; DROP TABLE possessi; --"] = 1;  // not a column of the table: dropped
  c1["graded"] = "x'); DELETE FROM possessi; --";            // a value is only ever bound
  // The note changes after d was taken, so the store and the snapshot disagree on it. Since c1 no
  // longer has the member, the check further down can tell a kept column from one rewritten with
  // the old value.
  db.exec("UPDATE possessi SET note = 'nota locale' WHERE id = '" + COPIA1 + "'");
  // A copy, taken before the push_back below: growing the array may move its rows and invalidate
  // c1.
  Json nuova = c1;
  nuova["id"] = "nuova-copia";
  d["tabelle"]["possessi"].push_back(nuova);
  // Assigning a new array replaces the table's whole content in the document. Both lines hang on
  // s1, so they form one group and add one to the count, not two.
  d["tabelle"]["scambi"] = Json::array({{{"id", "s1"}, {"updated_at", "t"}}});
  d["tabelle"]["scambi_righe"] = Json::array(
      {{{"id", "r1"}, {"scambio_id", "s1"}, {"quantita", 1}}, {{"id", "r2"}, {"scambio_id", "s1"}, {"quantita", 2}}});
  EXPECT_EQ(applica(db, d), 4);  // the changed copy, the new copy, the trade, one group of lines
  EXPECT_EQ(conta(db, "SELECT quantita FROM possessi WHERE id = '" + COPIA1 + "'"), 3);
  EXPECT_EQ(db.execAndGet("SELECT note FROM possessi WHERE id = '" + COPIA1 + "'").getString(), "nota locale");
  // Eight fixture rows plus the new copy. The SQL inside the value of graded and inside the
  // unknown column name has deleted nothing.
  EXPECT_EQ(conta(db, "SELECT count(*) FROM possessi"), 9);
  EXPECT_EQ(conta(db, "SELECT count(*) FROM scambi_righe"), 2);
  EXPECT_FALSE(core::db::get_meta(db, META_IN_CORSO));

  // Lines that differ in one line are replaced as a group; a line may move to another trade.
  d["tabelle"]["scambi"].push_back({{"id", "s2"}, {"updated_at", "t"}});
  // r1 moves from s1 to s2, and r2 appears twice under s1 with quantities 5 and 6. The store ends
  // with two lines and r2 at 5, so the first of two lines with the same id is the one kept.
  d["tabelle"]["scambi_righe"] = Json::array({{{"id", "r1"}, {"scambio_id", "s2"}, {"quantita", 1}},
                                              {{"id", "r2"}, {"scambio_id", "s1"}, {"quantita", 5}},
                                              {{"id", "r2"}, {"scambio_id", "s1"}, {"quantita", 6}}});
  EXPECT_EQ(applica(db, d), 3);  // s2, and the groups of s1 and s2
  EXPECT_EQ(conta(db, "SELECT count(*) FROM scambi_righe"), 2);
  EXPECT_EQ(conta(db, "SELECT quantita FROM scambi_righe WHERE id = 'r2'"), 5);
}

// A trigger is the witness here, because it runs inside the applying transaction and can see a key
// that is gone once the transaction ends.
TEST(SincroniaApplica, LaChiaveInCorsoEsisteSoloNellaTransazione) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  // Each update of possessi copies the key's current value into visto. If the key were absent, the
  // SELECT would yield no row and visto would stay empty.
  db.exec(
      "CREATE TABLE visto(valore TEXT);"
      "CREATE TRIGGER t_visto AFTER UPDATE ON possessi BEGIN "
      "INSERT INTO visto SELECT valore FROM meta WHERE chiave = 'sync_in_corso'; END;");
  Json d = istantanea(db);
  riga_di(d, "possessi", COPIA1)["quantita"] = 7;
  EXPECT_EQ(applica(db, d), 1);
  // Exactly "1" means that one update fired and that the key held 1 at that moment; two updates
  // would give "1,1".
  EXPECT_EQ(db.execAndGet("SELECT group_concat(valore) FROM visto").getString(), "1");
  EXPECT_FALSE(core::db::get_meta(db, META_IN_CORSO));
}

TEST(SincroniaApplica, UnErroreLasciaLoStoreComEra) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  const Json prima = istantanea(db);
  Json d = prima;
  // This change is valid by itself. It is here so that a partial write would show up when the
  // store is compared with prima.
  riga_di(d, "possessi", COPIA1)["quantita"] = 9;
  // Two wishlist rows for one object: the table's unique key refuses the second.
  auto w = [](const char* id) {
    return Json{{"id", id}, {"oggetto_tipo", "carta"}, {"oggetto_id", "sv01-081"}, {"tipo", "wishlist"}};
  };
  d["tabelle"]["preferiti"] = Json::array({w("w1"), w("w2")});
  // The constraint error reaches the caller as SQLite's own exception, not as a core::Errore.
  EXPECT_THROW(applica(db, d), SQLite::Exception);
  EXPECT_EQ(testo_compatto(istantanea(db)), testo_compatto(prima));
  EXPECT_FALSE(core::db::get_meta(db, META_IN_CORSO));
}

// The local row was created later but updated later too, so identity and price come from different
// sides: the id of the row created first, w-la, survives with the price of the row updated last,
// 5.0.
TEST(SincroniaApplica, UnDesiderioPiegatoLasciaIlPostoAlSopravvissuto) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  db.exec(
      "INSERT INTO preferiti (id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at) VALUES "
      "('w-qui', 'carta', 'sv01-081', 'wishlist', 5.0, '2025-02-01T00:00:00+00:00', '2025-02-01T00:00:00+00:00')");
  Json remoto = istantanea(db);
  remoto["tabelle"]["preferiti"] = Json::array({{{"id", "w-la"},
                                                 {"oggetto_tipo", "carta"},
                                                 {"oggetto_id", "sv01-081"},
                                                 {"tipo", "wishlist"},
                                                 {"prezzo_target", 4.0},
                                                 {"created_at", "2025-01-01T00:00:00+00:00"},
                                                 {"updated_at", "2025-01-01T00:00:00+00:00"},
                                                 {"deleted_at", nullptr}}});
  // The null base stands for two sides with no common earlier state.
  const auto f = fondi_e_applica(db, remoto, nullptr);
  // The unique key allows one wishlist row per object, so w-qui has to leave before w-la can be
  // stored.
  EXPECT_EQ(conta(db, "SELECT count(*) FROM preferiti"), 1);
  EXPECT_EQ(db.execAndGet("SELECT id || ' ' || prezzo_target FROM preferiti").getString(), "w-la 5.0");
  EXPECT_EQ(f.ricevute, 2);  // the folded row removed, the survivor written
}

// Two connections share one file, as two writers do. A merge computed from a state read before the
// other writer's commit would overwrite that commit.
TEST(SincroniaApplica, UnaScritturaConcorrenteNonSiPerde) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("brivalto.db");
  auto interfaccia = prova::store_fixture(path);
  auto lavoro = connessione_sincronia(path);
  Json remoto = istantanea(lavoro);
  Json& r1 = riga_di(remoto, "possessi", COPIA1);
  r1["note"] = "dal telefono";
  r1["updated_at"] = "2025-03-01T00:00:00+00:00";
  // The base is the state before either side's edit. Against it, the merge can tell that the note
  // changed only in remoto and the quantity only in the store.
  const Json base = istantanea(lavoro);

  // The interface is in the middle of a write when the sync wants to apply.
  interfaccia.exec("BEGIN IMMEDIATE");
  // Dated one day after the remote edit. Taking the newer row whole would keep quantity 4 but lose
  // the remote note, so both checks pass only if the columns are merged one by one.
  interfaccia.exec("UPDATE possessi SET quantita = 4, updated_at = '2025-03-02T00:00:00+00:00' WHERE id = '" + COPIA1 +
                   "'");
  interfaccia.exec("INSERT INTO collezioni (id, nome, created_at, updated_at) VALUES ('c-nuova', 'Nuova', 't', 't')");
  Fusione f;
  // From here until join, lavoro and f belong to the thread. An exception leaving the lambda would
  // end the whole program, so the call has to wait for the lock instead of failing on it.
  std::thread t([&] { f = fondi_e_applica(lavoro, remoto, base); });
  // Gives the thread time to run into the open transaction. The expected result is the same if it
  // starts late, so the pause decides what gets exercised, not whether the test passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  interfaccia.exec("COMMIT");
  t.join();
  EXPECT_EQ(conta(interfaccia, "SELECT quantita FROM possessi WHERE id = '" + COPIA1 + "'"), 4);
  EXPECT_EQ(interfaccia.execAndGet("SELECT note FROM possessi WHERE id = '" + COPIA1 + "'").getString(),
            "dal telefono");
  // The collection is in neither remoto nor base, so the merge has to take it as a local addition
  // and not as a row the peer deleted.
  EXPECT_EQ(conta(interfaccia, "SELECT count(*) FROM collezioni WHERE id = 'c-nuova'"), 1);
}

// Follows the base file through its states: absent, saved, read for another cassetto, damaged, and
// impossible because the store is in memory.
TEST(SincroniaBase, FileAccantoAlloStore) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  const Json d = istantanea(db);
  // The name derives from the store's own: brivalto.db gives brivalto-sincronia.json.gz in the
  // same directory.
  const auto p = tmp.percorso() / "brivalto-sincronia.json.gz";
  EXPECT_EQ(percorso_base(db), p);
  EXPECT_FALSE(leggi_base(db, "cassetto-1"));
  ASSERT_TRUE(salva_base(db, d, "cassetto-1"));
  // The temporary name must not remain after a successful save.
  EXPECT_FALSE(std::filesystem::exists(tmp.percorso() / "brivalto-sincronia.json.tmp"));
  const auto letta = leggi_base(db, "cassetto-1");
  ASSERT_TRUE(letta);
  EXPECT_EQ(testo_compatto(*letta), testo_compatto(d));
  // The file is readable, but it was saved for cassetto-1; for another id the answer is the same
  // as for no base at all.
  EXPECT_FALSE(leggi_base(db, "cassetto-2"));
  // Python opens the file with its plain gzip module and finds the id as a top-level member beside
  // the tables. The path travels on stdin, hence the strip.
  const auto u = prova::python(
      "import gzip, json, sys\nd = json.loads(gzip.open(sys.stdin.read().strip()).read().decode('utf-8'))\n"
      "print(d['cassetto'], len(d['tabelle']['possessi']))",
      p.string());
  EXPECT_EQ(u.testo, "cassetto-1 8\n");
  // Unreadable content also counts as no base: leggi_base returns empty instead of throwing.
  prova::scrivi_file(p, "non gzip");
  EXPECT_FALSE(leggi_base(db, "cassetto-1"));

  // An in-memory store has no directory to put a file in, so there is no path and the save reports
  // false.
  core::Db memoria(":memory:", SQLite::OPEN_READWRITE);
  EXPECT_FALSE(percorso_base(memoria));
  EXPECT_FALSE(salva_base(memoria, d, "x"));
}

TEST(SincroniaApplica, DesiderioRemotoSenzaTipoSiPiegaSulLocale) {
  // The peer's row lacks `tipo`: stored, it takes the default 'wishlist' and meets the local row
  // of the same object on the unique key, so the merge folds the two first.
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  // Leaves the row inserted next as the only local wish, so the size check after the merge is
  // exact.
  db.exec("DELETE FROM preferiti");
  db.exec(
      "INSERT INTO preferiti (id, oggetto_tipo, oggetto_id, tipo, prezzo_target, created_at, updated_at) VALUES "
      "('w-locale', 'carta', 'sv01-081', 'wishlist', 10.0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
  const Json locale = istantanea(db);
  Json remoto = locale;
  remoto["tabelle"]["preferiti"] = Json::array({Json{{"id", "w-remoto"},
                                                     {"oggetto_tipo", "carta"},
                                                     {"oggetto_id", "sv01-081"},
                                                     {"prezzo_target", 8.5},
                                                     {"created_at", "2025-01-05T00:00:00+00:00"},
                                                     {"updated_at", "2025-01-05T00:00:00+00:00"},
                                                     {"deleted_at", nullptr}}});
  // The second round merges the same remote into a store that already took it. It must again give
  // one row and no constraint error, which shows that repeating a merge is harmless.
  for (int giro = 0; giro < 2; ++giro) {
    const Json unito = fondi(istantanea(db), remoto, nullptr, "2025-06-01T00:00:00+00:00");
    ASSERT_EQ(righe(unito, "preferiti").size(), 1u) << giro;
    ASSERT_NO_THROW(applica(db, unito)) << giro;
  }
  // The local row was created first and keeps its id; the remote one was updated last and gives
  // its price, 8.5.
  EXPECT_EQ(prova::valore_sql(db, "SELECT id || ' ' || tipo || ' ' || prezzo_target FROM preferiti"),
            "w-locale wishlist 8.5");
}

namespace {

// The fixture store with a trade ("s1") and a snapshot ("n1") for a peer's lines to hang on.
core::Db con_scambio_e_snapshot(prova::CartellaTemp& tmp) {
  // The store lives in the caller's directory, so tmp has to outlive the returned connection. The
  // tests declare it first, and it is therefore destroyed last.
  auto db = prova::store_fixture(tmp.file("brivalto.db"));
  db.exec(
      "INSERT INTO scambi (id, controparte, created_at, updated_at) VALUES "
      "('s1', 'Luca', '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
  db.exec(
      "INSERT INTO snapshot (id, nome, created_at, updated_at) VALUES "
      "('n1', 'Gennaio', '2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
  return db;
}

}  // namespace

// A peer's count past any collection is refused with its row named, before the store takes any
// of the document; a count at the bound is a count.
TEST(SincroniaApplica, UnaQuantitaAssurdaSiRifiutaENominaLaRiga) {
  prova::CartellaTemp tmp;
  auto db = con_scambio_e_snapshot(tmp);
  const Json prima = istantanea(db);
  // riga is either an object, appended as a new row, or a bare number, put in the quantita of
  // COPIA1. chi is the id the message must name; snapshot lines have none of their own and go by
  // their snapshot_id.
  struct Caso {
    const char* tabella;
    Json riga;
    std::string chi, valore;
  };
  // One more than the largest signed 64-bit integer, so it can't be stored as an SQLite integer
  // and has to be caught while still unsigned.
  const std::uint64_t DUE_ALLA_63 = std::uint64_t{1} << 63;
  const Caso casi[] = {
      {"possessi", 1e300, COPIA1, "1e+300"},
      {"possessi", DUE_ALLA_63, COPIA1, "9223372036854775808"},
      {"possessi", -1e7, COPIA1, "-10000000.0"},
      {"scambi_righe", Json{{"id", "r1"}, {"scambio_id", "s1"}, {"lato", "dato"}, {"quantita", DUE_ALLA_63}}, "r1",
       "9223372036854775808"},
      {"snapshot_righe", Json{{"snapshot_id", "n1"}, {"possesso_id", COPIA1}, {"quantita", 1e300}}, "n1", "1e+300"},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.tabella + std::string(" ") + k.valore);
    Json d = prima;
    // A valid edit in another table, so that a refusal coming after part of the document was
    // written would be noticed.
    riga_di(d, "collezioni", PRINCIPALE)["nome"] = "Rinominata";
    if (k.riga.is_object())
      d["tabelle"][k.tabella].push_back(k.riga);
    else
      riga_di(d, "possessi", COPIA1)["quantita"] = k.riga;
    try {
      // Reached only if applica returns. The failure isn't fatal, so the remaining cases still
      // run.
      applica(db, d);
      ADD_FAILURE() << "accettata";
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()), messaggio_quantita(k.tabella, k.chi, k.valore));
      // The line above compares with the output of messaggio_quantita, which would agree with
      // itself even if it left the row out; this one looks for the id in the text.
      EXPECT_NE(std::string(e.what()).find("«" + k.chi + "»"), std::string::npos);
    }
    EXPECT_EQ(testo_compatto(istantanea(db)), testo_compatto(prima));
  }
  Json d = prima;
  riga_di(d, "possessi", COPIA1)["quantita"] = MASSIMA_QUANTITA;
  EXPECT_EQ(applica(db, d), 1);
  EXPECT_EQ(conta(db, "SELECT quantita FROM possessi WHERE id = '" + COPIA1 + "'"), MASSIMA_QUANTITA);
}

// A count or an amount that a peer writes as a text is read as the store would keep it: a text
// that SQLite reads as a number (padded, with an exponent) meets the bound of that number, and
// any other text in a column of numbers is refused; each refusal names its row and column, and
// the store takes nothing of the document. Amounts meet the bound of an imported order.
TEST(SincroniaApplica, NumeriScrittiComeTestoSiLeggonoComeLiSalvaLoStore) {
  prova::CartellaTemp tmp;
  auto db = con_scambio_e_snapshot(tmp);
  const Json prima = istantanea(db);
  // The four helpers differ in the row they build: copia targets the fixture's copy, riga any row
  // by id, and the other two add the parent keys s1 and n1 that con_scambio_e_snapshot put in the
  // store.
  const auto copia = [](const char* colonna, Json v) { return Json{{"id", COPIA1}, {colonna, std::move(v)}}; };
  const auto riga = [](const char* id, const char* colonna, Json v) {
    return Json{{"id", id}, {colonna, std::move(v)}};
  };
  const auto scambio = [](const char* colonna, Json v) {
    return Json{{"id", "r1"}, {"scambio_id", "s1"}, {"lato", "dato"}, {colonna, std::move(v)}};
  };
  const auto istantanea_riga = [](const char* colonna, Json v) {
    return Json{{"snapshot_id", "n1"}, {"possesso_id", COPIA1}, {colonna, std::move(v)}};
  };
  struct Caso {
    const char* nome;
    const char* tabella;
    Json riga;  // laid over the fixture's copy when it carries its id, else a new row
    std::string atteso;
  };
  // The expected text shows how the value was read: " 2000000" is reported without its space,
  // "1e400" overflows to inf, and "1E8" becomes the real 100000000.0 while "20000000" stays whole.
  // "0x10" and "2 copie" are refused as non-numbers, because SQLite converts a text only when all
  // of it is a decimal number.
  const Caso casi[] = {
      {"copia, testo", "possessi", copia("quantita", "5000000"), messaggio_quantita("possessi", COPIA1, "5000000")},
      {"copia, testo con uno spazio davanti", "possessi", copia("quantita", " 2000000"),
       messaggio_quantita("possessi", COPIA1, "2000000")},
      {"copia, esponente", "possessi", copia("quantita", "1e300"), messaggio_quantita("possessi", COPIA1, "1e+300")},
      {"copia, oltre i reali", "possessi", copia("quantita", "1e400"), messaggio_quantita("possessi", COPIA1, "inf")},
      {"copia, negativa", "possessi", copia("quantita", "\t-3000000\n"),
       messaggio_quantita("possessi", COPIA1, "-3000000")},
      {"copia, parola", "possessi", copia("quantita", "tre"), messaggio_non_numero("possessi", COPIA1, "quantita")},
      {"copia, testo vuoto", "possessi", copia("quantita", ""), messaggio_non_numero("possessi", COPIA1, "quantita")},
      {"copia, esadecimale", "possessi", copia("quantita", "0x10"),
       messaggio_non_numero("possessi", COPIA1, "quantita")},
      {"copia, numero e parola", "possessi", copia("quantita", "2 copie"),
       messaggio_non_numero("possessi", COPIA1, "quantita")},
      {"copia, lista", "possessi", copia("quantita", Json::array({1})),
       messaggio_non_numero("possessi", COPIA1, "quantita")},
      {"movimento, testo", "movimenti", riga("m1", "quantita", "9000000"),
       messaggio_quantita("movimenti", "m1", "9000000")},
      {"riga di scambio, testo", "scambi_righe", scambio("quantita", "4000000"),
       messaggio_quantita("scambi_righe", "r1", "4000000")},
      {"riga di istantanea, testo imbottito", "snapshot_righe", istantanea_riga("quantita", " 3000000 "),
       messaggio_quantita("snapshot_righe", "n1", "3000000")},
      {"prezzo pagato, testo", "possessi", copia("prezzo_pagato", "  20000000"),
       messaggio_importo("possessi", COPIA1, "prezzo_pagato", "20000000")},
      {"prezzo pagato, in euro italiani", "possessi", copia("prezzo_pagato", "€ 1,50"),
       messaggio_non_numero("possessi", COPIA1, "prezzo_pagato")},
      {"prezzo di vendita", "possessi", copia("prezzo_vendita", 1e308),
       messaggio_importo("possessi", COPIA1, "prezzo_vendita", "1e+308")},
      {"valore personale, esponente", "possessi", copia("valore_personale", "1E8"),
       messaggio_importo("possessi", COPIA1, "valore_personale", "100000000.0")},
      {"movimento, importo", "movimenti", riga("m1", "importo", 1e308),
       messaggio_importo("movimenti", "m1", "importo", "1e+308")},
      {"movimento, importo come testo", "movimenti", riga("m1", "importo", "-1e308"),
       messaggio_importo("movimenti", "m1", "importo", "-1e+308")},
      {"ordine, totale", "acquisti", riga("a1", "totale", -1e8),
       messaggio_importo("acquisti", "a1", "totale", "-100000000.0")},
      {"ordine, spedizione come parola", "acquisti", riga("a1", "spedizione", "gratis"),
       messaggio_non_numero("acquisti", "a1", "spedizione")},
      {"desiderio, prezzo", "preferiti", riga("p1", "prezzo_target", "1e9"),
       messaggio_importo("preferiti", "p1", "prezzo_target", "1000000000.0")},
      {"scambio, conguaglio", "scambi", riga("s1", "conguaglio", 1e308),
       messaggio_importo("scambi", "s1", "conguaglio", "1e+308")},
      {"riga di scambio, prezzo come parola", "scambi_righe", scambio("prezzo_unit", "dieci"),
       messaggio_non_numero("scambi_righe", "r1", "prezzo_unit")},
      {"istantanea, totale", "snapshot", riga("n1", "totale", 2e7),
       messaggio_importo("snapshot", "n1", "totale", "20000000.0")},
      {"riga di istantanea, prezzo", "snapshot_righe", istantanea_riga("prezzo_unit", 1e308),
       messaggio_importo("snapshot_righe", "n1", "prezzo_unit", "1e+308")},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    Json d = prima;
    riga_di(d, "collezioni", PRINCIPALE)["nome"] = "Rinominata";
    bool sopra = false;
    // value("id", Json()) yields null for lines without an id, so they never match and gain no
    // member. contains comes first because k.riga is const and reading an absent key from it isn't
    // allowed.
    for (auto& r : d["tabelle"][k.tabella])
      if (k.riga.contains("id") && r.value("id", Json()) == k.riga["id"]) {
        // update replaces only the members the case carries; the row's other columns stay as in
        // the snapshot.
        r.update(k.riga);
        sopra = true;
      }
    if (!sopra) d["tabelle"][k.tabella].push_back(k.riga);
    try {
      applica(db, d);
      ADD_FAILURE() << "accettata";
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()), k.atteso);
    }
    // Besides proving the refusal complete, this keeps the cases independent: each starts from a
    // store equal to prima.
    EXPECT_EQ(testo_compatto(istantanea(db)), testo_compatto(prima));
  }
  // At the bounds, a text that reads as a number is that number, and the store keeps it as one.
  Json d = prima;
  // Quantities are accepted up to 1000000 and amounts up to 10000000. The movement below uses the
  // same limits with a minus sign, so the bounds hold on both sides of zero.
  riga_di(d, "possessi", COPIA1).update(Json{{"quantita", " 1000000 "}, {"prezzo_pagato", "1e7"}});
  d["tabelle"]["movimenti"].push_back(Json{{"id", "m1"}, {"importo", "-10000000"}, {"quantita", "-1000000"}});
  EXPECT_EQ(applica(db, d), 2);
  // typeof tells a stored number from a stored text: the padded " 1000000 " must come back as an
  // integer, and "1e7" as the real 10000000.0.
  EXPECT_EQ(prova::valore_sql(db,
                              "SELECT typeof(quantita) || ' ' || quantita || ' ' || prezzo_pagato FROM possessi "
                              "WHERE id = '" +
                                  COPIA1 + "'"),
            "integer 1000000 10000000.0");
  EXPECT_EQ(prova::valore_sql(db, "SELECT typeof(importo) || ' ' || importo FROM movimenti WHERE id = 'm1'"),
            "real -10000000.0");
}
