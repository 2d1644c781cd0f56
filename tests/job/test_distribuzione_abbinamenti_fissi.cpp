// The hand-checked fixed matches: the shipped file, a file of entries turned into decisions and
// applied, and malformed files that fail with their reason and apply nothing.
#include <gtest/gtest.h>

#include "core/catalogo.h"
#include "core/errore.h"
#include "job/distribuzione_abbinamenti_fissi.h"
#include "tests/support/supporto.h"

using namespace core::distribuzione;

namespace {

// Each test gets its own store and an empty data folder, so no fixed matches exist until file()
// writes some.
class Fissi : public ::testing::Test {
 protected:
  void SetUp() override { core::catalogo::imposta_data_dir(dati_.percorso()); }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }
  void file(const std::string& testo) { prova::scrivi_file(dati_.percorso() / FILE_ABBINAMENTI_FISSI, testo); }

  prova::CartellaTemp dati_;
  prova::CartellaTemp store_;
  std::string path_ = store_.file("job.sqlite");
  // Members are initialised in the order they are declared, so path_ must follow store_ and db_
  // must follow path_. The panel's tables are added on top of the fixture store.
  core::Db db_ = [this] {
    auto db = prova::store_fixture(path_);
    prova::carica_sql(db, "pannello.sql");
    return db;
  }();
  std::string v(const std::string& sql) { return prova::valore_sql(db_, sql); }
  // Puts the external ids and the blueprint links into one text, sorted first, so that two
  // snapshots can be compared as strings.
  std::string legami() {
    return v(
        "SELECT group_concat(r, ';') FROM (SELECT oggetto_id || ':' || fonte || ':' || id_esterno || ':' || "
        "conferma AS r FROM id_esterni ORDER BY 1) UNION ALL SELECT group_concat(r, ';') FROM (SELECT "
        "blueprint_id || ':' || oggetto_id || ':' || variante || ':' || conferma AS r FROM ct_map ORDER BY 1)");
  }
};

// The shipped file is compared byte for byte, final newline included, so adding an entry to it
// means changing this test.
TEST_F(Fissi, IlFileDistribuitoNonHaVoci) {
  core::catalogo::imposta_data_dir(prova::SORGENTI / "core" / "data");
  EXPECT_EQ(prova::leggi_file(prova::SORGENTI / "core" / "data" / FILE_ABBINAMENTI_FISSI), "{\"abbinamenti\": []}\n");
  EXPECT_TRUE(abbinamenti_fissi().empty());
  EXPECT_TRUE(non_esiste_fissi().empty());
  const auto esito = applica_abbinamenti_fissi(db_);
  EXPECT_EQ(esito.applicate, 0);
  EXPECT_TRUE(esito.scartate.empty());
}

// A missing file or a missing key means no entries and is no error, unlike a file that is there
// but malformed.
TEST_F(Fissi, SenzaFileOSenzaChiaveNessunaVoce) {
  EXPECT_TRUE(abbinamenti_fissi().empty());
  file(R"({"altro": 1})");
  EXPECT_TRUE(abbinamenti_fissi().empty());
}

TEST_F(Fissi, LeVociDiventanoDecisioni) {
  file(R"({"abbinamenti": [
    {"carta": "sv01-081", "cardmarket": "nessuno", "cardtrader": ""},
    {"carta": "sv01-125", "cardmarket": 702300,
     "cardtrader_varianti": {"normal": 258125, "reverse": "258052"}},
    {"carta": "sv01-254", "cardtrader": "nessuno"},
    {"carta": "nope-1", "cardmarket": "1"}
  ]})");
  // Ids may be numbers or text and come out as text, so 702300 becomes "702300". An empty string
  // counts as not given, whereas "nessuno" is kept as a decision that the card has no id at that
  // source.
  const std::vector<AbbinamentoFisso> attese = {
      {"sv01-081", "nessuno", std::nullopt, {}},
      {"sv01-125", "702300", std::nullopt, {{"normal", "258125"}, {"reverse", "258052"}}},
      {"sv01-254", std::nullopt, "nessuno", {}},
      {"nope-1", "1", std::nullopt, {}},
  };
  EXPECT_EQ(abbinamenti_fissi(), attese);
  EXPECT_EQ(non_esiste_fissi(),
            (std::set<std::pair<std::string, std::string>>{{"sv01-081", "cardmarket"}, {"sv01-254", "cardtrader"}}));

  const auto esito = applica_abbinamenti_fissi(db_);
  // Decisions are counted, not entries: one for sv01-081, three for sv01-125 (Cardmarket and two
  // variants) and one for sv01-254. The unknown card is reported and does not stop the others.
  EXPECT_EQ(esito.applicate, 5);
  EXPECT_EQ(esito.scartate, std::vector<std::string>{"nope-1: carta non trovata"});
  // "nessuno" removes the card's Cardmarket id; two variants give two hand rows.
  EXPECT_EQ(v("SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-081' AND fonte = 'cardmarket'"), "0");
  EXPECT_EQ(v("SELECT group_concat(blueprint_id || ':' || variante || ':' || conferma, ',') FROM (SELECT * FROM ct_map "
              "WHERE oggetto_id = 'sv01-125' ORDER BY blueprint_id)"),
            "258052:reverse:manuale,258125:normal:manuale");
  EXPECT_EQ(v("SELECT id_esterno || '/' || conferma FROM id_esterni WHERE oggetto_id = 'sv01-125' AND fonte = "
              "'cardmarket'"),
            "702300/manuale");
  // Of the two variants, the normal one gives the card its CardTrader id, although the reverse has
  // the lower blueprint id.
  EXPECT_EQ(v("SELECT id_esterno || '/' || conferma FROM id_esterni WHERE oggetto_id = 'sv01-125' AND fonte = "
              "'cardtrader'"),
            "258125/manuale");
  EXPECT_EQ(v("SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-254' AND fonte = 'cardtrader'"), "0");
}

TEST_F(Fissi, UnFileMalformatoNonApplicaNulla) {
  // The case with a 3 in the list has a valid first entry, which must not be applied either: the
  // whole file is checked before anything is written. Entries are counted from 1 in the messages.
  const std::pair<const char*, const char*> casi[] = {
      {"{\"abbinamenti\": [", "non è JSON"},
      {"[]", "non è un oggetto JSON"},
      {R"({"abbinamenti": {"carta": "sv01-001"}})", "«abbinamenti» non è una lista"},
      {R"({"abbinamenti": [{"carta": "sv01-001", "cardmarket": "702400"}, 3]})", "la voce 2 non è un oggetto"},
      {R"({"abbinamenti": [{"cardmarket": "702400"}]})", "la voce 1 non ha «carta»"},
      {R"({"abbinamenti": [{"carta": "sv01-001", "cardmarket": [1]}]})",
       "la voce 1 ha «cardmarket» che non è né un numero né un testo"},
      {R"({"abbinamenti": [{"carta": "sv01-001", "cardtrader_varianti": ["258052"]}]})",
       "la voce 1 ha «cardtrader_varianti» che non è un oggetto"},
      {R"({"abbinamenti": [{"carta": "sv01-001", "cardtrader_varianti": {"olo": 258052}}]})",
       "la voce 1 ha la variante sconosciuta «olo»"},
  };
  const std::string prima = legami();
  for (const auto& [testo, motivo] : casi) {
    SCOPED_TRACE(testo);
    file(testo);
    // The three functions each read the file, so each has to refuse it in the same way.
    for (int passo = 0; passo < 3; ++passo) {
      try {
        if (passo == 0) abbinamenti_fissi();
        if (passo == 1) non_esiste_fissi();
        if (passo == 2) applica_abbinamenti_fissi(db_);
        ADD_FAILURE() << "nessun errore";
      } catch (const core::Errore& e) {
        const std::string atteso = std::string("Il file abbinamenti_manuali.json non è valido: ") + motivo;
        // Only the beginning is compared, which lets a message go on with more detail after the
        // reason.
        EXPECT_EQ(std::string(e.what()).substr(0, atteso.size()), atteso);
      }
    }
    // Checked after each file, so a partial write is reported against the case that caused it.
    EXPECT_EQ(legami(), prima);
  }
}

}  // namespace
