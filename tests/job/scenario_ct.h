#pragma once
// The CardTrader steps' ground: a job store whose catalogue comes from the fake TCGdex (the recorded
// English sets and the fake's Japanese one), copied fresh for every test, a fake CardTrader and a
// client on it, and the sqlite3 command to read the store back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/log.h"
#include "core/regex.h"
#include "job/importers/tcgdex.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/peers/fake_tcgdex.h"
#include "tests/support/supporto.h"

namespace prova {

// A store file filled once per test program from the fake TCGdex.
inline const std::string& catalogo_tcgdex() {
  static const auto cartella = std::make_unique<CartellaTemp>();
  static const std::string path = [] {
    const std::string p = cartella->file("catalogo.sqlite");
    FakeTcgdex fake;
    core::importers::tcgdex::OpzioniClient o;
    o.base = fake.base();
    o.timeout = 5;
    o.attesa_retry = [](double) {};
    core::importers::tcgdex::TCGdexClient client(o);
    core::Db db = core::db::connect(p);
    const std::set<std::string> registrati = {"base1", "xy1", "sm1", "sm7.5", "sma", "swsh1", "swshp"};
    core::importers::tcgdex::import_language(db, "en",
                                             {.client = &client, .with_prices = false, .only_sets = registrati});
    core::importers::tcgdex::import_language(db, "ja", {.client = &client, .with_prices = false});
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return p;
  }();
  return path;
}

class ScenarioCT : public ::testing::Test {
 protected:
  CartellaTemp cartella;
  std::string path = copia();
  core::Db db = core::db::connect(path);
  FakeCardTrader fake;
  core::importers::cardtrader::CardTraderClient client{
      fake.token(),
      {.timeout = 5, .retries = 0, .min_interval = 0, .base = fake.base(), .attesa_retry = [](double) {}}};
  core::log::Cattura log;

  std::string copia() {
    const std::string p = cartella.file("job.sqlite");
    std::filesystem::copy_file(catalogo_tcgdex(), p);
    return p;
  }

  // What the sqlite3 command prints for a query on the store file.
  std::string sql(const std::string& query) {
    const auto u = esegui("sqlite3 -batch -noheader -separator '|' " + virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << query;
    std::string t = u.testo;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  // The sqlite3 dump of some tables, the times of the writes blanked.
  std::string dump(const std::string& tabelle) {
    const auto u = esegui("sqlite3 -batch " + virgolette(path) + " " + virgolette(".dump " + tabelle));
    EXPECT_EQ(u.codice, 0);
    static const core::Regex ora(R"('\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00')");
    return ora.sostituisci(u.testo, "'T'");
  }
};

}  // namespace prova
