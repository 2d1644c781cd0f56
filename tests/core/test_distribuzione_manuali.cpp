// The hand links across catalogue updates: a link set on this computer is the user's and stays, one
// that came with a package lasts until the next package; a store of an older version keeps every
// hand link it had as the user's, and a package without the mark still applies.
#include <gtest/gtest.h>

#include "core/catalogo_mappature.h"
#include "core/distribuzione.h"
#include "tests/core/test_distribuzione_sito.h"

namespace {

namespace fs = std::filesystem;
namespace dist = core::distribuzione;
using prova::sql;

// The Cardmarket ids of the cards, one "card id" line each, by card.
const char* CARDMARKET =
    "SELECT oggetto_id, id_esterno, conferma FROM id_esterni WHERE oggetto_tipo = 'carta' AND fonte = "
    "'cardmarket' AND oggetto_id IN ('sv01-081', 'sv01-125', 'sv01-002', 'sv01-254') ORDER BY oggetto_id";

class Manuali : public ::testing::Test {
 protected:
  prova::CartellaTemp tmp;

  // The package of a job store made from the fixture and `sql`, unpacked.
  fs::path pacchetto(const std::string& nome, const std::string& modifiche) {
    const auto job = tmp.file(nome + ".db");
    {
      auto db = prova::store_fixture(job);
      db.exec(modifiche);
    }
    return prova::pacchetto_aperto(job, tmp.percorso() / nome);
  }
};

// The panel moves product 702193 to sv01-125 on one night and back on the next; the user set
// sv01-002 by hand here, and re-set sv01-125 by hand over the first package's row on a copy of the
// store. The next package replaces only what came with a package.
TEST_F(Manuali, IlPacchettoSuccessivoSostituisceLeSueRigheAMano) {
  const auto notte_1 = pacchetto("notte1",
                                 "DELETE FROM id_esterni WHERE oggetto_id = 'sv01-081' AND fonte = 'cardmarket';"
                                 "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) "
                                 "VALUES ('carta', 'sv01-125', 'cardmarket', '702193', 'manuale')");
  const auto notte_2 = pacchetto("notte2",
                                 "UPDATE id_esterni SET conferma = 'manuale' WHERE oggetto_id = 'sv01-081' AND "
                                 "fonte = 'cardmarket'");

  const auto utente = tmp.file("utente.db");
  {
    auto db = prova::store_fixture(utente);
    core::mappature::imposta(db, "carta", "sv01-002", "cardmarket", "5555");
    dist::applica(db, notte_1);
  }
  EXPECT_EQ(sql(utente, CARDMARKET), "sv01-002|5555|manuale\nsv01-125|702193|manuale\nsv01-254|703010|manuale\n");

  // A copy of the store where the user takes the package's hand row as their own.
  const auto copia = tmp.file("copia.db");
  {
    auto db = core::db::connect(utente);
    SQLite::Statement q(db, "VACUUM INTO ?");
    q.bind(1, copia);
    q.exec();
  }
  {
    auto db = core::db::connect(copia);
    core::mappature::imposta(db, "carta", "sv01-125", "cardmarket", "702193");
  }

  for (const auto& [store, atteso] :
       {std::pair{utente, "sv01-002|5555|manuale\nsv01-081|702193|manuale\nsv01-254|703010|manuale\n"},
        std::pair{copia,
                  "sv01-002|5555|manuale\nsv01-081|702193|manuale\nsv01-125|702193|manuale\nsv01-254|703010|"
                  "manuale\n"}}) {
    {
      auto db = core::db::connect(store);
      dist::applica(db, notte_2);
    }
    EXPECT_EQ(sql(store, CARDMARKET), atteso) << store;
    // Applied once more, the same package changes nothing.
    {
      auto db = core::db::connect(store);
      dist::applica(db, notte_2);
    }
    EXPECT_EQ(sql(store, CARDMARKET), atteso) << store;
  }
  EXPECT_EQ(sql(utente,
                "SELECT group_concat(oggetto_id) FROM id_esterni WHERE fonte = 'cardmarket' AND "
                "id_esterno = '702193'"),
            "sv01-081\n");
}

// A store made before the mark: every hand link it has is the user's. A package made before the
// mark still applies, and its rows are a package's.
TEST_F(Manuali, StoreEPacchettoDiPrimaDelSegno) {
  auto precedenti = core::db::migrazioni();
  ASSERT_EQ(precedenti.back().numero, 22);
  precedenti.pop_back();

  const auto utente = tmp.file("utente.db");
  {
    auto db = core::db::connect(utente, true, precedenti);
    db.exec(
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
        "('carta', 'sv01-002', 'cardmarket', '5555', 'manuale')");
  }
  auto vecchio = pacchetto("vecchio",
                           "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) "
                           "VALUES ('carta', 'sv01-125', 'cardmarket', '702100', 'manuale')");
  {
    auto p = core::db::connect(vecchio.string(), false);
    p.exec("ALTER TABLE id_esterni DROP COLUMN dal_pacchetto");
    core::db::set_meta(p, "schema_version", "21");
  }
  const auto nuovo = pacchetto("nuovo", "");
  {
    auto db = core::db::connect(utente);
    EXPECT_EQ(core::db::versione_schema(db), 22);
    dist::applica(db, vecchio);
  }
  EXPECT_EQ(sql(utente, CARDMARKET),
            "sv01-002|5555|manuale\nsv01-081|702193|auto\nsv01-125|702100|manuale\nsv01-254|703010|manuale\n");
  {
    auto db = core::db::connect(utente);
    dist::applica(db, nuovo);
  }
  EXPECT_EQ(sql(utente, CARDMARKET), "sv01-002|5555|manuale\nsv01-081|702193|auto\nsv01-254|703010|manuale\n");
}

}  // namespace
