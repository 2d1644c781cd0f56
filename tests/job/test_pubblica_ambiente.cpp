// The night's environment: each variable's value as read, its default, and the exact message of a
// malformed one, which never quotes a secret.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/importers/cardtrader.h"
#include "job/pubblica_notturno.h"
#include "tests/support/supporto.h"

namespace {

namespace pub = core::pubblica;
using Variabili = std::map<std::string, std::string>;

// Answers each lookup from the map instead of the process environment, so a test fixes what the
// reader sees. A name absent from the map gives nullopt and a name mapped to "" gives an empty
// string; the two stay distinct up to leggi_ambiente, which is where NienteImpostato checks that
// they come out alike.
pub::Ambiente leggi(const Variabili& v) {
  return pub::leggi_ambiente([&](const char* nome) -> std::optional<std::string> {
    auto it = v.find(nome);
    if (it == v.end()) return std::nullopt;
    return it->second;
  });
}

// Returns the text of the core::Errore that reading raises, or "" when the values are accepted.
// Since no expected message in ValoriNonValidi is empty, a value wrongly accepted fails the
// comparison there. An exception of another type is not caught and fails the test by itself.
std::string errore(const Variabili& v) {
  try {
    leggi(v);
    return "";
  } catch (const core::Errore& e) {
    return e.what();
  }
}

TEST(Ambiente, NienteImpostato) {
  const auto a = leggi({});
  // Unset variables come back in one of three shapes: an empty string, a fixed default (the FTP
  // directory and the base address), or nullopt for the token and the run address.
  EXPECT_EQ(a.ftp.host, "");
  EXPECT_EQ(a.ftp.ca_file, "");
  EXPECT_EQ(a.ftp_dir, "/brivalto/catalogo");
  EXPECT_EQ(a.cardtrader_token, std::nullopt);
  EXPECT_EQ(a.base_url, "https://www.brivalto.it/brivalto/catalogo");
  EXPECT_EQ(a.pannello_url, "");
  EXPECT_EQ(a.pannello_segreto, "");
  EXPECT_EQ(a.run_url, std::nullopt);
  EXPECT_EQ(a.tcgdex_url, "");
  EXPECT_EQ(a.cardtrader_url, "");
  EXPECT_EQ(a.cardmarket_url, "");
  // Empty counts as unset.
  const auto vuote = leggi({{"FTP_HOST", ""},
                            {"FTP_DIR", ""},
                            {"CARDTRADER_TOKEN", ""},
                            {"BASE_URL", ""},
                            {"RUN_URL", ""},
                            {"FTP_CA_FILE", ""},
                            {"CARDTRADER_URL", ""}});
  // The lookup hands these over as present but empty, so it is leggi_ambiente that has to turn ""
  // into the same default or nullopt as a missing name.
  EXPECT_EQ(vuote.ftp.host, "");
  EXPECT_EQ(vuote.ftp_dir, "/brivalto/catalogo");
  EXPECT_EQ(vuote.cardtrader_token, std::nullopt);
  EXPECT_EQ(vuote.base_url, "https://www.brivalto.it/brivalto/catalogo");
  EXPECT_EQ(vuote.run_url, std::nullopt);
}

TEST(Ambiente, ValoriLetti) {
  prova::CartellaTemp t;
  // FTP_CA_FILE must name an existing regular file: a missing path and a directory are refused in
  // ValoriNonValidi. One PEM header line is enough here, so reading the environment does not need
  // a whole certificate.
  prova::scrivi_file(t.file("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
  using Campo = std::function<std::string(const pub::Ambiente&)>;
  // One variable, its text, and the function that picks the field where the text must arrive. For
  // the optional fields the picker falls back to "-", which equals no expected value, so a lost
  // variable shows as a mismatch.
  struct Caso {
    const char* variabile;
    std::string valore;
    Campo campo;
  };
  const Campo host = [](const auto& a) { return a.ftp.host; };
  const Campo base = [](const auto& a) { return a.base_url; };
  const Campo pannello = [](const auto& a) { return a.pannello_url; };
  const Campo tcgdex = [](const auto& a) { return a.tcgdex_url; };
  const Campo cardtrader = [](const auto& a) { return a.cardtrader_url; };
  const Campo cardmarket = [](const auto& a) { return a.cardmarket_url; };
  const Caso casi[] = {
      {"FTP_HOST", "ftp.sito.it", host},
      {"FTP_HOST", "ftp.sito.it:2121", host},
      {"FTP_HOST", "127.0.0.1:65535", host},
      {"FTP_USER", "brivalto@sito.it", [](const auto& a) { return a.ftp.user; }},
      {"FTP_PASSWORD", "p4ss «è» con spazi", [](const auto& a) { return a.ftp.password; }},
      {"FTP_DIR", "/www.sito.it/brivalto/catalogo", [](const auto& a) { return a.ftp_dir; }},
      {"FTP_DIR", "catalogo", [](const auto& a) { return a.ftp_dir; }},
      {"FTP_CA_FILE", t.file("ca.pem"), [](const auto& a) { return a.ftp.ca_file; }},
      {"CARDTRADER_TOKEN", "eyJhbGciOi.J9.x", [](const auto& a) { return a.cardtrader_token.value_or("-"); }},
      {"BASE_URL", "https://cdn.sito.it/catalogo", base},
      {"BASE_URL", "http://127.0.0.1:8080/catalogo", base},
      {"BASE_URL", "http://localhost/catalogo", base},
      {"PANNELLO_URL", "https://www.sito.it/brivalto/api/pannello/", pannello},
      {"PANNELLO_SEGRETO", "s3greto condiviso", [](const auto& a) { return a.pannello_segreto; }},
      {"RUN_URL", "https://ci.sito.it/run/42?x=1", [](const auto& a) { return a.run_url.value_or("-"); }},
      {"TCGDEX_URL", "http://127.0.0.1:9000/v2", tcgdex},
      {"TCGDEX_URL", "https://api.tcgdex.net/v2", tcgdex},
      {"CARDTRADER_URL", "http://127.0.0.1:9001/api/v2", cardtrader},
      {"CARDTRADER_URL", core::importers::cardtrader::BASE, cardtrader},
      {"CARDMARKET_URL", "https://downloads.s3.cardmarket.com", cardmarket},
      {"CARDMARKET_URL", "http://[::1]:9002", cardmarket},
  };
  for (const auto& c : casi) {
    // One variable is set at a time, so each must be accepted without the others: PANNELLO_URL,
    // for example, is read with no PANNELLO_SEGRETO beside it.
    const auto a = leggi({{c.variabile, c.valore}});
    // The field must equal the input byte for byte. Nothing is trimmed or normalised: the final
    // slash of PANNELLO_URL stays, and "catalogo" gains no slash in front.
    EXPECT_EQ(c.campo(a), c.valore) << c.variabile << " = " << c.valore;
  }
}

TEST(Ambiente, ValoriNonValidi) {
  struct Caso {
    const char* variabile;
    std::string valore;
    std::string messaggio;
  };
  const Caso casi[] = {
      {"FTP_HOST", "ftp.sito.it:0", "FTP_HOST non valido: «ftp.sito.it:0»"},
      {"FTP_HOST", "ftp.sito.it:65536", "FTP_HOST non valido: «ftp.sito.it:65536»"},
      {"FTP_HOST", "ftp.sito.it:", "FTP_HOST non valido: «ftp.sito.it:»"},
      {"FTP_HOST", "ftp://ftp.sito.it", "FTP_HOST non valido: «ftp://ftp.sito.it»"},
      {"FTP_HOST", "a b", "FTP_HOST non valido: «a b»"},
      {"FTP_HOST", "ftp.sito.it\r\nUSER x", "FTP_HOST non valido: «ftp.sito.it??USER x»"},
      {"FTP_USER", "u\nPASS x", "FTP_USER non valido: «u?PASS x»"},
      {"FTP_DIR", "/brivalto/../etc", "FTP_DIR non valido: «/brivalto/../etc»"},
      {"FTP_DIR", "/brivalto/cat alogo", "FTP_DIR non valido: «/brivalto/cat alogo»"},
      {"FTP_DIR", "/", "FTP_DIR non valido: «/»"},
      {"FTP_CA_FILE", "/non/esiste/ca.pem", "FTP_CA_FILE non valido: «/non/esiste/ca.pem»"},
      {"FTP_CA_FILE", "/tmp", "FTP_CA_FILE non valido: «/tmp»"},
      {"BASE_URL", "http://www.brivalto.it/catalogo", "BASE_URL non valido: «http://www.brivalto.it/catalogo»"},
      {"BASE_URL", "ftp://www.brivalto.it/catalogo", "BASE_URL non valido: «ftp://www.brivalto.it/catalogo»"},
      {"BASE_URL", "www.brivalto.it/catalogo", "BASE_URL non valido: «www.brivalto.it/catalogo»"},
      {"BASE_URL", "http://127.0.0.1.sito.it/x", "BASE_URL non valido: «http://127.0.0.1.sito.it/x»"},
      {"PANNELLO_URL", "http://pannello.sito.it/api", "PANNELLO_URL non valido: «http://pannello.sito.it/api»"},
      {"PANNELLO_URL", "https://sito.it/a b", "PANNELLO_URL non valido: «https://sito.it/a b»"},
      {"TCGDEX_URL", "http://api.tcgdex.net/v2", "TCGDEX_URL non valido: «http://api.tcgdex.net/v2»"},
      {"CARDMARKET_URL", "https://", "CARDMARKET_URL non valido: «https://»"},
      // CardTrader's token may only go to CardTrader or to this machine.
      {"CARDTRADER_URL", "https://api.altro.it/api/v2", "CARDTRADER_URL non valido: «https://api.altro.it/api/v2»"},
      {"CARDTRADER_URL", "http://api.cardtrader.com/api/v2",
       "CARDTRADER_URL non valido: «http://api.cardtrader.com/api/v2»"},
      // Secrets are named, never quoted.
      {"FTP_PASSWORD", "Segreto-A\r\nDELE x", "FTP_PASSWORD non valido"},
      {"PANNELLO_SEGRETO", std::string("Segreto-B\0x", 11), "PANNELLO_SEGRETO non valido"},
      {"CARDTRADER_TOKEN", "Segreto-C\nX-Altro: 1", "CARDTRADER_TOKEN non valido"},
  };
  // The whole message is compared, not a part of it, so a secret added to the text of the last
  // three rows would fail here.
  for (const auto& c : casi) EXPECT_EQ(errore({{c.variabile, c.valore}}), c.messaggio) << c.variabile;
}

// The process environment is what the program reads by default.
TEST(Ambiente, DalProcesso) {
  ::setenv("FTP_DIR", "/altrove/catalogo", 1);
  ::setenv("RUN_URL", "", 1);
  // Without an argument the reader goes to the process environment. The variables are removed
  // right after the read, so later tests in the same process do not inherit them, and the checks
  // below rely on values the result keeps for itself.
  const auto a = pub::leggi_ambiente();
  ::unsetenv("FTP_DIR");
  ::unsetenv("RUN_URL");
  // The value differs from the default "/brivalto/catalogo", so a match can come only from the
  // variable set above.
  EXPECT_EQ(a.ftp_dir, "/altrove/catalogo");
  // RUN_URL was set but empty: the rule that empty counts as unset holds for the real environment
  // too.
  EXPECT_EQ(a.run_url, std::nullopt);
}

}  // namespace
