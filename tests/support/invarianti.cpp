/*
 * Checks the synced tables of a database through the sqlite3 command. controlla_invarianti()
 * builds one script whose queries select only offending rows, each as a ready message, so an empty
 * result means that the rules hold. id_presenti() takes a picture of the ids, and
 * nessuna_riga_rimossa() compares an earlier picture with the present one.
 */
#include "tests/support/invarianti.h"

#include <sstream>

#include "tests/support/supporto.h"

namespace prova {

namespace {

// The money columns of the synced tables.
const std::map<std::string, std::vector<std::string>> DENARO = {
    {"acquisti", {"totale", "spedizione"}},
    {"movimenti", {"importo"}},
    {"possessi", {"prezzo_pagato", "prezzo_vendita", "valore_personale"}},
    {"preferiti", {"prezzo_target"}},
    {"scambi", {"conguaglio"}},
    {"snapshot", {"totale"}},
};

// A v4 UUID, either case: 8-4-4-4-12 hex digits, version 4, variant 8, 9, a or b.
std::string glob_uuid_v4() {
  const std::string h = "[0-9a-f]";
  auto n = [&](int k) {
    std::string s;
    for (int i = 0; i < k; ++i) s += h;
    return s;
  };
  // GLOB has no repeat counts, so n(2) spells out "[0-9a-f][0-9a-f]". The pattern must match the
  // whole text, which also fixes the length.
  return n(8) + "-" + n(4) + "-4" + n(3) + "-[89ab]" + n(3) + "-" + n(12);
}

// The final star admits fractions and a zone, as in 2025-08-05T00:42:15.000Z.
constexpr const char* GLOB_ISO = "[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]*";

std::vector<std::string> righe(const std::string& testo) {
  std::vector<std::string> out;
  std::istringstream in(testo);
  for (std::string r; std::getline(in, r);)
    if (!r.empty()) out.push_back(r);
  return out;
}

// Runs a script with the sqlite3 command; a failure of the command is itself reported.
std::vector<std::string> sqlite3(const std::string& path, const std::string& script, bool& riuscito) {
  const auto u = esegui("sqlite3 -batch -noheader -separator '\t' " + virgolette(path) + " 2>&1", script);
  riuscito = u.codice == 0;
  auto out = righe(u.testo);
  // Put first, so a failed run has at least one line for id_presenti() to quote.
  if (!riuscito) out.insert(out.begin(), "sqlite3 non riuscito (codice " + std::to_string(u.codice) + ")");
  return out;
}

}  // namespace

std::vector<std::string> controlla_invarianti(const std::string& path) {
  const std::string uuid = glob_uuid_v4();
  std::string sql;
  for (const auto& t : TABELLE_SINCRONIZZATE) {
    // Leaves an SQL string open, which each query's own text closes. COALESCE is needed because
    // joining a NULL id would make the whole message NULL.
    const std::string chi = "'" + t + " ' || COALESCE(id, '<senza id>') || ': ";
    sql += "SELECT " + chi + "id non è un UUID v4' FROM " + t + " WHERE id IS NULL OR lower(id) NOT GLOB '" + uuid +
           "';\n";
    sql += "SELECT " + chi + "created_at o updated_at mancante o non ISO' FROM " + t +
           " WHERE created_at IS NULL OR updated_at IS NULL OR created_at NOT GLOB '" + GLOB_ISO +
           "' OR updated_at NOT GLOB '" + GLOB_ISO + "';\n";
    // The first 19 characters reach the seconds, so fractions are ignored; ISO text sorts in time
    // order.
    sql += "SELECT " + chi + "created_at ' || created_at || ' dopo updated_at ' || updated_at FROM " + t +
           " WHERE substr(created_at, 1, 19) > substr(updated_at, 1, 19);\n";
    // IS NOT also reports a NULL updated_at, where <> would yield NULL and drop the row.
    sql += "SELECT " + chi +
           "deleted_at ' || deleted_at || ' diverso da updated_at ' || COALESCE(updated_at, 'NULL') "
           "FROM " +
           t + " WHERE deleted_at IS NOT NULL AND deleted_at IS NOT updated_at;\n";
    // 12.5 passes and 12.345 is reported, as is an amount stored as text.
    if (const auto it = DENARO.find(t); it != DENARO.end()) {
      for (const auto& c : it->second)
        sql += "SELECT " + chi + c + " non al centesimo: ' || printf('%.17g', " + c + ") FROM " + t + " WHERE " + c +
               " IS NOT NULL AND (typeof(" + c + ") NOT IN ('real', 'integer') OR " + c + " <> round(" + c + ", 2));\n";
    }
  }
  bool riuscito = false;
  // The flag can be ignored here: a failure is already among the returned lines.
  return sqlite3(path, sql, riuscito);
}

IdPresenti id_presenti(const std::string& path) {
  std::string sql;
  for (const auto& t : TABELLE_SINCRONIZZATE) sql += "SELECT '" + t + "', id FROM " + t + ";\n";
  bool riuscito = false;
  const auto out = sqlite3(path, sql, riuscito);
  if (!riuscito) throw std::runtime_error("id_presenti: " + out.front() + (out.size() > 1 ? ": " + out[1] : ""));
  IdPresenti ids;
  // Gives an empty table its entry too.
  for (const auto& t : TABELLE_SINCRONIZZATE) ids[t];
  for (const auto& r : out) {
    const auto tab = r.find('\t');
    if (tab == std::string::npos) continue;
    ids[r.substr(0, tab)].insert(r.substr(tab + 1));
  }
  return ids;
}

// A row marked with deleted_at still counts as present, since id_presenti() does not filter on it.
// Rows added since are ignored.
std::vector<std::string> nessuna_riga_rimossa(const std::string& path, const IdPresenti& prima) {
  const auto dopo = id_presenti(path);
  std::vector<std::string> out;
  for (const auto& [t, ids] : prima) {
    const auto it = dopo.find(t);
    for (const auto& id : ids)
      if (it == dopo.end() || !it->second.count(id)) out.push_back(t + " " + id + ": riga rimossa fisicamente");
  }
  return out;
}

}  // namespace prova
