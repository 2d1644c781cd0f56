// Seller orders from the fake CardTrader server: stored in ct_ordini, each paid order booked once
// as sales of the listed copies, also when the first run is cut half-way by a store failure.
#include <gtest/gtest.h>

#include "core/db.h"
#include "core/importers/cardtrader.h"
#include "core/vendita.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

namespace ve = core::vendita;
using json = nlohmann::ordered_json;
using core::importers::cardtrader::CardTraderClient;

const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";  // 2 copies
const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";
const std::string CANCELLATA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0008";  // soft-deleted

// The fixture links three copies to listings 900101, 900102 and 900103 directly in the store,
// without publishing. Each test then sets the orders the fake will serve, runs sincronizza and
// compares the ct_ordini rows, the sales in movimenti and what is left of the copies.
class OrdiniVenditore : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec("UPDATE possessi SET ct_product_id = 900101, in_vendita = 1 WHERE id = '" + MIRAIDON + "'");
    // Three boxes, so that two orders of one each still leave a copy and the link stays in place
    // throughout.
    db.exec("UPDATE possessi SET ct_product_id = 900102, quantita = 3 WHERE id = '" + BOX + "'");
    // A deleted copy that still carries a link: an order naming 900103 must not sell it.
    db.exec("UPDATE possessi SET ct_product_id = 900103 WHERE id = '" + CANCELLATA + "'");
    prima = prova::id_presenti(path);
  }
  // Also runs after the interrupted and failed downloads, where a half-written order would show up
  // as a broken invariant.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }
  // Builds a new client for each call, so nothing is carried over between downloads except what
  // the store holds. Returns how many orders were booked by this call, not how many were
  // downloaded.
  long long sincronizza() {
    CardTraderClient c(fake.token(), {.base = fake.base(), .attesa_retry = [](double) {}});
    return ve::sincronizza_ordini(db, c);
  }
  std::string sql(const std::string& query) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << u.testo;
    return u.testo;
  }
  // Sorted by id, the rows are always Miraidon, the box and the deleted copy, in that order; "-"
  // stands for a cleared link.
  std::string copie() {
    return sql("SELECT quantita, stato, in_vendita, COALESCE(ct_product_id, '-') FROM possessi WHERE id IN ('" +
               MIRAIDON + "', '" + BOX + "', '" + CANCELLATA + "') ORDER BY id;");
  }
  // Sorting by amount after the date keeps the order fixed when one order yields two sales on the
  // same day.
  std::string vendite() {
    return sql(
        "SELECT possesso_id, quantita, importo, data, controparte FROM movimenti WHERE tipo = 'vendita' "
        "ORDER BY data, importo;");
  }

  prova::FakeCardTrader fake;
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima;
};

// Each line has a different shape: price in cents, then a nested product id with the quantity as
// text and a plain price, then a line with no listing, then one for the deleted copy. The two
// totals differ so that the stored 145.5 shows seller_total is preferred to total.
json pagato() {
  return json::parse(R"({
    "id": 5001, "code": "S-5001", "order_as": "seller", "state": "paid",
    "buyer": {"id": 77, "username": "José"},
    "seller_total": {"cents": 14550, "currency": "EUR"}, "total": {"cents": 16000, "currency": "EUR"},
    "paid_at": "2025-02-10T08:00:00.000Z", "created_at": "2025-02-09T20:00:00.000Z",
    "order_items": [
      {"product_id": 900101, "quantity": 3, "price": {"cents": 700, "currency": "EUR"}},
      {"product": {"id": 900102}, "quantity": "1", "price": 130.5},
      {"name": "senza inserzione", "quantity": 1, "price": {"cents": 100}},
      {"product_id": 900103, "quantity": 1, "price": {"cents": 100}}
    ]})");
}

TEST_F(OrdiniVenditore, OgniOrdinePagatoRegistratoUnaVolta) {
  // Not paid yet, so it is stored with registrato 0 and sells nothing. Here the buyer is plain
  // text and the total a plain number, unlike in pagato.
  json in_attesa = {{"id", 5002},
                    {"state", "pending"},
                    {"buyer", "compratore2"},
                    {"total", 12.0},
                    {"created_at", "2025-02-08T10:00:00.000Z"},
                    {"order_items", json::array()}};
  // An id given as text, no buyer, no total and no date: the row gets 0.0 and today's date. Its
  // product matches no copy, yet the order is still marked as booked, so it is not tried again.
  json senza_copie = {{"id", "5003"},
                      {"code", "S-5003"},
                      {"state", "completed"},
                      {"lungo", std::string(25000, 'x')},
                      {"order_items", json::array({{{"product_id", 123}, {"quantity", 1}}})}};
  // The last entry has no id and must be left out without stopping the others, so three rows are
  // stored and two of them booked.
  fake.imposta_ordini("seller", json::array({pagato(), in_attesa, senza_copie, {{"code", "senza-id"}}}));
  const std::string oggi = core::db::now_iso().substr(0, 10);

  EXPECT_EQ(sincronizza(), 2);
  EXPECT_EQ(fake.richieste("GET", "/orders")[0].query.at("role"), "seller");
  EXPECT_EQ(sql("SELECT id, COALESCE(codice, '-'), stato, COALESCE(acquirente, '-'), totale, data, registrato "
                "FROM ct_ordini ORDER BY id;"),
            "5001|S-5001|paid|José|145.5|2025-02-10|1\n"
            "5002|-|pending|compratore2|12.0|2025-02-08|0\n"
            "5003|S-5003|completed|-|0.0|" +
                oggi + "|1\n");
  // The JSON is kept with non-ASCII characters escaped, and cut.
  EXPECT_EQ(sql("SELECT instr(json, 'Jos\\u00e9') > 0, instr(json, 'José') FROM ct_ordini WHERE id = 5001;"), "1|0\n");
  // The order is longer than 25000 characters and its text is kept only up to 20000, so the stored
  // JSON may be incomplete and cannot be relied on to parse.
  EXPECT_EQ(sql("SELECT length(json) FROM ct_ordini WHERE id = 5003;"), "20000\n");
  // 3 asked of 2 held: 2 sold, the copy closed and unlinked; 1 of 3: the link stays.
  EXPECT_EQ(copie(), "0|venduto|0|-\n2|posseduto|0|900102\n1|posseduto|0|900103\n");
  // The amount follows the copies really taken: 2 at 7.00 make 14.0, not the 21.0 for the 3
  // ordered. The lines without a listing or with a deleted copy leave no sale.
  EXPECT_EQ(vendite(),
            MIRAIDON + "|2|14.0|2025-02-10|CardTrader · José\n" + BOX + "|1|130.5|2025-02-10|CardTrader · José\n");

  // The second download refreshes state, total and JSON, and books nothing again.
  json cambiato = pagato();
  // State and total are to be taken over, while code, buyer and date must keep their first values;
  // the changed ones here would show up in the row if they were overwritten.
  cambiato["state"] = "sent";
  cambiato["seller_total"] = {{"cents", 15000}};
  cambiato["code"] = "ALTRO";
  cambiato["buyer"] = "altro";
  cambiato["paid_at"] = "2025-03-01T00:00:00Z";
  // This order was stored unbooked by the first download; becoming paid is what makes it count
  // now, and it is the only one, hence the result of 1.
  in_attesa["state"] = "paid";
  in_attesa["order_items"] = json::array({{{"product_id", 900102}, {"quantity", 1}, {"price", {{"cents", 12000}}}}});
  senza_copie.erase("code");
  fake.imposta_ordini("seller", json::array({cambiato, in_attesa, senza_copie}));

  EXPECT_EQ(sincronizza(), 1);
  // The last column looks for the row's state in quotes inside its own JSON, so it is 1 only if
  // the JSON was refreshed together with the state.
  EXPECT_EQ(sql("SELECT id, COALESCE(codice, '-'), stato, COALESCE(acquirente, '-'), totale, data, registrato, "
                "instr(json, '\"' || stato || '\"') > 0 FROM ct_ordini WHERE id IN (5001, 5002) ORDER BY id;"),
            "5001|S-5001|sent|José|150.0|2025-02-10|1|1\n"
            "5002|-|paid|compratore2|12.0|2025-02-08|1|1\n");
  EXPECT_EQ(vendite(), BOX + "|1|120.0|2025-02-08|CardTrader · compratore2\n" + MIRAIDON +
                           "|2|14.0|2025-02-10|CardTrader · José\n" + BOX + "|1|130.5|2025-02-10|CardTrader · José\n");
  EXPECT_EQ(sincronizza(), 0);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE tipo = 'vendita';"), "3\n");
}

// Each order is written as a unit: its row, its sales and the changes to the copies are kept
// together or not at all. That lets a later run start the cut order again without selling its
// first line twice.
TEST_F(OrdiniVenditore, OrdineInterrottoRegistratoUnaVoltaAlGiroDopo) {
  json primo = {{"id", 6000},
                {"state", "paid"},
                {"buyer", "primo"},
                {"order_items", json::array({{{"product_id", 555}, {"quantity", 1}}})}};
  // Two lines for two copies: the sale of Miraidon is accepted and that of the box refused, so
  // there is already work to undo when the failure comes. The state hub_pending counts as paid.
  json due_righe = {{"id", 6001},
                    {"state", "hub_pending"},
                    {"code", "S-6001"},
                    {"paid_at", "2025-02-11T00:00:00Z"},
                    {"order_items", json::array({{{"product_id", 900101}, {"quantity", 1}, {"price", 6.5}},
                                                 {{"product_id", 900102}, {"quantity", 1}, {"price", 125}}})}};
  // With no quantity, paid_at, buyer or code, the defaults apply: one copy, the date of
  // created_at, and the order id as counterparty. 11000 cents become 110.0.
  json dopo = {{"id", 6002},
               {"state", "delivered"},
               {"created_at", "2025-02-12T00:00:00Z"},
               {"order_items", json::array({{{"product_id", 900102}, {"price_cents", 11000}}})}};
  fake.imposta_ordini("seller", json::array({primo, due_righe, dopo}));
  // The store refuses the sale of the second line: the run stops inside the second order.
  db.exec("CREATE TRIGGER guasto BEFORE INSERT ON movimenti WHEN NEW.possesso_id = '" + BOX +
          "' BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END");
  try {
    sincronizza();
    ADD_FAILURE() << "il guasto non è arrivato al chiamante";
  } catch (const SQLite::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("guasto di prova"), std::string::npos);
  }
  // The order before stays booked; of the cut order nothing is left, not even its row.
  EXPECT_EQ(sql("SELECT id, registrato FROM ct_ordini ORDER BY id;"), "6000|1\n");
  EXPECT_EQ(vendite(), "");
  EXPECT_EQ(copie(), "2|posseduto|1|900101\n3|posseduto|0|900102\n1|posseduto|0|900103\n");

  db.exec("DROP TRIGGER guasto");
  // Only 6001 and 6002 are booked now; 6000 was already marked and is passed over.
  EXPECT_EQ(sincronizza(), 2);
  EXPECT_EQ(sincronizza(), 0);
  EXPECT_EQ(sql("SELECT id, registrato FROM ct_ordini ORDER BY id;"), "6000|1\n6001|1\n6002|1\n");
  EXPECT_EQ(vendite(), MIRAIDON + "|1|6.5|2025-02-11|CardTrader · S-6001\n" + BOX +
                           "|1|125.0|2025-02-11|CardTrader · S-6001\n" + BOX +
                           "|1|110.0|2025-02-12|CardTrader · 6002\n");
  // Miraidon goes from 2 to 1 and the box from 3 to 1, one for each of the two orders.
  EXPECT_EQ(copie(), "1|posseduto|1|900101\n1|posseduto|0|900102\n1|posseduto|0|900103\n");
}

// The download fails with a 500 and the error reaches the caller; no order row and no sale may
// exist afterwards.
TEST_F(OrdiniVenditore, DownloadFallitoNonScriveNulla) {
  fake.imposta_ordini("seller", json::array({pagato()}));
  fake.guasto(prova::FakeCardTrader::stato(500, "/orders", 5));
  EXPECT_THROW(sincronizza(), core::Errore);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM ct_ordini;"), "0\n");
  EXPECT_EQ(vendite(), "");
}

}  // namespace
