// The ledger: movements, the starting point, sales, openings and their undoing, and the summary
// figures on a table of movements with the starting value set and unset.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "core/bilancio.h"
#include "core/db.h"
#include "core/errore.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::bilancio;

const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";
const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

using prova::valore_sql;

class Bilancio : public ::testing::Test {
 protected:
  // Members are built in this order and each needs the one before: the folder, the path in it, the
  // store, then the ids present before a test body runs. Destruction goes in reverse, so the
  // connection goes before the folder object.
  prova::CartellaTemp tmp;
  std::string path = tmp.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima = prova::id_presenti(path);

  // Runs after each test while db is still open. Both checks must return an empty list, so a test
  // body that physically removes a starting row, or leaves the store inconsistent, fails here even
  // if its own expectations hold.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }
  // The column text is pasted into the SELECT, so an SQL expression works as well as a name. A
  // null result reads as "NULL", and joining columns with || gives null as soon as one of them is
  // null.
  std::string copia(const std::string& id, const std::string& colonna) {
    return valore_sql(db, "SELECT " + colonna + " FROM possessi WHERE id = '" + id + "'");
  }
  std::string mov(const std::string& id, const std::string& colonna) {
    return valore_sql(db, "SELECT " + colonna + " FROM movimenti WHERE id = '" + id + "'");
  }
};

TEST_F(Bilancio, RegistraArrotondaAlCentesimoEDataDiOggi) {
  // 2.675 has no exact binary form and is stored slightly below, so it rounds to 2.67. The -0.125
  // further down is exact, a true tie, and goes to the even cent, -0.12.
  const auto a = registra(db, "altro", 2.675, {.descrizione = "Rimborso", .quantita = 2});
  EXPECT_EQ(mov(a, "importo"), "2.67");
  EXPECT_EQ(mov(a, "data"), oggi());
  EXPECT_EQ(mov(a, "quantita"), "2");
  EXPECT_EQ(mov(a, "created_at = updated_at AND deleted_at IS NULL"), "1");
  const auto b = registra(db, "spesa", -0.125, {.data = ""});
  EXPECT_EQ(mov(b, "importo"), "-0.12");
  EXPECT_EQ(mov(b, "data"), oggi());
  EXPECT_EQ(mov(b, "descrizione"), "NULL");

  elimina(db, a);
  EXPECT_EQ(mov(a, "deleted_at = updated_at"), "1");
  // Moves the times to a fixed past instant. Two deletions within the same second would otherwise
  // look alike, and a second call that rewrote deleted_at could go unnoticed.
  db.exec(
      "UPDATE movimenti SET deleted_at = '2025-01-09T00:00:00+00:00', updated_at = '2025-01-09T00:00:00+00:00', "
      "created_at = '2025-01-09T00:00:00+00:00' WHERE id = '" +
      a + "'");
  elimina(db, a);  // already deleted: its deletion time stays
  EXPECT_EQ(mov(a, "deleted_at"), "2025-01-09T00:00:00+00:00");
}

TEST_F(Bilancio, AcquistoSoloConPrezzoPositivo) {
  // A missing, zero or negative price writes no movement and returns nullopt, which the count of 0
  // confirms.
  EXPECT_EQ(registra_acquisto(db, MIRAIDON, std::nullopt, 2), std::nullopt);
  EXPECT_EQ(registra_acquisto(db, MIRAIDON, 0.0, 2), std::nullopt);
  EXPECT_EQ(registra_acquisto(db, MIRAIDON, -3.0, 2), std::nullopt);
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM movimenti"), "0");
  const auto id = registra_acquisto(db, MIRAIDON, 0.335, 3,
                                    {.data = "2025-01-03", .controparte = "Mario", .acquisto_id = "ordine-1"});
  ASSERT_TRUE(id);
  EXPECT_EQ(mov(*id, "tipo || ' ' || importo || ' ' || descrizione || ' ' || quantita || ' ' || data"),
            "acquisto -1.01 Acquisto 3 2025-01-03");  // 0.335 x 3 is 1.0050000000000001 in binary
  EXPECT_EQ(mov(*id, "possesso_id || ' ' || controparte || ' ' || acquisto_id"), MIRAIDON + " Mario ordine-1");
}

TEST_F(Bilancio, VendereChiudeLaRigaQuandoFinisconoLeCopie) {
  db.exec("UPDATE possessi SET quantita = 3, in_vendita = 1 WHERE id = '" + MIRAIDON + "'");
  // The price is per copy and the expenses come off the total: 10.0 x 1 - 1.5 = 8.5. Two copies
  // remain, so the row stays held and on sale.
  const auto v1 = vendi(db, MIRAIDON, 10.0, {.quantita = 1, .controparte = "Anna", .spese = 1.5});
  EXPECT_EQ(copia(MIRAIDON, "quantita || ' ' || stato || ' ' || in_vendita"), "2 posseduto 1");
  EXPECT_EQ(mov(v1, "tipo || ' ' || importo || ' ' || quantita || ' ' || controparte"), "vendita 8.5 1 Anna");

  // More than held: only the held copies are sold, the row closes off sale.
  const auto v2 = vendi(db, MIRAIDON, 4.0, {.quantita = 5, .data = "2025-02-01", .spese = 9.0});
  EXPECT_EQ(copia(MIRAIDON, "quantita || ' ' || stato || ' ' || in_vendita"), "0 venduto 0");
  EXPECT_EQ(mov(v2, "importo || ' ' || quantita || ' ' || data"), "-1.0 2 2025-02-01");

  const auto movimenti = valore_sql(db, "SELECT COUNT(*) FROM movimenti");
  // The inner catch checks the message, then rethrows so that EXPECT_THROW can check the type as
  // well.
  EXPECT_THROW(
      {
        try {
          vendi(db, "non-esiste", 1.0);
        } catch (const core::Errore& e) {
          EXPECT_STREQ(e.what(), "possesso inesistente");
          throw;
        }
      },
      core::Errore);
  EXPECT_THROW(vendi(db, MIRAIDON, 1.0, {.quantita = 0}), core::Errore);
  // Neither refused sale may leave a movement behind: the count must match the one taken before
  // them.
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM movimenti"), movimenti);
}

TEST_F(Bilancio, AprireEAnnullareUnaperturaDiSigillati) {
  db.exec("UPDATE possessi SET quantita = 3 WHERE id = '" + BOX + "'");
  const auto ap = apri_sigillato(db, BOX, 2, "2025-01-12");
  EXPECT_EQ(copia(BOX, "quantita || ' ' || stato"), "1 posseduto");
  EXPECT_EQ(mov(ap, "tipo || ' ' || importo || ' ' || quantita || ' ' || descrizione || ' ' || data"),
            "apertura 0.0 2 Apertura sigillato 2025-01-12");

  // A card pulled from it, then the undoing: the box is back to 3, the card stays unlinked.
  db.exec(
      "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, lingua, variante, "
      "prezzo_pagato, origine, da_possesso_id, apertura_id, created_at, updated_at) VALUES "
      "('2b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001', '" +
      PRINCIPALE +
      "', 'carta', 'sv01-196', 1, 'EN', 'normal', "
      "0.0, 'sbustato', '" +
      BOX + "', '" + ap + "', '2025-01-12T10:00:00+00:00', '2025-01-12T10:00:00+00:00')");
  // Undoing works from the movement: its quantity of 2 goes back onto the 1 box left, the cards
  // tied to it lose their apertura_id but stay alive, and the movement itself is marked deleted.
  annulla_apertura(db, ap);
  EXPECT_EQ(copia(BOX, "quantita || ' ' || stato"), "3 posseduto");
  // COALESCE is needed because a null on either side would make the whole joined text null. "--"
  // means that both columns are null.
  EXPECT_EQ(copia("2b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001", "COALESCE(apertura_id, '-') || COALESCE(deleted_at, '-')"),
            "--");
  EXPECT_EQ(copia("2b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001", "quantita"), "1");
  EXPECT_NE(mov(ap, "deleted_at"), "NULL");
  annulla_apertura(db, ap);  // no longer a live opening: nothing
  EXPECT_EQ(copia(BOX, "quantita"), "3");

  // Opening every copy closes the row as opened.
  apri_sigillato(db, BOX, 7);
  EXPECT_EQ(copia(BOX, "quantita || ' ' || stato"), "0 aperto");
  // A row that exists but is a card and an id that does not exist give the same error. ADD_FAILURE
  // catches the case where nothing is thrown.
  for (const auto& id : {MIRAIDON, std::string("non-esiste")}) {
    try {
      apri_sigillato(db, id);
      ADD_FAILURE() << id;
    } catch (const core::Errore& e) {
      EXPECT_STREQ(e.what(), "non è un prodotto sigillato");
    }
  }
  annulla_apertura(db, "non-esiste");
}

TEST_F(Bilancio, LaPartenzaSostituisceSoloIlBudgetIniziale) {
  // This ordinary budget is described as "Budget", not "Budget iniziale", so it must survive each
  // change of the starting point below.
  const auto budget = imposta_budget(db, 50.0, "2025-01-02", "paghetta");
  imposta_partenza(db, 100.0, 12.499, "2025-01-01");
  // The second call marks the 100.0 movement deleted and adds one of 200.0, hence two rows in
  // total and one alive. A missing value is stored as "", and a missing date becomes today.
  imposta_partenza(db, 200.0, std::nullopt);
  EXPECT_EQ(valore_sql(db,
                       "SELECT group_concat(importo || ' ' || data, ';') FROM movimenti "
                       "WHERE descrizione = 'Budget iniziale' AND deleted_at IS NULL"),
            "200.0 " + oggi());
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM movimenti WHERE descrizione = 'Budget iniziale'"), "2");
  EXPECT_EQ(mov(budget, "importo || ' ' || descrizione || ' ' || note || ' ' || (deleted_at IS NULL)"),
            "50.0 Budget paghetta 1");
  EXPECT_EQ(core::db::get_meta(db, "valore_partenza"), "");
  EXPECT_EQ(core::db::get_meta(db, "data_partenza"), oggi());

  // Without a budget the movements stay; the value is stored in its shortest form.
  imposta_partenza(db, std::nullopt, 12.499, "2025-01-01");
  EXPECT_EQ(core::db::get_meta(db, "valore_partenza"), "12.5");
  EXPECT_EQ(core::db::get_meta(db, "data_partenza"), "2025-01-01");
  EXPECT_EQ(valore_sql(db, "SELECT COUNT(*) FROM movimenti WHERE deleted_at IS NULL"), "2");
  // Zero is a real choice here, unlike nullopt: it replaces the starting budget with a 0.0
  // movement and stores "0.0" as the value.
  imposta_partenza(db, 0.0, 0.0);
  EXPECT_EQ(core::db::get_meta(db, "valore_partenza"), "0.0");
  EXPECT_EQ(
      valore_sql(db, "SELECT importo FROM movimenti WHERE descrizione = 'Budget iniziale' AND deleted_at IS NULL"),
      "0.0");
}

TEST_F(Bilancio, MovimentiVivi) {
  const auto a = registra(db, "acquisto", -11.0, {.data = "2025-01-03", .possesso_id = MIRAIDON});
  const auto b =
      registra(db, "vendita", 5.0, {.data = "2025-01-04", .possesso_id = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0002"});
  const auto c = registra(db, "budget", 100.0, {.data = "2025-01-04"});
  const auto d = registra(db, "spesa", -2.0, {.data = "2025-01-05"});
  elimina(db, d);
  // Same date: the newer creation first.
  db.exec(
      "UPDATE movimenti SET created_at = '2025-01-04T09:00:00+00:00', updated_at = '2025-01-04T09:00:00+00:00' "
      "WHERE id = '" +
      b + "'");
  auto tutti = movimenti(db);
  ASSERT_EQ(tutti.size(), 3u);
  EXPECT_EQ(tutti[0].id, c);
  EXPECT_EQ(tutti[1].id, b);
  EXPECT_EQ(tutti[2].id, a);
  EXPECT_EQ(tutti[2].oggetto_nome, "Miraidon-ex");
  EXPECT_EQ(tutti[1].oggetto_nome, std::nullopt);  // the sold-out copy is no longer held
  EXPECT_EQ(tutti[0].oggetto_nome, std::nullopt);
  EXPECT_EQ(movimenti(db, "vendita").size(), 1u);
  // An empty type filters nothing, like nullopt. The third argument caps the number of rows
  // returned.
  EXPECT_EQ(movimenti(db, "").size(), 3u);
  EXPECT_EQ(movimenti(db, std::nullopt, 2).size(), 2u);
}

TEST_F(Bilancio, ValoreSenzaCostoDelleCopieSenzaPrezzo) {
  // 0004 personal value 15.0; 0006 has no price and counts 0.
  EXPECT_DOUBLE_EQ(valore_senza_costo(db), 15.0);
  db.exec("UPDATE possessi SET quantita = 3 WHERE id = '0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0004'");
  // The value is multiplied by the copies: 15.0 x 3 = 45.0. A personal value does not depend on
  // the price source, so "cardtrader" changes nothing.
  EXPECT_DOUBLE_EQ(valore_senza_costo(db, "cardtrader"), 45.0);
}

// Every change of a copy row waits for the next second of the clock, so a writer that reads the
// clock again after it writes a different instant.
void attendi_secondo(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto ora = std::chrono::system_clock::now();
  // The added millisecond makes the target strictly later even when the clock stands exactly on a
  // second, where ceil alone would return the present instant.
  const auto secondo = std::chrono::ceil<std::chrono::seconds>(ora + std::chrono::milliseconds(1));
  std::this_thread::sleep_until(secondo + std::chrono::milliseconds(20));
  sqlite3_result_null(ctx);
}

TEST_F(Bilancio, VenditaEAperturaScrivonoCopiaEMovimentoConUnSoloIstante) {
  // The function is registered on this connection only, and it must exist before an update fires
  // the trigger that calls it.
  ASSERT_EQ(sqlite3_create_function(db.getHandle(), "attendi_secondo", 0, SQLITE_UTF8, nullptr, attendi_secondo,
                                    nullptr, nullptr),
            SQLITE_OK);
  // The trigger runs inside the UPDATE itself, so whatever the code under test does after changing
  // the copy happens in a later second.
  db.exec("CREATE TEMP TRIGGER lenta AFTER UPDATE ON main.possessi BEGIN SELECT attendi_secondo(); END");
  db.exec("UPDATE possessi SET quantita = 3 WHERE id = '" + MIRAIDON + "'");
  const auto v = vendi(db, MIRAIDON, 10.0, {.quantita = 1});
  // Equal times prove that one instant was taken and used for both rows. A clock read again after
  // the copy's update would be at least a second later.
  EXPECT_EQ(mov(v, "created_at"), copia(MIRAIDON, "updated_at"));
  EXPECT_EQ(mov(v, "updated_at"), copia(MIRAIDON, "updated_at"));
  const auto a = apri_sigillato(db, BOX, 1);
  EXPECT_EQ(mov(a, "created_at"), copia(BOX, "updated_at"));
  db.exec("DROP TRIGGER lenta");
}

}  // namespace
