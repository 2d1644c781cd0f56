// The two page scripts run in a real browser (Debian's headless Chromium) on offer pages served
// from 127.0.0.1: what they hand back is read with analizza, and the server sees no request but
// the page's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/cardmarket_commenti.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

using namespace core::cardmarket_commenti;

namespace {

const std::filesystem::path PAGINE = prova::FIXTURES / "pagine_gradate";
const char* const CHROMIUM = "/usr/bin/chromium";

// Serves each fixture page with the site's script appended, run in the page's main world, its
// value written into the page where --dump-dom shows it.
class Pagine {
 public:
  Pagine() {
    // httplib calls the logger on its own threads while the test reads the list from another,
    // hence the lock here and in richieste.
    server_.server().set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard<std::mutex> l(m_);
      richieste_.push_back(req.method + " " + req.path);
    });
    for (const char* pagina : {"cardmarket", "cardtrader", "verifica"}) {
      server_.server().Get(
          std::string("/") + pagina + "/(\\w+)", [pagina](const httplib::Request& req, httplib::Response& res) {
            const std::string script = core::cardmarket_commenti::SITI().at(req.matches[1]).script;
            std::string html = prova::leggi_file(PAGINE / (std::string(pagina) + ".html"));
            // The script stands between parentheses as the value of v, so it must be one
            // JavaScript expression. The line breaks around it keep a closing line comment in the
            // script from swallowing the parenthesis.
            const std::string aggiunta = "<script>(function(){var v = (\n" + script +
                                         "\n);var p = document.createElement('pre');p.id = 'brivalto-lettura';"
                                         "p.textContent = String(v);document.body.appendChild(p);})();</script>\n";
            // The script goes before the last closing body tag, so the markup above it is already
            // parsed when it runs. A fixture without that tag makes insert throw, since rfind
            // gives npos.
            html.insert(html.rfind("</body>"), aggiunta);
            res.set_content(html, "text/html; charset=utf-8");
          });
    }
    server_.avvia();
  }

  // The value the script gave on the page, as the browser printed it.
  std::string leggi(const std::string& percorso) {
    // A new profile for each reading, so no cache or cookie carries over from one page to the
    // next.
    prova::CartellaTemp profilo;
    // A browser still running after 90 seconds is stopped by timeout, which then exits with a code
    // other than 0. Its error output is dropped, leaving the page's markup.
    const auto out = prova::esegui(
        std::string("timeout 90 ") + CHROMIUM +
        " --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
        " --no-first-run --user-data-dir=" +
        prova::virgolette(profilo.percorso().string()) + " --dump-dom " +
        prova::virgolette(server_.indirizzo() + percorso) + " 2>/dev/null");
    EXPECT_EQ(out.codice, 0) << percorso;
    const std::string apre = "<pre id=\"brivalto-lettura\">";
    const auto a = out.testo.find(apre);
    // The element is missing when the script threw or did not run. The start of the page goes into
    // the failure message, and the caller gets an empty text.
    if (a == std::string::npos) {
      ADD_FAILURE() << "nessun risultato nella pagina " << percorso << ":\n" << out.testo.substr(0, 2000);
      return {};
    }
    const auto b = out.testo.find("</pre>", a);
    return smonta(out.testo.substr(a + apre.size(), b - a - apre.size()));
  }

  std::vector<std::string> richieste() {
    std::lock_guard<std::mutex> l(m_);
    return richieste_;
  }

 private:
  // The serialiser escapes these in text nodes.
  static std::string smonta(std::string s) {
    // One pass from left to right, and decoded text is not read again: &amp;lt; becomes &lt; and
    // stops there, where repeated replacing would turn it into <.
    const std::vector<std::pair<std::string, std::string>> entita = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
      bool fatto = false;
      for (const auto& [e, c] : entita)
        if (s.compare(i, e.size(), e) == 0) {
          out += c;
          i += e.size();
          fatto = true;
          break;
        }
      if (!fatto) out += s[i++];
    }
    return out;
  }

  prova::ServerLocale server_;
  std::mutex m_;
  std::vector<std::string> richieste_;
};

// One line of text per offer, so a failed comparison prints readable rows. std::to_string writes
// six decimals, hence 310.000000 in the expected lines.
std::vector<std::string> righe_di(const Lettura& l) {
  std::vector<std::string> out;
  for (const auto& o : l.offerte)
    out.push_back(o.ente + " " + o.voto + " " + std::to_string(o.prezzo) + " " + o.venditore + " " + o.paese + " «" +
                  o.commento + "»");
  return out;
}

// The emoji takes four bytes in UTF-8 and two units in a JavaScript string, so a comment cut or
// converted badly on the way would not match.
const std::string COMMENTO_LUNGO =
    "CGC 10 pristine, spedizione assicurata in scatola rigida, nessun graffio sulla slab, foto\xF0\x9F\x8F\x86 a "
    "richiesta, grazie";

}  // namespace

class PagineGradate : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAIL in SetUp is fatal, so the test body does not run: a missing browser is a failure, not a
    // skipped test.
    if (!std::filesystem::exists(CHROMIUM)) FAIL() << "chromium manca: scripts/install-deps lo installa";
  }
};

TEST_F(PagineGradate, OfferteDeiDueSiti) {
  struct Caso {
    const char* sito;
    std::vector<std::string> attese;
  };
  // The order counts too: within PSA 10 the offer at 999 stands before the one at 1234.56. The two
  // sites differ in one field, the country of poke_de, which is Germania on one and DE on the
  // other.
  const std::vector<Caso> casi = {
      {"cardmarket",
       {"BGS 9.5 310.000000 slab_fr Francia «BGS 9,5»", "CGC 10 420.000000 lungo_at Austria «" + COMMENTO_LUNGO + "»",
        "PSA 10 999.000000 poke_de Germania «[PSA 10.0] come nuova»", "PSA 10 1234.560000 carte_mario Italia «PSA 10»",
        "PSA 9 150.000000 nove_it Italia «PSA 9 centratura ok»"}},
      {"cardtrader",
       {"BGS 9.5 310.000000 slab_fr Francia «BGS 9,5»", "CGC 10 420.000000 lungo_at Austria «" + COMMENTO_LUNGO + "»",
        "PSA 10 999.000000 poke_de DE «[PSA 10.0] come nuova»", "PSA 10 1234.560000 carte_mario Italia «PSA 10»",
        "PSA 9 150.000000 nove_it Italia «PSA 9 centratura ok»"}},
  };
  for (const auto& c : casi) {
    Pagine pagine;
    const std::string percorso = std::string("/") + c.sito + "/" + c.sito;
    const auto l = analizza(pagine.leggi(percorso));
    // Six rows are counted but five offers come out, so righe also counts a row that gave no
    // offer.
    EXPECT_EQ(l.righe, 6) << c.sito;
    EXPECT_FALSE(l.verifica) << c.sito;
    EXPECT_EQ(righe_di(l), c.attese) << c.sito;
    // Only the page itself: no click on «Mostra più risultati», no request of the script's own.
    EXPECT_EQ(pagine.richieste(), std::vector<std::string>{"GET " + percorso}) << c.sito;
  }
}

TEST_F(PagineGradate, VerificaUmanaInCorso) {
  for (const char* sito : {"cardmarket", "cardtrader"}) {
    Pagine pagine;
    const std::string percorso = std::string("/verifica/") + sito;
    const auto l = analizza(pagine.leggi(percorso));
    EXPECT_TRUE(l.verifica) << sito;
    EXPECT_EQ(l.righe, 0) << sito;
    EXPECT_TRUE(l.offerte.empty()) << sito;
    EXPECT_EQ(pagine.richieste(), std::vector<std::string>{"GET " + percorso}) << sito;
  }
}
