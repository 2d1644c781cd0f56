// The import of CardTrader buyer orders: against the fake CardTrader server, with an order
// interrupted half-way by a store failure, and the recording rules on order lists.
#include <gtest/gtest.h>

#include "core/acquisti.h"
#include "core/importers/cardtrader.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

namespace acq = core::acquisti;
using json = nlohmann::ordered_json;
using core::importers::cardtrader::CardTraderClient;
using T = std::optional<std::string>;

// Follows CardTrader buyer orders from the server's answer to the rows they leave in the store.
// Fixed JSON orders are put in a fake server, the real client reads them, and the importer books
// each order with its copies and movements. Results are mostly read back through the sqlite3
// command on the store file. Tests about recording rules hand the JSON straight to
// `registra_ordini_cardtrader`. Runs recognise an order by its `ct_order_id`, so many tests import
// the same list again and check what must not change. The last tests cover the error text and the
// state mapping, without a store.
constexpr const char* PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// No code (the note names the id), a line outside the catalogue, shipping in cents.
json ordine_1() {
  // Goods come to 2 × 6.50 + 12.00 = 25.00, with the line outside the catalogue included, and
  // shipping to 4.90 apart. The two dates differ on purpose: the order must be dated by `paid_at`,
  // the 12th, not by `created_at`.
  return json::parse(R"({
    "id": 8801, "order_as": "buyer", "state": "paid",
    "paid_at": "2025-01-12T09:30:00.000Z", "created_at": "2025-01-11T20:00:00.000Z",
    "seller": {"id": 51, "username": "carte_mario"},
    "order_shipping_method": {"buyer_price": {"cents": 490, "currency": "EUR"}, "tracking_code": null},
    "order_items": [
      {"blueprint_id": 258112, "name": "Miraidon ex", "quantity": 2,
       "buyer_price": {"cents": 650, "currency": "EUR"},
       "properties": {"condition": "Slightly Played", "pokemon_language": "it", "pokemon_reverse": false}},
      {"blueprint_id": 999999, "name": "Charizard ex", "quantity": 1,
       "buyer_price": {"cents": 1200, "currency": "EUR"}, "properties": {}}
    ]})");
}

// Seller as plain text, no paid_at, plain-euro shipping, a tracking number, two catalogue lines
// (the second a sealed product, the quantity as text).
json ordine_2() {
  // Goods come to 22.00 + 2 × 129.99 = 281.98. The first price is in cents under its own key and
  // the second is plain euros, so both forms are read in one order. With no `paid_at`, the date
  // falls back to `created_at`.
  return json::parse(R"({
    "id": 8802, "code": "20250114xyz", "order_as": "buyer", "state": "sent",
    "created_at": "2025-01-14T08:00:00.000Z", "seller": "negozio_luca",
    "order_shipping_method": {"price": 3.5, "tracking_code": "RR123456785IT"},
    "order_items": [
      {"blueprint_id": "270001", "name": "Miraidon ex", "quantity": 1, "buyer_price_cents": 2200,
       "properties": {"condition": "Near Mint", "language": "zh-tw", "pokemon_reverse": true}},
      {"blueprint_id": 12345, "name": "Scarlet & Violet Booster Box", "quantity": "2", "buyer_price": 129.99,
       "properties": {"condition": "Mint", "pokemon_language": "EN"}}
    ]})");
}

// Fixture for the import tests: each test gets its own fake server and its own store. It applies
// the same closing checks as the purchase order tests, so a broken import must also leave a
// coherent store.
class ImportCT : public ::testing::Test {
 protected:
  // Taken before any import, so the closing check compares against the rows the fixture store came
  // with.
  void SetUp() override { prima = prova::id_presenti(path); }
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), std::vector<std::string>{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), std::vector<std::string>{});
  }
  // A client aimed at the fake server. Its wait before a retry is replaced by a function that
  // notes the seconds in `pause`, so tests run without sleeping and can check the waits. The
  // function holds `this`, so the client must not outlive the fixture.
  CardTraderClient client() {
    return CardTraderClient(fake.token(),
                            {.base = fake.base(), .attesa_retry = [this](double s) { pause.push_back(s); }});
  }
  // What the sqlite3 command prints for a query on the store file.
  std::string sql(const std::string& query) {
    // The command is another process with its own connection, so it sees what the import has
    // committed, not what is pending on `db`. The query is passed apart from the command line, and
    // the path is quoted because a shell reads it.
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    // A query that fails is reported with the command's own output, instead of looking like an
    // empty result.
    EXPECT_EQ(u.codice, 0) << u.testo;
    return u.testo;
  }
  // The id of the live order booked for a CardTrader number. A deleted order is left out, and an
  // empty string means there is none.
  std::string id_di(long long ct) {
    SQLite::Statement q(db, "SELECT id FROM acquisti WHERE ct_order_id = ? AND deleted_at IS NULL");
    q.bind(1, static_cast<int64_t>(ct));
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }

  prova::FakeCardTrader fake;
  std::vector<double> pause;
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima;
};

TEST_F(ImportCT, OrdineInterrottoVieneCompletatoAlGiroDopo) {
  json lista = json::array({ordine_1(), ordine_2()});
  // An order where the account is the seller must be skipped although the server returned it. The
  // entry after it has no id, so later runs could not recognise it. Neither may appear in the
  // counts further down.
  lista.push_back({{"id", 8803}, {"order_as", "seller"}, {"order_items", json::array()}});  // not ours
  lista.push_back({{"code", "senza-id"}});
  fake.imposta_ordini("buyer", lista);
  // The store refuses the second line of the second order: that order is cut half-way.
  db.exec(
      "CREATE TRIGGER guasto BEFORE INSERT ON possessi WHEN NEW.oggetto_id = 'ct-12345' "
      "BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END");
  // The same client serves all the runs of this test, so `pause` at the end speaks for all of
  // them.
  auto c = client();
  try {
    acq::importa_cardtrader(db, c, PRINCIPALE);
    // Reached when the import returns normally, which would mean the store failure was swallowed.
    ADD_FAILURE() << "il guasto non è arrivato al chiamante";
  } catch (const SQLite::Exception& e) {
    // Makes sure the error is the trigger's and not some other store failure that would make the
    // test pass for the wrong reason.
    EXPECT_NE(std::string(e.what()).find("guasto di prova"), std::string::npos);
  }
  const auto ordini = fake.richieste("GET", "/orders");
  // Four entries fit in one page of 100, so a single request is enough.
  ASSERT_EQ(ordini.size(), 1u);
  EXPECT_EQ(ordini[0].query.at("role"), "buyer");
  EXPECT_EQ(ordini[0].query.at("limit"), "100");

  // The first order is whole, of the second nothing is left.
  EXPECT_EQ(sql("SELECT ct_order_id, totale, spedizione, deleted_at IS NULL FROM acquisti ORDER BY ct_order_id;"),
            "8801|25.0|4.9|1\n");
  // This card is the first line of the interrupted order, and it was accepted before the second
  // line failed. A count of 2 would mean the order had not been undone as a whole.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM possessi WHERE oggetto_id = 'jp-sv1a-085';"), "1\n");  // the fixture's own
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE controparte = 'negozio_luca' OR importo = -3.5;"), "0\n");

  db.exec("DROP TRIGGER guasto");
  const auto esito = acq::importa_cardtrader(db, c, PRINCIPALE);
  // 8801 was committed in the failed run and is found unchanged, so it counts as neither new nor
  // updated; 8802 is booked from the start with its two lines.
  EXPECT_EQ(esito.nuovi, 1);
  EXPECT_EQ(esito.aggiornati, 0);
  EXPECT_EQ(esito.articoli, 2);
  // The unknown Charizard belongs to 8801, already booked, so it is not reported again.
  EXPECT_TRUE(esito.non_trovati.empty());

  // `COALESCE` prints a dash for NULL, which sqlite3 would otherwise show as nothing. The courier
  // of 8802 is not in the JSON: it comes from the tracking number.
  EXPECT_EQ(sql("SELECT ct_order_id, data, venditore, canale, totale, spedizione, COALESCE(tracking, '-'), "
                "COALESCE(corriere, '-'), stato, note FROM acquisti ORDER BY ct_order_id;"),
            "8801|2025-01-12|carte_mario|cardtrader|25.0|4.9|-|-|ordinato|"
            "Ordine CardTrader 8801 · non nel catalogo: Charizard ex ×1\n"
            "8802|2025-01-14|negozio_luca|cardtrader|281.98|3.5|RR123456785IT|poste|spedito|"
            "Ordine CardTrader 20250114xyz\n");
  // Shows the translation of CardTrader's properties: "Slightly Played" becomes EX and "zh-tw" ZH.
  // The sealed product has no condition even though its line says "Mint". Prices are for one copy.
  EXPECT_EQ(sql("SELECT a.ct_order_id, p.oggetto_id, p.quantita, COALESCE(p.condizione, '-'), p.lingua, p.variante, "
                "p.prezzo_pagato, p.data_acquisto, p.origine, p.collezione_id FROM possessi p "
                "JOIN acquisti a ON a.id = p.acquisto_id ORDER BY a.ct_order_id, p.oggetto_id;"),
            std::string("8801|sv01-081|2|EX|IT|normal|6.5|2025-01-12|acquisto|") + PRINCIPALE + "\n" +
                "8802|ct-12345|2|-|EN|normal|129.99|2025-01-14|acquisto|" + PRINCIPALE + "\n" +
                "8802|jp-sv1a-085|1|NM|ZH|reverse|22.0|2025-01-14|acquisto|" + PRINCIPALE + "\n");
  // The line outside the catalogue has no copy to hang on, so its 12.00 is booked as a movement
  // without a quantity. That keeps the ledger in step with the order: 13.00 + 12.00 + 4.90 =
  // 29.90, the total plus shipping.
  EXPECT_EQ(sql("SELECT a.ct_order_id, m.tipo, m.importo, m.descrizione, m.controparte, m.data, "
                "COALESCE(m.quantita, '-') FROM movimenti m JOIN acquisti a ON a.id = m.acquisto_id "
                "ORDER BY a.ct_order_id, m.tipo, m.importo;"),
            "8801|acquisto|-13.0|Acquisto|carte_mario|2025-01-12|2\n"
            "8801|acquisto|-12.0|Articoli non nel catalogo|carte_mario|2025-01-12|-\n"
            "8801|spesa|-4.9|Spedizione|carte_mario|2025-01-12|-\n"
            "8802|acquisto|-259.98|Acquisto|negozio_luca|2025-01-14|2\n"
            "8802|acquisto|-22.0|Acquisto|negozio_luca|2025-01-14|1\n"
            "8802|spesa|-3.5|Spedizione|negozio_luca|2025-01-14|-\n");

  // A third run changes nothing; a new state and tracking number refresh the order.
  const std::string prima_giro = sql("SELECT * FROM acquisti ORDER BY id; SELECT * FROM possessi ORDER BY id;");
  // Both orders are already booked and unchanged, so each counter must be zero.
  auto nulla = acq::importa_cardtrader(db, c, PRINCIPALE);
  EXPECT_EQ(nulla.nuovi + nulla.aggiornati + nulla.articoli, 0);
  // Whole rows are compared, `updated_at` included, so even a write that changed just the
  // timestamp would show.
  EXPECT_EQ(sql("SELECT * FROM acquisti ORDER BY id; SELECT * FROM possessi ORDER BY id;"), prima_giro);

  json o1 = ordine_1();
  o1["state"] = "completed";
  o1["order_shipping_method"]["tracking_code"] = "1Z999AA10123456784";
  // The second order stays as it was, so the single update counted below must be the first one.
  fake.imposta_ordini("buyer", json::array({o1, ordine_2()}));
  auto agg = acq::importa_cardtrader(db, c, PRINCIPALE);
  EXPECT_EQ(agg.aggiornati, 1);
  EXPECT_EQ(agg.nuovi, 0);
  // "completed" becomes consegnato, and the courier is worked out from the number that has just
  // appeared.
  EXPECT_EQ(sql("SELECT stato, tracking, corriere FROM acquisti WHERE ct_order_id = 8801;"),
            "consegnato|1Z999AA10123456784|ups\n");
  // No wait was noted in any run: a store error is not a reason to ask the server again.
  EXPECT_TRUE(pause.empty());
}

TEST_F(ImportCT, TokenRifiutatoNonScriveNulla) {
  fake.imposta_ordini("buyer", json::array({ordine_1()}));
  // The fake server answers the orders request with 401, the status for a refused token.
  fake.guasto(prova::FakeCardTrader::stato(401, "/orders"));
  auto c = client();
  try {
    acq::importa_cardtrader(db, c, PRINCIPALE);
    ADD_FAILURE() << "nessun errore";
  } catch (const core::Errore& e) {
    // The whole message is compared because it is what the caller receives in place of the HTTP
    // status.
    EXPECT_STREQ(e.what(), "token CardTrader non valido");
  }
  // Two queries, so two lines of output. Zero movements also shows that the fixture store starts
  // with an empty ledger.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM acquisti; SELECT COUNT(*) FROM movimenti;"), "0\n0\n");
}

TEST_F(ImportCT, PaginaFallitaVieneRiletta) {
  fake.imposta_ordini("buyer", json::array({ordine_2()}));
  // One server error is queued: the first request gets 500 and the next one the order list.
  fake.guasto(prova::FakeCardTrader::stato(500, "/orders"));
  auto c = client();
  const auto esito = acq::importa_cardtrader(db, c, PRINCIPALE);
  // Exactly one wait, of one second, so the second attempt succeeded.
  EXPECT_EQ(pause, std::vector<double>{1.0});
  EXPECT_EQ(esito.nuovi, 1);
  EXPECT_EQ(esito.articoli, 2);
}

TEST_F(ImportCT, OrdineEliminatoTornaOppureRinasce) {
  const json lista = json::array({ordine_2()});
  acq::registra_ordini_cardtrader(db, lista, PRINCIPALE);
  const auto aid = id_di(8802);
  // The id is pasted into the SQL below, so an empty one has to stop the test here.
  ASSERT_FALSE(aid.empty());
  // A movement of the order deleted earlier than the order stays deleted.
  db.exec(
      "INSERT INTO movimenti (id, data, tipo, importo, descrizione, acquisto_id, created_at, updated_at, deleted_at) "
      "VALUES ('e9a1b2c3-0000-4000-8000-000000000099', '2025-01-14', 'spesa', -1.0, 'Spedizione', '" +
      aid + "', '2025-01-14T09:00:00+00:00', '2025-01-14T10:00:00+00:00', '2025-01-14T10:00:00+00:00')");
  acq::elimina(db, aid);  // the copies stay
  const auto di_nuovo = acq::registra_ordini_cardtrader(db, lista, PRINCIPALE);
  // A deleted order that comes back counts as new, but with no articles: its copies were never
  // deleted, and booking them again would double them.
  EXPECT_EQ(di_nuovo.nuovi, 1);
  EXPECT_EQ(di_nuovo.articoli, 0);
  // The same row is brought back, so the copies that point to it are still linked.
  EXPECT_EQ(id_di(8802), aid);
  // The three movements deleted with the order return. The planted −1.0 had its own earlier
  // deletion date and must stay out, or the ledger would count a row that had been withdrawn
  // before.
  EXPECT_EQ(
      sql("SELECT importo FROM movimenti WHERE acquisto_id = '" + aid + "' AND deleted_at IS NULL ORDER BY importo;"),
      "-259.98\n-22.0\n-3.5\n");

  // Deleted with its copies: the old row is unlinked untouched and the order is booked anew.
  acq::elimina(db, aid, true);
  // The old row's timestamps are kept to prove that the next import leaves them alone.
  const std::string vecchio = sql("SELECT updated_at, deleted_at FROM acquisti WHERE id = '" + aid + "';");
  const auto rinato = acq::registra_ordini_cardtrader(db, lista, PRINCIPALE);
  EXPECT_EQ(rinato.nuovi, 1);
  // This time the copies were deleted as well, so both lines are booked again under a new order.
  EXPECT_EQ(rinato.articoli, 2);
  const auto nuovo = id_di(8802);
  EXPECT_FALSE(nuovo.empty());
  EXPECT_NE(nuovo, aid);
  EXPECT_EQ(sql("SELECT updated_at, deleted_at FROM acquisti WHERE id = '" + aid + "';"), vecchio);
  // The number is taken off the old row, so from now on 8802 leads to the new order alone.
  EXPECT_EQ(sql("SELECT COALESCE(ct_order_id, '-') FROM acquisti WHERE id = '" + aid + "';"), "-\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM possessi WHERE acquisto_id = '" + nuovo + "' AND deleted_at IS NULL;"), "2\n");
}

TEST_F(ImportCT, RigheLingueCondizioniEPrezzi) {
  // An empty seller name must end up as NULL, not as an empty text.
  json o = {{"id", 9001}, {"state", "paid"}, {"paid_at", "2025-02-03T10:00:00Z"}, {"seller", ""}};
  // Builds one order line. The price fields come as a separate object and are merged in, so each
  // line can use a different form of price.
  auto riga = [](json bp, json q, json prop, json prezzi) {
    json r = {{"blueprint_id", bp}, {"name", "Carta"}, {"quantity", q}, {"properties", prop}};
    r.update(prezzi);
    return r;
  };
  // Each line tries several fallbacks at once. In the first, a `buyer_price` of 0 gives way to
  // `price`, 1.5. The second has quantity 0 and 200 cents, so one copy at 2.00. In the third the
  // quantity is null, the language unknown and the price unreadable: one copy, EN, no price. In
  // the fourth, "true" as text still means reverse.
  o["order_items"] = json::array({
      riga(258112, 1, {{"pokemon_language", "zh-CN"}, {"condition", "Moderately Played"}},
           {{"buyer_price", 0}, {"price", 1.5}}),
      riga(258112, 0, {{"language", "ZH-tw"}, {"condition", "Poor"}}, {{"price", {{"cents", 200}}}}),
      riga(258112, nullptr, {{"pokemon_language", "xx"}, {"condition", "Excellent"}}, {{"price", "non un numero"}}),
      riga(258112, 1, {{"pokemon_language", "JA"}, {"condition", "Mint"}, {"pokemon_reverse", "true"}}, {{"price", 1}}),
      riga("0", 3, json::object(), {{"price", 0}}),  // id "0" is no id; free, so no ledger row
  });
  const auto esito = acq::registra_ordini_cardtrader(db, json::array({o}), PRINCIPALE);
  // Four of the five lines become copies; the one with id "0" goes to the list of lines not found.
  EXPECT_EQ(esito.articoli, 4);
  EXPECT_EQ(esito.non_trovati, std::vector<std::string>{"Carta ×3"});
  // Both notes say what was wrong and what was done about it. A zero and an absent quantity are
  // told apart, though each counts as 1.
  EXPECT_EQ(esito.errori,
            (std::vector<std::string>{"quantità non valida (0) nell'ordine 9001 per «Carta»: contata come 1",
                                      "quantità non valida (mancante) nell'ordine 9001 per «Carta»: contata come 1"}));
  const auto aid = id_di(9001);
  // Reading in insertion order makes the output follow the lines of the order. The copy without a
  // price has origin posseduta instead of acquisto, since no purchase was booked for it.
  EXPECT_EQ(sql("SELECT lingua, condizione, variante, quantita, COALESCE(prezzo_pagato, '-'), origine FROM possessi "
                "WHERE acquisto_id = '" +
                aid + "' ORDER BY created_at, rowid;"),
            "ZH|GD|normal|1|1.5|acquisto\n"
            "ZH|PO|normal|1|2.0|acquisto\n"
            "EN|NM|normal|1|-|posseduta\n"
            "JP|MT|reverse|1|1.0|acquisto\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE descrizione = 'Articoli non nel catalogo';"), "0\n");
  const auto o_row = acq::acquisto(db, aid);
  EXPECT_EQ(o_row->venditore, std::nullopt);
  EXPECT_EQ(o_row->data, "2025-02-03");
  // 1.50 + 2.00 + 1.00 = 4.50; the line without a price and the free one add nothing.
  EXPECT_EQ(o_row->totale, 4.5);
  EXPECT_EQ(o_row->note, T("Ordine CardTrader 9001 · non nel catalogo: Carta ×3"));
}

TEST_F(ImportCT, UnaRigaStranaNonFermaGliAltriOrdini) {
  // A negative quantity counts as one copy and is reported once, when booked; an amount beyond any
  // real order refuses its order alone, at every import until CardTrader answers otherwise.
  json negativa = {{"id", 9101},
                   {"order_as", "buyer"},
                   {"state", "paid"},
                   {"paid_at", "2025-03-01T10:00:00Z"},
                   {"seller", "anna"},
                   {"order_items", json::array({{{"blueprint_id", 258112},
                                                 {"name", "Miraidon ex"},
                                                 {"quantity", -4},
                                                 {"buyer_price", {{"cents", 300}}}}})}};
  // The copies below start from the valid order and change just what each case needs. A new id is
  // essential, or the importer would take them for the same order.
  json enorme = negativa;
  enorme["id"] = 9102;
  enorme["code"] = "ENORME";
  // Ten copies at 1e308 go past the largest double, about 1.8e308, and become infinite. That is
  // why the message for this order shows no amount, while the others do.
  enorme["order_items"][0]["quantity"] = 10;
  enorme["order_items"][0]["buyer_price"] = 1e308;
  json spedizione = negativa;
  spedizione["id"] = 9103;
  // Here the goods are fine and the shipping alone is out of range, which must refuse the order
  // just the same.
  spedizione["order_shipping_method"] = {{"buyer_price", 2e7}};
  json rimborso = spedizione;  // below zero: the minus the interface writes, not "€ -"
  rimborso["id"] = 9104;
  rimborso["order_shipping_method"] = {{"buyer_price", -2e7}};
  // The valid order 8802 comes after the refused ones, so it is booked only if the import goes on
  // past them.
  fake.imposta_ordini("buyer", json::array({negativa, enorme, spedizione, rimborso, ordine_2()}));
  auto c = client();
  for (int giro = 0; giro < 2; ++giro) {
    const auto esito = acq::importa_cardtrader(db, c, PRINCIPALE);
    // The first run books 9101 and 8802. The second finds both already there and has nothing new.
    EXPECT_EQ(esito.nuovi, giro == 0 ? 2 : 0);
    std::vector<std::string> attesi = {"Ordine CardTrader ENORME non importato: importo fuori misura",
                                       "Ordine CardTrader 9103 non importato: importo fuori misura (€ 20.000.000,00)",
                                       "Ordine CardTrader 9104 non importato: importo fuori misura (−€ 20.000.000,00)"};
    // The quantity note belongs to the booking of 9101, so it is expected in the first run only,
    // ahead of the refusals because that order comes first.
    if (giro == 0)
      attesi.insert(attesi.begin(), "quantità non valida (−4) nell'ordine 9101 per «Miraidon ex»: contata come 1");
    EXPECT_EQ(esito.errori, attesi);
  }
  // A refused order leaves no row, not even an empty one.
  EXPECT_EQ(sql("SELECT ct_order_id, totale FROM acquisti ORDER BY ct_order_id;"), "8802|281.98\n9101|3.0\n");
  EXPECT_EQ(sql("SELECT p.quantita, p.prezzo_pagato FROM possessi p JOIN acquisti a ON a.id = p.acquisto_id "
                "WHERE a.ct_order_id = 9101;"),
            "1|3.0\n");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM movimenti WHERE importo NOT BETWEEN -1e7 AND 1e7;"), "0\n");
}

TEST_F(ImportCT, RispostaAnnidataOltreIlLimiteRifiutataSenzaScrivere) {
  // 200 KB of orders nested 100,000 levels deep: refused before it is parsed, not retried.
  prova::FakeCardTrader::Guasto g;
  g.metodo = "GET";
  g.path = "/orders";
  // The status is a success, so the refusal can come only from the body.
  g.status = 200;
  // Every bracket is closed, so the text is valid JSON and its depth is the one thing wrong with
  // it.
  g.corpo = "[{\"id\":1,\"order_items\":" + std::string(100000, '[') + std::string(100000, ']') + "}]";
  fake.guasto(g);
  auto c = client();
  try {
    acq::importa_cardtrader(db, c, PRINCIPALE);
    ADD_FAILURE() << "risposta accettata";
  } catch (const core::Errore& e) {
    EXPECT_STREQ(e.what(), "Risposta di CardTrader rifiutata: dati annidati oltre 64 livelli.");
  }
  // A single request: the same answer would come back, so asking again is pointless.
  EXPECT_EQ(fake.richieste("GET", "/orders").size(), 1u);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM acquisti; SELECT COUNT(*) FROM movimenti;"), "0\n0\n");
}

TEST(TestoErrori, UnaRigaCiascunoPoiQuantiNeRestano) {
  // Two more than the limit of 10 used below, so the text must end with "e altri 2".
  const std::vector<std::string> dodici = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "l", "m", "n"};
  // The borders matter here: no errors give an empty text without the heading, and as many errors
  // as the limit give no closing line. The text does not end with a line break.
  const struct {
    const char* nome;
    std::vector<std::string> errori;
    std::size_t quanti;
    std::string atteso;
  } casi[] = {
      {"nessuno", {}, 10, ""},
      {"uno",
       {"Ordine CardTrader X non importato: importo fuori misura"},
       10,
       "Da controllare:\n• Ordine CardTrader X non importato: importo fuori misura"},
      {"tanti quanti se ne mostrano", {"a", "b"}, 2, "Da controllare:\n• a\n• b"},
      {"oltre il limite", dodici, 10, "Da controllare:\n• a\n• b\n• c\n• d\n• e\n• f\n• g\n• h\n• i\n• l\ne altri 2"},
  };
  for (const auto& c : casi) EXPECT_EQ(acq::testo_errori(c.errori, c.quanti), c.atteso) << c.nome;
}

TEST(StatoDaCT, PrimaRegolaCheVale) {
  // One order as CardTrader sends it, cut down to the fields the mapping looks at, with the state
  // it must give.
  struct Caso {
    json ordine;
    const char* atteso;
  };
  // Orders with two signals fix the priority: sent but cancelled is problema, delivered with a
  // sending date is consegnato. Letter case does not matter, and a null or empty date counts as
  // absent. "hub_received" is spedito although "received" is consegnato, so a match on part of the
  // word would be wrong. The empty order is written `json::object()` because empty braces would
  // make a null.
  const std::vector<Caso> casi = {
      {{{"state", "paid"}}, "ordinato"},
      {json::object(), "ordinato"},
      {{{"state", "Cancelled"}}, "problema"},
      {{{"state", "canceled"}}, "problema"},
      {{{"state", "refunded"}, {"sent_at", "2025-01-02"}}, "problema"},
      {{{"state", "sent"}, {"cancelled_at", "2025-01-03"}}, "problema"},
      {{{"state", "COMPLETED"}}, "consegnato"},
      {{{"state", "delivered"}, {"sent_at", "2025-01-02"}}, "consegnato"},
      {{{"state", "received"}}, "consegnato"},
      {{{"state", "complete"}}, "consegnato"},
      {{{"state", "hub_received"}}, "spedito"},
      {{{"state", "shipped"}}, "spedito"},
      {{{"state", "paid"}, {"sent_at", "2025-01-02"}}, "spedito"},
      {{{"state", "paid"}, {"sent_at", nullptr}, {"cancelled_at", ""}}, "ordinato"},
      {{{"state", "paid"}, {"order_shipping_method", {{"tracking_code", "RR123456785IT"}}}}, "spedito"},
      {{{"state", "paid"}, {"order_shipping_method", {{"tracking_code", ""}}}}, "ordinato"},
  };
  // The order is printed as JSON on failure, since the expected state alone would not tell the
  // rows apart.
  for (const auto& c : casi) EXPECT_EQ(acq::stato_da_ct(c.ordine), c.atteso) << c.ordine.dump();
}

}  // namespace
