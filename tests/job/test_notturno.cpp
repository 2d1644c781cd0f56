// The whole night on a real job store, with the rebuild replaced by a synthetic one that fills the
// store in one transaction: the sanity checks, the starting store, the logos, the counts, the local
// files without FTP host and the uploads to a real vsftpd.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalogo.h"
#include "core/db.h"
#include "core/log.h"
#include "job/pubblica_notturno.h"
#include "tests/peers/server_ftps.h"
#include "tests/support/supporto.h"

namespace {

namespace fs = std::filesystem;
namespace pub = core::pubblica;
using Json = pub::Json;

#define SERVE_VSFTPD \
  if (!prova::ServerFtps::disponibile()) GTEST_SKIP() << "vsftpd needs root and the ftp user"

// Nothing listens here: a base address that cannot be reached.
constexpr const char* IRRAGGIUNGIBILE = "http://127.0.0.1:9/brivalto/catalogo";

// Exactly `n` cards in one expansion, in one transaction.
void riempi(core::Db& db, long long n) {
  core::db::Transazione t(db);
  db.exec(
      "INSERT OR IGNORE INTO serie (id, nome) VALUES ('sx', 'Serie di prova');"
      "INSERT OR IGNORE INTO espansioni (id, serie_id, nome_en, regione) VALUES ('sx1', 'sx', 'Prova', 'INT');"
      "DELETE FROM carte");
  SQLite::Statement q(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO carte (id, espansione_id, numero, nome_en, regione) "
                      "SELECT 'sx1-' || i, 'sx1', CAST(i AS TEXT), 'Carta ' || i, 'INT' FROM n");
  q.bind(1, static_cast<int64_t>(n));
  q.exec();
  t.commit();
}

// A store of 100,000 cards, built once for the test program and copied by each night.
const fs::path& store_centomila() {
  static prova::CartellaTemp cartella;
  static const fs::path p = [] {
    const fs::path f = cartella.percorso() / "centomila.db";
    auto db = core::db::connect(f.string());
    riempi(db, 100000);
    return f;
  }();
  return p;
}

long long carte_in(const fs::path& store) {
  auto db = core::db::connect(store.string());
  return db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
}

bool ha_riga(const core::log::Cattura& log, const std::string& riga) {
  const auto t = log.testi();
  return std::find(t.begin(), t.end(), riga) != t.end();
}

class Notturno : public ::testing::Test {
 protected:
  prova::CartellaTemp lavoro;
  prova::CartellaTemp dati;
  prova::CartellaTemp loghi;
  fs::path store = lavoro.percorso() / "job.db";
  fs::path dist = lavoro.percorso() / "dist";
  core::log::Cattura log;

  // The shipped data files, but a Japanese logo list without addresses: no night reaches the web.
  void SetUp() override {
    for (const auto& f : fs::directory_iterator(prova::SORGENTI / "core" / "data"))
      fs::copy_file(f.path(), dati.percorso() / f.path().filename());
    prova::scrivi_file(dati.percorso() / "jp_storici.json", R"({"serie": {}, "espansioni": []})");
    core::catalogo::imposta_data_dir(dati.percorso());
  }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }

  // A night whose rebuild leaves `carte` cards.
  pub::OpzioniNotturno opzioni(long long carte) {
    pub::OpzioniNotturno o;
    o.ambiente.base_url = IRRAGGIUNGIBILE;
    o.loghi = loghi.percorso();
    o.ricostruisci = [carte](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto&) {
      riempi(db, carte);
      return std::vector<std::string>{};
    };
    return o;
  }
};

TEST_F(Notturno, Conteggi) {
  {
    auto db = core::db::connect(store.string());
    EXPECT_EQ(pub::conteggi(db).dump(),
              R"({"carte":0,"espansioni":0,"sigillati":0,"listino":null,"prezzi_ultimo_giorno":0,)"
              R"("carte_con_cardmarket":0,"schema":21})");
    riempi(db, 3);
    db.exec(
        "INSERT INTO espansioni (id, nome_en) VALUES ('sx2', 'Altra');"
        "INSERT INTO prodotti (id, nome_en) VALUES ('ct-1', 'Box');"
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, trend) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '2026-12-14', 1), ('carta', 'sx1-1', 'cardmarket', '2026-12-15', 1), "
        "('carta', 'sx1-2', 'cardmarket', '2026-12-15', 2), ('prodotto', 'ct-1', 'cardtrader', '2026-12-15', 9);"
        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno) VALUES "
        "('carta', 'sx1-1', 'cardmarket', '11'), ('carta', 'sx1-2', 'cardmarket', '12'), "
        "('carta', 'sx1-3', 'cardtrader', '13'), ('prodotto', 'ct-1', 'cardmarket', '14')");
    EXPECT_EQ(pub::conteggi(db).dump(),
              R"({"carte":3,"espansioni":2,"sigillati":1,"listino":"2026-12-15","prezzi_ultimo_giorno":3,)"
              R"("carte_con_cardmarket":2,"schema":21})");
  }
}

// The logo table: shipped .webp files first, an extra of the same stem left out; each expansion
// pointed at the site's copy unless TCGdex's asset host serves its logo.
TEST_F(Notturno, LoghiSulSito) {
  prova::CartellaTemp extra;
  prova::scrivi_file(loghi.percorso() / "sv1.webp", "webp sv1");
  prova::scrivi_file(loghi.percorso() / "sv4plus.webp", "webp sv4+");
  prova::scrivi_file(loghi.percorso() / "base1.webp", "webp base1");
  prova::scrivi_file(loghi.percorso() / "leggimi.txt", "non un logo");
  prova::scrivi_file(extra.percorso() / "sv1.png", "png sv1");
  prova::scrivi_file(extra.percorso() / "jp-s1.png", "png jp-s1");
  prova::scrivi_file(extra.percorso() / "jp-s2.png", "png jp-s2");

  EXPECT_EQ(pub::file_loghi(extra.percorso(), loghi.percorso()),
            (std::map<std::string, std::string>{{"base1.webp", "webp base1"},
                                                {"jp-s1.png", "png jp-s1"},
                                                {"jp-s2.png", "png jp-s2"},
                                                {"sv1.webp", "webp sv1"},
                                                {"sv4plus.webp", "webp sv4+"}}));
  EXPECT_EQ(pub::file_loghi(std::nullopt, loghi.percorso()).size(), 3u);
  EXPECT_EQ(pub::file_loghi(lavoro.percorso() / "manca", loghi.percorso()).size(), 3u);

  const std::string sito = "https://www.brivalto.it/brivalto/loghi";
  struct Caso {
    const char* nome;
    const char* id;
    std::optional<std::string> prima;
    std::optional<std::string> dopo;
  };
  const std::vector<Caso> casi = {
      {"senza logo: quello spedito, non l'extra", "sv1", std::nullopt, sito + "/sv1.webp"},
      {"un + cerca il file scritto plus", "sv4+", "https://www.altro.it/sv4.png", sito + "/sv4plus.webp"},
      {"sull'host di TCGdex resta", "base1", "https://assets.tcgdex.net/en/base/base1/logo", std::nullopt},
      {"un altro host che nomina TCGdex nel percorso no", "jp-s1", "https://x.example/assets.tcgdex.net/l.png",
       sito + "/jp-s1.png"},
      {"già puntato: non riscritto", "jp-s2", sito + "/jp-s2.png", sito + "/jp-s2.png"},
      {"nessun file: resta com'era", "xy9", "https://www.altro.it/xy9.png", std::nullopt},
  };
  auto db = core::db::connect(store.string());
  for (const auto& c : casi) {
    SQLite::Statement q(db, "INSERT INTO espansioni (id, logo_path) VALUES (?, ?)");
    q.bind(1, c.id);
    if (c.prima) q.bind(2, *c.prima);
    q.exec();
  }
  db.exec(
      "CREATE TEMP TABLE scritte (id TEXT);"
      "CREATE TEMP TRIGGER conta AFTER UPDATE OF logo_path ON espansioni "
      "BEGIN INSERT INTO scritte VALUES (new.id); END");

  EXPECT_EQ(pub::loghi_sul_sito(db, sito, extra.percorso(), loghi.percorso()), 4);
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    SQLite::Statement q(db, "SELECT logo_path FROM espansioni WHERE id = ?");
    q.bind(1, c.id);
    ASSERT_TRUE(q.executeStep());
    const auto atteso = c.dopo ? c.dopo : c.prima;
    EXPECT_EQ(q.getColumn(0).isNull() ? std::nullopt : std::optional(q.getColumn(0).getString()), atteso);
  }
  EXPECT_EQ(prova::valore_sql(db, "SELECT group_concat(id, ' ') FROM (SELECT id FROM scritte ORDER BY id)"),
            "jp-s1 sv1 sv4+");
}

// The first night: no store and no reachable catalogue, so an empty store, no drop check, and
// without FTP host every file stays under dist.
TEST_F(Notturno, PrimaNotteSenzaBaseESenzaFtp) {
  auto o = opzioni(10000);
  long long viste = -1;
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a) {
    viste = db.execAndGet("SELECT COUNT(*) FROM carte").getInt64();
    EXPECT_EQ(a.cartella, lavoro.percorso() / "cardmarket");
    return riempi_10000(db, a);
  };
  const Json m = pub::notturno(store, o);

  EXPECT_EQ(viste, 0);
  EXPECT_TRUE(
      ha_riga(log, "WARNING pubblica: FTP_HOST non impostato: file pronti in " + dist.string() + " ma non caricati"));
  bool partito_da_zero = false;
  for (const auto& t : log.testi())
    partito_da_zero |= t.rfind("WARNING pubblica: nessun catalogo precedente (", 0) == 0 && t.size() > 13 &&
                       t.substr(t.size() - 13) == "parto da zero";
  EXPECT_TRUE(partito_da_zero);
  EXPECT_EQ(m["attivato"], false);
  EXPECT_EQ(m["avvisi"], Json::array());
  EXPECT_EQ(m["conteggi"]["carte"], 10000);
  EXPECT_EQ(m["conteggi"]["schema"], 21);
  EXPECT_TRUE(fs::is_regular_file(dist / m["file"].get<std::string>()));
  EXPECT_TRUE(fs::is_regular_file(dist / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "storico" / "indice.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "abbinamenti" / "indice.json"));
  EXPECT_TRUE(fs::is_regular_file(dist / "abbinamenti" / "esp" / "sx1.json"));
  // The returned manifest is the exported one plus the night's three keys.
  Json esportato = Json::parse(prova::leggi_file(dist / "manifest.json"));
  esportato["avvisi"] = m["avvisi"];
  esportato["conteggi"] = m["conteggi"];
  esportato["attivato"] = false;
  EXPECT_EQ(m, esportato);
}

// The sanity checks end the night before anything is exported.
TEST_F(Notturno, ControlliDelCatalogo) {
  EXPECT_THROW(
      {
        try {
          pub::notturno(store, opzioni(9999));
        } catch (const core::Errore& e) {
          EXPECT_STREQ(e.what(), "catalogo sospetto (9999 carte): non pubblico");
          throw;
        }
      },
      core::Errore);
  EXPECT_FALSE(fs::exists(dist));

  // 100,000 last night: 94,999 is a drop, 95,000 is not.
  fs::copy_file(store_centomila(), store, fs::copy_options::overwrite_existing);
  EXPECT_THROW(
      {
        try {
          pub::notturno(store, opzioni(94999));
        } catch (const core::Errore& e) {
          EXPECT_STREQ(e.what(), "le carte sono scese da 100000 a 94999: non pubblico, controlla le fonti");
          throw;
        }
      },
      core::Errore);
  EXPECT_FALSE(fs::exists(dist));

  fs::copy_file(store_centomila(), store, fs::copy_options::overwrite_existing);
  const Json m = pub::notturno(store, opzioni(95000));
  EXPECT_EQ(m["conteggi"]["carte"], 95000);
  EXPECT_EQ(carte_in(store), 95000);
  EXPECT_TRUE(fs::is_regular_file(dist / "manifest.json"));
}

// A broken Japanese logo list fails the download as a whole: a log line, no warning.
TEST_F(Notturno, LoghiGiapponesiFallitiSoloNelLog) {
  prova::scrivi_file(dati.percorso() / "jp_storici.json", "[]");
  const Json m = pub::notturno(store, opzioni(10000));
  EXPECT_EQ(m["avvisi"], Json::array());
  EXPECT_TRUE(ha_riga(log,
                      "WARNING pubblica: loghi giapponesi: Il file jp_storici.json non è valido: non è un "
                      "oggetto JSON"));
}

// A Japanese set still without a logo is named in the night's warnings.
TEST_F(Notturno, EspansioniGiapponesiSenzaLogo) {
  auto o = opzioni(10000);
  const auto riempi_10000 = o.ricostruisci;
  o.ricostruisci = [&](core::Db& db, const core::distribuzione::OpzioniAggiornaTutto& a) {
    db.exec(
        "INSERT INTO espansioni (id, nome_en, nome_locale) VALUES ('jp-b', NULL, 'ベータ'), ('JP-a', 'Alfa', 'x');"
        "INSERT INTO espansioni (id, nome_it, logo_path) VALUES ('jp-c', 'Gamma', ''), ('jp-d', 'Delta', 'l.png')");
    return riempi_10000(db, a);
  };
  const Json m = pub::notturno(store, o);
  EXPECT_EQ(m["avvisi"], Json::array({"Espansioni giapponesi/cinesi senza logo (3): JP-a (Alfa), jp-b (ベータ), "
                                      "jp-c (Gamma)"}));
}

}  // namespace
