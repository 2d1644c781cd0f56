// The rebuild's restore: after a real night, tonight's matching changed by hand between the
// snapshot and the restore, each discard rule and validity or coherence condition on its own, read
// back with the sqlite3 command.
#include <gtest/gtest.h>

#include "job/distribuzione_ripristino.h"
#include "tests/job/scenario_ricostruzione.h"

using namespace core::distribuzione;

namespace {

using Ricostruzione = prova::Ricostruzione;

// After a real night, tonight's matching changed by hand between the snapshot and the restore:
// each discard rule and validity or coherence condition on its own.
TEST_F(Ricostruzione, RegoleDelRipristino) {
  EXPECT_EQ(aggiorna_tutto(db, opzioni()), std::vector<std::string>{});
  const std::string notte = cartella.file("notte.sqlite");
  db.exec("VACUUM INTO '" + notte + "'");
  const auto pikachu = [&](int i) {
    return sql(
        "SELECT x.id_esterno FROM id_esterni x JOIN carte c ON c.id = x.oggetto_id WHERE x.fonte = 'cardmarket' "
        "AND c.nome_en = 'Pikachu' AND c.id <> 'base1-58' ORDER BY c.id LIMIT 1 OFFSET " +
        std::to_string(i));
  };
  const std::string altro = pikachu(0), terzo = pikachu(1);
  ASSERT_FALSE(altro.empty());
  ASSERT_FALSE(terzo.empty());
  const std::string proprio = std::to_string(id_cm("base1-58"));
  const std::string cm_58 = "SELECT id_esterno FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'";
  // Pikachu's product on Snorlax alone: last night base1-58 had no Cardmarket id.
  const std::string ieri_22 =
      "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58';"
      "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES ('carta', 'tw1-22', "
      "'cardmarket', '" +
      proprio + "', 'auto')";
  const std::string cm_22 = "SELECT id_esterno FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'";
  const std::string ct_4201 =
      "SELECT oggetto_id || ' ' || conferma FROM ct_map WHERE blueprint_id = 4201 UNION ALL SELECT 'id ' || "
      "oggetto_id FROM id_esterni WHERE fonte = 'cardtrader' AND id_esterno = '4201' ORDER BY 1";
  struct Caso {
    std::string nome;
    std::string ieri;      // last night's links, before the snapshot
    std::string stanotte;  // tonight's matching, after it
    std::string domanda, atteso;
    std::map<std::string, long long> conteggi;
  };
  const std::vector<Caso> casi = {
      {"gemelli: il blueprint torna su 020",
       "",
       "UPDATE ct_map SET oggetto_id = 'tw1-21' WHERE blueprint_id = 4201",
       ct_4201,
       "id tw1-20\ntw1-20 auto",
       {{"ct_map", 1}}},
      {"gemelli: numero 21, regola 4",
       "",
       "UPDATE ct_blueprints SET collector_number = '021/030' WHERE id = 4201;"
       "UPDATE ct_map SET oggetto_id = 'tw1-21' WHERE blueprint_id = 4201",
       ct_4201,
       "id tw1-20\ntw1-21 auto",
       {}},
      {"nomi, regola 5",
       "",
       "UPDATE ct_blueprints SET collector_number = NULL, name = 'Charizard' WHERE id = 4201;"
       "UPDATE ct_map SET oggetto_id = 'base1-4' WHERE blueprint_id = 4201",
       ct_4201,
       "base1-4 auto\nid tw1-20",
       {}},
      // Last night's blueprint of that card and variant takes it back.
      {"nomi, regola 5, su una carta che ne aveva un altro",
       "",
       "UPDATE ct_blueprints SET collector_number = NULL, name = 'Snorlax' WHERE id = 4201;"
       "UPDATE ct_map SET oggetto_id = 'tw1-22' WHERE blueprint_id = 4201",
       ct_4201,
       "id tw1-20",
       {}},
      {"blueprint perso stanotte: torna",
       "",
       "DELETE FROM ct_map WHERE blueprint_id = 4201; DELETE FROM id_esterni WHERE id_esterno = '4201'",
       ct_4201,
       "id tw1-20\ntw1-20 auto",
       {{"ct_map", 1}, {"id_esterni", 1}}},
      {"blueprint non più in staging: non torna",
       "",
       "DELETE FROM ct_map WHERE blueprint_id = 4201; DELETE FROM id_esterni WHERE id_esterno = '4201';"
       "DELETE FROM ct_blueprints WHERE id = 4201",
       ct_4201,
       "",
       {}},
      {"id cambiato, nomi simili: torna quello di ieri",
       "UPDATE id_esterni SET id_esterno = '" + altro + "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'",
       "UPDATE id_esterni SET id_esterno = '" + terzo +
           "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58';"
           "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND id_esterno = '" +
           altro + "' AND oggetto_id <> 'base1-58'",
       cm_58,
       altro,
       {{"id_esterni", 1}}},
      // The other Pikachu holds last night's product tonight: one product, one card.
      {"id cambiato, ma di un'altra carta stanotte: non torna",
       "UPDATE id_esterni SET id_esterno = '" + altro + "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'",
       "UPDATE id_esterni SET id_esterno = '" + terzo + "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'",
       "SELECT group_concat(oggetto_id) FROM id_esterni WHERE fonte = 'cardmarket' AND id_esterno = '" + altro + "'",
       sql("SELECT oggetto_id FROM id_esterni WHERE fonte = 'cardmarket' AND id_esterno = '" + altro + "'"),
       {}},
      {"id cambiato nella coppia provata, regola 3",
       "UPDATE id_esterni SET id_esterno = '" + altro + "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'",
       "UPDATE id_esterni SET id_esterno = '" + proprio + "' WHERE fonte = 'cardmarket' AND oggetto_id = 'base1-58'",
       cm_58,
       proprio,
       {}},
      // A blueprint of tonight gives the card, from another set, the card's old Cardmarket id.
      {"id Cardmarket incoerente: non torna",
       ieri_22,
       "UPDATE ct_map SET oggetto_id = 'tw1-22', variante = 'reverse' WHERE blueprint_id = 4001;"
       "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'",
       cm_22,
       "",
       {{"ct_map", 1}}},
      {"id Cardmarket coerente, set prefisso senza maiuscole",
       ieri_22,
       "UPDATE ct_map SET oggetto_id = 'tw1-22', variante = 'reverse' WHERE blueprint_id = 4001;"
       "UPDATE ct_expansions SET espansione_id = 'TW1' WHERE id = 401;"
       "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'",
       // Pikachu's blueprint no longer belongs to a set of its own card, so it stays where it is.
       cm_22,
       proprio,
       {{"id_esterni", 1}}},
      // An old id is read as a whole number the way the staged ids are: white space around it is
      // allowed, anything else is no product.
      {"id Cardmarket con spazi: torna",
       "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES ('carta', 'tw1-22', "
       "'cardmarket', ' " +
           proprio + " ', 'auto')",
       "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'",
       cm_22,
       " " + proprio + " ",
       {{"id_esterni", 1}}},
      {"id Cardmarket non intero: non torna",
       "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES ('carta', 'tw1-22', "
       "'cardmarket', '" +
           proprio + ".0', 'auto')",
       "DELETE FROM id_esterni WHERE fonte = 'cardmarket' AND oggetto_id = 'tw1-22'",
       cm_22,
       "",
       {}},
      {"riga automatica incoerente: non torna",
       "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
       "('carta', 'base1-4', 'cardtrader', '4201', 'auto') ON CONFLICT DO UPDATE SET id_esterno = '4201'",
       "DELETE FROM id_esterni WHERE fonte = 'cardtrader' AND oggetto_id = 'base1-4'",
       "SELECT id_esterno || ' ' || conferma FROM id_esterni WHERE fonte = 'cardtrader' AND oggetto_id = 'base1-4'",
       "",
       {}},
      {"riga a mano sempre coerente",
       "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma) VALUES "
       "('carta', 'base1-4', 'cardtrader', '4201', 'manuale') ON CONFLICT DO UPDATE SET id_esterno = '4201', "
       "conferma = 'manuale'",
       "DELETE FROM id_esterni WHERE fonte = 'cardtrader' AND oggetto_id = 'base1-4'",
       "SELECT id_esterno || ' ' || conferma FROM id_esterni WHERE fonte = 'cardtrader' AND oggetto_id = 'base1-4'",
       "4201 manuale",
       {{"id_esterni", 1}}},
  };
  for (const auto& c : casi) {
    core::Db d = core::db::connect(path);
    d.exec("DELETE FROM id_esterni; DELETE FROM ct_map; DELETE FROM ct_blueprints; DELETE FROM ct_expansions");
    d.exec("ATTACH DATABASE '" + notte + "' AS n");
    d.exec(
        "INSERT INTO id_esterni SELECT * FROM n.id_esterni; INSERT INTO ct_map SELECT * FROM n.ct_map;"
        "INSERT INTO ct_blueprints SELECT * FROM n.ct_blueprints; INSERT INTO ct_expansions SELECT * FROM "
        "n.ct_expansions");
    d.exec("DETACH DATABASE n");
    if (!c.ieri.empty()) d.exec(c.ieri);
    istantanea(d);
    d.exec(c.stanotte);
    EXPECT_EQ(ripristina(d), c.conteggi) << c.nome;
    EXPECT_EQ(sql(c.domanda), c.atteso) << c.nome;
  }
}

}  // namespace
