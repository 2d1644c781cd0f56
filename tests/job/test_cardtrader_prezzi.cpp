// CardTrader's prices and graded offers written from the fake CardTrader's marketplaces into a job
// store filled from the fake TCGdex.
#include <gtest/gtest.h>

#include <tuple>

#include "job/importers/cardtrader_prezzi.h"
#include "tests/job/scenario_ct.h"

using namespace core::importers::cardtrader_prezzi;
using json = nlohmann::ordered_json;

namespace {

// Amounts are whole cents, while the store is expected to hold currency units: 150 becomes 1.5.
// Without `quantita` the "quantity" key is left out altogether, which is a different input from an
// explicit 0.
json offerta(long long id, long long cents, std::optional<long long> quantita = std::nullopt,
             const std::string& valuta = "EUR") {
  json o = {{"id", id}, {"price", {{"cents", cents}, {"currency", valuta}}}, {"user", {{"country_code", "IT"}}}};
  if (quantita) o["quantity"] = *quantita;
  return o;
}

// The graded flag can sit at the top level or inside `properties_hash`, and the tests need both
// forms to be recognised. The grading body and the grade appear only in the free text, so
// refresh_prices has to parse them from `testo`.
json gradata(long long id, long long cents, const std::string& testo, bool per_proprieta = false) {
  json o = offerta(id, cents, 1);
  if (per_proprieta)
    o["properties_hash"] = {{"graded", true}, {"condition", "Near Mint"}};
  else
    o["graded"] = true;
  o["description"] = testo;
  return o;
}

// Both tests start from the same links, earlier rows and offers. SetUp also queues one failed
// marketplace request, which the first linked expansion, 200, uses up.
class Prezzi : public prova::ScenarioCT {
 protected:
  // The first ten characters are the date, the form in which today's rows carry it.
  std::string oggi = core::db::now_iso().substr(0, 10);

  void SetUp() override {
    // Expansions in rowid order; 204 is not linked, 200's marketplace fails.
    db.exec(
        "INSERT INTO ct_expansions (id, code, name, espansione_id, variante, conferma) VALUES "
        "(200, 'bs', 'Base Set', 'base1', NULL, 'auto'), "
        "(201, 'sm1', 'Sun & Moon', 'sm1', NULL, 'auto'), "
        "(202, 'p-sm1', 'Sun & Moon - Poké Ball Reverse Holo', 'sm1', 'reverse_pokeball', 'auto'), "
        "(203, 'sme', 'Sun & Moon Energies - Energy Reverse Holo', 'sm1', 'energy_reverse', 'manuale'), "
        "(204, 'zz', 'Mystery', NULL, NULL, NULL)");
    // Blueprint 1003 has an offer but no row here, so its price has nowhere to go. sm1-1 and sm1-6
    // each have two blueprints of different variants, which fill different columns of one row.
    // sm1-10 has two `normal` blueprints in different expansions, which compete for the same
    // column. 4001 is mapped although its expansion is not linked.
    db.exec(
        "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma) VALUES "
        "(1001, 'carta', 'sm1-1', 'normal', 'auto'), (2001, 'carta', 'sm1-1', 'reverse_pokeball', 'auto'), "
        "(1002, 'carta', 'sm1-2', 'firstEdition', 'auto'), (1004, 'carta', 'sm1-3', 'holo', 'auto'), "
        "(1005, 'carta', 'sm1-4', 'normal', 'auto'), (1006, 'carta', 'sm1-5', 'normal', 'auto'), "
        "(3001, 'carta', 'sm1-6', 'energy_reverse', 'auto'), (1007, 'carta', 'sm1-6', 'normal', 'auto'), "
        "(1008, 'carta', 'sm1-7', 'reverse', 'auto'), (1009, 'carta', 'sm1-8', 'staff', 'manuale'), "
        "(1010, 'carta', 'sm1-9', 'normal', 'auto'), (1011, 'carta', 'sm1-10', 'normal', 'auto'), "
        "(3002, 'carta', 'sm1-10', 'normal', 'auto'), (1101, 'prodotto', 'ct-1101', 'normal', 'auto'), "
        "(4001, 'carta', 'sm1-11', 'normal', 'auto')");
    // Earlier rows: a graded CardTrader offer of yesterday, one of Cardmarket, yesterday's price.
    db.exec(
        "INSERT INTO offerte_gradate (oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, paese, data) "
        "VALUES ('carta', 'sm1-1', 'PSA', '8', 20.0, 'cardtrader', '1', 'DE', '2000-01-01'), "
        "('carta', 'sm1-1', 'CGC', '9', 30.0, 'cardmarket', '', NULL, '2000-01-01')");
    // Its date differs from today's, so a refresh must leave this row beside the new one instead
    // of updating it.
    db.exec(
        "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, n_offerte) VALUES "
        "('carta', 'sm1-1', 'cardtrader', '2000-01-01', 'EUR', 9.99, 2)");

    fake.imposta_offerte(200, 5001, json::array({offerta(1, 100)}));
    // Only 11 and 12 are ungraded and in euro, so the low is min(200, 150) = 1.5. The USD offer at
    // 100 and the graded copy at 10 would each pull it lower if they were let in. Offer 16 names
    // no grading body or grade and 17 is in USD, so neither becomes a graded row; "9,5" must come
    // out as 9.5.
    fake.imposta_offerte(
        201, 1001,
        json::array({offerta(11, 200), offerta(12, 150, 3), offerta(13, 100, 2, "USD"), gradata(14, 5000, "PSA 10"),
                     gradata(15, 4250, "BGS 9,5 black label", true), gradata(16, 10, "graded copy"), [] {
                       json o = gradata(17, 9000, "PSA 9");
                       o["price"]["currency"] = "USD";
                       return o;
                     }()}));
    fake.imposta_offerte(201, 1002, json::array({offerta(21, 100)}));
    fake.imposta_offerte(201, 1003, json::array({offerta(31, 100)}));
    // A quantity of 0 still counts as one offer: the expected row has low_holo 0.99 and n_offerte
    // 1.
    fake.imposta_offerte(201, 1004, json::array({offerta(41, 99, 0)}));
    fake.imposta_offerte(201, 1005, json::array());
    // A graded offer with its optional parts missing. The text comes from `graded_note`, "cgc 7,5"
    // is normalised to CGC and 7.5, the empty country becomes NULL and the missing id an empty
    // string. As no ungraded offer stands beside it, sm1-5 gets no price row.
    fake.imposta_offerte(201, 1006, json::array({[] {
                           json o = gradata(61, 1234, "");
                           o.erase("description");
                           o["graded_note"] = "cgc 7,5";
                           o["user"] = {{"country_code", ""}};
                           o.erase("id");
                           return o;
                         }()}));
    fake.imposta_offerte(201, 1007, json::array({offerta(71, 100)}));
    // With USD offers alone there is no price to store, so sm1-7 has no row.
    fake.imposta_offerte(201, 1008, json::array({offerta(81, 100, 1, "USD")}));
    fake.imposta_offerte(201, 1009, json::array({offerta(91, 333)}));
    // The first offer has no price and is skipped together with its quantity, so n_offerte is 1
    // and not 6.
    fake.imposta_offerte(201, 1010, json::array({{{"id", 101}, {"quantity", 5}}, offerta(102, 500)}));
    fake.imposta_offerte(201, 1011, json::array({offerta(111, 700)}));
    // The graded box is left out of the count, which gives 2 and not 3, and it adds no row to
    // offerte_gradate either.
    fake.imposta_offerte(201, 1101, json::array({gradata(1201, 99900, "PSA 9"), offerta(1202, 12000, 2)}));
    fake.imposta_offerte(202, 2001, json::array({offerta(201, 300, 1)}));
    fake.imposta_offerte(203, 3001, json::array({offerta(301, 250, 4)}));
    // This blueprint is read after 1011 and shares its column, so the 7.0 written from expansion
    // 201 ends as 4.0.
    fake.imposta_offerte(203, 3002, json::array({offerta(302, 400, 1)}));
    fake.imposta_offerte(204, 4001, json::array({offerta(401, 100)}));
    fake.guasto(prova::FakeCardTrader::stato(500, "/marketplace/products"));
  }

  // quote() prints a missing price as NULL, so an unfilled column can't be mistaken for an empty
  // text.
  std::string prezzi() {
    return sql(
        "SELECT oggetto_tipo, oggetto_id, data, valuta, quote(low), quote(low_reverse), quote(low_holo), "
        "quote(n_offerte) FROM prezzi_mercato WHERE fonte = 'cardtrader' ORDER BY oggetto_tipo, oggetto_id, data");
  }
  // Rowid order shows the surviving older row first, then the new ones in the order they were
  // written.
  std::string gradate() {
    return sql(
        "SELECT oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, quote(id_esterno), quote(paese), data "
        "FROM offerte_gradate ORDER BY rowid");
  }
};

TEST_F(Prezzi, PrezziEOfferteGradateDelGiorno) {
  std::vector<std::tuple<std::string, long long, long long>> passi;
  const auto s = refresh_prices(
      db, client, [&](const std::string& m, std::int64_t n, std::int64_t t) { passi.emplace_back(m, n, t); });
  // A step is reported for the failing expansion too, and the total leaves out the unlinked 204.
  EXPECT_EQ(passi,
            (decltype(passi){{"CT prezzi", 1, 4}, {"CT prezzi", 2, 4}, {"CT prezzi", 3, 4}, {"CT prezzi", 4, 4}}));
  ASSERT_EQ(s.errori.size(), 1u);
  EXPECT_EQ(s.errori[0].rfind("marketplace 200: ", 0), 0u) << s.errori[0];
  // This counts writes, not rows: seven blueprints of 201, one of 202 and two of 203 make ten,
  // which merge into seven rows for today.
  EXPECT_EQ(s.prezzi, 10);
  EXPECT_EQ(s.gradate, 3);
  for (const auto& r : fake.richieste("GET", "/marketplace/products")) EXPECT_NE(r.query.at("expansion_id"), "204");

  const std::string d = oggi;
  // A later expansion keeps the columns it doesn't fill but replaces n_offerte. For sm1-1, low 1.5
  // from 1001 stays beside low_reverse 3.0 from 2001, while the count is the 1 of 2001 and no sum.
  // In the same way sm1-6 ends with the 4 of 3001.
  EXPECT_EQ(prezzi(),
            "carta|sm1-1|2000-01-01|EUR|9.99|NULL|NULL|2\n"
            "carta|sm1-1|" +
                d +
                "|EUR|1.5|3.0|NULL|1\n"
                "carta|sm1-10|" +
                d +
                "|EUR|4.0|NULL|NULL|1\n"
                "carta|sm1-3|" +
                d +
                "|EUR|NULL|NULL|0.99|1\n"
                "carta|sm1-6|" +
                d +
                "|EUR|1.0|2.5|NULL|4\n"
                "carta|sm1-8|" +
                d +
                "|EUR|3.33|NULL|NULL|1\n"
                "carta|sm1-9|" +
                d +
                "|EUR|5.0|NULL|NULL|1\n"
                "prodotto|ct-1101|" +
                d + "|EUR|120.0|NULL|NULL|2");
  // Yesterday's PSA 8 from CardTrader is gone, while the Cardmarket row, just as old, stays: the
  // clearing is limited to one `fonte`.
  EXPECT_EQ(gradate(),
            "carta|sm1-1|CGC|9|30.0|cardmarket|''|NULL|2000-01-01\n"
            "carta|sm1-1|PSA|10|50.0|cardtrader|'14'|'IT'|" +
                d +
                "\n"
                "carta|sm1-1|BGS|9.5|42.5|cardtrader|'15'|'IT'|" +
                d +
                "\n"
                "carta|sm1-5|CGC|7.5|12.34|cardtrader|''|NULL|" +
                d);

  // The same day again: the same rows.
  fake.guasto(prova::FakeCardTrader::stato(500, "/marketplace/products"));
  const auto prima = dump("prezzi_mercato offerte_gradate");
  refresh_prices(db, client);
  EXPECT_EQ(dump("prezzi_mercato offerte_gradate"), prima);
}

// Old graded offers are cleared whether or not a marketplace answers, so stale ones don't outlive
// a failed day. Prices are kept per day, so yesterday's row remains and no row for today appears.
TEST_F(Prezzi, LeGradateSonoTolteAncheSeNessunMercatoRisponde) {
  fake.guasto(prova::FakeCardTrader::stato(500, "/marketplace/products", 10));
  const auto s = refresh_prices(db, client);
  EXPECT_EQ(s.errori.size(), 4u);
  EXPECT_EQ(s.prezzi, 0);
  EXPECT_EQ(gradate(), "carta|sm1-1|CGC|9|30.0|cardmarket|''|NULL|2000-01-01");
  EXPECT_EQ(prezzi(), "carta|sm1-1|2000-01-01|EUR|9.99|NULL|NULL|2");
}

// A variant outside the table falls back to `low`, even when its text is itself a column name, as
// with "low_holo". The variant's text is therefore not passed through as a column name.
TEST(ColonnaPrezzo, DallaTabellaFissa) {
  const std::vector<std::pair<std::string, std::string>> casi = {{"normal", "low"},
                                                                 {"reverse", "low_reverse"},
                                                                 {"reverse_pokeball", "low_reverse"},
                                                                 {"holo", "low_holo"},
                                                                 {"reverse_masterball", "low_reverse"},
                                                                 {"energy_reverse", "low_reverse"},
                                                                 {"staff", "low"},
                                                                 {"low_holo", "low"},
                                                                 {"", "low"},
                                                                 {"x = 1; DROP TABLE carte", "low"}};
  for (const auto& [variante, colonna] : casi)
    EXPECT_EQ(core::prezzi_giorno::colonna_prezzo(variante), colonna) << variante;
}

}  // namespace
