// Extra trust for one certificate file: the local HTTPS server is reached, while host-name and
// chain checks stay on for everything else.
#include <gtest/gtest.h>

#include "core/http.h"
#include "tests/peers/server_https.h"
#include "tests/support/supporto.h"

namespace {

using core::http::Client;
using core::http::ErroreRete;

void rispondi(prova::ServerHttps& s) {
  s.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  s.avvia();
}

ErroreRete::Tipo errore_di(Client& c, const std::string& url) {
  try {
    c.get(url);
  } catch (const ErroreRete& e) {
    return e.tipo();
  }
  return ErroreRete::Tipo::altro;
}

TEST(HttpCa, CertificatoAggiuntoFidato) {
  prova::ServerHttps s;
  rispondi(s);
  Client c({.ca_file = s.ca_file()});
  const auto r = c.get(s.indirizzo() + "/x");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "ok");
  // The system's trust is still there besides it: a client without the file refuses the same peer.
  Client senza;
  EXPECT_EQ(errore_di(senza, s.indirizzo() + "/x"), ErroreRete::Tipo::tls);
}

TEST(HttpCa, NomeDiversoRifiutatoAncheSeFidato) {
  prova::ServerHttps s("DNS:altro.example");
  rispondi(s);
  Client c({.ca_file = s.ca_file()});
  EXPECT_EQ(errore_di(c, s.indirizzo() + "/x"), ErroreRete::Tipo::tls);
}

TEST(HttpCa, UnAltroCertificatoNonBasta) {
  prova::ServerHttps s, altro;
  rispondi(s);
  Client c({.ca_file = altro.ca_file()});
  EXPECT_EQ(errore_di(c, s.indirizzo() + "/x"), ErroreRete::Tipo::tls);
}

TEST(HttpCa, FileIlleggibileRifiutato) {
  prova::ServerHttps s;
  rispondi(s);
  prova::CartellaTemp t;
  prova::scrivi_file(t.file("vuoto.pem"), "non un certificato\n");
  for (const std::string& f : {t.file("manca.pem"), t.file("vuoto.pem")}) {
    Client c({.ca_file = f});
    EXPECT_EQ(errore_di(c, s.indirizzo() + "/x"), ErroreRete::Tipo::tls) << f;
  }
}

}  // namespace
