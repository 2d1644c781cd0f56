// Price-history files, reader side: the 12-hour cache, the fall-backs, and a bad 200 that must not
// replace a good cache file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/distribuzione.h"
#include "core/gzip.h"
#include "core/storico.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace {

namespace fs = std::filesystem;
namespace st = core::storico;
using st::Serie;

// VECCHIO and NUOVO share the first sv01-081 point and differ by the second, so the length of the
// series read back tells which copy answered. Only NUOVO holds a ct series and a product.
const std::string VECCHIO = R"({"v":1,"carta":{"sv01-081":{"cm":[["2026-12-01",1.0]]}},"prodotto":{}})";
const std::string NUOVO =
    R"({"v":1,"carta":{"sv01-081":{"cm":[["2026-12-01",1.0],["2026-12-13",2.5]],"ct":[["2026-12-13",2.25]]}},)"
    R"("prodotto":{"ct-1":{"cm":[["2026-12-13",40.0]]}}})";

// Runs the reader against a local site and a temporary cache folder, both new for each test. The
// route looks at status_ and corpo_ when a request arrives, so a test changes the site's answer
// just by assigning them before it calls leggi().
class Lettore : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get(R"(/cat/storico/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++richieste_;
      percorso_ = req.path;
      agente_ = req.get_header_value("User-Agent");
      codifica_ = req.get_header_value("Accept-Encoding");
      res.status = status_;
      res.set_content(corpo_, "application/octet-stream");
    });
    server_.avvia();
  }

  // A cache file with that content, modified that many hours ago.
  void in_cache(const std::string& contenuto, double ore) {
    // The folder must exist before the write. SetUp does not make it, so a test that never calls
    // in_cache() also checks that the reader creates it.
    fs::create_directories(cache());
    prova::scrivi_file(file(), contenuto);
    // The age is set after the content, because writing the file would bring its time back to now.
    // The double-based hours are cast to the file clock's own ticks: 13 becomes 46800 seconds ago.
    fs::last_write_time(file(),
                        fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(
                                                               std::chrono::duration<double, std::ratio<3600>>(ore)));
  }

  // The defaults ask for the series on which VECCHIO and NUOVO differ. An empty base stands for
  // the local server, and a test passes another only to make the site unreachable.
  Serie leggi(const std::string& tipo = "carta", const std::string& oid = "sv01-081",
              const std::string& fonte = "cardmarket", const std::string& base = "") {
    return st::remoto_da_file(
        "sv01.json.gz", tipo, oid,
        {.fonte = fonte, .base_url = base.empty() ? server_.indirizzo() + "/cat" : base, .cache = cache()});
  }

  fs::path cache() const { return tmp_.percorso() / "cache" / "storico"; }
  fs::path file() const { return cache() / "sv01.json.gz"; }

  prova::CartellaTemp tmp_;
  prova::ServerLocale server_;
  // Atomic because the handler adds to it on a server thread while the test reads and resets it on
  // its own.
  std::atomic<int> richieste_{0};
  std::string percorso_, agente_, codifica_;
  int status_ = 200;
  std::string corpo_ = core::gzip::comprimi(NUOVO);
};

TEST_F(Lettore, SenzaCacheScaricaEConserva) {
  EXPECT_EQ(leggi(), (Serie{{"2026-12-01", 1.0}, {"2026-12-13", 2.5}}));
  EXPECT_EQ(richieste_, 1);
  EXPECT_EQ(percorso_, "/cat/storico/sv01.json.gz");
  EXPECT_EQ(agente_, core::distribuzione::user_agent());
  EXPECT_EQ(codifica_, "identity");
  // A gzip body is kept exactly as received, not unpacked and packed again.
  EXPECT_EQ(prova::leggi_file(file()), corpo_);
  // The same file answers the other series and kinds from the cache, without a request.
  EXPECT_EQ(leggi("carta", "sv01-081", "cardtrader"), (Serie{{"2026-12-13", 2.25}}));
  // A source with neither of the two known names reads the cm series: 40.0 is the only point ct-1
  // has, and it is stored under cm.
  EXPECT_EQ(leggi("prodotto", "ct-1", "altra"), (Serie{{"2026-12-13", 40.0}}));
  // An id the file lacks, or one asked under the wrong kind (sv01-081 is a carta), gives an empty
  // series. Neither sends the reader back to the site: the count below is still 1.
  EXPECT_EQ(leggi("carta", "manca"), Serie{});
  EXPECT_EQ(leggi("prodotto", "sv01-081"), Serie{});
  EXPECT_EQ(richieste_, 1);
  // No temporary files left beside the cache.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 1);
}

// Each row sets a cache state and an answer of the site, then checks three results together: the
// series returned, the requests made and the bytes left in the cache. The series alone would not
// show a good cache file being overwritten, nor a needless download.
TEST_F(Lettore, RegoleDellaCache) {
  const std::string vecchio = core::gzip::comprimi(VECCHIO);
  struct Caso {
    const char* nome;
    std::optional<double> ore;  // age of the cache file; none: no cache
    std::string cache = "";
    int status = 200;
    std::string corpo;
    bool spento = false;  // the site is unreachable
    Serie attesa;
    // Requests seen by the local server, so the unreachable rows expect 0 even though the reader
    // did try the other address.
    int richieste;
    std::string cache_dopo;  // bytes of the cache file afterwards
  };
  // Used both bare and gzipped. The gzipped form unpacks without error, so a reader that checked
  // only the compression would store it over the good file.
  const std::string html = "<html><body>Proxy error</body></html>";
  const Serie nuova = {{"2026-12-01", 1.0}, {"2026-12-13", 2.5}};
  const Serie vecchia = {{"2026-12-01", 1.0}};
  // The row served as plain JSON expects these same bytes in the cache, which relies on comprimi()
  // giving equal output for equal text.
  const std::string gz_nuovo = core::gzip::comprimi(NUOVO);
  // A 404 and a 500 part ways here: with the same 100-hour cache, the 404 returns an empty series
  // and the 500 returns the old one. Both leave the file as it was.
  const Caso casi[] = {
      {"11 ore: dalla cache", 11, vecchio, 200, gz_nuovo, false, vecchia, 0, vecchio},
      {"13 ore: si riscarica", 13, vecchio, 200, gz_nuovo, false, nuova, 1, gz_nuovo},
      {"cache guasta: si riscarica", 1, "spazzatura", 200, gz_nuovo, false, nuova, 1, gz_nuovo},
      {"fuori linea: la cache vecchia", 100, vecchio, 200, gz_nuovo, true, vecchia, 0, vecchio},
      {"fuori linea senza cache", std::nullopt, "", 200, gz_nuovo, true, {}, 0, ""},
      {"404 con cache vecchia: vuoto", 100, vecchio, 404, "", false, {}, 1, vecchio},
      {"500: la cache vecchia", 100, vecchio, 500, "", false, vecchia, 1, vecchio},
      {"200 di un proxy: la cache resta", 100, vecchio, 200, html, false, vecchia, 1, vecchio},
      {"gzip di un proxy: la cache resta", 100, vecchio, 200, core::gzip::comprimi(html), false, vecchia, 1, vecchio},
      {"200 di un proxy senza cache", std::nullopt, "", 200, html, false, {}, 1, ""},
      {"JSON in chiaro: compresso in cache", 100, vecchio, 200, NUOVO, false, nuova, 1, gz_nuovo},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Rows share one folder, so the file left by the row before must go, or a row without a cache
    // would find one.
    fs::remove_all(cache());
    if (c.ore) in_cache(c.cache, *c.ore);
    richieste_ = 0;
    status_ = c.status;
    corpo_ = c.corpo;
    // Port 9 on loopback: nothing listens there.
    EXPECT_EQ(leggi("carta", "sv01-081", "cardmarket", c.spento ? "http://127.0.0.1:9/cat" : ""), c.attesa);
    EXPECT_EQ(richieste_, c.richieste);
    // An empty cache_dopo means that no file may exist, not that an empty one should.
    if (c.cache_dopo.empty()) {
      EXPECT_FALSE(fs::exists(file()));
    } else {
      EXPECT_EQ(prova::leggi_file(file()), c.cache_dopo);
    }
  }
}

// The server would answer 200 with a good body, so the empty series can come only from the name
// being refused, and the count of 0 shows that this happens before any request.
TEST_F(Lettore, NomiInsicuriRifiutati) {
  for (const char* nome : {"../segreto.json.gz", ".nascosto.json.gz", "a/b.json.gz", "", "a\\b.json.gz", "c:.json.gz",
                           "segreto", "a b.json.gz"})
    EXPECT_EQ(st::remoto_da_file(nome, "carta", "x", {.base_url = server_.indirizzo() + "/cat", .cache = cache()}),
              Serie{})
        << nome;
  EXPECT_EQ(richieste_, 0);
  EXPECT_EQ(st::base_url_predefinito(), std::string(core::distribuzione::SITO) + "/brivalto/catalogo");
}

}  // namespace
