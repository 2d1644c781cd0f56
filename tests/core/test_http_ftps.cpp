// The FTPS operations of core::http against a real vsftpd (TLS forced on login and data), with the
// server's folder checked on disk; and the same-host rule for followed redirects.
#include <gtest/gtest.h>

#include <string>

#include "core/http.h"
#include "tests/peers/server_ftps.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

namespace http = core::http;
namespace fs = std::filesystem;

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in the TEST
// body and before the server is built. Moved into a helper, it would leave the helper alone and
// the test would carry on.
#define SERVE_VSFTPD \
  if (!prova::ServerFtps::disponibile()) GTEST_SKIP() << "vsftpd needs root and the ftp user"

// Trusts the certificate file of this one server, so a client made here cannot be reused with
// another ServerFtps instance.
http::Client client_per(const prova::ServerFtps& s) { return http::Client({.ca_file = s.ca_file()}); }

TEST(HttpFtps, TrasferimentiCartelleENomiSulDisco) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  auto c = client_per(s);
  c.ftps_apri(s.conto());

  // Binary bytes: CR LF, NUL and high bytes come through unchanged.
  const std::string binario = std::string("a\r\nb\n\0\xff\x80z", 10);
  c.ftps_crea_cartella("/brivalto/catalogo");
  c.ftps_entra("/brivalto/catalogo");
  c.ftps_invia("/brivalto/catalogo/dati.bin.part", binario);
  c.ftps_rinomina("/brivalto/catalogo/dati.bin.part", "/brivalto/catalogo/dati.bin");
  // The expected bytes are the nine written in the literal plus its closing NUL, hence the length
  // of 10. Comparing with the file on disk separates a wrong upload from a wrong download, which
  // the read below could hide if both altered the bytes alike.
  EXPECT_EQ(prova::leggi_file(s.radice() / "brivalto/catalogo/dati.bin"), binario);
  // The rename has to move the file: a leftover .part here would also show up in the listing
  // further down.
  EXPECT_FALSE(fs::exists(s.radice() / "brivalto/catalogo/dati.bin.part"));
  EXPECT_EQ(c.ftps_leggi("/brivalto/catalogo/dati.bin", 100), binario);

  // A file larger than one block, sent from disk.
  prova::CartellaTemp locale;
  std::string grande;
  // 7 shares no factor with 256, so the pattern runs through the 256 byte values before repeating,
  // CR, LF and NUL among them.
  for (int i = 0; i < 200000; ++i) grande += static_cast<char>(i * 7 % 256);
  prova::scrivi_file(locale.file("grande.gz"), grande);
  c.ftps_invia_file("/brivalto/catalogo/grande.gz", locale.file("grande.gz"));
  EXPECT_EQ(prova::leggi_file(s.radice() / "brivalto/catalogo/grande.gz"), grande);

  auto nomi = c.ftps_elenca("/brivalto/catalogo");
  // The order of a listing is up to the server, so the names are sorted before the comparison. The
  // exact match also shows that they come without their folder and without "." or "..".
  std::sort(nomi.begin(), nomi.end());
  EXPECT_EQ(nomi, (std::vector<std::string>{"dati.bin", "grande.gz"}));

  // Paths from the login folder (the chroot's root for this account) reach the same files.
  EXPECT_EQ(c.ftps_leggi("brivalto/catalogo/dati.bin", 100), binario);

  c.ftps_elimina("/brivalto/catalogo/dati.bin");
  EXPECT_FALSE(fs::exists(s.radice() / "brivalto/catalogo/dati.bin"));

  // The server's refusals carry its reply code: a missing file or folder is a permanent one.
  struct Caso {
    const char* nome;
    // Holds the client by reference, so the cases run in order on the same open connection as the
    // steps above.
    std::function<void()> fai;
  };
  const Caso casi[] = {
      {"delete a missing file", [&] { c.ftps_elimina("/brivalto/catalogo/manca.gz"); }},
      {"enter a missing folder", [&] { c.ftps_entra("/brivalto/manca"); }},
      {"read a missing file", [&] { c.ftps_leggi("/brivalto/catalogo/manca.json", 100); }},
      {"create a folder where it may not", [&] { c.ftps_crea_cartella("/vietata"); }},
  };
  // A case that throws something other than ErroreFtp escapes this loop and fails the whole test.
  // ADD_FAILURE, unlike FAIL, lets the remaining cases run when one does not throw.
  for (const auto& caso : casi) {
    try {
      caso.fai();
      ADD_FAILURE() << caso.nome << ": no error";
    } catch (const http::ErroreFtp& e) {
      EXPECT_TRUE(e.permanente()) << caso.nome << ": " << e.codice();
      EXPECT_NE(std::string(e.what()).find("FTPS "), std::string::npos) << e.what();
    }
  }
  // One login so far: the refusals kept the connection, every operation reused it.
  const auto accessi = [&] {
    const auto registro = s.registro();
    std::size_t n = 0;
    // Restarting the search one character past the last match counts each login once. The log is
    // read again on each call, so the count covers the session up to that moment.
    for (auto i = registro.find("OK LOGIN"); i != std::string::npos; i = registro.find("OK LOGIN", i + 1)) ++n;
    return n;
  };
  EXPECT_EQ(accessi(), 1u) << s.registro();

  // A file over the bound is refused; the client then works on a new connection.
  try {
    // The file is 200000 bytes against a limit of 1000, so the transfer has to be given up part
    // way.
    c.ftps_leggi("/brivalto/catalogo/grande.gz", 1000);
    ADD_FAILURE() << "no bound";
  } catch (const http::ErroreRete& e) {
    EXPECT_EQ(e.tipo(), http::ErroreRete::Tipo::troppo_grande) << e.what();
  }
  // 1 << 20 is 1048576, enough for the 200000 bytes. Getting the whole file back shows that
  // nothing of the abandoned transfer leaks into the next one.
  EXPECT_EQ(c.ftps_leggi("/brivalto/catalogo/grande.gz", 1 << 20), grande);
  c.ftps_chiudi();
  // After an explicit close the client must throw and not log in again by itself, unlike after the
  // refused read above.
  EXPECT_THROW(c.ftps_entra(""), http::ErroreRete);  // closed
}

TEST(HttpFtps, NomiConCapoRigaRifiutatiPrimaDiInviare) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  auto c = client_per(s);
  c.ftps_apri(s.conto());
  // FTP commands end at a line break, so the first name would otherwise reach the server as two
  // commands, the second being "DELE x". The NUL case needs the explicit length, because a string
  // built from a plain literal stops at the NUL.
  for (const std::string& nome :
       {std::string("/brivalto/a\r\nDELE x"), std::string("/brivalto/a\nb"), std::string("/brivalto/a\0b", 12)}) {
    EXPECT_THROW(c.ftps_invia(nome, "x"), http::ErroreRete);
    EXPECT_THROW(c.ftps_elimina(nome), http::ErroreRete);
  }
  // No file was created under any shortened form of the names. The fixture has to provide this
  // folder, since fs::is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(s.radice() / "brivalto"));
}

TEST(HttpFtps, PasswordSbagliataSenzaPasswordNelTesto) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  auto c = client_per(s);
  auto conto = s.conto();
  // Just the password differs from the valid account, so the 530 below can be put down to it. The
  // text is distinctive enough to be searched for in the message.
  conto.password = "Sbagliata-Segreta-991";
  try {
    c.ftps_apri(conto);
    FAIL() << "login accepted";
  } catch (const http::ErroreFtp& e) {
    const std::string testo = e.what();
    EXPECT_EQ(e.codice(), 530) << testo;
    EXPECT_EQ(testo.find("Sbagliata-Segreta-991"), std::string::npos) << testo;
    EXPECT_NE(testo.find("accesso rifiutato"), std::string::npos) << testo;
  }
}

TEST(HttpFtps, ServerSenzaTlsRifiutatoSenzaRipiego) {
  SERVE_VSFTPD;
  prova::ServerFtps s({.tls = false});
  auto c = client_per(s);
  try {
    // The account is valid, so the refusal can come from the missing TLS alone.
    c.ftps_apri(s.conto());
    FAIL() << "plain FTP accepted";
  } catch (const http::ErroreRete& e) {
    EXPECT_EQ(e.tipo(), http::ErroreRete::Tipo::tls) << e.what();
    EXPECT_EQ(std::string(e.what()).find(s.password()), std::string::npos);
  }
  // The password never went out in clear: no login reached the server.
  EXPECT_EQ(s.registro().find("LOGIN"), std::string::npos) << s.registro();
}

TEST(HttpFtps, CertificatoNonFidatoRifiutato) {
  SERVE_VSFTPD;
  prova::ServerFtps s;
  http::Client c;  // the test CA not trusted
  try {
    c.ftps_apri(s.conto());
    FAIL() << "unverified certificate accepted";
  } catch (const http::ErroreRete& e) {
    EXPECT_EQ(e.tipo(), http::ErroreRete::Tipo::tls) << e.what();
  }
  // The handshake fails before any credentials are sent, so the server's log has no login attempt,
  // not even a failed one.
  EXPECT_EQ(s.registro().find("LOGIN"), std::string::npos);
}

TEST(HttpRedirect, SoloStessoHost) {
  prova::ServerLocale altro;
  altro.server().Post("/arrivo",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("altro", "text/plain"); });
  altro.avvia();
  prova::ServerLocale s;
  // The handler below captures this by reference. It is declared after s but before the server
  // starts, and has to stay in scope while requests are served.
  const std::string verso_altro = altro.indirizzo() + "/arrivo";
  s.server().Post("/altrove",
                  [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(verso_altro, 307); });
  s.server().Post("/qui", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/arrivo", 307); });
  // Answers at the same path as the other server but with a different text, so the body tells
  // which one was reached. Echoing the request body shows that it was sent again after the 307,
  // which keeps method and body.
  s.server().Post("/arrivo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("qui:" + req.body, "text/plain");
  });
  s.avvia();

  http::Client c;
  // Both flags matter: segui_redirect turns following on, and solo_stesso_host then limits where
  // it may lead.
  auto richiesta = [&](const std::string& path, bool solo) {
    http::Richiesta r;
    r.metodo = "POST";
    r.url = s.indirizzo() + path;
    r.corpo = "corpo";
    r.segui_redirect = true;
    r.solo_stesso_host = solo;
    return r;
  };
  EXPECT_EQ(c.esegui(richiesta("/qui", true)).corpo, "qui:corpo");
  // Without the limit the same redirect succeeds, which proves that the refusal below comes from
  // the rule and not from an unreachable server.
  EXPECT_EQ(c.esegui(richiesta("/altrove", false)).corpo, "altro");
  try {
    c.esegui(richiesta("/altrove", true));
    FAIL() << "redirect to another port followed";
  } catch (const http::ErroreRete& e) {
    EXPECT_NE(std::string(e.what()).find("altro host"), std::string::npos) << e.what();
  }
  // A missing port counts as the scheme's default, so port 80 written out equals none for http.
  // Below, 8443 differs from the 443 implied by https.
  EXPECT_TRUE(http::stesso_host("http://127.0.0.1:80/a", "http://127.0.0.1/b"));
  EXPECT_FALSE(http::stesso_host("https://a.example/x", "https://b.example/x"));
  EXPECT_FALSE(http::stesso_host("https://a.example/x", "https://a.example:8443/x"));
}

}  // namespace
