// Price-history files, writer side: names, thinning (against python3's calendar), the files' bytes
// and the merge with the published files of a local site.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core/gzip.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/storico.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

namespace st = core::storico;
using st::Serie;

TEST(Storico, NomiDeiFile) {
  // One safe stem per id: every character outside [A-Za-z0-9._-] and a leading dot become "_", so
  // no id can name a file outside the folder or one that a desktop cannot hold.
  const std::pair<std::optional<std::string>, std::string> casi[] = {
      {"sv01", "sv01.json.gz"},
      {"swsh12.5", "swsh12.5.json.gz"},
      {"a/b", "a_b.json.gz"},
      {std::nullopt, "_varie.json.gz"},
      {"", "_varie.json.gz"},
      {"sv 1+", "sv_1_.json.gz"},
      {"sv_1_", "sv_1_.json.gz"},
      {"\u30dd\u30b1", "__.json.gz"},  // one "_" per character, not per byte
      {"x y%\u00e9", "x_y__.json.gz"},
      {".nascosto", "_nascosto.json.gz"},
      {"..", "_..json.gz"},
      {"../../etc", "_._.._etc.json.gz"},
      {"a..b", "a..b.json.gz"},
      {"a\\b", "a_b.json.gz"},
      {"c:d", "c_d.json.gz"},
      {"a*?\"<>|", "a______.json.gz"},
      {"a\tb", "a_b.json.gz"},
      {std::string("a\0b", 3), "a_b.json.gz"},
      {"a\x7f", "a_.json.gz"},
      {std::string("a\xff", 2), "a_.json.gz"},  // not UTF-8
  };
  for (const auto& [id, atteso] : casi) {
    EXPECT_EQ(st::nome_file(id), atteso) << id.value_or("(none)");
    EXPECT_TRUE(st::nome_storico_sicuro(atteso)) << atteso;
  }
  for (const char* no : {"", ".x.json.gz", "a/b.json.gz", "a b", "..", "x.json", ".json.gz", "a b.json.gz",
                         "\u30dd.json.gz", "../x.json.gz"})
    EXPECT_FALSE(st::nome_storico_sicuro(no)) << no;
  // The older rule stays for the names that need it.
  EXPECT_TRUE(st::nome_sicuro("logo-1.png"));
  for (const char* no : {"", ".x", "a b", "é"}) EXPECT_FALSE(st::nome_sicuro(no)) << no;

  auto db = core::db::connect(":memory:");
  prova::carica_sql(db, "base.sql");
  EXPECT_EQ(st::file_di(db, "carta", "sv01-081"), "sv01.json.gz");
  EXPECT_EQ(st::file_di(db, "carta", "sv01tg-TG05"), "sv01tg.json.gz");
  EXPECT_EQ(st::file_di(db, "prodotto", "ct-12345"), "sv01.json.gz");
  EXPECT_EQ(st::file_di(db, "prodotto", "ct-20001"), "_varie.json.gz");  // no expansion
  EXPECT_EQ(st::file_di(db, "carta", "non-esiste"), "_varie.json.gz");
}

TEST(Storico, SfoltisciSuUnaTabellaDiDate) {
  // oggi is a Monday; 2025-12-29 and 2026-01-02 lie in ISO week 1 of 2026, 2025-12-28 in week 52 of 2025.
  const Serie punti = {
      {"2026-12-14", 10},
      {"2026-12-14", 11},  // the last of a date wins
      {"2026-09-15", 12},  // exactly 90 days before: still daily
      {"2026-09-14", 13},
      {"2026-09-13", 14},  // Monday and Sunday: two weeks
      {"2026-03-12", 16},
      {"2026-03-10", 15},  // one week, the later date stays (input order is free)
      {"2026-01-02", 18},
      {"2025-12-29", 17},
      {"2025-12-28", 19},
      {"2025-12-14", 20},  // exactly 365 days before:
                           // weekly
      {"2025-12-13", 21},  // same ISO week, but monthly: its own bucket
      {"2025-12-01", 22},  // the same month: 2025-12-13 is the later
      {"2024-02-01", 23},
      {"2024-02-20", 24},
      {"2024-03-05", 25},
      {"2024-02-30", 99},
      {"ieri", 99},  // not dates
  };
  const Serie atteso = {{"2024-02-20", 24}, {"2024-03-05", 25}, {"2025-12-13", 21}, {"2025-12-14", 20},
                        {"2025-12-28", 19}, {"2026-01-02", 18}, {"2026-03-12", 16}, {"2026-09-13", 14},
                        {"2026-09-14", 13}, {"2026-09-15", 12}, {"2026-12-14", 11}};
  EXPECT_EQ(st::sfoltisci(punti, "2026-12-14"), atteso);
  EXPECT_EQ(st::sfoltisci({}, "2026-12-14"), Serie{});
}

TEST(Storico, SfoltisciComePython) {
  // Three years of random days, thinned here and by a reference on python3's date.isocalendar().
  std::mt19937 g(7);
  Serie punti;
  std::string righe;
  const auto base = std::chrono::sys_days{std::chrono::year{2023} / 1 / 1};
  for (int i = 0; i < 700; ++i) {
    const std::chrono::year_month_day d{base + std::chrono::days{static_cast<int>(g() % 1500)}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    punti.emplace_back(buf, i);
    righe += std::string(buf) + " " + std::to_string(i) + "\n";
  }
  for (const char* oggi : {"2026-12-14", "2027-01-03", "2026-01-01"}) {
    SCOPED_TRACE(oggi);
    const auto py =
        prova::python(std::string("import sys, datetime as dt\n"
                                  "oggi = dt.date.fromisoformat('") +
                          oggi +
                          "')\n"
                          "b90 = (oggi - dt.timedelta(days=90)).isoformat()\n"
                          "b365 = (oggi - dt.timedelta(days=365)).isoformat()\n"
                          "per = {}\n"
                          "for r in sys.stdin.read().split('\\n'):\n"
                          "    if r: d, v = r.split(); per[d] = v\n"
                          "sec = {}\n"
                          "for d in sorted(per):\n"
                          "    if d >= b90: k = ('d', d)\n"
                          "    elif d >= b365: k = ('w',) + tuple(dt.date.fromisoformat(d).isocalendar()[:2])\n"
                          "    else: k = ('m', d[:7])\n"
                          "    sec[k] = (d, per[d])\n"
                          "for d, v in sorted(sec.values()): print(d, v)\n",
                      righe);
    ASSERT_EQ(py.codice, 0);
    std::string nostro;
    for (const auto& [d, v] : st::sfoltisci(punti, oggi))
      nostro += d + " " + std::to_string(static_cast<int>(v)) + "\n";
    EXPECT_EQ(nostro, py.testo);
  }
}

// The fixture's prices plus the value rules' corner cases, all in expansion sv01 or none.
void prezzi_di_prova(core::Db& db) {
  db.exec(R"(
    INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend) VALUES
      ('carta', 'sv01-002', 'cardmarket', '2025-01-11', 1.5, 0),     -- trend 0: the low
      ('carta', 'sv01-125', 'cardmarket', '2025-01-11', 0, NULL),    -- no value
      ('carta', 'sv01-125', 'cardtrader', '2025-01-11', NULL, 3.0),  -- CardTrader reads only low
      ('carta', 'sv01-196', 'cardmarket', '2025-01-11', NULL, 2.675),  -- half-even on the binary value
      ('carta', 'sv01-196', 'ebay', '2025-01-11', 9.0, 9.0),         -- not a source of the files
      ('prodotto', 'ct-20001', 'cardmarket', '2025-01-11', NULL, 20.0);
  )");
}

std::string json_di(const std::string& gz) { return core::gzip::decomprimi(gz, st::TETTO_FILE); }

TEST(Storico, IdCheDifferisconoSoloNeiSimboliCondividonoIlFile) {
  // The series are keyed by object, so two expansions whose ids come to one safe stem share its
  // file without losing a point, and the reader finds each object there.
  auto db = core::db::connect(":memory:");
  prova::carica_sql(db, "base.sql");
  db.exec(R"(
    INSERT INTO espansioni (id, serie_id, nome_en, regione, updated_at) VALUES
      ('sv 1+', 'sv', 'Uno', 'INT', '2025-01-05T10:00:00+00:00'),
      ('sv_1_', 'sv', 'Due', 'INT', '2025-01-05T10:00:00+00:00'),
      ('../sv:1', 'sv', 'Tre', 'INT', '2025-01-05T10:00:00+00:00');
    INSERT INTO carte (id, espansione_id, numero, nome_en, regione, updated_at) VALUES
      ('u-1', 'sv 1+', '1', 'Uno', 'INT', '2025-01-05T10:00:00+00:00'),
      ('d-1', 'sv_1_', '1', 'Due', 'INT', '2025-01-05T10:00:00+00:00'),
      ('t-1', '../sv:1', '1', 'Tre', 'INT', '2025-01-05T10:00:00+00:00');
    INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) VALUES
      ('carta', 'u-1', 'cardmarket', '2025-01-11', 1.0),
      ('carta', 'd-1', 'cardmarket', '2025-01-11', 2.0),
      ('carta', 't-1', 'cardmarket', '2025-01-11', 3.0);
  )");
  const auto files = st::prepara(db, {.oggi = "2025-01-12"});
  ASSERT_TRUE(files.count("sv_1_.json.gz"));
  ASSERT_TRUE(files.count("_._sv_1.json.gz"));
  EXPECT_NE(json_di(files.at("sv_1_.json.gz")).find("\"u-1\":{\"cm\":[[\"2025-01-11\",1.0]]}"), std::string::npos);
  EXPECT_NE(json_di(files.at("sv_1_.json.gz")).find("\"d-1\":{\"cm\":[[\"2025-01-11\",2.0]]}"), std::string::npos);
  EXPECT_NE(json_di(files.at("_._sv_1.json.gz")).find("\"t-1\""), std::string::npos);
  for (const auto& [nome, _] : files) EXPECT_TRUE(nome == "indice.json" || st::nome_storico_sicuro(nome)) << nome;
  EXPECT_EQ(st::file_di(db, "carta", "u-1"), "sv_1_.json.gz");
  EXPECT_EQ(st::file_di(db, "carta", "t-1"), "_._sv_1.json.gz");
}

TEST(Storico, PreparaSenzaFilePrecedenti) {
  auto db = core::db::connect(":memory:");
  prova::carica_sql(db, "base.sql");
  prezzi_di_prova(db);
  const auto files = st::prepara(db, {.oggi = "2025-01-12"});
  std::vector<std::string> nomi;
  for (const auto& [n, b] : files) nomi.push_back(n);
  // sv01tg's only price row has holo values alone: no value, no file.
  EXPECT_EQ(nomi, (std::vector<std::string>{"_varie.json.gz", "indice.json", "jp-sv1a.json.gz", "sv01.json.gz"}));

  const std::string& indice = files.at("indice.json");
  const auto ts = core::Regex("\"aggiornato\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\"").cerca(indice);
  ASSERT_TRUE(ts) << indice;
  const std::string agg = *ts->gruppi[1];
  const auto py = prova::python(
      "import json,sys\nsys.stdout.write(json.dumps({'aggiornato': sys.stdin.read(), "
      "'file': sorted(['sv01.json.gz', 'jp-sv1a.json.gz', '_varie.json.gz'])}))\n",
      agg);
  EXPECT_EQ(indice, py.testo);

  const std::string sv01 = json_di(files.at("sv01.json.gz"));
  EXPECT_EQ(sv01,
            "{\"v\":1,\"espansione\":\"sv01\",\"aggiornato\":\"" + agg +
                "\",\"carta\":{"
                "\"sv01-001\":{\"cm\":[[\"2025-01-10\",0.08],[\"2025-01-11\",0.09]],\"ct\":[[\"2025-01-11\",0.05]]},"
                "\"sv01-002\":{\"cm\":[[\"2025-01-11\",1.5]]},"
                "\"sv01-081\":{\"cm\":[[\"2025-01-10\",6.5],[\"2025-01-11\",7.2]],"
                "\"ct\":[[\"2025-01-10\",5.2],[\"2025-01-11\",5.1]]},"
                "\"sv01-196\":{\"cm\":[[\"2025-01-11\",2.67]]},"
                "\"sv01-254\":{\"cm\":[[\"2025-01-11\",110.0]]}},"
                "\"prodotto\":{\"ct-12345\":{\"cm\":[[\"2025-01-10\",135.0],[\"2025-01-11\",138.5]],"
                "\"ct\":[[\"2025-01-11\",129.99]]}}}");
  // Byte for byte what python3 writes for the same values (compact, ASCII, float reprs).
  const auto rifatto = prova::python(
      "import json,sys\nsys.stdout.write(json.dumps(json.loads(sys.stdin.read()),separators=(',',':'),"
      "ensure_ascii=True))\n",
      sv01);
  EXPECT_EQ(rifatto.testo, sv01);
  EXPECT_NE(json_di(files.at("_varie.json.gz")).find("\"espansione\":\"_varie\""), std::string::npos);
  EXPECT_NE(json_di(files.at("_varie.json.gz")).find("\"ct-20001\":{\"cm\":[[\"2025-01-11\",20.0]]}"),
            std::string::npos);

  prova::CartellaTemp tmp;
  prova::scrivi_file(tmp.file("f.gz"), files.at("sv01.json.gz"));
  EXPECT_EQ(prova::esegui("gzip -t " + prova::virgolette(tmp.file("f.gz"))).codice, 0);
}

TEST(Storico, PreparaUnisceIFilePubblicati) {
  auto db = core::db::connect(":memory:");
  prova::carica_sql(db, "base.sql");
  db.exec(
      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) "
      "VALUES ('carta', 'sv01tg-TG01', 'cardmarket', '2025-01-11', 2.0)");
  // Twelve more expansions, so that the fetch fills its pool.
  for (int i = 0; i < 12; ++i)
    db.exec("INSERT INTO carte (id, espansione_id, numero, nome_en, regione) VALUES ('x" + std::to_string(i) +
            "-1', 'x" + std::to_string(i) +
            "', '1', 'X', 'INT');"
            "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) VALUES ('carta', 'x" +
            std::to_string(i) + "-1', 'cardmarket', '2025-01-11', 1.0)");

  const std::string precedente_sv01 =
      R"({"v":1,"espansione":"sv01","aggiornato":"2025-01-11T03:00:00Z","carta":{)"
      R"("sv01-081":{"cm":[["2023-06-01",3.0],["2023-06-20",3.5],["2025-01-01",6.0],["2025-01-11",99.0]]},)"
      R"("sv01-999":{"ct":[["2025-01-05",1.25]]}},"prodotto":{}})";
  prova::ServerLocale server;
  std::atomic<int> in_corso{0}, massimo{0};
  std::mutex m;
  std::vector<std::string> agenti, codifiche;
  server.server().Get(R"(/cat/storico/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = ++in_corso;
    for (int x = massimo; n > x && !massimo.compare_exchange_weak(x, n);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
      std::lock_guard<std::mutex> l(m);
      agenti.push_back(req.get_header_value("User-Agent"));
      codifiche.push_back(req.get_header_value("Accept-Encoding"));
    }
    const std::string nome = req.matches[1];
    if (nome == "sv01.json.gz")
      res.set_content(core::gzip::comprimi(precedente_sv01), "application/gzip");
    else if (nome == "jp-sv1a.json.gz")  // served uncompressed: read as plain JSON
      res.set_content(R"({"carta":{"jp-sv1a-085":{"ct":[["2025-01-02",17.0]]}},"prodotto":{}})", "application/json");
    else if (nome == "sv01tg.json.gz")
      res.status = 500;
    else
      res.status = 404;
    --in_corso;
  });
  server.avvia();

  core::log::Cattura log;
  const auto files = st::prepara(db, {.base_url = server.indirizzo() + "/cat/", .oggi = "2025-01-12"});
  const std::string sv01 = json_di(files.at("sv01.json.gz"));
  // The published points first, tonight's after: the store's value wins on 2025-01-11; older days
  // thinned to one a month; an object only in the published file stays.
  EXPECT_NE(sv01.find("\"sv01-081\":{\"cm\":[[\"2023-06-20\",3.5],[\"2025-01-01\",6.0],[\"2025-01-10\",6.5],"
                      "[\"2025-01-11\",7.2]],\"ct\":[[\"2025-01-10\",5.2],[\"2025-01-11\",5.1]]}"),
            std::string::npos)
      << sv01;
  EXPECT_NE(sv01.find("\"sv01-999\":{\"ct\":[[\"2025-01-05\",1.25]]}"), std::string::npos) << sv01;
  EXPECT_NE(json_di(files.at("jp-sv1a.json.gz"))
                .find("\"jp-sv1a-085\":{\"ct\":[[\"2025-01-02\",17.0],[\"2025-01-11\",18.0]]}"),
            std::string::npos);
  // Unreachable (500): a warning, and the file from the store alone; 404: silently from the store.
  EXPECT_NE(json_di(files.at("sv01tg.json.gz")).find("\"sv01tg-TG01\":{\"cm\":[[\"2025-01-11\",2.0]]}"),
            std::string::npos);
  std::vector<std::string> avvisi;
  for (const auto& t : log.testi())
    if (t.rfind("WARNING storico:", 0) == 0) avvisi.push_back(t);
  EXPECT_EQ(avvisi, (std::vector<std::string>{
                        "WARNING storico: storico sv01tg.json.gz non letto (HTTP 500): riparto dai prezzi di oggi"}));
  EXPECT_EQ(agenti.size(), 15u);
  for (const auto& a : agenti) EXPECT_EQ(a, "Brivalto-job");
  for (const auto& c : codifiche) EXPECT_EQ(c, "identity");
  EXPECT_LE(massimo.load(), st::THREAD_SCARICO);
  EXPECT_GE(massimo.load(), 2);
}

TEST(Storico, Unisci) {
  EXPECT_EQ(st::unisci({{"2026-12-14", 2.0}}, {{"2026-12-13", 1.8}, {"2026-12-14", 1.9}}),
            (Serie{{"2026-12-13", 1.8}, {"2026-12-14", 2.0}}));
  EXPECT_EQ(st::unisci({}, {{"2026-12-14", 1.9}, {"2026-12-13", 1.8}}),
            (Serie{{"2026-12-13", 1.8}, {"2026-12-14", 1.9}}));
}

}  // namespace
