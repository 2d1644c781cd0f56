#pragma once
// The value-trend, wishlist and accounts rows of the tour steps, loaded once per store (a "tutti"
// run shares one store between the steps).
#include "core/db.h"
#include "tests/support/supporto.h"

namespace tour {

inline void carica_scenario_valore(core::Db& db) {
  if (prova::valore_sql(db, "SELECT COUNT(*) FROM acquisti") == "0") prova::carica_sql(db, "acquisti.sql");
  if (prova::valore_sql(db, "SELECT COUNT(*) FROM snapshot") == "0") prova::carica_sql(db, "valore_wishlist.sql");
}

}  // namespace tour
