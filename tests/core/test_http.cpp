/*
 * Runs the HTTP client mostly against servers the tests start on this machine, so that sizes,
 * delays, redirects and errors are known in advance. The PeerHttp tests ask the routes that SetUp
 * registers: the echo sends back the request as JSON for the test to examine, while others go
 * slow, fall silent or send more than the client may take. The Http tests bring a raw server, a
 * closed port, a self-signed certificate, or only the URL functions. Where a size bound is tested,
 * a counter of the bytes the server wrote shows that the client stopped early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "core/gzip.h"
#include "core/http.h"
#include "core/sincronia_cassetto.h"
#include "core/storico.h"
#include "tests/peers/server_grezzo.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

using core::http::Client;
using core::http::ErroreRete;
using core::http::Richiesta;
using nlohmann::json;

const std::string SEGRETO = "sk-molto-segreto-91c2";

double secondi_da(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// target is the request line's address as it came, still percent-encoded, while query is decoded,
// so tests can check both. porta is the client's own port, which stays the same as long as a
// connection is reused.
json eco(const httplib::Request& req) {
  json h = json::object();
  for (const auto& [k, v] : req.headers) h[k] = v;
  return {{"metodo", req.method}, {"target", req.target},     {"path", req.path},   {"headers", h},
          {"corpo", req.body},    {"porta", req.remote_port}, {"query", req.params}};
}

// A peer that echoes requests, redirects, and streams slowly.
class PeerHttp : public ::testing::Test {
 protected:
  // Routes are registered before the servers start listening. Handlers that capture this read the
  // fixture's members at request time, which is why /altrove can name the second server's address
  // although that server starts last.
  void SetUp() override {
    auto& s = server.server();
    auto rispondi_eco = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(eco(req).dump(), "application/json");
      res.set_header("X-Prova", "sì");
    };
    s.Get("/eco", rispondi_eco);
    s.Post("/eco", rispondi_eco);
    s.Put("/eco", rispondi_eco);
    s.Delete("/eco", rispondi_eco);
    s.Get("/qui", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/eco");
    });
    s.Get("/altrove", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", altro.indirizzo() + "/eco");
    });
    s.Post("/vedi-altro", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      res.set_header("Location", "/eco");
    });
    s.Get("/manca", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("non c'è", "text/plain");
    });
    // Eight pieces, one every 250 ms: slow, but never silent for long.
    s.Get("/lento", [](const httplib::Request&, httplib::Response& res) {
      // The provider is called again and again with the count of bytes sent so far: offset 0 gives
      // a thousand 'a', 7000 a thousand 'h', and at 8000 done() closes the body. Eight waits of
      // 250 ms make about two seconds in all, twice the inactivity limit used with this route.
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 8 * 1000) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::string pezzo(1000, static_cast<char>('a' + offset / 1000));
        sink.write(pezzo.data(), pezzo.size());
        return true;
      });
    });
    // One piece, then silence (until the test ends).
    s.Get("/fermo", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("inizio", 6);
          return true;
        }
        // The silence lasts at most 100 waits of 50 ms, five seconds, far beyond the limits the
        // tests set. It is cut into short waits so that finito, set in TearDown before the members
        // are destroyed, can end it early and the server is not held up.
        for (int i = 0; i < 100 && !finito; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.done();
        return true;
      });
    });
    s.Get("/grande", [](const httplib::Request&, httplib::Response& res) {
      std::string dati(300 * 1024, 'x');
      // The pattern repeats every 251 bytes, a length that does not line up with power-of-two
      // buffers, so a block lost, doubled or moved would change the bytes after it.
      for (size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<char>(i * 7 % 251);
      res.set_content(dati, "application/octet-stream");
    });
    // Bodies past the bounds of the tests below.
    s.Get("/annunciato",
          [this](const httplib::Request&, httplib::Response& res) { prova::corpo_lungo(res, 1ull << 30, inviati); });
    s.Get("/senza-fine",
          [this](const httplib::Request&, httplib::Response& res) { prova::corpo_senza_fine(res, inviati); });
    s.Get("/un-mib", [this](const httplib::Request&, httplib::Response& res) {
      prova::corpo_lungo(res, 1u << 20, inviati, "{", "}");
    });
    s.Get("/errore-senza-fine", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      prova::corpo_senza_fine(res, inviati, "", "text/html");
    });
    server.avvia();
    altro.server().Get("/eco", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(eco(req).dump(), "application/json");
    });
    altro.avvia();
  }

  void TearDown() override { finito = true; }

  std::string url(const std::string& path) const { return server.indirizzo() + path; }

  // Members are destroyed in reverse order: both servers go first, and the flag and counter that
  // their handlers use are still there until then. Keep the servers declared last.
  std::atomic<bool> finito{false};
  std::shared_ptr<prova::Inviati> inviati = std::make_shared<prova::Inviati>();
  prova::ServerLocale server;
  prova::ServerLocale altro;
};

// A body past its bound, announced or not, stops the exchange close to the bound; nothing of it
// is kept. The margin is what the sockets between the two ends hold besides what was read.
TEST_F(PeerHttp, CorpoOltreIlLimite) {
  // With a bound of 1 MiB the server must have written less than 33 MiB; the announced body is 1
  // GiB, so reading it through would go far past that.
  constexpr std::uint64_t MIB = 1u << 20, MARGINE = 32 * MIB;
  struct Caso {
    const char* nome;
    std::string path;
    std::uint64_t limite;  // 0: the request's default
    const char* messaggio;
  };
  const Caso casi[] = {
      {"una lunghezza annunciata oltre il limite", "/annunciato", MIB, "risposta oltre il limite di 1 MiB"},
      {"un corpo a pezzi che non finisce", "/senza-fine", MIB, "risposta oltre il limite di 1 MiB"},
      {"senza un limite scelto vale quello predefinito", "/senza-fine", 0, "risposta oltre il limite di 64 MiB"},
  };
  Client c;
  for (const auto& k : casi) {
    inviati->byte = 0;
    Richiesta r;
    r.url = url(k.path);
    // 0 leaves the request's own default in place, and the check at the end of the loop reads
    // r.massimo_corpo back, so it holds for that case too: 64 + 32 = 96 MiB.
    if (k.limite) r.massimo_corpo = k.limite;
    try {
      c.esegui(r);
      ADD_FAILURE() << k.nome << ": accettato";
    } catch (const ErroreRete& e) {
      EXPECT_EQ(e.tipo(), ErroreRete::Tipo::troppo_grande) << k.nome << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), "GET " + url(k.path) + ": " + k.messaggio) << k.nome;
    }
    EXPECT_LT(inviati->byte.load(), r.massimo_corpo + MARGINE) << k.nome;
  }

  // A body of the bound exactly is whole.
  Richiesta esatto;
  esatto.url = url("/un-mib");
  esatto.massimo_corpo = MIB;
  const auto r = c.esegui(esatto);
  EXPECT_EQ(r.corpo.size(), MIB);
  EXPECT_EQ(r.corpo.front(), '{');
  EXPECT_EQ(r.corpo.back(), '}');

  // A HEAD names the length of a body it does not bring.
  Richiesta testa;
  testa.metodo = "HEAD";
  testa.url = url("/annunciato");
  testa.massimo_corpo = MIB;
  EXPECT_EQ(c.esegui(testa).status, 200);

  // A download to file keeps in memory only an answer it does not save: an endless error page
  // is bounded as well, and no file is left.
  prova::CartellaTemp cartella;
  const auto dest = cartella.percorso() / "f.bin";
  inviati->byte = 0;
  Richiesta errore;
  errore.url = url("/errore-senza-fine");
  errore.massimo_corpo = MIB;
  try {
    c.scarica(errore, dest);
    ADD_FAILURE() << "pagina d'errore senza fine accettata";
  } catch (const ErroreRete& e) {
    EXPECT_EQ(e.tipo(), ErroreRete::Tipo::troppo_grande) << e.what();
  }
  EXPECT_LT(inviati->byte.load(), MIB + MARGINE);
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(dest.string() + ".scaricamento"));
}

// Trailer lines after a chunked body, which curl's cap of the headers does not count, are bounded
// with the headers on every road that reads an answer: the plain client, the price-history reader
// and the sync drawer's download. None of them takes in the answer, and the server gets to write
// little more than the bound and what the sockets hold.
TEST(Http, TrailerSenzaFineFermatiSuOgniStrada) {
  constexpr std::uint64_t MIB = 1u << 20, MARGINE = 32 * MIB, TETTO = 128 * MIB;
  // A well-formed compressed history: if the history reader turns it down, the cause is the
  // trailer after it and not the body.
  const std::string storia =
      core::gzip::comprimi(R"({"v":1,"carta":{"sv01-081":{"cm":[["2026-12-01",1.0]]}},"prodotto":{}})");
  std::atomic<std::uint64_t> inviati{0};
  prova::ServerGrezzo server(
      [&](const prova::ServerGrezzo::Scrivi& scrivi) { prova::trailer(scrivi, storia, inviati, UINT64_MAX, TETTO); });
  prova::CartellaTemp tmp;
  const auto cache = tmp.percorso() / "storico";
  struct Strada {
    const char* nome;
    std::function<void()> leggi;
  };
  // Each road has its own way of refusing: the client throws troppo_grande with the 1 MiB in its
  // message, the history reader gives an empty series, the drawer throws core::Errore. The loop
  // below applies the same limit on bytes sent to all three.
  const Strada strade[] = {
      {"client",
       [&] {
         Richiesta r;
         r.url = server.indirizzo() + "/x";
         try {
           Client().esegui(r);
           ADD_FAILURE() << "accettata";
         } catch (const ErroreRete& e) {
           EXPECT_EQ(e.tipo(), ErroreRete::Tipo::troppo_grande);
           EXPECT_EQ(std::string(e.what()), "GET " + server.indirizzo() + "/x: risposta oltre il limite di 1 MiB");
         }
       }},
      {"storico",
       [&] {
         // Nothing read: no series and no cache file, as for any answer that cannot be read.
         EXPECT_TRUE(core::storico::remoto_da_file("sv01.json.gz", "carta", "sv01-081",
                                                   {.base_url = server.indirizzo() + "/cat", .cache = cache})
                         .empty());
         EXPECT_FALSE(std::filesystem::exists(cache / "sv01.json.gz"));
       }},
      {"cassetto",
       [&] {
         const auto d = core::sincronia::deriva(core::sincronia::nuova_chiave());
         EXPECT_THROW(core::sincronia::scarica(server.indirizzo() + "/sync.php", d), core::Errore);
       }},
  };
  for (const auto& s : strade) {
    SCOPED_TRACE(s.nome);
    inviati = 0;
    s.leggi();
    EXPECT_LT(inviati.load(), MIB + MARGINE);
  }
}

// Trailer lines that come slowly are bytes moving: they do not trip the inactivity limit.
TEST(Http, TrailerLentiNonSonoInattivita) {
  std::atomic<std::uint64_t> inviati{0};
  prova::ServerGrezzo server(
      [&](const prova::ServerGrezzo::Scrivi& scrivi) { prova::trailer(scrivi, "dati", inviati, 20, UINT64_MAX, 100); });
  Richiesta r;
  r.url = server.indirizzo() + "/x";
  // A total timeout of 0 leaves the inactivity limit of one second as the one that could end this
  // exchange.
  r.timeout = 0;
  r.inattivita = 1;
  const auto risposta = Client().esegui(r);
  EXPECT_EQ(risposta.status, 200);
  EXPECT_EQ(risposta.corpo, "dati");
  // Trailer fields end up among the headers, and a name that repeats keeps one entry for each
  // line: all 20 are there.
  EXPECT_EQ(std::count_if(risposta.headers.begin(), risposta.headers.end(),
                          [](const auto& h) { return h.first == "x-coda"; }),
            20);
}

TEST_F(PeerHttp, MetodiHeaderQueryECorpi) {
  Client c({.user_agent = "Prova/1", .headers = {{"Authorization", "Bearer " + SEGRETO}, {"X-Fisso", "1"}}});
  Richiesta r;
  r.url = url("/eco");
  // The value holds characters that would break a query if sent raw: the space becomes %20, & %26,
  // = %3D, / %2F, and é its two UTF-8 bytes, %C3%A9. Pairs keep the order given.
  r.query = {{"q", "a b&c=d/é"}, {"n", "1"}};
  r.headers = {{"X-Fisso", "2"}};
  auto g = c.esegui(r);
  ASSERT_EQ(g.status, 200);
  EXPECT_EQ(g.motivo, "OK");
  EXPECT_EQ(g.header("x-PROVA").value_or(""), "sì");
  auto e = json::parse(g.corpo);
  EXPECT_EQ(e["metodo"], "GET");
  EXPECT_EQ(e["target"], "/eco?q=a%20b%26c%3Dd%2F%C3%A9&n=1");
  EXPECT_EQ(e["query"]["q"], "a b&c=d/é");
  EXPECT_EQ(e["headers"]["User-Agent"], "Prova/1");
  EXPECT_EQ(e["headers"]["X-Fisso"], "2");  // the request's header replaces the fixed one
  EXPECT_EQ(e["headers"]["Authorization"], "Bearer " + SEGRETO);

  struct Caso {
    std::string metodo;
    std::optional<std::string> corpo;
    std::string tipo;
  };
  // The length 5 is given because the bytes include a zero, at which a plain C string would end
  // after two. They are also valid UTF-8, which the echo needs: json's dump() throws on anything
  // else.
  for (const Caso& k : {Caso{"POST", std::string(R"({"a":1})"), "application/json"},
                        Caso{"PUT", std::string("\x01\x02\x00\xc3\xa9", 5), "application/octet-stream"},
                        Caso{"DELETE", std::nullopt, ""}, Caso{"POST", std::nullopt, ""}}) {
    Richiesta w;
    w.metodo = k.metodo;
    w.url = url("/eco");
    w.corpo = k.corpo;
    w.content_type = k.tipo;
    auto risposta = c.esegui(w);
    ASSERT_EQ(risposta.status, 200) << k.metodo;
    auto x = json::parse(risposta.corpo);
    EXPECT_EQ(x["metodo"], k.metodo);
    EXPECT_EQ(x["corpo"], k.corpo.value_or(""));
    if (!k.tipo.empty()) {
      EXPECT_EQ(x["headers"]["Content-Type"], k.tipo);
    }
    // curl may add Expect: 100-continue to a request with a body and then wait for the server's
    // go-ahead before sending it; the client must not ask for that.
    EXPECT_FALSE(x["headers"].contains("Expect"));
  }
}

TEST_F(PeerHttp, UnaConnessionePerMoltiScambi) {
  Client c;
  // Two independent signs of reuse: the server sees one client port for six requests, and the
  // client's own count of new connections adds up to 1, that of the first exchange.
  std::set<int> porte;
  long nuove = 0;
  for (int i = 0; i < 6; ++i) {
    auto r = c.get(url("/eco"));
    porte.insert(json::parse(r.corpo)["porta"].get<int>());
    nuove += r.connessioni_nuove;
  }
  EXPECT_EQ(porte.size(), 1u);
  EXPECT_EQ(nuove, 1);
}

TEST_F(PeerHttp, RedirectSoloSeChiestoESenzaSegretiVersoAltriHost) {
  Client c({.headers = {{"Authorization", "Bearer " + SEGRETO}, {"X-Token", SEGRETO}, {"X-Normale", "n"}}});
  Richiesta r;
  r.url = url("/qui");
  auto fermo = c.esegui(r);  // API calls: no redirects unless asked
  EXPECT_EQ(fermo.status, 302);
  EXPECT_EQ(fermo.header("location").value_or(""), "/eco");

  r.segui_redirect = true;
  auto stesso = c.esegui(r);
  ASSERT_EQ(stesso.status, 200);
  EXPECT_EQ(json::parse(stesso.corpo)["headers"]["Authorization"], "Bearer " + SEGRETO);
  EXPECT_EQ(stesso.url, url("/eco"));

  // On a redirect to the second server the client sorts the headers: the two that carry a secret
  // are dropped, the custom X-Token included, and X-Normale goes on.
  r.url = url("/altrove");
  auto fuori = c.esegui(r);
  ASSERT_EQ(fuori.status, 200);
  auto h = json::parse(fuori.corpo)["headers"];
  EXPECT_FALSE(h.contains("Authorization"));
  EXPECT_FALSE(h.contains("X-Token"));
  EXPECT_EQ(h["X-Normale"], "n");

  Richiesta p;
  p.metodo = "POST";
  p.url = url("/vedi-altro");
  p.json(R"({"x":1})");
  p.segui_redirect = true;
  auto dopo = c.esegui(p);
  // A 303 turns the POST into a GET, and the JSON body must not travel with it.
  EXPECT_EQ(json::parse(dopo.corpo)["metodo"], "GET");
  EXPECT_EQ(json::parse(dopo.corpo)["corpo"], "");
}

TEST_F(PeerHttp, ScaricaAFileConProgressoEInattivita) {
  prova::CartellaTemp cartella;
  Client c;
  const auto file = cartella.percorso() / "dati.bin";

  // Pairs of bytes received and total, as the callback gets them; returning true lets the transfer
  // go on, and the false at the end of this test cancels it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> passi;
  Richiesta g;
  g.url = url("/grande");
  auto r = c.scarica(g, file, [&](std::uint64_t a, std::uint64_t b) {
    passi.emplace_back(a, b);
    return true;
  });
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.corpo.empty());
  const auto dati = prova::leggi_file(file);
  ASSERT_EQ(dati.size(), 300u * 1024);
  EXPECT_EQ(dati[1000], static_cast<char>(1000 * 7 % 251));
  ASSERT_FALSE(passi.empty());
  EXPECT_EQ(passi.back().first, 300u * 1024);
  EXPECT_EQ(passi.back().second, 300u * 1024);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".scaricamento"));

  // Slow but progressing: eight pieces over two seconds pass a one-second inactivity limit.
  Richiesta lento;
  lento.url = url("/lento");
  lento.timeout = 0;
  lento.inattivita = 1;
  ASSERT_EQ(c.scarica(lento, file).status, 200);
  EXPECT_EQ(prova::leggi_file(file).size(), 8000u);

  // Silent after the first bytes: given up after the inactivity limit, no file left.
  Richiesta fermo = lento;
  fermo.url = url("/fermo");
  const auto dest = cartella.percorso() / "fermo.bin";
  const auto t0 = std::chrono::steady_clock::now();
  try {
    c.scarica(fermo, dest);
    FAIL() << "nessun errore";
  } catch (const ErroreRete& e) {
    EXPECT_EQ(e.tipo(), ErroreRete::Tipo::tempo_scaduto);
    EXPECT_NE(std::string(e.what()).find("tempo scaduto"), std::string::npos) << e.what();
  }
  // One second of silence plus some slack; the route itself would go on for about five, so a
  // client that waited for its end would fail.
  EXPECT_LT(secondi_da(t0), 2.5);
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(dest.string() + ".scaricamento"));

  // A refused download leaves no file and gives the answer.
  Richiesta manca;
  manca.url = url("/manca");
  auto m = c.scarica(manca, dest);
  EXPECT_EQ(m.status, 404);
  EXPECT_EQ(m.corpo, "non c'è");
  EXPECT_FALSE(std::filesystem::exists(dest));

  // Cancelled from the progress callback.
  EXPECT_THROW(c.scarica(g, dest, [](std::uint64_t, std::uint64_t) { return false; }), ErroreRete);
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(PeerHttp, TempoScadutoTotale) {
  Client c;
  Richiesta r;
  r.url = url("/fermo");
  // Half a second for the whole exchange: the first bytes from /fermo come at once and must not
  // extend it.
  r.timeout = 0.5;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    c.esegui(r);
    FAIL();
  } catch (const ErroreRete& e) {
    EXPECT_EQ(e.tipo(), ErroreRete::Tipo::tempo_scaduto);
  }
  EXPECT_LT(secondi_da(t0), 2.0);
}

TEST(Http, ErroriSenzaSegretiNeQuery) {
  // A port nobody listens on: bind one, note it, close it.
  int porta;
  {
    prova::ServerLocale s;
    s.avvia();
    porta = s.porta();
  }
  Client c({.headers = {{"Authorization", "Bearer " + SEGRETO}}});
  Richiesta r;
  // The marker sits in four places: the URL's user part, the query, a header of the request and a
  // fixed header of the client. None of them may reach the error text.
  r.url = "http://utente:" + SEGRETO + "@127.0.0.1:" + std::to_string(porta) + "/dati";
  r.query = {{"token", SEGRETO}};
  r.headers = {{"X-Token", SEGRETO}};
  try {
    c.esegui(r);
    FAIL();
  } catch (const ErroreRete& e) {
    const std::string testo = e.what();
    EXPECT_EQ(e.tipo(), ErroreRete::Tipo::connessione);
    EXPECT_EQ(testo.find(SEGRETO), std::string::npos) << testo;
    // rfind with position 0 tests the beginning of the text: method, scheme, host, port and path
    // stay, so the message still says which call failed.
    EXPECT_EQ(testo.rfind("GET http://127.0.0.1:" + std::to_string(porta) + "/dati: ", 0), 0u) << testo;
  }
}

TEST(Http, HttpInChiaroSoloInLocale) {
  Client c;
  Richiesta r;
  r.url = "http://example.org/catalogo.json";
  try {
    c.esegui(r);
    FAIL();
  } catch (const ErroreRete& e) {
    EXPECT_NE(std::string(e.what()).find("non cifrato"), std::string::npos);
  }
  r.url = "file:///etc/passwd";
  EXPECT_THROW(c.esegui(r), ErroreRete);
}

TEST(Http, CertificatoNonFidatoRifiutato) {
  prova::CartellaTemp cartella;
  const auto cert = cartella.file("c.pem"), chiave = cartella.file("k.pem");
  // The certificate is signed with its own key, so no authority in the system's store vouches for
  // it. -nodes leaves the key without a passphrase, so the server can load it unattended.
  auto gen = prova::esegui("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                           prova::virgolette(chiave) + " -out " + prova::virgolette(cert) + " 2>/dev/null");
  ASSERT_EQ(gen.codice, 0);
  httplib::SSLServer s(cert.c_str(), chiave.c_str());
  s.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  // Binding first makes the port known before the other thread starts to listen; the loop then
  // waits until the server is running.
  const int porta = s.bind_to_any_port("127.0.0.1");
  std::thread t([&] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Client c;
  Richiesta r;
  r.url = "https://127.0.0.1:" + std::to_string(porta) + "/x";
  try {
    c.esegui(r);
    // A fatal failure would return from here and skip stop() and join(), and destroying a thread
    // that is still joinable ends the program.
    ADD_FAILURE() << "un certificato auto-firmato è stato accettato";
  } catch (const ErroreRete& e) {
    EXPECT_EQ(e.tipo(), ErroreRete::Tipo::tls) << e.what();
  }
  s.stop();
  t.join();
}

TEST(Http, FunzioniDiIndirizzo) {
  using namespace core::http;
  EXPECT_EQ(codifica("a b/é~_.-"), "a%20b%2F%C3%A9~_.-");
  EXPECT_EQ(con_query("https://h/p", {}), "https://h/p");
  EXPECT_EQ(con_query("https://h/p?x=1", {{"y", "2 3"}}), "https://h/p?x=1&y=2%203");
  // For messages the user part, the query and the fragment go; the port stays.
  EXPECT_EQ(url_per_messaggi("https://u:pw@h.example:8443/a/b?token=s#f"), "https://h.example:8443/a/b");
  EXPECT_TRUE(host_loopback("http://127.0.0.1:8080/api"));
  EXPECT_TRUE(host_loopback("http://127.5.0.9/api"));
  EXPECT_TRUE(host_loopback("http://[::1]:99/"));
  EXPECT_TRUE(host_loopback("http://LOCALHOST/"));
  // This and the next begin like a loopback address without being one: here it is the start of a
  // longer domain name, there it is the user part before the @.
  EXPECT_FALSE(host_loopback("http://127.0.0.1.evil.example/"));
  EXPECT_FALSE(host_loopback("http://127.0.0.1@evil.example/"));
  EXPECT_FALSE(host_loopback("https://api.cardtrader.com/api/v2"));
  EXPECT_TRUE(intestazione_segreta("authorization"));
  EXPECT_TRUE(intestazione_segreta("X-Sync-Token"));
  EXPECT_FALSE(intestazione_segreta("Accept-Encoding"));
}

TEST(Http, RisolviLocation) {
  using core::http::risolvi;
  // Relative targets start from the directory of the base's path, without its file name or query.
  // Two levels up from there is the root, so ../../x gives a path that begins at /x; scheme, host
  // and port are kept unless the target names its own.
  const std::string base = "https://h.example:8443/brivalto/api/stato.php?x=1";
  struct Caso {
    const char* nome;
    const char* location;
    const char* atteso;
  };
  const Caso casi[] = {
      {"assoluto", "https://altro.example/p/q.php", "https://altro.example/p/q.php"},
      {"senza schema", "//altro.example:99/p", "https://altro.example:99/p"},
      {"dalla radice", "/nuovo/stato.php", "https://h.example:8443/nuovo/stato.php"},
      {"relativo", "v2/stato.php", "https://h.example:8443/brivalto/api/v2/stato.php"},
      {"risalendo", "../../x/stato.php?y=2", "https://h.example:8443/x/stato.php?y=2"},
      {"spazi intorno", "  /a.php \r", "https://h.example:8443/a.php"},
  };
  for (const auto& c : casi) EXPECT_EQ(risolvi(base, c.location), c.atteso) << c.nome;
  EXPECT_THROW(risolvi(base, "http://[::1"), core::http::ErroreRete);
  // True for a step from https to plain http. The scheme is compared without regard to case, and a
  // base that was already plain http has nothing to leave.
  EXPECT_TRUE(core::http::lascia_https(base, "http://h.example:8443/a"));
  EXPECT_FALSE(core::http::lascia_https(base, "HTTPS://altro.example/a"));
  EXPECT_FALSE(core::http::lascia_https("http://127.0.0.1:1/a", "http://127.0.0.1:2/a"));
}

}  // namespace
