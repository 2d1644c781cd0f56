// The control-panel call against a fake panel on 127.0.0.1: the signed body checked by python3,
// the endpoints, redirects followed by hand (and refused off the panel's host or off TLS), the
// failures that only log a warning, and no secret in any log line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>

#include "core/log.h"
#include "job/pubblica_notturno.h"
#include "tests/peers/fake_pannello.h"
#include "tests/peers/server_https.h"
#include "tests/support/supporto.h"

namespace {

namespace pub = core::pubblica;
using json = prova::FakePannello::json;

// The secrets have values that no expected text contains, so either one in a log line can only
// have come from the environment given to the call.
const std::string PASSWORD = "Pw-Ftp-71d0";
const std::string TOKEN = "Tok-Ct-5b2e";

// Whole seconds since the epoch, cut and not rounded. The signed body's "ts" is compared with two
// of these readings, so both sides must use the same unit.
long long adesso() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Address and secret come from the fake itself, so the signature matches unless a test changes one
// of them. The address already ends in "/api", which is why requests land on paths such as
// /api/rapporto.php. The other two secrets are there for nessun_segreto to look for.
pub::Ambiente ambiente_di(const prova::FakePannello& p) {
  pub::Ambiente a;
  a.pannello_url = p.url();
  a.pannello_segreto = p.segreto();
  a.ftp.password = PASSWORD;
  a.cardtrader_token = TOKEN;
  return a;
}

// Keeps the order of the log and drops the other levels, so a test can count warnings whatever
// else was logged.
std::vector<core::log::Riga> avvisi(const core::log::Cattura& log) {
  std::vector<core::log::Riga> r;
  for (const auto& riga : log.righe())
    if (riga.livello == core::log::Livello::warning) r.push_back(riga);
  return r;
}

// Looks for each of the three secrets in each logged text. The panel secret must not be empty,
// since an empty string is found at position 0 of any text and the check would fail. An empty log
// passes, so the callers also use causa_dell_avviso, which demands a warning.
void nessun_segreto(const core::log::Cattura& log, const pub::Ambiente& a) {
  for (const auto& t : log.testi())
    for (const std::string& s : {a.pannello_segreto, PASSWORD, TOKEN}) EXPECT_EQ(t.find(s), std::string::npos) << t;
}

// The cause inside the one warning of a failed call.
std::string causa_dell_avviso(const core::log::Cattura& log) {
  const auto v = avvisi(log);
  // ADD_FAILURE and a return take the place of ASSERT, which needs a function returning void. The
  // empty result then makes the caller's own search for a cause fail as well.
  if (v.size() != 1) {
    ADD_FAILURE() << v.size() << " avvisi";
    return {};
  }
  EXPECT_EQ(v[0].logger, "pubblica");
  const std::string inizio = "pannello non raggiungibile (", fine = "): continuo";
  const std::string& t = v[0].testo;
  // The length is tested before the ending: in a text shorter than the suffix, t.size() -
  // fine.size() would wrap round, and in one slightly longer the prefix and suffix could share
  // characters.
  if (t.rfind(inizio, 0) != 0 || t.size() < inizio.size() + fine.size() ||
      t.compare(t.size() - fine.size(), fine.size(), fine) != 0) {
    ADD_FAILURE() << t;
    return {};
  }
  // For "pannello non raggiungibile (HTTP 500): continuo" this leaves "HTTP 500".
  return t.substr(inizio.size(), t.size() - inizio.size() - fine.size());
}

TEST(Pannello, CorpoFirmatoComePythonLoScriveELoVerifica) {
  prova::FakePannello p;
  const auto a = ambiente_di(p);
  // Values on which JSON writers tend to differ. Python writes 0.1 + 0.2 as 0.30000000000000004,
  // 1e-7 as 1e-07 and 1e16 as 1e+16. The Japanese text, the guillemets, the null and the empty
  // list must also come out as Python writes them.
  const json dati = {
      {"esito", "avvisi"},
      {"versione", "2026.12.16"},
      {"avvisi", {"Espansioni giapponesi/cinesi senza logo (1): jp-sv9 (バトルパートナーズ) – «Pokémon»"}},
      {"durata_s", 3725},
      {"quota", 0.1 + 0.2},
      {"piccolo", 1e-7},
      {"grande", 1e16},
      {"run_url", nullptr},
      {"abbinamenti", {{"senza_cm", 0}, {"espansioni_nuove", json::array()}}}};
  // The clock is read on both sides of the call, so "ts" can be checked as a range without faking
  // the time.
  const long long prima = adesso();
  const auto r = pub::pannello(a, "rapporto", dati);
  const long long dopo = adesso();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json({{"ok", true}}));

  const auto viste = p.richieste();
  // Must stop the test here, because viste[0] does not exist when nothing arrived.
  ASSERT_EQ(viste.size(), 1u);
  const auto& q = viste[0];
  EXPECT_EQ(q.path, "/api/rapporto.php");
  EXPECT_EQ(q.header("Content-Type"), "application/json");
  EXPECT_EQ(q.header("User-Agent"), "Brivalto-job");

  // Written apart from the C++ code: the panel's side of the contract, in Python.
  const auto py = prova::python("SEGRETO = " + json(a.pannello_segreto).dump() + "\n" + R"PY(
import hashlib, hmac, json, sys
corpo = sys.stdin.buffer.read()
doc = json.loads(corpo.decode("utf-8"))
print(hmac.new(SEGRETO.encode("utf-8"), corpo, hashlib.sha256).hexdigest())
print(json.dumps(doc, ensure_ascii=False).encode("utf-8") == corpo)
print(" ".join(doc))
print(doc["ts"], type(doc["ts"]).__name__)
)PY",
                                q.corpo);
  // Without this stop, a script that failed would have its error text read as signature and keys.
  ASSERT_EQ(py.codice, 0) << py.testo;
  // The script prints four lines. The first three are read whole, since the list of keys contains
  // spaces; the last is split into the number and its type name.
  std::istringstream righe(py.testo);
  std::string firma, uguale, chiavi, ts, tipo;
  std::getline(righe, firma);
  std::getline(righe, uguale);
  std::getline(righe, chiavi);
  righe >> ts >> tipo;
  EXPECT_EQ(q.header("X-Firma"), firma);
  // "True" means that parsing the body and dumping it again in Python gives the same bytes, so
  // separators, number format and unescaped UTF-8 all agree.
  EXPECT_EQ(uguale, "True") << q.corpo;
  // The call puts "azione" and "ts" first, then the caller's keys in the order given, not sorted.
  EXPECT_EQ(chiavi, "azione ts esito versione avvisi durata_s quota piccolo grande run_url abbinamenti");
  // The type needs its own check: std::stoll stops at a decimal point, so a float would pass the
  // two range checks below.
  EXPECT_EQ(tipo, "int");
  EXPECT_GE(std::stoll(ts), prima);
  EXPECT_LE(std::stoll(ts), dopo);
  EXPECT_NE(q.corpo.find("バトルパートナーズ"), std::string::npos);
}

TEST(Pannello, UnEndpointPerAzione) {
  struct Caso {
    const char* azione;
    const char* file;
  };
  // "errore" has no file of its own and shares rapporto.php with "rapporto".
  const Caso casi[] = {{"stato", "stato.php"},
                       {"abbinamenti", "abbinamenti.php"},
                       {"rapporto", "rapporto.php"},
                       {"errore", "rapporto.php"}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.azione);
    const std::string atteso = std::string("https://pannello.example/brivalto/api/") + c.file;
    EXPECT_EQ(pub::endpoint_pannello("https://pannello.example/brivalto/api", c.azione), atteso);
    EXPECT_EQ(pub::endpoint_pannello("https://pannello.example/brivalto/api/", c.azione), atteso);
  }

  // Against the panel, with a trailing "/" on its address: each action reaches its file, and the
  // replies come back as the panel wrote them.
  prova::FakePannello p;
  p.imposta_pausa(true);
  // The second decision has a null id and no "var". The reply must keep the null as null and must
  // not gain the absent key.
  const json decisioni = {{{"carta", "sv1-1"}, {"fonte", "cardtrader"}, {"id", 123}, {"var", "reverse"}},
                          {{"carta", "sv1-2"}, {"fonte", "cardmarket"}, {"id", nullptr}}};
  p.imposta_decisioni(decisioni);
  p.imposta_ts("2026-12-16T21:00:00+00:00");
  auto a = ambiente_di(p);
  a.pannello_url += "/";
  EXPECT_EQ(pub::pannello(a, "stato"), json({{"pausa", true}}));
  EXPECT_EQ(pub::pannello(a, "abbinamenti"), json({{"decisioni", decisioni}, {"ts", "2026-12-16T21:00:00+00:00"}}));
  EXPECT_EQ(pub::pannello(a, "rapporto", {{"esito", "errore"}, {"errore", "x"}}), json({{"ok", true}}));
  std::vector<std::string> percorsi, azioni;
  for (const auto& q : p.richieste()) {
    percorsi.push_back(q.path);
    azioni.push_back(json::parse(q.corpo)["azione"].get<std::string>());
  }
  // The address ended in "/api/", so a plain join would show up here as "/api//stato.php".
  EXPECT_EQ(percorsi, (std::vector<std::string>{"/api/stato.php", "/api/abbinamenti.php", "/api/rapporto.php"}));
  EXPECT_EQ(azioni, (std::vector<std::string>{"stato", "abbinamenti", "rapporto"}));
  ASSERT_EQ(p.rapporti().size(), 1u);
  // The "ts" is copied from the request, as its value can't be known beforehand. Comparing dumped
  // text and not objects also checks the order of the keys.
  EXPECT_EQ(p.rapporti()[0].dump(), R"({"azione":"rapporto","ts":)" + json::parse(p.richieste()[2].corpo)["ts"].dump() +
                                        R"(,"esito":"errore","errore":"x"})");
}

TEST(Pannello, RedirectSeguitiConLoStessoCorpoFirmato) {
  struct Caso {
    const char* nome;
    int status;
    std::string location;  // "{base}" is the fake's http://127.0.0.1:PORT, "{host}" its 127.0.0.1:PORT
    const char* percorso;  // where the second request lands
  };
  // Each location is resolved against /api/stato.php, the first request's path:
  // "../nuovo/stato.php" leaves /api, while "stato2/stato.php" stays under it.
  const Caso casi[] = {
      {"302 relativo", 302, "../nuovo/stato.php", "/nuovo/stato.php"},
      {"301 dalla radice", 301, "/altro/stato.php", "/altro/stato.php"},
      {"303 assoluto", 303, "{base}/assoluto/stato.php", "/assoluto/stato.php"},
      {"307 senza schema", 307, "//{host}/senza-schema/stato.php", "/senza-schema/stato.php"},
      {"308 nella stessa cartella", 308, "stato2/stato.php", "/api/stato2/stato.php"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::FakePannello p;
    p.imposta_pausa(true);
    // The port is known only once this case's fake exists, so the placeholders are filled in here.
    // Both are 6 characters long, hence the 6 in replace.
    auto sostituisci = [&](std::string s) {
      const std::string host = p.indirizzo().substr(std::string("http://").size());
      if (auto i = s.find("{base}"); i != std::string::npos) s.replace(i, 6, p.indirizzo());
      if (auto i = s.find("{host}"); i != std::string::npos) s.replace(i, 6, host);
      return s;
    };
    p.reindirizza({{c.status, sostituisci(c.location), ""}});
    EXPECT_EQ(pub::pannello(ambiente_di(p), "stato"), json({{"pausa", true}}));
    const auto viste = p.richieste();
    ASSERT_EQ(viste.size(), 2u);
    EXPECT_EQ(viste[1].path, c.percorso);
    // HTTP clients commonly turn a POST into a GET without a body after a 301, 302 or 303. Here
    // the same bytes must be sent again, with the same "ts", or the signature would no longer
    // match them.
    EXPECT_EQ(viste[1].corpo, viste[0].corpo);
    EXPECT_EQ(viste[1].header("X-Firma"), viste[0].header("X-Firma"));
    EXPECT_EQ(viste[1].header("Content-Type"), "application/json");
    EXPECT_EQ(viste[1].header("User-Agent"), "Brivalto-job");
  }
}

TEST(Pannello, QuattroRichiesteAlPiuLUltimaRispostaComunque) {
  // Five redirects are queued although four requests are allowed, so one hop too many would show
  // as a fifth request. Requests one to three are sent on to giro1, giro2 and giro3; the fourth
  // gets the redirect to giro4, whose body is taken as the reply despite its status.
  const std::vector<prova::FakePannello::Redirect> giri = {
      {302, "/giro1/stato.php", ""}, {302, "/giro2/stato.php", ""},
      {307, "/giro3/stato.php", ""}, {302, "/giro4/stato.php", R"({"quarta": "risposta"})"},
      {302, "/giro5/stato.php", ""},
  };
  {
    prova::FakePannello p;
    p.reindirizza(giri);
    core::log::Cattura log;
    EXPECT_EQ(pub::pannello(ambiente_di(p), "stato"), json({{"quarta", "risposta"}}));
    EXPECT_EQ(p.richieste().size(), 4u);
    EXPECT_TRUE(avvisi(log).empty());
  }
  {
    // The fourth answer is a redirect without a JSON body: the call fails.
    auto senza_json = giri;
    senza_json[3].corpo = "<html>Moved</html>";
    prova::FakePannello p;
    p.reindirizza(senza_json);
    core::log::Cattura log;
    EXPECT_FALSE(pub::pannello(ambiente_di(p), "stato"));
    EXPECT_EQ(p.richieste().size(), 4u);
    EXPECT_NE(causa_dell_avviso(log).find("risposta non JSON"), std::string::npos);
  }
}

TEST(Pannello, RedirectVersoUnAltroHostRifiutato) {
  prova::FakePannello p, altro;
  struct Caso {
    const char* nome;
    std::string location;
  };
  // The host is compared as written, port included: localhost is refused although it reaches the
  // same fake as 127.0.0.1. The location without a scheme takes http from the request.
  const Caso casi[] = {
      {"altra porta", altro.url() + "/stato.php"},
      {"altra porta senza schema", "//127.0.0.1:" + std::to_string(altro.porta()) + "/api/stato.php"},
      {"altro nome", "http://localhost:" + std::to_string(p.porta()) + "/api/stato.php"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    p.reindirizza({{302, c.location, ""}});
    const auto a = ambiente_di(p);
    core::log::Cattura log;
    // The fake serves all three cases and keeps its list of requests, so each case counts from
    // here. The one added request is the call that received the redirect.
    const auto prima = p.richieste().size();
    EXPECT_FALSE(pub::pannello(a, "rapporto", {{"esito", "ok"}}));
    EXPECT_EQ(p.richieste().size(), prima + 1);
    EXPECT_NE(causa_dell_avviso(log).find("reindirizzamento verso un altro host rifiutato"), std::string::npos);
    nessun_segreto(log, a);
  }
  EXPECT_TRUE(altro.richieste().empty());
}

TEST(Pannello, RedirectDaHttpsAHttpRifiutato) {
  prova::ServerHttps s;
  // Atomic because the handlers run on the server's threads while the test reads the count on its
  // own.
  std::atomic<int> viste = 0;
  s.server().Post("/api/stato.php", [&](const httplib::Request&, httplib::Response& res) {
    ++viste;
    res.set_content(R"({"pausa": false})", "application/json");
  });
  // The same host and port, only without TLS.
  s.server().Post("/giu/stato.php", [&](const httplib::Request&, httplib::Response& res) {
    ++viste;
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:" + std::to_string(s.porta()) + "/api/stato.php");
  });
  s.avvia();
  pub::Ambiente a;
  a.pannello_segreto = "segreto-https-1a";
  a.pannello_ca_file = s.ca_file();
  a.pannello_url = s.indirizzo() + "/api";
  EXPECT_EQ(pub::pannello(a, "stato"), json({{"pausa", false}}));  // the server is trusted

  // The call above succeeded over TLS with the same CA file, so a failure from here on can't come
  // from the certificate.
  a.pannello_url = s.indirizzo() + "/giu";
  core::log::Cattura log;
  EXPECT_FALSE(pub::pannello(a, "stato"));
  // One request from the successful call and one that received the redirect. The port speaks TLS,
  // so a plain attempt would fail without being counted; only the cause checked next tells a
  // refusal from such an attempt.
  EXPECT_EQ(viste.load(), 2);
  EXPECT_NE(causa_dell_avviso(log).find("reindirizzamento da https a un indirizzo non cifrato rifiutato"),
            std::string::npos);
}

TEST(Pannello, FallimentiSoloUnAvvisoSenzaSegreti) {
  struct Caso {
    const char* nome;
    int status;
    std::string corpo;
    const char* causa;
  };
  // The 500 carries a valid JSON object and still fails on its status, while "[1, 2]" parses with
  // status 200 and fails because it is not an object.
  const Caso casi[] = {
      {"corpo non JSON", 200, "<html>pannello in manutenzione</html>", "risposta non JSON"},
      {"errore del server", 500, R"({"errore": "db"})", "HTTP 500"},
      {"rifiuto", 404, "", "HTTP 404"},
      {"lista invece di oggetto", 200, "[1, 2]", "la risposta non è un oggetto JSON"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::FakePannello p;
    p.rispondi("rapporto", c.status, c.corpo);
    auto a = ambiente_di(p);
    // Every secret in the address, so that the error text carries them all.
    a.pannello_url += "/" + PASSWORD + "/" + TOKEN + "/" + a.pannello_segreto;
    core::log::Cattura log;
    EXPECT_FALSE(pub::pannello(a, "rapporto", {{"esito", "ok"}}));
    // One request only: a failed call is not tried again.
    ASSERT_EQ(p.richieste().size(), 1u);
    const std::string causa = causa_dell_avviso(log);
    EXPECT_NE(causa.find(c.causa), std::string::npos) << causa;
    EXPECT_NE(causa.find("/api/***/***/***/rapporto.php"), std::string::npos) << causa;
    nessun_segreto(log, a);
  }
  {
    SCOPED_TRACE("firma sbagliata");
    prova::FakePannello p;
    auto a = ambiente_di(p);
    // The fake goes on checking with its own secret, so the signature made with this one doesn't
    // match and the answer is 403.
    a.pannello_segreto = "un-altro-segreto";
    core::log::Cattura log;
    EXPECT_FALSE(pub::pannello(a, "stato"));
    EXPECT_NE(causa_dell_avviso(log).find("HTTP 403"), std::string::npos);
    nessun_segreto(log, a);
  }
  {
    SCOPED_TRACE("nessuno in ascolto");
    std::string url;
    {
      // The fake lives only inside this block. Its destruction leaves an address whose port has
      // just been given up.
      prova::FakePannello chiuso;
      url = chiuso.url();
    }
    pub::Ambiente a;
    a.pannello_url = url;
    a.pannello_segreto = "segreto";
    core::log::Cattura log;
    EXPECT_FALSE(pub::pannello(a, "stato"));
    EXPECT_NE(causa_dell_avviso(log).find("connessione non riuscita"), std::string::npos);
  }
}

TEST(Pannello, SenzaIndirizzoOSegretoNienteParte) {
  prova::FakePannello p;
  struct Caso {
    const char* nome;
    std::string url, segreto;
  };
  // In the first case the address is live, so a request sent without a secret would be recorded by
  // the fake and caught after the loop.
  const Caso casi[] = {{"senza segreto", p.url(), ""}, {"senza indirizzo", "", p.segreto()}, {"niente", "", ""}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    pub::Ambiente a;
    a.pannello_url = c.url;
    a.pannello_segreto = c.segreto;
    core::log::Cattura log;
    EXPECT_FALSE(pub::pannello(a, "rapporto", {{"esito", "ok"}}));
    // Unlike a failed call, one that lacks its settings leaves no line at any level.
    EXPECT_TRUE(log.righe().empty());
  }
  EXPECT_TRUE(p.richieste().empty());
}

TEST(Pannello, SenzaSegreti) {
  pub::Ambiente a;
  // "abc" also lies inside the panel secret. If it were masked first, "xabcx" would become "x***x"
  // and show the outer characters. The lone "ab" in the text is only part of a secret and stays.
  a.ftp.password = "abc";
  a.pannello_segreto = "xabcx";
  a.cardtrader_token = "";
  // The longer secret holds the shorter one: it goes whole.
  EXPECT_EQ(pub::senza_segreti("xabcx, abc e ab", a), "***, *** e ab");
  // Empty secrets mask nothing.
  EXPECT_EQ(pub::senza_segreti("niente da nascondere", pub::Ambiente{}), "niente da nascondere");
}

}  // namespace
