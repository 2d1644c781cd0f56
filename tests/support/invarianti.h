#pragma once
// An outside check of the user-row rules, read with the `sqlite3` command over a store file, so
// it shares no code with the writers it checks. Call it after a test's writes:
//
//   auto prima = prova::id_presenti(path);
//   ... writes ...
//   EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
//   EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
//
// Each function returns the violations found, one readable text each; empty means all hold.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace prova {

// The synced user tables, in the sync's order.
inline const std::vector<std::string> TABELLE_SINCRONIZZATE = {"collezioni", "acquisti", "movimenti", "possessi",
                                                               "preferiti",  "scambi",   "snapshot"};

// On every row of the synced tables: the id is a v4 UUID; created_at and updated_at are set,
// ISO timestamps, and created_at <= updated_at; a deleted row has deleted_at = updated_at;
// every money column holds a number (or null) already rounded to the cent.
std::vector<std::string> controlla_invarianti(const std::string& path);

// Table -> ids of its rows, for the synced tables.
using IdPresenti = std::map<std::string, std::set<std::string>>;
IdPresenti id_presenti(const std::string& path);

// The rows of `prima` that are no longer in the store (rows are never removed physically).
std::vector<std::string> nessuna_riga_rimossa(const std::string& path, const IdPresenti& prima);

}  // namespace prova
