/*
 * Runs the CardTrader client against a fake server on the local machine and checks both what it
 * returns and what the server received. Most tests queue faults on the fake, call the client, then
 * compare the recorded requests, the recorded retry pauses and the captured log lines. The central
 * rule is the split between reads and writes: reads are spaced out and retried with growing
 * pauses, while writes are sent once and report their failure. Request and fault records build up
 * on the fake, so loops over several cases clear them before each one. The last tests need no
 * server and cover the helpers that turn loosely shaped JSON into lists, amounts and integers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "core/importers/cardtrader.h"
#include "core/log.h"
#include "tests/peers/fake_cardtrader.h"
#include "tests/peers/server_locale.h"

namespace {

using namespace core::importers::cardtrader;
using prova::FakeCardTrader;

// Shared setup for the tests that need the fake server. The clients it makes hold a callback into
// this object, so they must not outlive the test that created them.
class ClientCT : public ::testing::Test {
 protected:
  // A client on the fake server whose retry pauses are recorded, not slept.
  CardTraderClient client(OpzioniClient o = {}) {
    // The address and the pause callback are set last and replace whatever the caller passed. The
    // other options, such as timeout, retries and min_interval, stay as given.
    o.base = fake.base();
    o.attesa_retry = [this](double s) { pause.push_back(s); };
    return CardTraderClient(fake.token(), o);
  }
  std::string url(const std::string& path) const { return fake.base() + path; }

  FakeCardTrader fake;
  std::vector<double> pause;
  core::log::Cattura log;
};

// Builds orders with ids from 1 to quanti, so the id of the last order read equals the number of
// orders. Zero gives an empty array, not null.
json ordini_finti(int quanti) {
  json r = json::array();
  for (int i = 1; i <= quanti; ++i) r.push_back({{"id", i}, {"code", "C" + std::to_string(i)}, {"state", "paid"}});
  return r;
}

// The address is checked when the client is built, before any request carries the token. Plain
// http is accepted for loopback only, and the real host needs https.
TEST(ClientCTIndirizzo, SoloCardTraderOLoopback) {
  EXPECT_NO_THROW(CardTraderClient("t"));
  EXPECT_NO_THROW(CardTraderClient("t", {.base = "http://127.0.0.1:8080/api/v2"}));
  EXPECT_NO_THROW(CardTraderClient("t", {.base = "https://localhost:8443/api/v2/"}));
  for (const char* base : {"http://api.cardtrader.com/api/v2", "https://api.cardtrader.com.evil.example/api/v2",
                           "https://evil.example/api/v2", "http://127.0.0.1@evil.example/api/v2", "ftp://127.0.0.1/"}) {
    try {
      CardTraderClient c("t", {.base = base});
      ADD_FAILURE() << base << " accettato";
    } catch (const core::Errore& e) {
      EXPECT_NE(std::string(e.what()).find("non ammesso"), std::string::npos);
    }
  }
  // A search backwards from position 0 can match only at the start, so this checks the prefix of
  // the default address.
  EXPECT_EQ(std::string(BASE).rfind("https://", 0), 0u);
}

// An answer past the bound, of a read or of a write, fails at once close to the bound and is
// not asked for again: a retry would bring the same answer.
TEST(ClientCTLimite, RispostaOltreIlLimiteMaiRiprovata) {
  constexpr std::uint64_t MIB = 1u << 20;
  auto inviati = std::make_shared<prova::Inviati>();
  std::atomic<int> letture{0};
  prova::ServerLocale s;
  s.server().Get("/api/v2/marketplace/products", [&](const httplib::Request&, httplib::Response& res) {
    ++letture;
    prova::corpo_senza_fine(res, inviati, R"({"1": [)");
  });
  s.server().Post("/api/v2/products", [&](const httplib::Request&, httplib::Response& res) {
    prova::corpo_lungo(res, 1ull << 30, inviati, "{", "}");
  });
  s.avvia();
  std::vector<double> pause;
  CardTraderClient c("tok-limite", {.massimo_risposta = MIB,
                                    .base = s.indirizzo() + "/api/v2",
                                    .attesa_retry = [&](double x) { pause.push_back(x); }});
  // One read and one write go through the same checks, because the limit applies to both while
  // retries normally apply to reads alone.
  const std::function<void()> chiamate[] = {[&] { c.marketplace(5); }, [&] { c.crea_prodotto(1, 2.5, 1); }};
  for (const auto& chiama : chiamate) {
    // The byte counter is shared by both routes and must restart for each call, or the second
    // check would include the bytes sent by the first.
    inviati->byte = 0;
    try {
      chiama();
      ADD_FAILURE() << "risposta oltre il limite accettata";
    } catch (const core::http::ErroreRete& e) {
      EXPECT_EQ(e.tipo(), core::http::ErroreRete::Tipo::troppo_grande) << e.what();
      EXPECT_NE(std::string(e.what()).find("risposta oltre il limite di 1 MiB"), std::string::npos) << e.what();
    }
    // The client's limit is 1 MiB. The wider margin leaves room for what the server can send
    // before it notices that the client has stopped reading.
    EXPECT_LT(inviati->byte.load(), 33 * MIB);
  }
  // The read reached the server once and no pause was asked for, so the oversized answer did not
  // enter the retry path that other failed reads take.
  EXPECT_EQ(letture.load(), 1);
  EXPECT_TRUE(pause.empty());
}

TEST_F(ClientCT, HeaderPercorsiERispostaInfo) {
  auto c = client();
  auto i = c.info();
  ASSERT_TRUE(i);
  EXPECT_EQ((*i)["username"], "collezionista_prova");
  // The path is given with one and with two leading slashes, and both must reach the server as
  // /info.
  EXPECT_TRUE(c.get("/info"));
  EXPECT_TRUE(c.get("//info"));
  auto r = fake.richieste();
  ASSERT_EQ(r.size(), 3u);
  for (const auto& x : r) {
    EXPECT_EQ(x.path, "/info");
    EXPECT_EQ(x.authorization, "Bearer " + fake.token());
    EXPECT_EQ(x.user_agent, USER_AGENT);
    EXPECT_TRUE(x.query.empty());
  }
}

// Reads keep a minimum distance from the previous request, while writes leave at once. The arrival
// times are those recorded by the server, so the bounds sit slightly below the configured
// intervals to absorb timing noise.
TEST_F(ClientCT, LettureDistanziateScrittureNo) {
  auto c = client();
  for (int i = 0; i < 6; ++i) c.info();
  auto r = fake.richieste();
  ASSERT_EQ(r.size(), 6u);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_GE(r[i].arrivo - r[i - 1].arrivo, 0.058) << i;

  fake.azzera_registro();
  auto lento = client({.min_interval = 0.5});
  lento.info();
  EXPECT_THROW(lento.carrello_rimuovi(1), ErroreScrittura);  // a write does not wait (422: no such line)
  lento.info();                                              // but the next read waits for the write's answer
  r = fake.richieste();
  ASSERT_EQ(r.size(), 3u);
  // The write arrives well inside the 0.5 second interval, so it did not wait for its turn. The
  // read that follows it must still leave the full interval.
  EXPECT_LT(r[1].arrivo - r[0].arrivo, 0.3);
  EXPECT_GE(r[2].arrivo - r[1].arrivo, 0.48);
}

TEST_F(ClientCT, RiprovaDopo1_2_4_8SecondiPoiFallisce) {
  // Five faults cover the first attempt and the four default retries, so the call runs out of
  // attempts without ever reaching a good answer.
  fake.guasto(FakeCardTrader::stato(500, "/info", 5));
  auto c = client();
  try {
    c.info();
    FAIL();
  } catch (const core::Errore& e) {
    EXPECT_EQ(std::string(e.what()), "500 " + url("/info"));
  }
  // The pause doubles after each failure. The fifth failure ends the call, so there are four
  // pauses for five requests.
  EXPECT_EQ(pause, (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(fake.richieste().size(), 5u);
  const auto righe = log.testi();
  // A line is logged for each retry, not for each failure: the final 500 appears only in the
  // exception.
  ASSERT_EQ(righe.size(), 4u);
  EXPECT_EQ(righe[0], "WARNING core.importers.cardtrader: retry " + url("/info") + " (500 " + url("/info") + ") in 1s");
  EXPECT_EQ(righe[3], "WARNING core.importers.cardtrader: retry " + url("/info") + " (500 " + url("/info") + ") in 8s");
}

// Seven faults match one attempt plus six retries. Doubling would make the last pause 32 seconds,
// and the cap brings it down to 30.
TEST_F(ClientCT, PauseFinoA30SecondiConPiuTentativi) {
  fake.guasto(FakeCardTrader::stato(503, "*", 7));
  auto c = client({.retries = 6, .min_interval = 0});
  EXPECT_THROW(c.info(), core::Errore);
  EXPECT_EQ(pause, (std::vector<double>{1, 2, 4, 8, 16, 30}));
}

// Each case fails once and then succeeds, so a recovered read shows exactly two requests, one
// pause of 1 second and one log line. Reads are retried even on 400, 403 and 422, which would be
// final for a write.
TEST_F(ClientCT, GuastiRecuperabiliDelleLetture) {
  struct Caso {
    std::string nome;
    FakeCardTrader::Guasto guasto;
    std::string nel_log;
  };
  const std::vector<Caso> casi = {
      {"500", FakeCardTrader::stato(500), "(500 " + url("/info") + ")"},
      {"429", FakeCardTrader::stato(429), "(429 " + url("/info") + ")"},
      {"400", FakeCardTrader::stato(400), "(400 Bad Request per " + url("/info") + ")"},
      {"403", FakeCardTrader::stato(403), "(403 Forbidden per " + url("/info") + ")"},
      {"422", FakeCardTrader::stato(422), "(422 Unprocessable Entity per " + url("/info") + ")"},
      {"non JSON", FakeCardTrader::non_json(), "risposta non JSON"},
      {"tempo scaduto", FakeCardTrader::lento(1.5), "tempo scaduto"},
  };
  for (const auto& k : casi) {
    fake.azzera_registro();
    pause.clear();
    // A capture opened for each case keeps the count at one line, free of the lines logged by
    // earlier cases.
    core::log::Cattura righe;
    fake.guasto(k.guasto);
    // The timeout must stay below the 1.5 second delay of the last case, or that answer would
    // arrive in time and nothing would be retried.
    auto c = client({.timeout = 0.4});
    auto i = c.info();
    ASSERT_TRUE(i) << k.nome;
    EXPECT_EQ((*i)["username"], "collezionista_prova") << k.nome;
    EXPECT_EQ(pause, std::vector<double>{1}) << k.nome;
    EXPECT_EQ(fake.richieste().size(), 2u) << k.nome;
    ASSERT_EQ(righe.testi().size(), 1u) << k.nome;
    EXPECT_NE(righe.testi()[0].find(k.nel_log), std::string::npos) << righe.testi()[0];
  }
}

TEST_F(ClientCT, TokenRifiutatoMaiRiprovato) {
  // Five faults are queued so that a retried call would meet the same refusal again. The single
  // recorded request shows that a 401 ends the call at once, unlike the other statuses.
  fake.guasto(FakeCardTrader::stato(401, "/info", 5));
  auto c = client();
  try {
    c.info();
    FAIL();
  } catch (const ErroreToken& e) {
    EXPECT_EQ(std::string(e.what()), "token CardTrader non valido");
  }
  EXPECT_EQ(fake.richieste().size(), 1u);
  EXPECT_TRUE(pause.empty());

  // The faults still queued are tied to /info, so these two refusals come from the different token
  // itself. Both a read and a write must report it with the same exception type.
  CardTraderClient sbagliato("altro-token", {.base = fake.base()});
  EXPECT_THROW(sbagliato.pokemon_game_id(), ErroreToken);
  EXPECT_THROW(sbagliato.crea_prodotto(1, 1, 1), ErroreToken);
}

// A 404 on a read means there is nothing there, not an error. info() returns an empty optional,
// and the others return an empty array or object of the type their callers expect. Four faults
// serve four calls, so none of them was repeated.
TEST_F(ClientCT, RisorsaAssente) {
  auto c = client();
  fake.guasto(FakeCardTrader::stato(404, "*", 4));
  EXPECT_FALSE(c.info());
  EXPECT_EQ(c.carrello(), json::object());
  EXPECT_EQ(c.offerte(5), json::array());
  EXPECT_EQ(c.marketplace(5), json::object());
  EXPECT_TRUE(pause.empty());
}

// A write may have taken effect even when its answer is an error or never comes, so repeating it
// could create or buy twice. Each failure must therefore show a single request on the server.
TEST_F(ClientCT, ScrittureInviateUnaVolta) {
  auto c = client({.timeout = 0.4});
  struct Caso {
    FakeCardTrader::Guasto guasto;
    std::string atteso;
  };
  const std::string lungo(500, 'z');
  FakeCardTrader::Guasto testo_lungo = FakeCardTrader::stato(502);
  testo_lungo.corpo = "é" + lungo;
  testo_lungo.content_type = "text/plain";
  const std::vector<Caso> casi = {
      {FakeCardTrader::stato(500),
       R"(CardTrader 500: {"error_code":"internal_server_error","errors":[],"extra":{"message":"errore del server"}})"},
      {FakeCardTrader::stato(422),
       R"(CardTrader 422: {"error_code":"bad_request","errors":[],"extra":{"message":"richiesta rifiutata"}})"},
      {testo_lungo, "CardTrader 502: é" + lungo.substr(0, 299)},
      {FakeCardTrader::stato(401), "token CardTrader non valido"},
  };
  for (const auto& k : casi) {
    fake.azzera_registro();
    fake.guasto(k.guasto);
    try {
      c.crea_prodotto(77, 1.5, 1);
      ADD_FAILURE() << k.atteso;
    } catch (const core::Errore& e) {
      EXPECT_EQ(std::string(e.what()), k.atteso);
    }
    EXPECT_EQ(fake.richieste().size(), 1u) << k.atteso;
  }
  // A write without an answer is not repeated either.
  fake.azzera_registro();
  fake.guasto(FakeCardTrader::lento(1.5, "/cart/purchase"));
  // The 1.5 second delay passes the 0.4 second timeout. The failure surfaces as a network error
  // rather than ErroreScrittura, since no status was received.
  EXPECT_THROW(c.carrello_acquista(), core::http::ErroreRete);
  EXPECT_EQ(fake.richieste().size(), 1u);
  EXPECT_TRUE(pause.empty());
  // None of the failed creations above left a product behind on the fake.
  EXPECT_TRUE(fake.prodotti().empty());

  // A 200 that is not JSON is no answer on a write.
  fake.guasto(FakeCardTrader::non_json("/products/9"));
  // The call gives an empty optional instead of throwing, where a read would have tried again. The
  // path without a leading slash still reaches the fault set on /products/9.
  EXPECT_FALSE(c.send("PUT", "products/9", json::object()));
}

// Gathers the exception texts and the log lines from several kinds of failure, then searches all
// of them for the token.
TEST_F(ClientCT, IlTokenNonCompareMai) {
  std::vector<std::string> testi;
  auto prova = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      testi.push_back(e.what());
    }
  };
  auto c = client({.timeout = 0.3});
  // The server echoing the token back must not carry it into a message either.
  FakeCardTrader::Guasto eco = FakeCardTrader::stato(500, "*", 5);
  eco.corpo = "token ricevuto: " + fake.token();
  eco.content_type = "text/plain";
  fake.guasto(eco);
  prova([&] { c.info(); });
  eco.volte = 1;
  fake.guasto(eco);
  prova([&] { c.send("POST", "/products", json::object()); });
  fake.togli_guasti();
  fake.guasto(FakeCardTrader::lento(1, "*", 5));
  prova([&] { c.info(); });
  fake.guasto(FakeCardTrader::stato(401));
  prova([&] { c.info(); });
  // Here the token is part of a refused address, so the message about the address must not quote
  // it in full.
  prova([&] { CardTraderClient x(fake.token(), {.base = "https://evil.example/" + fake.token()}); });
  // Five texts mean that all five calls threw. Without this check a call that succeeded would go
  // unnoticed and its message would never be searched.
  ASSERT_EQ(testi.size(), 5u);
  auto righe = log.testi();
  // Two of the calls are reads that fail to the end, each logging four retries, which gives at
  // least eight lines to search.
  EXPECT_GE(righe.size(), 8u);
  testi.insert(testi.end(), righe.begin(), righe.end());
  for (const auto& t : testi) EXPECT_EQ(t.find(fake.token()), std::string::npos) << t;
}

// Following a redirect would carry the token to another server, so a second server stands by as
// the target and must receive nothing.
TEST_F(ClientCT, RedirectRifiutato) {
  prova::ServerLocale altrove;
  int arrivate = 0;
  altrove.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++arrivate;
    res.set_content("{}", "application/json");
  });
  altrove.avvia();
  auto redirect = FakeCardTrader::stato(302, "*", 2);
  redirect.headers = {{"Location", altrove.indirizzo() + "/rubato"}};
  // The body is valid JSON, so a client that ignored the status would take the redirect for a good
  // answer and the test would fail.
  redirect.corpo = "{}";
  fake.guasto(redirect);
  auto c = client();
  EXPECT_THROW(c.info(), core::Errore);
  EXPECT_THROW(c.carrello_acquista(), ErroreScrittura);
  EXPECT_EQ(arrivate, 0);
  // The read was not retried either: a redirect is final, unlike the other error statuses tried on
  // reads above.
  EXPECT_TRUE(pause.empty());
}

// Eight reads, one write and a last read make ten requests, and all of them must travel on the
// same connection.
TEST_F(ClientCT, UnaConnessionePerUnaSerieDiLetture) {
  fake.imposta_espansioni(json::array({{{"id", 1}, {"game_id", 5}}}));
  auto c = client({.min_interval = 0.01});
  for (int i = 0; i < 8; ++i) c.expansions(5);
  c.crea_prodotto(1, 2, 1);
  c.info();
  EXPECT_EQ(fake.richieste().size(), 10u);
  EXPECT_EQ(fake.connessioni(), 1);
}

TEST_F(ClientCT, OrdiniPaginaPerPagina) {
  struct Caso {
    int ordini;
    size_t pagine;
  };
  // A page with fewer than 100 orders ends the reading. 250 orders take pages of 100, 100 and 50;
  // exactly 100 need a second, empty page to show that there are no more; 0 and 99 stop after the
  // first.
  for (const auto& k : {Caso{250, 3}, Caso{100, 2}, Caso{0, 1}, Caso{99, 1}}) {
    fake.azzera_registro();
    fake.imposta_ordini("buyer", ordini_finti(k.ordini));
    auto c = client({.min_interval = 0});
    auto tutti = c.ordini("buyer", {{"from", "2025-01-01"}});
    ASSERT_EQ(tutti.size(), static_cast<size_t>(k.ordini));
    if (k.ordini) {
      EXPECT_EQ(tutti.back()["id"], k.ordini);
    }
    auto r = fake.richieste();
    ASSERT_EQ(r.size(), k.pagine) << k.ordini;
    for (size_t p = 0; p < r.size(); ++p) {
      EXPECT_EQ(r[p].query["role"], "buyer");
      EXPECT_EQ(r[p].query["page"], std::to_string(p + 1));
      EXPECT_EQ(r[p].query["limit"], "100");
      EXPECT_EQ(r[p].query["from"], "2025-01-01");
    }
  }
  // 49 pages at most.
  fake.azzera_registro();
  fake.imposta_ordini("seller", ordini_finti(5000));
  // 49 pages of 100 give 4900 of the 5000 orders, and the reading stops there without an error.
  // Called without arguments, ordini() reads the seller's orders.
  EXPECT_EQ(client({.min_interval = 0}).ordini().size(), 4900u);
}

TEST_F(ClientCT, ProdottiCorpiInviati) {
  auto c = client();
  // The extra properties are merged over the named arguments, so "Mint" replaces "Slightly Played"
  // while the language stays.
  auto creato = c.crea_prodotto(555, 2.675, 3, "Slightly Played", "en", "brivalto:abc",
                                json{{"pokemon_reverse", true}, {"condition", "Mint"}});
  const long long id = creato["resource"]["id"];
  auto post = fake.richieste("POST", "/products");
  ASSERT_EQ(post.size(), 1u);
  // Bodies are compared as text, which fixes the key order and the number format too. 2.675 is
  // stored slightly below its written value and becomes 2.67.
  EXPECT_EQ(post[0].corpo, R"({"blueprint_id":555,"price":2.67,"quantity":3,"user_data_field":"brivalto:abc",)"
                           R"("properties":{"condition":"Mint","pokemon_language":"en","pokemon_reverse":true}})");
  c.crea_prodotto(556, 1, 1);
  EXPECT_EQ(fake.richieste("POST", "/products")[1].corpo,
            R"({"blueprint_id":556,"price":1.0,"quantity":1,"user_data_field":"",)"
            R"("properties":{"condition":"Near Mint","pokemon_language":"it"}})");

  c.aggiorna_prodotto(id);
  // Only the fields passed are sent, so the call without a price and quantity above sends an empty
  // object. 4.005 also lies just below the half cent and becomes 4.0.
  c.aggiorna_prodotto(id, 4.005, 2);
  auto put = fake.richieste("PUT", "/products/" + std::to_string(id));
  ASSERT_EQ(put.size(), 2u);
  EXPECT_EQ(put[0].corpo, "{}");
  EXPECT_EQ(put[1].corpo, R"({"price":4.0,"quantity":2})");
  EXPECT_EQ(c.miei_prodotti().size(), 2u);
  c.elimina_prodotto(id);
  EXPECT_EQ(fake.richieste("DELETE", "/products/" + std::to_string(id))[0].corpo, "");
  EXPECT_EQ(c.miei_prodotti().size(), 1u);
  try {
    c.elimina_prodotto(id);
    FAIL();
  } catch (const ErroreScrittura& e) {
    // On a write a 404 is an error that carries its status, whereas a read turns it into an empty
    // result.
    EXPECT_EQ(e.status(), 404);
    EXPECT_NE(std::string(e.what()).find("CardTrader 404: "), std::string::npos);
  }
}

TEST_F(ClientCT, CarrelloEAcquisto) {
  const json venditore = {{"id", 9}, {"username", "negozio_ok"}, {"country_code", "IT"}, {"can_sell_via_hub", true}};
  fake.imposta_offerte(10, 1001,
                       json::array({{{"id", 501},
                                     {"name_en", "Pikachu"},
                                     {"quantity", 3},
                                     {"price", {{"cents", 813}, {"currency", "EUR"}}},
                                     {"user", venditore}}}));
  fake.imposta_offerte(10, 1002, json::array({{{"id", 502}, {"quantity", 1}, {"price", {{"cents", 100}}}}}));
  auto c = client({.min_interval = 0});
  auto offerte = c.offerte(1001);
  ASSERT_EQ(offerte.size(), 1u);
  EXPECT_EQ(fake.richieste().back().query["blueprint_id"], "1001");
  // The marketplace answer has one entry for each blueprint of the expansion, here 1001 and 1002.
  EXPECT_EQ(c.marketplace(10).size(), 2u);
  EXPECT_EQ(c.carrello()["subcarts"].size(), 0u);

  const json indirizzo = {{"name", "Mario Rossi"}, {"street", "Via Roma 1"},  {"zip", "00100"},
                          {"city", "Roma"},        {"state_or_province", ""}, {"country_code", "IT"}};
  c.carrello_aggiungi(501, 2, true, indirizzo);
  auto corpo = json::parse(fake.richieste().back().corpo);
  EXPECT_EQ(corpo["via_cardtrader_zero"], true);
  // The one address passed is sent as both the billing and the shipping address.
  EXPECT_EQ(corpo["billing_address"], indirizzo);
  EXPECT_EQ(corpo["shipping_address"], indirizzo);
  auto carrello = c.carrello();
  // Two pieces at 813 cents make 1626 cents, that is 16.26 euros.
  EXPECT_DOUBLE_EQ(euro(carrello, "subtotal"), 16.26);
  c.carrello_rimuovi(501);
  // Removal without a quantity takes away one piece, so one of the two stays in the cart for the
  // purchase.
  EXPECT_EQ(c.carrello()["subcarts"][0]["cart_items"][0]["quantity"], 1);
  auto acquistati = c.carrello_acquista();
  ASSERT_EQ(acquistati.size(), 1u);
  EXPECT_EQ(fake.richieste().back().corpo, "{}");
  EXPECT_EQ(fake.ordini("buyer").size(), 1u);
  EXPECT_EQ(c.ordini("buyer")[0]["order_items"][0]["blueprint_id"], 1001);
}

TEST_F(ClientCT, Catalogo) {
  fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                      {{"id", 74}, {"name", "Pokémon Booster Box"}, {"game_id", 5}},
                                      {{"id", 1}, {"name", "Magic Singles"}, {"game_id", 1}}}));
  fake.imposta_espansioni(json::array({{{"id", 1}, {"game_id", 1}, {"code", "m"}},
                                       {{"id", 2}, {"game_id", 5}, {"code", "sv1"}},
                                       {{"id", 3}, {"code", "senza-gioco"}},
                                       {{"id", 4}, {"game_id", "5"}, {"code", "testo"}}}));
  fake.imposta_blueprints(2, json::array({{{"id", 11}, {"name", "Sprigatito"}}}));
  auto c = client({.min_interval = 0});
  EXPECT_EQ(c.pokemon_game_id(), 5);
  EXPECT_EQ(fake.richieste().back().path, "/games");
  auto cat = c.categories(5);
  EXPECT_EQ(cat, (std::map<long long, std::string>{{73, "Pokémon Singles"}, {74, "Pokémon Booster Box"}}));
  auto esp = c.expansions(5);
  // The expansions are filtered by game on the client's side. The one of game 1 and the one
  // without a game_id are dropped, while a game_id written as the text "5" still counts as 5.
  ASSERT_EQ(esp.size(), 2u);
  EXPECT_EQ(esp[0]["code"], "sv1");
  EXPECT_EQ(esp[1]["code"], "testo");
  EXPECT_EQ(c.blueprints(2)[0]["name"], "Sprigatito");
  EXPECT_EQ(c.blueprints(99), json::array());

  fake.imposta_giochi(json::array({{{"id", 1}, {"name", "Magic"}}, {{"id", "8"}, {"display_name", "POKÉMON TCG"}}}));
  // The game is also recognised by display_name, in upper case with its accented É, and its id may
  // arrive as text.
  EXPECT_EQ(c.pokemon_game_id(), 8);
  fake.imposta_giochi(json::array({{{"id", 1}, {"name", "Magic"}}}));
  try {
    c.pokemon_game_id();
    FAIL();
  } catch (const core::Errore& e) {
    EXPECT_EQ(std::string(e.what()), "gioco Pokémon non trovato su CardTrader");
  }
}

// An array passes through unchanged. From an object the first value that is an array is taken, in
// key order, so "b" wins over "c" and the text under "a" is skipped. Anything else gives an empty
// array, so callers can loop without checking.
TEST(ClientCTListe, AsList) {
  EXPECT_EQ(CardTraderClient::as_list(json::array({1, 2})), json::array({1, 2}));
  EXPECT_EQ(CardTraderClient::as_list(json{{"a", "testo"}, {"b", {1}}, {"c", {2, 3}}}), json::array({1}));
  EXPECT_EQ(CardTraderClient::as_list(json{{"a", "testo"}, {"b", 3}}), json::array());
  EXPECT_EQ(CardTraderClient::as_list(json()), json::array());
  EXPECT_EQ(CardTraderClient::as_list(json("x")), json::array());
}

TEST(ClientCTSoldi, FormeDegliImporti) {
  struct Caso {
    json oggetto;
    std::string chiave;
    double atteso;
  };
  // An object under the key itself comes first, then the key with _cents added, then a plain
  // amount already in euros. So 250 cents in the object beat price_cents 999, and price_cents 813
  // beats a plain 99, but a null price_cents falls through to 2.5. A key that already ends in
  // _cents is divided by 100, and unreadable values give 0.
  const std::vector<Caso> casi = {
      {{{"price", {{"cents", 813}, {"currency", "EUR"}}}}, "price", 8.13},
      {{{"price_cents", 813}}, "price", 8.13},
      {{{"price", 8.13}}, "price", 8.13},
      {{{"price", "8.13"}}, "price", 8.13},
      {{{"price_cents", 813}, {"price", 99}}, "price", 8.13},
      {{{"price_cents", nullptr}, {"price", 2.5}}, "price", 2.5},
      {{{"price", {{"cents", 250}}}, {"price_cents", 999}}, "price", 2.5},
      {{{"price", {{"currency", "EUR"}}}}, "price", 0},
      {{{"price", {{"cents", "abc"}}}}, "price", 0},
      {{{"price_cents", "molti"}}, "price", 0},
      {{{"price", "gratis"}}, "price", 0},
      {{{"price", "nan"}}, "price", 0},
      {{{"price", true}}, "price", 0},
      {{{"altro", 1}}, "price", 0},
      {json::array({1}), "price", 0},
      {{{"seller_total_cents", 1250}}, "seller_total_cents", 12.5},
      {{{"subtotal", {{"cents", -150}}}}, "subtotal", -1.5},
  };
  for (const auto& k : casi) EXPECT_DOUBLE_EQ(euro(k.oggetto, k.chiave), k.atteso) << k.oggetto.dump();

  EXPECT_DOUBLE_EQ(cents(json{{"cents", 813}}), 8.13);
  // A bare number is taken as euros already; only the cents field of an object is divided by 100.
  EXPECT_DOUBLE_EQ(cents(json(4.9)), 4.9);
  EXPECT_DOUBLE_EQ(cents(json()), 0);
  EXPECT_DOUBLE_EQ(cents(json("x")), 0);
  EXPECT_DOUBLE_EQ(cents(json::object()), 0);

  EXPECT_EQ(intero(json(5)), 5);
  EXPECT_EQ(intero(json("12")), 12);
  // Fractions are cut off, not rounded. Text that is not a number and null give no value, which
  // keeps them apart from a real 0.
  EXPECT_EQ(intero(json(3.9)), 3);
  EXPECT_FALSE(intero(json("a")));
  EXPECT_FALSE(intero(json()));
}

}  // namespace
