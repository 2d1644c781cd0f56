// Where the valuation under the collection workbook has got to, and a stop while the copies are
// valued: the reports come as the prices are read, and one that throws ends the valuation there,
// and the export with no file at its path.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/esporta_excel.h"
#include "core/prezzi.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::esporta_excel;
using Rapporto = std::tuple<std::string, std::int64_t, std::int64_t>;
struct Basta {};

// The fixture store with that many more copies, each of a card of its own with a price.
core::Db store(const prova::CartellaTemp& tmp, int altre) {
  auto db = prova::store_fixture(tmp.file("store.db"));
  prova::carica_sql(db, "excel.sql");
  if (altre == 0) return db;
  const std::string n =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(altre) + ") ";
  db.exec(n + "INSERT INTO carte (id, numero, nome_en) SELECT 'av-' || i, CAST(i AS TEXT), 'Carta ' || i FROM n");
  db.exec(n +
          "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, low, trend) "
          "SELECT 'carta', 'av-' || i, 'cardmarket', '2026-01-02', i / 100.0, i / 50.0 FROM n");
  db.exec(n +
          "INSERT INTO possessi (id, oggetto_tipo, oggetto_id, quantita, created_at, updated_at) "
          "SELECT 'av-copia-' || i, 'carta', 'av-' || i, 1, '2026-01-02T00:00:00+00:00', "
          "'2026-01-02T00:00:00+00:00' FROM n");
  return db;
}

std::int64_t conta(core::Db& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// A valuation of copies not met before tells how many objects' prices it has read of those to
// read, going forward, and a report that throws ends it at once.
TEST(AvanzamentoValutazione, RiferisceMentreLeggeIPrezziESiFerma) {
  prova::CartellaTemp tmp;
  auto db = store(tmp, 3000);
  std::vector<std::string> ids;
  {
    SQLite::Statement q(db, "SELECT id FROM possessi WHERE deleted_at IS NULL");
    while (q.executeStep()) ids.push_back(q.getColumn(0).getString());
  }
  const auto oggetti = conta(db,
                             "SELECT COUNT(*) FROM (SELECT DISTINCT oggetto_tipo, oggetto_id FROM possessi "
                             "WHERE deleted_at IS NULL)");
  std::vector<Rapporto> visti;
  const auto valori = core::prezzi::valori_possesso(
      db, ids,
      {.progresso = [&](const std::string& m, std::int64_t f, std::int64_t t) { visti.emplace_back(m, f, t); }});
  EXPECT_EQ(valori.size(), ids.size());
  ASSERT_FALSE(visti.empty());
  EXPECT_EQ(visti.front(), Rapporto(core::prezzi::VALUTAZIONE, 0, 0));
  EXPECT_EQ(visti.back(), Rapporto(core::prezzi::VALUTAZIONE, oggetti, oggetti));
  std::size_t tra = 0;
  for (std::size_t i = 0; i < visti.size(); ++i) {
    const auto& [m, f, t] = visti[i];
    EXPECT_EQ(m, core::prezzi::VALUTAZIONE);
    EXPECT_LE(f, t);
    if (i > 0) {
      EXPECT_GE(f, std::get<1>(visti[i - 1])) << i;
    }
    if (f > 0 && f < t) ++tra;
  }
  // Some reports while the prices are read, not only before and after.
  EXPECT_GE(tra, 2u);

  std::int64_t a = -1;
  int dopo = 0;
  EXPECT_THROW(core::prezzi::valori_possesso(db, ids,
                                             {.progresso =
                                                  [&](const std::string&, std::int64_t f, std::int64_t t) {
                                                    if (a >= 0) ++dopo;
                                                    if (f > 0 && f < t) {
                                                      a = f;
                                                      throw Basta{};
                                                    }
                                                  }}),
               Basta);
  EXPECT_GT(a, 0);
  EXPECT_EQ(dopo, 0);
}

// The export's bar moves once the copies are valued, before any row is written when the
// valuation runs first (the caller's connection already reads a state of its own, so nothing
// reads beside it), and a stop there throws and leaves no file, nothing beside it, and what was
// at the path before.
TEST(AvanzamentoEsportazione, UnoStopMentreSiValutaNonLasciaFile) {
  prova::CartellaTemp tmp;
  auto db = store(tmp, 0);
  const auto copie = conta(db, "SELECT COUNT(*) FROM v_collezione");
  ASSERT_GE(copie, 3);
  ASSERT_LT(copie, 512);  // no report by the rows' count alone
  const std::string cartella = tmp.file("uscita");
  std::filesystem::create_directory(cartella);
  const std::string out = cartella + "/collezione.xlsx";
  struct Caso {
    const char* nome;
    bool in_lettura;
  };
  for (const Caso c :
       {Caso{"le letture accanto", false}, Caso{"la valutazione prima, nella lettura del chiamante", true}}) {
    if (c.in_lettura) {
      db.exec("BEGIN");
      conta(db, "SELECT COUNT(*) FROM possessi");
    }
    std::vector<Rapporto> visti;
    esporta_collezione(db, out, "cardmarket", std::nullopt,
                       [&](const std::string& m, std::int64_t f, std::int64_t t) { visti.emplace_back(m, f, t); });
    ASSERT_GE(visti.size(), 3u) << c.nome;
    EXPECT_EQ(visti.front(), Rapporto("Collezione", 0, copie)) << c.nome;
    bool mossa = false;
    for (const auto& [m, f, t] : visti)
      if (m == "Collezione" && f > 0 && f < t) mossa = true;
    EXPECT_TRUE(mossa) << c.nome;

    prova::scrivi_file(out, "vecchio");
    std::int64_t a = -1;
    int dopo = 0;
    EXPECT_THROW(esporta_collezione(db, out, "cardmarket", std::nullopt,
                                    [&](const std::string&, std::int64_t f, std::int64_t t) {
                                      if (a >= 0) ++dopo;
                                      if (f > 0 && f < t) {
                                        a = f;
                                        throw Basta{};
                                      }
                                    }),
                 Basta)
        << c.nome;
    EXPECT_GT(a, 0) << c.nome;
    EXPECT_EQ(dopo, 0) << c.nome;
    EXPECT_EQ(prova::leggi_file(out), "vecchio") << c.nome;
    std::vector<std::string> presenti;
    for (const auto& e : std::filesystem::directory_iterator(cartella)) presenti.push_back(e.path().filename());
    EXPECT_EQ(presenti, std::vector<std::string>{"collezione.xlsx"}) << c.nome;
    if (c.in_lettura) db.exec("COMMIT");
    std::filesystem::remove(out);
  }
  // The connection is whole after a stop: the next export writes its file.
  EXPECT_EQ(esporta_collezione(db, out).righe, copie);
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
