// The accounts workbook on the accounts fixture: sheets and their order by choice, outside texts
// kept as texts, the period on movements and orders, and the summary as LibreOffice recalculates
// it against the preview and the accounts summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/bilancio.h"
#include "core/esporta_excel.h"
#include "core/numeri.h"
#include "tests/core/test_excel_aiuti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::esporta_excel;
using prova_excel::cella;
using prova_excel::json;

// Tests declare the CartellaTemp before the database, and C++ destroys locals in reverse order, so
// the connection closes before its directory goes.
core::Db store(const prova::CartellaTemp& tmp) {
  auto db = prova::store_fixture(tmp.file("store.db"));
  prova::carica_sql(db, "acquisti.sql");
  prova::carica_sql(db, "excel.sql");
  return db;
}

// Column of a sheet as texts, from row 2 down to the row before "Totale" (or the end).
std::vector<json> colonna(const json& wb, const std::string& foglio, const std::string& lettera) {
  // Whatever column is asked for, the end is looked for in column A, where the closing labels
  // stand. A blank cell inside the table still adds an entry, so the size of the result is the
  // number of data rows; a sheet whose row 2 is already the totals gives an empty vector.
  std::vector<json> out;
  for (int r = 2; r <= wb[foglio]["max_row"].get<int>(); ++r) {
    const json a = cella(wb, foglio, "A" + std::to_string(r));
    if (a == "Totale" || a == "Come sta andando") break;
    out.push_back(cella(wb, foglio, lettera + std::to_string(r)));
  }
  return out;
}

// The workbook is checked in two ways: openpyxl gives the formulas, types and stored results as
// written, then LibreOffice recalculates and its figures must agree with anteprima, called on the
// same store with the same selection.
TEST(EsportaBilancio, TuttiIFogliTornanoConAnteprimaERiepilogo) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("bilancio.xlsx");
  const Selezione sel;
  const auto esito = esporta_bilancio(db, out, sel);
  const auto ant = anteprima(db, sel);
  const std::vector<std::string> fogli = {"Riepilogo",     "Movimenti", "Acquisti",  "Aperture",
                                          "Carte trovate", "Andamento", "Collezione"};
  EXPECT_EQ(esito.fogli, fogli);
  EXPECT_EQ(esito.movimenti, ant.n);

  const json wb = prova_excel::leggi(out);
  EXPECT_EQ(wb["titoli"], json(fogli));
  prova_excel::solo_date(out, {"Movimenti", "Acquisti", "Aperture", "Carte trovate", "Collezione"});

  // Movimenti: never an opening; outside texts stay texts; the order's seller stands in for a
  // missing counterparty.
  EXPECT_EQ(wb["Movimenti"]["freeze"], "A2");
  // The filter covers the header and the data but not the totals: 5 movements fill rows 2 to 6, so
  // the range would be A1:K6.
  EXPECT_EQ(wb["Movimenti"]["filtro"], "A1:K" + std::to_string(ant.n + 1));
  const auto tipi = colonna(wb, "Movimenti", "B");
  EXPECT_EQ(static_cast<long long>(tipi.size()), ant.n);
  for (const auto& t : tipi) EXPECT_NE(t, "Apertura sigillato");
  // The checks inside the loop run just for rows that match, so these flags are what makes the
  // test fail when a row is absent.
  bool vendita = false, ordine = false;
  for (int r = 2; r <= ant.n + 1; ++r) {
    const std::string x = std::to_string(r);
    EXPECT_EQ(cella(wb, "Movimenti", "H" + x), "=IF(J" + x + ">0,J" + x + ",0)");
    EXPECT_EQ(cella(wb, "Movimenti", "I" + x), "=IF(J" + x + "<0,-J" + x + ",0)");
    if (cella(wb, "Movimenti", "D" + x) == "=1+1") {
      vendita = true;
      // The type is checked beside the value because a text that begins with an equals sign could
      // come back with the same characters as a formula; "s" says the cell was stored as a string.
      EXPECT_EQ(cella(wb, "Movimenti", "D" + x, "t"), "s");
      EXPECT_EQ(cella(wb, "Movimenti", "C" + x), "-2+3");
      EXPECT_EQ(cella(wb, "Movimenti", "C" + x, "t"), "s");
      EXPECT_EQ(cella(wb, "Movimenti", "K" + x), "@note");
      EXPECT_EQ(cella(wb, "Movimenti", "B" + x), "Vendita");
      EXPECT_EQ(cella(wb, "Movimenti", "H" + x, "c"), 3.5);
    }
    if (cella(wb, "Movimenti", "D" + x) == "=cmd|'/C calc'!A0") {
      ordine = true;
      EXPECT_EQ(cella(wb, "Movimenti", "E" + x), "=SUM(1,2)");
      EXPECT_EQ(cella(wb, "Movimenti", "F" + x), "Scarlatto e Violetto");
      EXPECT_EQ(cella(wb, "Movimenti", "I" + x, "c"), 4.0);
    }
  }
  EXPECT_TRUE(vendita);
  EXPECT_TRUE(ordine);

  // Acquisti: the deleted order is missing; an order without lines has one row with its
  // shipping and note; labels for codes, codes outside the tables unchanged.
  const auto venditori = colonna(wb, "Acquisti", "B");
  EXPECT_EQ(std::count(venditori.begin(), venditori.end(), json("cancellato")), 0);
  bool vuoto = false;
  for (int r = 2; r < 30; ++r) {
    const std::string x = std::to_string(r);
    if (cella(wb, "Acquisti", "B" + x) == "carte_anna") {
      vuoto = true;
      EXPECT_EQ(cella(wb, "Acquisti", "G" + x), "(nessun articolo)");
      EXPECT_EQ(cella(wb, "Acquisti", "C" + x), "sconosciuto");
      EXPECT_EQ(cella(wb, "Acquisti", "P" + x), 2.0);
      EXPECT_EQ(cella(wb, "Acquisti", "Q" + x), "Da ritirare");
      // A spreadsheet counts a blank cell as 0 in a product, so without the guard an order with no
      // article would show a line total of 0; the formula leaves it blank when L or M is.
      EXPECT_EQ(cella(wb, "Acquisti", "O" + x), "=IF(OR(L" + x + "=\"\",M" + x + "=\"\"),\"\",L" + x + "*M" + x + ")");
    }
    if (cella(wb, "Acquisti", "B" + x) == "carte_mario") {
      EXPECT_EQ(cella(wb, "Acquisti", "C" + x), "Cardmarket");
      EXPECT_EQ(cella(wb, "Acquisti", "D" + x), "Consegnato");
      EXPECT_EQ(cella(wb, "Acquisti", "F" + x), "Poste Italiane");
      EXPECT_EQ(cella(wb, "Acquisti", "O" + x, "c"), 11.0);
    }
    if (cella(wb, "Acquisti", "B" + x) == "=cmd|'/C calc'!A0") {
      EXPECT_EQ(cella(wb, "Acquisti", "B" + x, "t"), "s");
      EXPECT_EQ(cella(wb, "Acquisti", "F" + x), "nessuno");
      EXPECT_EQ(cella(wb, "Acquisti", "N" + x), "Sì");
      EXPECT_EQ(cella(wb, "Acquisti", "Q" + x), "+39 333 0000000");
    }
  }
  EXPECT_TRUE(vuoto);

  // The valued collection carries its links as plain text.
  for (int r = 2; r < 20; ++r) EXPECT_EQ(cella(wb, "Collezione", "AU" + std::to_string(r), "link"), nullptr);
  // The summary's comment.
  const auto& commenti = wb["Riepilogo"]["commenti"];
  ASSERT_EQ(commenti.size(), 1u);
  // The comment's place is read from the file, because the summary's rows shift with the kinds
  // chosen. For a key such as C20, substr(1) gives row 20 and substr(0, 1) column C; this holds
  // while the column has one letter.
  const std::string coord = commenti.begin().key();
  EXPECT_EQ(commenti[coord][1], "Brivalto");
  EXPECT_NE(commenti[coord][0].get<std::string>().find("(listino cardmarket); non cambiano"), std::string::npos);
  EXPECT_EQ(cella(wb, "Riepilogo", "A" + coord.substr(1)), "La collezione vale oggi");
  EXPECT_EQ(coord.substr(0, 1), "C");
  EXPECT_EQ(cella(wb, "Riepilogo", "B" + coord.substr(1), "font")[4], "FF0000FF");
  EXPECT_EQ(cella(wb, "Riepilogo", "B4"), "dall'inizio a oggi");
  EXPECT_EQ(cella(wb, "Riepilogo", "B5"), "Acquisti, Vendite, Spese, Conguagli scambi, Budget, Altro");
  EXPECT_EQ(wb["Andamento"]["filtro"], nullptr);

  // What LibreOffice computes.
  const json lo = prova_excel::ricalcola(out);
  // Rows are found by their label for the same reason. Columns count from 0 in the recalculated
  // sheets, so 1 is column B.
  auto voce = [&](const std::string& v) {
    return prova_excel::numero(lo, "Riepilogo", prova_excel::riga_con(lo, "Riepilogo", v), 1);
  };
  // Every kind in the table is asked for, also one the preview has no entry for: its line must
  // still be there and come to 0.
  for (const auto& [k, l] : TIPI_MOV) {
    const auto it = ant.per_tipo.find(std::string(k));
    EXPECT_NEAR(voce(std::string(l)), it == ant.per_tipo.end() ? 0.0 : it->second, 1e-9) << l;
  }
  EXPECT_NEAR(voce("Totale entrate"), ant.entrate, 1e-9);
  EXPECT_NEAR(voce("Totale uscite"), ant.uscite, 1e-9);
  EXPECT_NEAR(voce("Saldo del periodo"), ant.saldo, 1e-9);
  EXPECT_EQ(voce("Numero movimenti"), static_cast<double>(ant.n));
  const auto& rp = ant.riepilogo;
  EXPECT_EQ(voce("La collezione vale oggi"), rp.valore_collezione);
  EXPECT_EQ(voce("Come sta andando"), rp.andamento());
  EXPECT_EQ(voce("Cassa"), rp.cassa());
  EXPECT_EQ(voce("Budget iniziale"), rp.budget);
  EXPECT_EQ(voce("Copie con costo noto"), static_cast<double>(rp.copie_con_costo));
  EXPECT_EQ(voce("Copie totali"), static_cast<double>(rp.copie_totali));
  // The explanation's lines and cash entries add up to the trend figure.
  const auto tot = prova_excel::riga_con(lo, "Andamento", "Come sta andando");
  EXPECT_NEAR(prova_excel::numero(lo, "Andamento", tot, 5), rp.andamento(), 1e-6);
  // Openings: the box that gave nothing returns minus its cost; the ETB sums its own cards.
  // The dates are date values, which the C locale's CSV writes month first.
  const auto box = prova_excel::riga_con(lo, "Aperture", "01/09/2025");
  EXPECT_EQ(prova_excel::numero(lo, "Aperture", box, 4), 0);
  EXPECT_EQ(prova_excel::numero(lo, "Aperture", box, 6), -100);
  const auto etb = prova_excel::riga_con(lo, "Aperture", "01/02/2025");
  EXPECT_EQ(prova_excel::numero(lo, "Aperture", etb, 4), 4);
  EXPECT_EQ(lo["Aperture"].size(), 4u);  // header, two openings (the third's product left the catalogue), totals
}

// Which sheets a choice makes, and in which order.
TEST(EsportaBilancio, SezioniScelte) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  struct Caso {
    std::set<std::string> sezioni;
    std::vector<std::string> fogli;
  };
  // The summary brings the ledger along and the openings bring the found cards, while the orders
  // come alone. The sheets' order does not follow the set, which sorts "aperture" before
  // "movimenti": the last case expects Movimenti first.
  for (const Caso& c : {Caso{{"riepilogo"}, {"Riepilogo", "Movimenti"}}, Caso{{"acquisti"}, {"Acquisti"}},
                        Caso{{"collezione", "andamento"}, {"Andamento", "Collezione"}},
                        Caso{{"aperture", "movimenti"}, {"Movimenti", "Aperture", "Carte trovate"}}}) {
    const auto out = tmp.file("scelta.xlsx");
    Selezione sel;
    sel.sezioni = c.sezioni;
    const auto esito = esporta_bilancio(db, out, sel);
    EXPECT_EQ(esito.fogli, c.fogli);
    EXPECT_EQ(prova_excel::leggi(out)["titoli"], json(c.fogli));
  }
}

// The reports with each sheet's reports between its first and its last left out, once checked
// that they go forward within the sheet's total.
std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> primo_e_ultimo(
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>& visti) {
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> out;
  for (const auto& p : visti) {
    const auto& [foglio, fatte, totale] = p;
    EXPECT_LE(fatte, std::max<std::int64_t>(totale, 0)) << foglio;
    // out.back() is at each turn the report just before this one, so comparing with it checks
    // every neighbouring pair of the same sheet, even those dropped afterwards.
    const bool stesso = !out.empty() && std::get<0>(out.back()) == foglio;
    if (stesso) {
      EXPECT_GE(fatte, std::get<1>(out.back())) << foglio;
    }
    // With (Collezione, 0, 9), (Collezione, 4, 9) and (Collezione, 9, 9) the second is added,
    // since just one entry of that sheet is there, and the third overwrites it, which leaves 0 and
    // 9. A sheet with a single report keeps that one, and a sheet that came back later would start
    // a new pair.
    if (stesso && out.size() >= 2 && std::get<0>(out[out.size() - 2]) == foglio)
      out.back() = p;
    else
      out.push_back(p);
  }
  return out;
}

// Both workbooks tell the sheet they write and its rows written of its rows, then the saving;
// a report that throws stops the export with nothing at the path and nothing left beside it.
TEST(Esportazioni, AvanzamentoEInterruzione) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  using Passo = std::tuple<std::string, std::int64_t, std::int64_t>;
  const auto copie = std::stoll(db.execAndGet("SELECT COUNT(*) FROM v_collezione").getString());
  const auto movimenti = static_cast<std::int64_t>(movimenti_selezionati(db, {}).size());
  ASSERT_GT(copie, 0);
  ASSERT_GT(movimenti, 0);
  // The workbook gets a directory of its own, away from the store, so the listing at the end shows
  // whatever an export leaves behind.
  const std::string cartella = tmp.file("uscita");
  std::filesystem::create_directory(cartella);
  const std::string out = cartella + "/cartella.xlsx";
  using Scrivi = std::function<void(const core::Progresso&)>;
  struct Caso {
    const char* nome;
    Scrivi scrivi;
    std::vector<Passo> attesi;
  };
  const std::vector<Caso> casi = {
      {"collezione",
       [&](const core::Progresso& p) { esporta_collezione(db, out, "cardmarket", std::nullopt, p); },
       {{"Collezione", 0, copie}, {"Collezione", copie, copie}, {"Per espansione", 0, 0}, {SALVATAGGIO, 0, 0}}},
      {"bilancio",
       [&](const core::Progresso& p) { esporta_bilancio(db, out, {}, "cardmarket", p); },
       {{"Movimenti", 0, movimenti},
        {"Movimenti", movimenti, movimenti},
        {"Acquisti", 0, 0},
        {"Aperture", 0, 0},
        {"Andamento", 0, 0},
        {"Collezione", 0, copie},
        {"Collezione", copie, copie},
        {SALVATAGGIO, 0, 0}}}};
  for (const Caso& c : casi) {
    std::filesystem::remove(out);
    std::vector<Passo> visti;
    c.scrivi([&](const std::string& m, std::int64_t f, std::int64_t t) { visti.emplace_back(m, f, t); });
    EXPECT_EQ(primo_e_ultimo(visti), c.attesi) << c.nome;
    EXPECT_TRUE(std::filesystem::exists(out)) << c.nome;

    prova::scrivi_file(out, "vecchio");
    struct Basta {};
    // The throw comes at different depths: in the collection workbook Collezione is the first
    // report, while in the accounts one several sheets have been reported by then. Basta has no
    // base class, so the check passes just if the exporter lets the caller's own exception
    // through.
    EXPECT_THROW(c.scrivi([](const std::string& m, std::int64_t, std::int64_t) {
      if (m == "Collezione") throw Basta{};
    }),
                 Basta)
        << c.nome;
    EXPECT_EQ(prova::leggi_file(out), "vecchio") << c.nome;
    std::vector<std::string> presenti;
    for (const auto& e : std::filesystem::directory_iterator(cartella)) presenti.push_back(e.path().filename());
    EXPECT_EQ(presenti, std::vector<std::string>{"cartella.xlsx"}) << c.nome;
  }
}

// No kind chosen: an empty ledger sheet, "nessuna", and only the four totals, all zero.
TEST(EsportaBilancio, NessunTipo) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("nessuno.xlsx");
  Selezione sel;
  sel.tipi.clear();
  sel.sezioni = {"riepilogo"};
  EXPECT_EQ(esporta_bilancio(db, out, sel).movimenti, 0);
  const json wb = prova_excel::leggi(out);
  EXPECT_EQ(cella(wb, "Movimenti", "A2"), "Totale");
  EXPECT_EQ(wb["Movimenti"]["filtro"], "A1:K1");
  EXPECT_EQ(cella(wb, "Riepilogo", "B5"), "nessuna");
  EXPECT_EQ(cella(wb, "Riepilogo", "A7"), "Totale entrate");
  EXPECT_EQ(cella(wb, "Riepilogo", "A10"), "Numero movimenti");
  EXPECT_EQ(cella(wb, "Riepilogo", "A11"), nullptr);
  const json lo = prova_excel::ricalcola(out);
  // Counted from 0, rows 6 to 9 are the sheet's rows 7 to 10, where the four totals were just
  // found.
  for (std::size_t r = 6; r <= 9; ++r) EXPECT_EQ(prova_excel::numero(lo, "Riepilogo", r, 1), 0) << r;
}

// The period: both ends included, on movements and on orders.
TEST(EsportaBilancio, Periodo) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  struct Caso {
    // A missing end leaves the period open on that side and changes the wording to "dall'inizio"
    // or "a oggi".
    std::optional<std::string> da, a;
    bool ordine_a;
    const char* testo;
  };
  // The cases stand on either side of one order dated 20 November 2024: an end on the 19th leaves
  // it out, an end or a start on the 20th takes it in, a start on the 21st leaves it out again.
  for (const Caso& c : {Caso{std::nullopt, "2024-11-19", false, "dall'inizio al 19/11/2024"},
                        Caso{std::nullopt, "2024-11-20", true, "dall'inizio al 20/11/2024"},
                        Caso{"2024-11-20", std::nullopt, true, "dal 20/11/2024 a oggi"},
                        Caso{"2024-11-21", "2025-12-31", false, "dal 21/11/2024 al 31/12/2025"}}) {
    const auto out = tmp.file("periodo.xlsx");
    Selezione sel;
    sel.da = c.da;
    sel.a = c.a;
    sel.sezioni = {"riepilogo", "acquisti"};
    const auto esito = esporta_bilancio(db, out, sel);
    const json wb = prova_excel::leggi(out);
    EXPECT_EQ(cella(wb, "Riepilogo", "B4"), c.testo);
    const auto venditori = colonna(wb, "Acquisti", "B");
    EXPECT_EQ(std::count(venditori.begin(), venditori.end(), json("carte_mario")), c.ordine_a ? 1 : 0) << c.testo;
    for (const auto& m : movimenti_selezionati(db, sel)) {
      // Dates are ISO texts, year first with padded fields, so comparing them as strings orders
      // them in time.
      EXPECT_TRUE(!c.da || m.data >= *c.da);
      EXPECT_TRUE(!c.a || m.data <= *c.a);
    }
    EXPECT_EQ(static_cast<long long>(colonna(wb, "Movimenti", "A").size()), esito.movimenti);
  }
}

// Works on a fresh store with three known movements and no workbook: uscite is given as a positive
// amount, so 20 in and 7.5 out make a balance of 12.5. The opening of amount 0 is left out of both
// the count and per_tipo, even when the choice names its kind.
TEST(Anteprima, EntrateUsciteESaldo) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("vuoto.db"));
  core::bilancio::registra(db, "vendita", 20.0, {.data = "2025-02-01"});
  core::bilancio::registra(db, "spesa", -7.5, {.data = "2025-02-02"});
  core::bilancio::registra(db, "apertura", 0, {.data = "2025-02-02"});
  const auto a = anteprima(db, {});
  EXPECT_EQ(a.n, 2);
  EXPECT_EQ(a.entrate, 20.0);
  EXPECT_EQ(a.uscite, 7.5);
  EXPECT_EQ(a.saldo, 12.5);
  EXPECT_EQ(a.per_tipo, (std::map<std::string, double>{{"spesa", -7.5}, {"vendita", 20.0}}));
  Selezione solo;
  solo.tipi = {"spesa", "apertura"};
  EXPECT_EQ(anteprima(db, solo).n, 1);
}

TEST(EsportaBilancio, LocaleItaliano) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("italiano.xlsx");
  // Copied into a string at once, because the buffer setlocale returns may be overwritten by the
  // next call.
  const std::string prima = std::setlocale(LC_ALL, nullptr);
  // The Italian locale writes decimals with a comma, and number formatting such as printf's
  // follows it. The test needs that locale installed on the machine and stops here when it is not.
  ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr);
  Selezione sel;
  sel.sezioni = {"movimenti"};
  esporta_bilancio(db, out, sel);
  std::setlocale(LC_ALL, prima.c_str());
  const json wb = prova_excel::leggi(out);
  bool visto = false;
  // A figure written as "-4,9" would not come back as a number equal to -4.9.
  for (const auto& v : colonna(wb, "Movimenti", "J"))
    if (v == -4.9) visto = true;
  EXPECT_TRUE(visto);
}

}  // namespace
