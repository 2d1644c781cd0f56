#pragma once
// Helpers of the catalogue-package tests: the maker's site (tests/peers/sito.h) and fingerprints
// of a store read with the sqlite3 command.
#include <gtest/gtest.h>

#include <string>

#include "core/db.h"
#include "core/distribuzione.h"
#include "core/gzip.h"
#include "tests/peers/sito.h"
#include "tests/support/supporto.h"

namespace prova {

inline std::string sql(const std::string& db, const std::string& query) {
  const auto u = esegui("sqlite3 " + virgolette(db) + " " + virgolette(query));
  EXPECT_EQ(u.codice, 0) << query;
  return u.testo;
}

// The whole store as the sqlite3 command dumps it: equal dumps, equal stores.
inline std::string dump(const std::string& db) { return sql(db, ".dump"); }

// The store's rows outside the catalogue tables and the catalogue's meta keys.
inline std::string dump_utente(const std::string& db) {
  std::string out;
  std::string esclusi = "'meta'";
  for (const char* t : core::distribuzione::TABELLE_CATALOGO) esclusi += std::string(",'") + t + "'";
  const auto tabelle =
      sql(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT IN (" + esclusi + ") ORDER BY name");
  std::size_t inizio = 0;
  while (inizio < tabelle.size()) {
    const auto fine = tabelle.find('\n', inizio);
    const auto t = tabelle.substr(inizio, fine - inizio);
    inizio = fine + 1;
    if (!t.empty()) out += sql(db, ".dump " + t);
  }
  out += sql(db,
             "SELECT chiave, valore FROM meta WHERE chiave NOT IN ('catalogo_versione', 'ultimo_sync_catalogo', "
             "'ultimo_job_prezzi', 'valore_cardtrader_ultimo') ORDER BY chiave");
  return out;
}

// The package exported from the job store `job` into `cartella`, unpacked beside it as `applica`
// takes it.
inline std::filesystem::path pacchetto_aperto(const std::string& job, const std::filesystem::path& cartella) {
  const auto m = core::distribuzione::esporta(job, cartella);
  auto p = cartella;
  p += "-catalogo.db";
  core::gzip::decomprimi_file(cartella / m["file"].get<std::string>(), p, core::distribuzione::TETTO_DB);
  return p;
}

}  // namespace prova
