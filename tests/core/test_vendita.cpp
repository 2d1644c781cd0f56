// Listings on CardTrader against the fake server: publishing (with and without an id in the
// answer), repricing, a listing gone from CardTrader, withdrawing, and per-listing failures. The
// link columns are checked with the sqlite3 command: they never move a copy's updated_at.
#include <gtest/gtest.h>

#include "core/collezione.h"
#include "core/importers/cardtrader.h"
#include "core/vendita.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/support/invarianti.h"
#include "tests/support/supporto.h"

namespace {

namespace ve = core::vendita;
using json = nlohmann::ordered_json;
using core::importers::cardtrader::CardTraderClient;
using core::importers::cardtrader::ErroreToken;
using Testi = std::vector<std::string>;

// Passed to every aggiungi call in SetUp, so the three copies added there share one parent; the
// ids below name copies that SetUp changes or the tests look up.
const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";      // sv01-081, 2 copies, value 7.20
const std::string KORAIDON_PSA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003";  // on sale, no blueprint
const std::string KORAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0004";      // not on sale
const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";           // value 138.50
const std::string GIAPPONESE = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0007";    // value 18.00 (CardTrader only)

// Takes its argument by value and sorts that copy, so two lists of messages can be compared
// without fixing the order in which pubblica reports them.
Testi ordinati(Testi t) {
  std::sort(t.begin(), t.end());
  return t;
}

// Each test starts from a fresh store and its own fake server. SetUp leaves seven copies on sale:
// four can be listed (Miraidon, the Japanese card, the box, the Chinese card) and three must be
// skipped, two for want of a usable blueprint and one for want of a price. Counts such as 4
// created or 3 skipped in the tests come from this mix, so a change here moves them.
class Vendita : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace co = core::collezione;
    // LP and KR are the store's own codes; the publishing test expects them to reach CardTrader as
    // "Moderately Played" and "ko".
    co::aggiorna(db, MIRAIDON, {{"in_vendita", 1LL}, {"condizione", std::string("LP")}, {"lingua", std::string("KR")}});
    // The asking price of 25 differs from the value of 18, so a test can tell which of the two was
    // used.
    co::aggiorna(db, GIAPPONESE, {{"in_vendita", 1LL}, {"prezzo_vendita", 25.0}});
    co::aggiorna(db, BOX, {{"in_vendita", 1LL}, {"prezzo_vendita", 0.0}});
    // Blueprint ids for the cards of the three copies added below. The third holds a letter, so
    // that copy must count as not linked although a row for it exists.
    db.exec(
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) VALUES "
        "('carta', 'sv01-001', 'cardtrader', '258051', 'auto', '2025-01-05T10:00:00+00:00'), "
        "('carta', 'sv01-196', 'cardtrader', '258999', 'auto', '2025-01-05T10:00:00+00:00'), "
        "('carta', 'sv01tg-TG05', 'cardtrader', '25x8', 'auto', '2025-01-05T10:00:00+00:00')");
    // Covers the properties the other copies lack: Chinese, reverse and graded. They are expected
    // as zh-CN, pokemon_reverse true and graded true.
    cinese = co::aggiungi(db, PRINCIPALE, "carta", "sv01-001",
                          {.lingua = "CN", .variante = "reverse", .graded = "PSA 9", .origine = "regalo"});
    co::aggiorna(db, cinese, {{"in_vendita", 1LL}, {"prezzo_vendita", 1.5}});
    // This card has a valid blueprint but neither an asking price nor a value, so the missing
    // price alone is the reason for skipping it.
    senza_prezzo = co::aggiungi(db, PRINCIPALE, "carta", "sv01-196", {.origine = "regalo"});
    co::aggiorna(db, senza_prezzo, {{"in_vendita", 1LL}});
    pikachu = co::aggiungi(db, PRINCIPALE, "carta", "sv01tg-TG05", {.variante = "holo", .origine = "regalo"});
    co::aggiorna(db, pikachu, {{"in_vendita", 1LL}});  // blueprint id not all digits
    // Taken last, so that the rows added above are also covered by the check for removed rows in
    // TearDown.
    prima = prova::id_presenti(path);
  }
  // Runs after every test, including those with failed calls: whatever happened, the store's
  // invariants must hold and no row known at the end of SetUp may have disappeared.
  void TearDown() override {
    EXPECT_EQ(prova::controlla_invarianti(path), Testi{});
    EXPECT_EQ(prova::nessuna_riga_rimossa(path, prima), Testi{});
  }
  // An empty token stands for the one the fake accepts. The retry wait is replaced by a function
  // that returns at once, so failing requests do not slow the tests.
  CardTraderClient client(const std::string& token = "") {
    return CardTraderClient(token.empty() ? fake.token() : token, {.base = fake.base(), .attesa_retry = [](double) {}});
  }
  // Reads the store through a separate sqlite3 process, which sees only committed data. Fields are
  // joined by '|' and each row ends in a newline, so expected texts end in one too. The exit code
  // is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string sql(const std::string& query) {
    const auto u = prova::esegui("sqlite3 -batch -noheader -separator '|' " + prova::virgolette(path), query);
    EXPECT_EQ(u.codice, 0) << u.testo;
    return u.testo;
  }
  // One text with the id and updated_at of every copy; comparing two of them shows whether any
  // copy's time moved in between.
  std::string aggiornati() { return sql("SELECT id, updated_at FROM possessi ORDER BY id;"); }
  // Gives the listing id and a newline, or "-\n" for a copy without a link. std::stoll can read
  // the first form, since it stops at the newline, but throws on the second.
  std::string link(const std::string& pid) {
    return sql("SELECT COALESCE(ct_product_id, '-') FROM possessi WHERE id = '" + pid + "';");
  }
  // The bodies of the POSTs to /products, by the copy they name.
  std::map<std::string, json> creazioni() {
    // Two bodies naming the same copy would share one key, so a size of 4 means four different
    // copies were posted. A body without user_data_field goes under the empty key.
    std::map<std::string, json> out;
    for (const auto& r : fake.richieste("POST", "/products")) {
      const json b = json::parse(r.corpo);
      out[b.value("user_data_field", "")] = b;
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse: path needs dir, db needs path, and
  // the store is closed before its folder goes away.
  prova::FakeCardTrader fake;
  prova::CartellaTemp dir;
  std::string path = dir.file("store.db");
  core::Db db = prova::store_fixture(path);
  prova::IdPresenti prima;
  std::string cinese, senza_prezzo, pikachu;
};

// Rows without a blueprint or without a price are still returned, with that field empty; leaving
// them out is the work of pubblica, which needs them to report why.
TEST_F(Vendita, RighePubblicabili) {
  const auto righe = ve::righe_pubblicabili(db);
  std::map<std::string, ve::RigaPubblicabile> per_id;
  for (const auto& r : righe) per_id[r.possesso_id] = r;
  EXPECT_EQ(per_id.size(), 7u);
  EXPECT_EQ(per_id.count(KORAIDON), 0u);
  EXPECT_EQ(per_id[MIRAIDON].blueprint, 258112);
  EXPECT_EQ(per_id[MIRAIDON].prezzo, 7.2);
  EXPECT_EQ(per_id[GIAPPONESE].prezzo, 25.0);
  EXPECT_EQ(per_id[BOX].prezzo, 138.5);  // an asking price of 0 means the value
  EXPECT_EQ(per_id[KORAIDON_PSA].blueprint, std::nullopt);
  EXPECT_EQ(per_id[KORAIDON_PSA].prezzo, 160.0);
  EXPECT_EQ(per_id[pikachu].blueprint, std::nullopt);
  EXPECT_EQ(per_id[senza_prezzo].prezzo, std::nullopt);
  // Choosing the other source changes prices, not which row comes first. Miraidon has no asking
  // price, so its price follows the source: 7.2 by default, 5.1 with CardTrader.
  EXPECT_EQ(ve::righe_pubblicabili(db, "cardtrader")[0].possesso_id, righe[0].possesso_id);
  for (const auto& r : ve::righe_pubblicabili(db, "cardtrader"))
    if (r.possesso_id == MIRAIDON) {
      EXPECT_EQ(r.prezzo, 5.1);
    }
}

TEST_F(Vendita, PubblicaPoiRiprezzaSenzaToccareUpdatedAt) {
  const std::string prima_di = aggiornati();
  auto c = client();
  const auto esito = ve::pubblica(db, c);
  EXPECT_EQ(esito.create, 4);
  EXPECT_EQ(esito.aggiornate, 0);
  // Three of the seven copies on sale are skipped, each with its name and reason, and none of them
  // counts as an error.
  EXPECT_EQ(ordinati(esito.saltate),
            ordinati({"Koraidon-ex: non collegata a CardTrader", "Pikachu: non collegata a CardTrader",
                      "Professor's Research: nessun prezzo"}));
  EXPECT_EQ(esito.errori, Testi{});

  auto corpi = creazioni();
  ASSERT_EQ(corpi.size(), 4u);
  // ordered_json compares objects key by key in order, so the sequence of keys in these literals
  // is part of what is checked, not only their values.
  EXPECT_EQ(corpi["brivalto:" + MIRAIDON], json::parse(R"({"blueprint_id":258112,"price":7.2,"quantity":2,
    "user_data_field":"brivalto:)" + MIRAIDON + R"(","properties":{"condition":"Moderately Played",
    "pokemon_language":"ko","pokemon_reverse":false}})"));
  EXPECT_EQ(corpi["brivalto:" + GIAPPONESE]["properties"],
            json::parse(R"({"condition":"Mint","pokemon_language":"jp","pokemon_reverse":false})"));
  EXPECT_EQ(corpi["brivalto:" + GIAPPONESE]["price"], 25.0);
  // A box carries no pokemon_reverse key at all, whereas the cards send it even when it is false.
  EXPECT_EQ(corpi["brivalto:" + BOX]["properties"],
            json::parse(R"({"condition":"Near Mint","pokemon_language":"en"})"));
  EXPECT_EQ(corpi["brivalto:" + BOX]["price"], 138.5);
  EXPECT_EQ(
      corpi["brivalto:" + cinese]["properties"],
      json::parse(R"({"condition":"Near Mint","pokemon_language":"zh-CN","pokemon_reverse":true,"graded":true})"));

  // Every listing is linked to its copy, with one time for the run; updated_at did not move.
  EXPECT_EQ(sql("SELECT COUNT(*), COUNT(DISTINCT ct_product_id), COUNT(DISTINCT ct_sync_at), "
                "MIN(typeof(ct_product_id)) FROM possessi WHERE ct_product_id IS NOT NULL;"),
            "4|4|1|integer\n");
  for (const auto& p : fake.prodotti()) {
    // Drops the prefix "brivalto:", which is 9 characters long, leaving the copy's id; the link
    // stored in that copy must then be the id the server gave this very listing.
    const std::string pid = p["user_data_field"].get<std::string>().substr(9);
    EXPECT_EQ(link(pid), std::to_string(p["id"].get<long long>()) + "\n");
  }
  EXPECT_EQ(aggiornati(), prima_di);

  // Repricing: only the chosen copies, by PUT with price and quantity.
  core::collezione::aggiorna(db, GIAPPONESE, {{"prezzo_vendita", 30.0}});
  // A new snapshot is needed because the price edit just above is a real change to the copy and
  // may move updated_at; only the repricing must leave it alone.
  const std::string dopo_modifica = aggiornati();
  fake.azzera_registro();
  // Koraidon is asked for but is not on sale, so it is passed over silently: it appears neither in
  // the counts nor among the skipped.
  const auto esito2 = ve::pubblica(db, c, Testi{GIAPPONESE, MIRAIDON, KORAIDON});
  EXPECT_EQ(esito2.create, 0);
  EXPECT_EQ(esito2.aggiornate, 2);
  EXPECT_EQ(esito2.saltate, Testi{});
  EXPECT_TRUE(fake.richieste("POST", "/products").empty());
  const auto put = fake.richieste("PUT", "*");
  ASSERT_EQ(put.size(), 2u);
  for (const auto& r : put) {
    // "/products/" is 10 characters long, so the rest of the path is the listing id, used to find
    // which copy the PUT was for.
    const long long id = std::stoll(r.path.substr(10));
    for (const auto& p : fake.prodotti())
      if (p["id"] == id) {
        const bool giapponese = p["user_data_field"] == "brivalto:" + GIAPPONESE;
        EXPECT_EQ(json::parse(r.corpo), giapponese ? json::parse(R"({"price":30.0,"quantity":1})")
                                                   : json::parse(R"({"price":7.2,"quantity":2})"));
        // The fake keeps prices in cents: 30.0 must arrive as 3000 and 7.2 as exactly 720.
        EXPECT_EQ(p["price_cents"], giapponese ? 3000 : 720);
      }
  }
  EXPECT_EQ(aggiornati(), dopo_modifica);
}

// A paid seller order of `quanti` copies of one listing, as CardTrader lists it.
json ordine_venduto(long long id, long long listing, long long quanti, double prezzo) {
  // prezzo is the price of one copy, not of the line: 2 copies at 6.5 are later booked as 13.0.
  return {{"id", id},
          {"code", "ORD" + std::to_string(id)},
          {"state", "paid"},
          {"paid_at", "2025-02-03T10:00:00Z"},
          {"buyer", {{"username", "compratore"}}},
          {"order_items", json::array({{{"product_id", listing}, {"quantity", quanti}, {"price", prezzo}}})}};
}

// A 404 on repricing may mean that the listing sold out. pubblica must therefore neither create a
// new one, which would offer copies already sold, nor clear the link, which sincronizza_ordini
// needs to match the order's product_id to this copy.
TEST_F(Vendita, InserzioneEsauritaPrimaDelRiprezzoVieneVendutaDagliOrdini) {
  auto c = client();
  ASSERT_EQ(ve::pubblica(db, c, Testi{MIRAIDON}).create, 1);
  const long long listing = std::stoll(link(MIRAIDON));
  // Both copies sold on CardTrader: the listing is gone before the next repricing.
  fake.imposta_prodotti(json::array());
  fake.azzera_registro();
  const std::string prima_di = aggiornati();
  const auto esito = ve::pubblica(db, c, Testi{MIRAIDON});
  EXPECT_EQ(esito.aggiornate, 0);
  EXPECT_EQ(esito.create, 0);
  ASSERT_EQ(esito.errori.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // server's own wording free.
  EXPECT_EQ(esito.errori[0].rfind("Miraidon-ex: CardTrader 404: ", 0), 0u) << esito.errori[0];
  EXPECT_TRUE(fake.richieste("POST", "/products").empty());
  EXPECT_TRUE(fake.prodotti().empty());
  EXPECT_EQ(link(MIRAIDON), std::to_string(listing) + "\n");
  EXPECT_EQ(aggiornati(), prima_di);

  // The order download books the sale once and closes the copy.
  fake.imposta_ordini("seller", json::array({ordine_venduto(7101, listing, 2, 6.5)}));
  EXPECT_EQ(ve::sincronizza_ordini(db, c), 1);
  EXPECT_EQ(ve::sincronizza_ordini(db, c), 0);
  EXPECT_EQ(sql("SELECT quantita, stato, COALESCE(ct_product_id, '-') FROM possessi WHERE id = '" + MIRAIDON + "';"),
            "0|venduto|-\n");
  EXPECT_EQ(
      sql("SELECT COUNT(*), SUM(quantita), SUM(importo) FROM movimenti WHERE tipo = 'vendita' AND possesso_id = '" +
          MIRAIDON + "';"),
      "1|2|13.0\n");
}

// An answer without an id leaves open whether the listing was created. pubblica looks for it among
// the seller's exported products, and links the copy only if it finds it there.
TEST_F(Vendita, InserzioneAccettataSenzaId) {
  auto c = client();
  // The listing exists on CardTrader: found by its note, linked and counted, yet reported.
  fake.imposta_creazione_senza_id(true);
  auto esito = ve::pubblica(db, c, Testi{BOX});
  EXPECT_EQ(esito.create, 1);
  ASSERT_EQ(esito.errori.size(), 1u);
  EXPECT_NE(esito.errori[0].find("ritrovata tra le tue e collegata"), std::string::npos) << esito.errori[0];
  EXPECT_EQ(fake.richieste("GET", "/products/export").size(), 1u);
  ASSERT_EQ(fake.prodotti().size(), 1u);
  EXPECT_EQ(link(BOX), std::to_string(fake.prodotti()[0]["id"].get<long long>()) + "\n");

  // Not to be found: reported, not counted, not linked.
  fake.imposta_risposta("POST", "/products", 200, {{"result", "ok"}});
  esito = ve::pubblica(db, c, Testi{GIAPPONESE});
  EXPECT_EQ(esito.create, 0);
  ASSERT_EQ(esito.errori.size(), 1u);
  // The Japanese card's name is written "Miraidon ex", without the hyphen of the other Miraidon,
  // so the prefix also shows which copy the message is about.
  EXPECT_EQ(esito.errori[0].rfind("Miraidon ex: CardTrader non ha restituito l'id dell'inserzione", 0), 0u)
      << esito.errori[0];
  EXPECT_EQ(link(GIAPPONESE), "-\n");
}

// One 422 costs one of the four listings and the other three go through. A refused token is
// different: it leaves pubblica as an exception instead of becoming an entry in errori.
TEST_F(Vendita, UnErroreNonFermaLeAltreInserzioni) {
  fake.guasto(prova::FakeCardTrader::stato(422, "/products"));
  auto c = client();
  const auto esito = ve::pubblica(db, c);
  EXPECT_EQ(esito.create, 3);
  ASSERT_EQ(esito.errori.size(), 1u);
  EXPECT_NE(esito.errori[0].find(": CardTrader 422: "), std::string::npos) << esito.errori[0];
  EXPECT_NE(esito.errori[0].find("richiesta rifiutata"), std::string::npos) << esito.errori[0];
  EXPECT_EQ(sql("SELECT COUNT(*) FROM possessi WHERE ct_product_id IS NOT NULL;"), "3\n");

  // A refused token stops the run with the client's own text.
  auto rifiutato = client("token-sbagliato");
  try {
    ve::pubblica(db, rifiutato);
    // Reached only if pubblica returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "token rifiutato non segnalato";
  } catch (const ErroreToken& e) {
    EXPECT_STREQ(e.what(), "token CardTrader non valido");
  }
}

// Of the five ids given to ritira, one listing is deleted, one is already gone (404) and one fails
// (500); Koraidon has no listing and the last id does not exist, so these two cause neither a
// request nor an error.
TEST_F(Vendita, RitiroConInserzioneGiaRimossa) {
  auto c = client();
  ASSERT_EQ(ve::pubblica(db, c).create, 4);
  const std::string prima_di = aggiornati();
  const auto id_di = [&](const std::string& pid) { return std::stoll(link(pid)); };
  // Read before withdrawing, because a successful withdrawal clears the link and the id could no
  // longer be found in the store.
  const long long box = id_di(BOX), giapponese = id_di(GIAPPONESE), miraidon = id_di(MIRAIDON);
  // The Japanese card's listing sold out on CardTrader; the box's delete fails.
  json rimasti = json::array();
  for (const auto& p : fake.prodotti())
    if (p["id"] != giapponese) rimasti.push_back(p);
  fake.imposta_prodotti(rimasti);
  fake.guasto(prova::FakeCardTrader::stato(500, "/products/" + std::to_string(box)));
  fake.azzera_registro();

  const auto esito = ve::ritira(db, c, {MIRAIDON, GIAPPONESE, BOX, KORAIDON, "non-esiste"});
  EXPECT_EQ(esito.ritirate, 1);
  ASSERT_EQ(esito.errori.size(), 2u);
  EXPECT_EQ(esito.errori[0].rfind("CardTrader 404: ", 0), 0u) << esito.errori[0];
  EXPECT_EQ(esito.errori[1].rfind("CardTrader 500: ", 0), 0u) << esito.errori[1];
  // Three linked copies and three requests: the failed delete of the box is not sent again.
  EXPECT_EQ(fake.richieste("DELETE", "*").size(), 3u);
  EXPECT_EQ(link(MIRAIDON), "-\n");
  // The link survives a 404 because the order that explains the missing listing may not have been
  // downloaded yet; the steps below rely on it to book the sale.
  EXPECT_EQ(link(GIAPPONESE), std::to_string(giapponese) + "\n");
  // After a 500 the listing may still be online, so forgetting its id would leave it without a
  // copy.
  EXPECT_EQ(link(BOX), std::to_string(box) + "\n");
  for (const auto& p : fake.prodotti()) EXPECT_NE(p["id"], miraidon);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM possessi WHERE id IN ('" + MIRAIDON + "', '" + GIAPPONESE +
                "') AND ct_sync_at IS NOT NULL AND in_vendita = 1;"),
            "2\n");  // the copies stay in the collection, still on sale
  EXPECT_EQ(aggiornati(), prima_di);

  // The order download books the sold card once and closes its copy.
  fake.imposta_ordini("seller", json::array({ordine_venduto(7201, giapponese, 1, 30.0)}));
  EXPECT_EQ(ve::sincronizza_ordini(db, c), 1);
  EXPECT_EQ(ve::sincronizza_ordini(db, c), 0);
  EXPECT_EQ(sql("SELECT quantita, stato, in_vendita, COALESCE(ct_product_id, '-') FROM possessi WHERE id = '" +
                GIAPPONESE + "';"),
            "0|venduto|0|-\n");
  EXPECT_EQ(sql("SELECT COUNT(*), SUM(importo) FROM movimenti WHERE tipo = 'vendita' AND possesso_id = '" + GIAPPONESE +
                "';"),
            "1|30.0\n");

  // A withdrawn copy is listed anew by the next publish.
  fake.azzera_registro();
  // With its link cleared the copy goes through creation again, hence one POST and no PUT.
  const auto di_nuovo = ve::pubblica(db, c, Testi{MIRAIDON});
  EXPECT_EQ(di_nuovo.create, 1);
  EXPECT_EQ(fake.richieste("PUT", "*").size(), 0u);
}

}  // namespace
