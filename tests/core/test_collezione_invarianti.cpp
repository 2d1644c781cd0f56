// The outside checker of the user-row rules finds each kind of broken row, and only those.
#include <gtest/gtest.h>

#include "core/db.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

// One breakage of the fixture store, with a fragment of the message it must produce. Each sql has
// to break a single rule, since the test accepts exactly one violation.
struct Guasto {
  const char* nome;
  std::string sql;
  std::string atteso;  // text the single violation contains
};

TEST(Invarianti, IlControlloTrovaOgniRigaGuasta) {
  const std::string id1 = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";
  // The values sit just past each rule. 0.1 + 0.2 gives 0.30000000000000004 as a double, so it is
  // not a whole cent, and 'dieci' stays text because SQLite cannot turn it into a number. The soft
  // deletion sets only deleted_at and leaves updated_at at an earlier time.
  const std::vector<Guasto> guasti = {
      {"id non v4", "UPDATE possessi SET id = '0b6f8e2a-1d3c-1a5b-8c7d-9e0f1a2b0001' WHERE id = '" + id1 + "'",
       "UUID v4"},
      {"id non uuid", "UPDATE collezioni SET id = 'principale' WHERE nome = 'Principale'", "UUID v4"},
      {"created_at dopo", "UPDATE possessi SET created_at = '2025-02-01T00:00:00+00:00' WHERE id = '" + id1 + "'",
       "dopo updated_at"},
      {"updated_at mancante", "UPDATE possessi SET updated_at = NULL WHERE id = '" + id1 + "'", "mancante"},
      {"timestamp non ISO", "UPDATE possessi SET created_at = '05/01/2025' WHERE id = '" + id1 + "'", "non ISO"},
      {"cancellazione senza updated_at",
       "UPDATE possessi SET deleted_at = '2025-01-09T00:00:00+00:00' WHERE id = '" + id1 + "'", "diverso da"},
      {"prezzo non al centesimo", "UPDATE possessi SET prezzo_pagato = 0.1 + 0.2 WHERE id = '" + id1 + "'",
       "prezzo_pagato non al centesimo"},
      {"importo in testo",
       "INSERT INTO movimenti (id, data, tipo, importo, created_at, updated_at) VALUES "
       "('1b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001', '2025-01-05', 'altro', 'dieci', "
       "'2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')",
       "importo non al centesimo"},
  };
  for (const auto& g : guasti) {
    SCOPED_TRACE(g.nome);
    prova::CartellaTemp tmp;
    const auto path = tmp.file("store.db");
    auto db = prova::store_fixture(path);
    // The untouched store must be clean first; otherwise the violation counted below could come
    // from the fixture and not from g.sql.
    ASSERT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    db.exec(g.sql);
    const auto v = prova::controlla_invarianti(path);
    // Fatal on purpose: v[0] is read next and does not exist when nothing was found.
    ASSERT_EQ(v.size(), 1u) << ::testing::PrintToString(v);
    EXPECT_NE(v[0].find(g.atteso), std::string::npos) << v[0];
  }
}

TEST(Invarianti, UnaRigaRimossaFisicamenteVieneSegnalata) {
  prova::CartellaTemp tmp;
  const auto path = tmp.file("store.db");
  auto db = prova::store_fixture(path);
  // The ids are taken before any change. The later comparison goes one way: ids gained since are
  // ignored, ids lost are reported.
  const auto prima = prova::id_presenti(path);
  EXPECT_EQ(prima.at("possessi").size(), 8u);
  EXPECT_EQ(prima.at("collezioni").size(), 2u);
  // at() throws on an unknown key, so a table without rows must still have its entry in the
  // snapshot.
  EXPECT_TRUE(prima.at("movimenti").empty());

  // New rows are fine; a vanished one is not.
  db.exec(
      "INSERT INTO movimenti (id, data, tipo, importo, created_at, updated_at) VALUES "
      "('1b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001', '2025-01-05', 'altro', 1.5, "
      "'2025-01-05T10:00:00+00:00', '2025-01-05T10:00:00+00:00')");
  EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  db.exec("DELETE FROM possessi WHERE id = '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0008'");
  EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima),
            std::vector<std::string>{"possessi 0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0008: riga rimossa fisicamente"});
}

}  // namespace
