// TCGdex's regions, catalogue ids and fixed corrections.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/errore.h"
#include "core/http.h"
#include "job/importers/tcgdex.h"
#include "tests/peers/fake_tcgdex.h"

using namespace core::importers::tcgdex;

// The match is on the exact lowercase code. "JA" falls to INT just as "en", "it" and the empty
// string do, so a caller must pass the code as TCGdex writes it.
TEST(Tcgdex, RegioniELingue) {
  const std::pair<const char*, const char*> casi[] = {{"ja", "JP"},  {"zh-cn", "CN"}, {"zh-tw", "TW"}, {"ko", "KR"},
                                                      {"th", "TH"},  {"id", "ID"},    {"en", "INT"},   {"it", "INT"},
                                                      {"JA", "INT"}, {"", "INT"}};
  for (const auto& [lingua, regione] : casi) EXPECT_EQ(region_of(lingua), regione) << lingua;
  // Going back from region to language must undo the table, which works as long as no region
  // appears twice in LANG_REGION. INT stands for several languages and resolves to English, as
  // does an unknown region.
  for (const auto& [l, r] : LANG_REGION) EXPECT_EQ(lingua_di(r), l);
  EXPECT_EQ(lingua_di("INT"), "en");
  EXPECT_EQ(lingua_di("XX"), "en");
}

// Languages of the INT region share one id, which is how the Italian pass finds the rows the
// English one made. Others get the lowercase region in front: "ja" is JP, so SV2a becomes jp-SV2a,
// with the case of the id itself kept.
TEST(Tcgdex, IdDelCatalogo) {
  EXPECT_EQ(prefixed("en", "sv02"), "sv02");
  EXPECT_EQ(prefixed("it", "sv02-010"), "sv02-010");
  EXPECT_EQ(prefixed("ja", "SV2a"), "jp-SV2a");
  EXPECT_EQ(prefixed("ja", "SV2a-001"), "jp-SV2a-001");
  EXPECT_EQ(prefixed("zh-tw", "SV1"), "tw-SV1");
}

// The misspelling is replaced wherever it occurs, twice in the second case, and a name already
// right passes unchanged.
TEST(Tcgdex, RefusiDeiNomiItaliani) {
  EXPECT_EQ(corretto("Collzione Classica"), "Collezione Classica");
  EXPECT_EQ(corretto("Collzione Collzione"), "Collezione Collezione");
  EXPECT_EQ(corretto("Collezione"), "Collezione");
  EXPECT_EQ(corretto(""), "");
}

TEST(Tcgdex, CampiDellaCarta) {
  // The order number is read from the digits after any leading letters: TG05 gives 5. "000" gives
  // a real 0, which differs from the nullopt of a text with no digit.
  const std::pair<const char*, std::optional<long long>> numeri[] = {
      {"025", 25}, {"TG05", 5}, {"SV077", 77}, {"H1", 1}, {"000", 0}, {"?", std::nullopt}, {"", std::nullopt}};
  for (const auto& [id, atteso] : numeri) EXPECT_EQ(numero_ord(id), atteso) << id;

  // The words "None" and "null" arrive as strings and count as a missing rarity, like an empty,
  // null or absent field.
  EXPECT_EQ(rarita(json::parse(R"({"rarity":"Rare"})")), "Rare");
  for (const char* c :
       {R"({})", R"({"rarity":""})", R"({"rarity":"None"})", R"({"rarity":"null"})", R"({"rarity":null})"})
    EXPECT_EQ(rarita(json::parse(c)), std::nullopt) << c;

  // A list yields its first number and a bare integer is taken as it is. A number in quotes or
  // with a fraction is refused rather than converted or rounded.
  EXPECT_EQ(dex_id(json::parse(R"({"dexId":[6, 7]})")), 6);
  EXPECT_EQ(dex_id(json::parse(R"({"dexId":25})")), 25);
  for (const char* c : {R"({})", R"({"dexId":[]})", R"({"dexId":"6"})", R"({"dexId":6.5})", R"({"dexId":["x"]})"})
    EXPECT_EQ(dex_id(json::parse(c)), std::nullopt) << c;

  EXPECT_EQ(img_url("https://assets.tcgdex.net/en/base/base1/4"),
            "https://assets.tcgdex.net/en/base/base1/4/high.webp");
  EXPECT_EQ(png_url("https://assets.tcgdex.net/en/base/base1/logo"),
            "https://assets.tcgdex.net/en/base/base1/logo.png");
  // A null or empty base gives nullopt, so no address made of the suffix alone can reach the
  // store.
  EXPECT_EQ(img_url(json()), std::nullopt);
  EXPECT_EQ(png_url(""), std::nullopt);
}

namespace {

// Replaces the wait between attempts with a recorder, so a test reads the delays without sitting
// through them. The vector is held by pointer and must outlive the client. The number of retries
// stays at the client's default, which the tests below depend on.
OpzioniClient opzioni(const prova::FakeTcgdex& fake, std::vector<double>* attese) {
  OpzioniClient o;
  o.base = fake.base();
  o.timeout = 2;
  o.attesa_retry = [attese](double s) { attese->push_back(s); };
  return o;
}

}  // namespace

TEST(TcgdexClient, RisposteRegistrateE404) {
  prova::FakeTcgdex fake;
  std::vector<double> attese;
  TCGdexClient client(opzioni(fake, &attese));
  const auto base1 = client.set("en", "base1");
  ASSERT_TRUE(base1);
  EXPECT_EQ((*base1)["name"], "Base Set");
  EXPECT_EQ(client.card("en", "base1-4")->at("id"), "base1-4");
  EXPECT_TRUE(client.series("en").is_array());
  EXPECT_GT(client.sets("it").size(), 0u);
  // A missing set or card is an ordinary answer, nullopt, and not an error. It is not retried
  // either: the list of waits is still empty further down.
  EXPECT_EQ(client.set("en", "nessuno"), std::nullopt);
  EXPECT_EQ(client.card("ko", "SV2a-001"), std::nullopt);
  // The series list is an empty list when TCGdex has none for the language.
  EXPECT_EQ(client.series("ko"), json::array());
  // The fake's own Japanese language and the Pocket series the recording predates.
  EXPECT_EQ(client.card("ja", "SV2a-001")->at("name"), "フシギダネ");
  const auto serie = client.series("en");
  // Guards the index below: with fewer than two series, size() - 2 would wrap around, being
  // unsigned.
  ASSERT_GE(serie.size(), 2u);
  EXPECT_EQ(serie[serie.size() - 2]["id"], "tcgp");
  EXPECT_EQ(client.sets("en").back()["id"], "A1");
  EXPECT_TRUE(attese.empty());
  // Each segment is percent-encoded: a blank or a "?" cannot change the address.
  EXPECT_EQ(client.set("en", "sm 1?x=1"), std::nullopt);
  const auto r = fake.richieste();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front().path, "/en/sets/base1");
  EXPECT_EQ(r.front().user_agent.rfind("Brivalto/0.1 (+", 0), 0u);
  // The fake sees the decoded path: the "?" stayed inside it and started no query.
  EXPECT_EQ(r.back().path, "/en/sets/sm 1?x=1");
}

TEST(TcgdexClient, RitentaConAtteseCrescenti) {
  struct Caso {
    prova::FakeTcgdex::Guasto guasto;
    bool riesce;
    std::vector<double> attese;
  };
  using F = prova::FakeTcgdex;
  // The waits start at 1 and double. A fault that lasts n requests costs n waits: three 429
  // answers give 1, 2, 4. Five failures use up the first attempt and its four retries, so the call
  // fails after 1, 2, 4, 8. Even a 400 is retried, and the 2.5 second answer outlasts the 2 second
  // timeout.
  const std::vector<Caso> casi = {
      {F::stato(500, "/en/sets/base1", 1), true, {1}},           {F::stato(429, "/en/sets/base1", 3), true, {1, 2, 4}},
      {F::non_json("/en/sets/base1", 2), true, {1, 2}},          {F::stato(400, "/en/sets/base1", 1), true, {1}},
      {F::stato(503, "/en/sets/base1", 5), false, {1, 2, 4, 8}}, {F::lento(2.5, "/en/sets/base1", 1), true, {1}},
  };
  for (const auto& c : casi) {
    // A fresh fake, client and list for each case, so neither leftover faults nor earlier waits
    // leak into the next.
    F fake;
    fake.guasto(c.guasto);
    std::vector<double> attese;
    TCGdexClient client(opzioni(fake, &attese));
    if (c.riesce) {
      EXPECT_EQ(client.set("en", "base1")->at("id"), "base1") << c.guasto.status;
    } else {
      try {
        client.set("en", "base1");
        ADD_FAILURE() << "nessun errore";
      } catch (const core::Errore& e) {
        // The error must carry the last status and the full address; the text around them is left
        // free.
        EXPECT_NE(std::string(e.what()).find("503 " + fake.base() + "/en/sets/base1"), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(attese, c.attese) << c.guasto.status;
  }
}

TEST(TcgdexClient, SoloIndirizziAmmessi) {
  // The address is judged when the client is built, before a request goes out. Plain http passes
  // for the local machine, and the public host needs https.
  EXPECT_THROW(TCGdexClient(OpzioniClient{.base = "http://api.tcgdex.net/v2"}), core::Errore);
  EXPECT_THROW(TCGdexClient(OpzioniClient{.base = "ftp://127.0.0.1/v2"}), core::Errore);
  EXPECT_NO_THROW(TCGdexClient(OpzioniClient{.base = "https://api.tcgdex.net/v2"}));
  EXPECT_NO_THROW(TCGdexClient(OpzioniClient{.base = "http://127.0.0.1:9/v2"}));
}

TEST(TcgdexClient, SenzaReteAttendeEPoiFallisce) {
  std::string base;
  {
    // The fake lives just long enough to hand out an address. Leaving the block destroys it, so
    // the client then calls a port where it no longer answers.
    prova::FakeTcgdex chiuso;
    base = chiuso.base();
  }
  std::vector<double> attese;
  OpzioniClient o;
  o.base = base;
  o.timeout = 2;
  o.attesa_retry = [&](double s) { attese.push_back(s); };
  TCGdexClient client(o);
  // A network failure follows the same schedule as a bad status, but what reaches the caller after
  // the last attempt is ErroreRete.
  EXPECT_THROW(client.series("en"), core::http::ErroreRete);
  EXPECT_EQ(attese, (std::vector<double>{1, 2, 4, 8}));
}

TEST(TcgdexClient, PiuThreadInsieme) {
  // Each request holds a client of its own: many threads at once get whole, right answers.
  prova::FakeTcgdex fake;
  std::vector<double> attese;
  TCGdexClient client(opzioni(fake, &attese));
  std::vector<std::thread> fili;
  std::atomic<int> giusti{0};
  for (int t = 0; t < 6; ++t)
    fili.emplace_back([&, t] {
      for (int i = 1; i <= 20; ++i) {
        // The remainder keeps the number within base1's 1 to 102: thread 0 starts at card 2, and
        // thread 5 ends at 120 % 102 + 1 = 19. Cards 2 to 19 are asked for twice, by different
        // threads.
        const std::string id = "base1-" + std::to_string((t * 20 + i) % 102 + 1);
        // Comparing the id in the answer with the one asked for catches replies swapped between
        // threads. The counter is atomic because six threads raise it; 6 times 20 makes the 120
        // expected.
        if (client.card("en", id)->at("id") == id) ++giusti;
      }
    });
  for (auto& f : fili) f.join();
  EXPECT_EQ(giusti.load(), 120);
}

TEST(TcgdexClient, OpzioniHttpDiOgniClient) {
  prova::FakeTcgdex fake;
  std::vector<double> attese;
  auto o = opzioni(fake, &attese);
  // Set before the client is built from these options; the value replaces the default agent that
  // RisposteRegistrateE404 checks.
  o.http.user_agent = "Prova/1";
  TCGdexClient client(o);
  client.series("en");
  EXPECT_EQ(fake.richieste().back().user_agent, "Prova/1");
}
