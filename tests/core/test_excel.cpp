// The collection workbook read back with openpyxl (sheets, headers, formats, filters, panes,
// links, stored results) and recalculated by LibreOffice against the store's own figures; the
// empty store, the Italian locale and destinations that cannot be written.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>

#include "core/catalogo.h"
#include "core/collezione.h"
#include "core/errore.h"
#include "core/esporta_excel.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "core/xlsx.h"
#include "tests/core/test_excel_aiuti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::esporta_excel;
using prova_excel::cella;
using prova_excel::json;

// The three sections of the format are for positive, negative and zero amounts: -1 shows in red as
// -€ 1.00 and zero shows as a dash.
constexpr const char* EURO_F = "€ #,##0.00;[Red]-€ #,##0.00;-";
constexpr const char* COPIA_X = "e1000001";  // the card named "=SUM(1,2)"

// Builds the fixture store in the test's temporary folder and adds the rows of excel.sql, which
// the fixed rows, counts and prices below rely on. The tests declare the folder before the
// connection, so the connection is destroyed first.
core::Db store(const prova::CartellaTemp& tmp) {
  auto db = prova::store_fixture(tmp.file("store.db"));
  prova::carica_sql(db, "excel.sql");
  return db;
}

// The spreadsheet row (1-based) of the copy whose id starts with the text.
int riga_copia(const json& wb, const std::string& id8) {
  // Rows depend on how the export sorts the copies, so a copy is looked up by its text in column
  // A. The whole cell must equal the text. Blank cells read as null and match nothing, and 100 is
  // only an upper bound for the scan.
  for (int r = 2; r < 100; ++r)
    if (cella(wb, "Collezione", "A" + std::to_string(r)) == id8) return r;
  // Row 0 gives addresses such as D0, which no sheet has: cella returns null for them, so later
  // comparisons fail instead of reading another copy's row.
  ADD_FAILURE() << "copia " << id8 << " assente";
  return 0;
}

// Exports the whole fixture store once and checks the result sheet by sheet: first the layout,
// then one copy in full, then the copies with special cases, the groups and the summary. Apart
// from the copies that are looked up, cells are addressed by fixed position, so a change to
// excel.sql or to the column order moves many of these expectations together.
TEST(EsportaCollezione, FogliColonneFormatiELink) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("collezione.xlsx");
  const auto esito = esporta_collezione(db, out);
  // Eight copies fill rows 2 to 9 under the header, which puts the totals on row 10.
  EXPECT_EQ(esito.righe, 8);
  // The copies without an expansion count as a group of their own, so three groups fill rows 2 to
  // 4 of their sheet and the totals stand on row 5.
  EXPECT_EQ(esito.espansioni, 3);

  const json wb = prova_excel::leggi(out);
  EXPECT_EQ(wb["titoli"], json({"Riepilogo", "Collezione", "Per espansione"}));
  // A date written as text could look the same when read back, so this asks for real date values
  // in the cells under a date format. It also fails when a sheet has none, so it cannot pass on
  // empty columns.
  prova_excel::solo_date(out, {"Collezione", "Per espansione"});

  const auto& col = wb["Collezione"];
  // COL_INTEST is in column order: its zero-based index, turned into letters, gives the address of
  // the header cell and the key of the width.
  for (std::size_t i = 0; i < COL_INTEST.size(); ++i) {
    const std::string l = core::xlsx::lettere(static_cast<int>(i));
    EXPECT_EQ(cella(wb, "Collezione", l + "1"), std::string(COL_INTEST[i].titolo)) << l;
    EXPECT_NEAR(col["larghezze"][l].get<double>(), COL_INTEST[i].larghezza, 1.0) << l;
  }
  // A font is read back as name, size, two style flags, ARGB colour and underline; null means that
  // the cell sets none.
  EXPECT_EQ(cella(wb, "Collezione", "A1", "font"), json({"Arial", 10, true, false, "FFFFFFFF", nullptr}));
  EXPECT_EQ(cella(wb, "Collezione", "A1", "fill"), "FF1C1917");
  EXPECT_EQ(col["altezza1"], 30);
  EXPECT_EQ(col["freeze"], "A2");
  // The filter covers the header and the eight copies but stops before row 10, so filtering or
  // sorting leaves the totals row in place.
  EXPECT_EQ(col["filtro"], "A1:AY9");

  // Totals row below the 8 copies.
  EXPECT_EQ(cella(wb, "Collezione", "A10"), "Totale");
  EXPECT_EQ(cella(wb, "Collezione", "A10", "font"), json({"Arial", 10, true, false, nullptr, nullptr}));
  EXPECT_EQ(cella(wb, "Collezione", "B10", "fill"), "FFF5F5F4");
  EXPECT_EQ(cella(wb, "Collezione", "AY10", "top"), json({"thin", "FFA8A29E"}));
  // Function 9 of SUBTOTAL is a sum that leaves out rows hidden by a filter, so the totals row
  // follows what the user has filtered.
  EXPECT_EQ(cella(wb, "Collezione", "U10"), "=SUBTOTAL(9,U2:U9)");
  EXPECT_EQ(cella(wb, "Collezione", "AC10"), "=SUBTOTAL(9,AC2:AC9)");
  EXPECT_EQ(cella(wb, "Collezione", "U10", "f"), "0");

  // The copy whose card name, note and seller look like formulas: all texts.
  const int x = riga_copia(wb, COPIA_X + std::string());
  const std::string r = std::to_string(x);
  // Each of these texts begins with a character that a spreadsheet may take as the start of a
  // formula, and each sits in a different column, so every one of the four columns has to write
  // its value as text.
  for (const auto& [c, atteso] :
       std::vector<std::pair<std::string, std::string>>{{"D", "=SUM(1,2)"},
                                                        {"E", "@SUM(1,2)"},
                                                        {"AW", "=HYPERLINK(\"http://example.invalid\",\"clic\")"},
                                                        {"AN", "=cmd|'/C calc'!A0"}}) {
    EXPECT_EQ(cella(wb, "Collezione", c + r), atteso) << c;
    // The type has to be checked as well as the value: openpyxl returns a formula as its text too,
    // so a real =SUM(1,2) would pass the comparison above, but with type f instead of s.
    EXPECT_EQ(cella(wb, "Collezione", c + r, "t"), "s") << c;
    EXPECT_EQ(cella(wb, "Collezione", c + r, "link"), nullptr) << c;
  }
  EXPECT_EQ(cella(wb, "Collezione", "AV" + r), nullptr);  // its only picture is no web address
  EXPECT_EQ(cella(wb, "Collezione", "C" + r), "Carta");
  EXPECT_EQ(cella(wb, "Collezione", "G" + r), "Scarlatto e Violetto");
  EXPECT_EQ(cella(wb, "Collezione", "H" + r), "SVI");
  EXPECT_EQ(cella(wb, "Collezione", "I" + r), "Scarlet & Violet");
  EXPECT_EQ(cella(wb, "Collezione", "K" + r), "2023-03-31");
  EXPECT_EQ(cella(wb, "Collezione", "K" + r, "f"), "dd/mm/yyyy");
  // Card numbers are texts, not numbers, so that one like 081 keeps its leading zero.
  EXPECT_EQ(cella(wb, "Collezione", "L" + r), "200");
  EXPECT_EQ(cella(wb, "Collezione", "Q" + r), "Normale");
  EXPECT_EQ(cella(wb, "Collezione", "R" + r), "Near Mint");
  EXPECT_EQ(cella(wb, "Collezione", "V" + r), "Acquistata");
  EXPECT_EQ(cella(wb, "Collezione", "W" + r), 2.0);
  EXPECT_EQ(cella(wb, "Collezione", "W" + r, "f"), EURO_F);
  EXPECT_EQ(cella(wb, "Collezione", "W" + r, "font"), json({"Arial", 10, false, false, nullptr, nullptr}));
  EXPECT_EQ(cella(wb, "Collezione", "X" + r), "Sì");
  EXPECT_EQ(cella(wb, "Collezione", "Z" + r), 1.5);
  EXPECT_EQ(cella(wb, "Collezione", "AA" + r), "Cardmarket");
  EXPECT_EQ(cella(wb, "Collezione", "AJ" + r), "2025-01-12");
  EXPECT_EQ(cella(wb, "Collezione", "AO" + r), "Cardmarket");
  EXPECT_EQ(cella(wb, "Collezione", "AP" + r), "2025-01-08");
  EXPECT_EQ(cella(wb, "Collezione", "AR" + r), nullptr);  // Cardmarket id "0"
  EXPECT_EQ(cella(wb, "Collezione", "AS" + r), "999001");
  EXPECT_EQ(cella(wb, "Collezione", "AT" + r), nullptr);  // its stored address is not a web one
  // The expected address comes from the catalogue's own function, so the workbook must give the
  // same link as the rest of the program. The fixture must hold a CardTrader address for this
  // card, because the optional is dereferenced here.
  EXPECT_EQ(cella(wb, "Collezione", "AU" + r, "link"), *core::catalogo::url_cardtrader(db, "carta", "sv01-200"));
  EXPECT_EQ(cella(wb, "Collezione", "AU" + r, "font"), json({"Arial", 10, false, false, "FF1D4ED8", "single"}));
  EXPECT_EQ(cella(wb, "Collezione", "AX" + r), "2025-01-08");
  EXPECT_EQ(cella(wb, "Collezione", "AY" + r), "2025-01-09");
  // Formulas with their stored results.
  EXPECT_EQ(cella(wb, "Collezione", "Y" + r), "=IF(W" + r + "=\"\",\"\",U" + r + "*W" + r + ")");
  EXPECT_EQ(cella(wb, "Collezione", "AB" + r), "=IF(Z" + r + "=\"\",\"\",U" + r + "*Z" + r + ")");
  EXPECT_EQ(cella(wb, "Collezione", "AC" + r), "=IF(OR(W" + r + "=\"\",Z" + r + "=\"\"),\"\",AB" + r + "-Y" + r + ")");
  // The percentage is left empty when the paid total is empty or zero, which avoids a division by
  // zero, and when there is no difference to divide.
  EXPECT_EQ(cella(wb, "Collezione", "AD" + r),
            "=IF(OR(Y" + r + "=\"\",Y" + r + "=0,AC" + r + "=\"\"),\"\",AC" + r + "/Y" + r + ")");
  EXPECT_EQ(cella(wb, "Collezione", "AD" + r, "f"), "0.0%;[Red]-0.0%;-");
  // Field c is the result stored beside the formula, which a reader that does not recalculate will
  // show. With quantity 2, paid 2.00 and value 1.50: 2*2.00 = 4, 2*1.50 = 3, 3-4 = -1 and -1/4 =
  // -0.25.
  EXPECT_EQ(cella(wb, "Collezione", "Y" + r, "c"), 4.0);
  EXPECT_EQ(cella(wb, "Collezione", "AB" + r, "c"), 3.0);
  EXPECT_EQ(cella(wb, "Collezione", "AC" + r, "c"), -1.0);
  EXPECT_EQ(cella(wb, "Collezione", "AD" + r, "c"), -0.25);

  // A copy without price paid: no paid total, difference or percentage; its value is there.
  int viste = 0;
  // Card 081 is there twice, so the finish in column Q picks the copy meant. The counter viste
  // proves that exactly one row matched; without it the checks in the loop could all be skipped
  // unnoticed.
  for (int k = 2; k <= 9; ++k) {
    const std::string rr = std::to_string(k);
    if (cella(wb, "Collezione", "L" + rr) != "081" || cella(wb, "Collezione", "Q" + rr) != "Reverse holo") continue;
    EXPECT_EQ(cella(wb, "Collezione", "W" + rr), nullptr);
    EXPECT_EQ(cella(wb, "Collezione", "R" + rr), nullptr);  // no condition
    EXPECT_EQ(cella(wb, "Collezione", "Z" + rr), 7.2);
    ++viste;
    for (const char* c : {"Y", "AC", "AD"}) {
      const json v = cella(wb, "Collezione", c + rr, "c");
      // The formula's result here is an empty text, which may be read back either as "" or as no
      // value at all.
      EXPECT_TRUE(v.is_null() || v == "") << c << ": " << v;
    }
  }
  EXPECT_EQ(viste, 1);

  // The graded copy links to Cardmarket; the Japanese one is valued from CardTrader alone.
  for (int k = 2; k <= 9; ++k) {
    const std::string rr = std::to_string(k);
    if (cella(wb, "Collezione", "L" + rr) == "254") {
      EXPECT_EQ(cella(wb, "Collezione", "T" + rr), "PSA 10");
      EXPECT_EQ(cella(wb, "Collezione", "AK" + rr), "Sì");
      EXPECT_EQ(cella(wb, "Collezione", "AT" + rr, "link"), *core::catalogo::url_cardmarket(db, "carta", "sv01-254"));
    }
    if (cella(wb, "Collezione", "L" + rr) == "085/073") {
      EXPECT_EQ(cella(wb, "Collezione", "F" + rr), "ミライドンex");
      EXPECT_EQ(cella(wb, "Collezione", "AA" + rr), "Cardtrader");
    }
    // Sealed products that belong to an expansion; the tin has none and is kept out by the last
    // condition.
    if (cella(wb, "Collezione", "O" + rr).is_null() && cella(wb, "Collezione", "C" + rr) == "Sigillato" &&
        cella(wb, "Collezione", "G" + rr) != SENZA_ESPANSIONE) {
      EXPECT_EQ(cella(wb, "Collezione", "P" + rr), "Box");
    }
  }
  EXPECT_EQ(cella(wb, "Collezione", "G2"), SENZA_ESPANSIONE);  // the tin sorts first

  // Per espansione: undated group first, then by release date.
  const auto& pe = wb["Per espansione"];
  EXPECT_EQ(pe["freeze"], "A2");
  // As in the other sheet, the filter ends at the last group and leaves out the totals on row 5.
  EXPECT_EQ(pe["filtro"], "A1:J4");
  EXPECT_EQ(cella(wb, "Per espansione", "A2"), SENZA_ESPANSIONE);
  EXPECT_EQ(cella(wb, "Per espansione", "D2"), 0);
  // The group without an expansion has no number of cards to complete, so the cell stays empty and
  // the completion formula in F gives an empty text for it.
  EXPECT_EQ(cella(wb, "Per espansione", "E2"), nullptr);
  EXPECT_EQ(cella(wb, "Per espansione", "A3"), "Triplet Beat");
  EXPECT_EQ(cella(wb, "Per espansione", "A4"), "Scarlatto e Violetto");
  EXPECT_EQ(cella(wb, "Per espansione", "B4"), "SVI");
  EXPECT_EQ(cella(wb, "Per espansione", "C4"), "2023-03-31");
  EXPECT_EQ(cella(wb, "Per espansione", "D4"), 4);  // 081 twice counts once
  EXPECT_EQ(cella(wb, "Per espansione", "E4"), 7);
  // For this group the result is 4/7, about 57%. The guard covers both an empty and a zero card
  // count.
  EXPECT_EQ(cella(wb, "Per espansione", "F4"), "=IF(OR(E4=\"\",E4=0),\"\",D4/E4)");
  // The group's copies are found by name, so column A here must hold exactly the same text as
  // column G of the collection sheet.
  EXPECT_EQ(cella(wb, "Per espansione", "G4"), "=SUMIFS(Collezione!U:U,Collezione!G:G,A4)");
  EXPECT_EQ(cella(wb, "Per espansione", "J4"), "=I4-H4");
  EXPECT_EQ(cella(wb, "Per espansione", "A5"), "Totale");
  EXPECT_EQ(cella(wb, "Per espansione", "G5"), "=SUBTOTAL(9,G2:G4)");

  // Riepilogo.
  EXPECT_EQ(cella(wb, "Riepilogo", "A1"), "Brivalto · Collezione");
  EXPECT_EQ(cella(wb, "Riepilogo", "A1", "font"), json({"Arial", 16, true, false, nullptr, nullptr}));
  EXPECT_NEAR(wb["Riepilogo"]["larghezze"]["A"].get<double>(), 34, 1.0);
  EXPECT_EQ(cella(wb, "Riepilogo", "A3"), "Esportata il");
  EXPECT_EQ(cella(wb, "Riepilogo", "A3", "font"), json({"Arial", 10, false, false, "FF57534E", nullptr}));
  EXPECT_EQ(cella(wb, "Riepilogo", "B3", "font"), json({"Arial", 10, true, false, nullptr, nullptr}));
  EXPECT_EQ(cella(wb, "Riepilogo", "B4"), "Tutte");
  EXPECT_EQ(cella(wb, "Riepilogo", "B5"), "Cardmarket (prezzi del 2025-01-12)");
  EXPECT_EQ(cella(wb, "Riepilogo", "A7"), "Copie totali");
  EXPECT_EQ(cella(wb, "Riepilogo", "A7", "font"), json({"Arial", 11, false, false, nullptr, nullptr}));
  // A plain SUM, unlike the SUBTOTAL of the totals row: the summary keeps counting the whole
  // collection when the user filters the sheet. The range ends at row 9, or the totals row would
  // be counted a second time.
  EXPECT_EQ(cella(wb, "Riepilogo", "B7"), "=SUM(Collezione!U2:U9)");
  EXPECT_EQ(cella(wb, "Riepilogo", "B8"), "=COUNTA(Collezione!A2:A9)");
  EXPECT_EQ(cella(wb, "Riepilogo", "B9"), "=SUMIFS(Collezione!U2:U9,Collezione!C2:C9,\"Carta\")");
  EXPECT_EQ(cella(wb, "Riepilogo", "B11"), "=SUM(Collezione!AB2:AB9)");
  EXPECT_EQ(cella(wb, "Riepilogo", "B11", "f"), EURO_F);
  // Counts the names in A2:A4, including the group without an expansion, and stops before the word
  // Totale in A5.
  EXPECT_EQ(cella(wb, "Riepilogo", "B14"), "=COUNTA('Per espansione'!A2:A4)");
  EXPECT_EQ(cella(wb, "Riepilogo", "B14", "c"), 3);
  EXPECT_EQ(cella(wb, "Riepilogo", "A16", "font"), json({"Arial", 9, false, true, "FF78716C", nullptr}));
}

// Every total as LibreOffice computes it equals the store's figures and the stored result; a
// quantity changed in the saved file moves the totals, the group sums and the summary.
TEST(EsportaCollezione, ITotaliRicalcolatiTornanoConLArchivio) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("collezione.xlsx");
  esporta_collezione(db, out);
  // The reference figures come from the price code working on the store, not from the workbook, so
  // an error in the formulas cannot hide in both.
  const auto attesi = core::prezzi::valore_possessi(db);

  // Two views of the same file: wb has the formulas with their stored results, addressed as "U10",
  // while lo has the recalculated texts, addressed by zero-based row and column.
  const json wb = prova_excel::leggi(out);
  const json lo = prova_excel::ricalcola(out);
  // Finds the row by its label in column A and reads the number beside it. A missing label or a
  // cell that is not a number ends as NaN, which equals nothing, so the check fails.
  auto riepilogo = [&](const json& fogli, const std::string& voce) {
    return prova_excel::numero(fogli, "Riepilogo", prova_excel::riga_con(fogli, "Riepilogo", voce), 1);
  };
  EXPECT_EQ(riepilogo(lo, "Copie totali"), static_cast<double>(attesi.copie));
  // This line counts rows, while the two after it add up quantities: that is why 8 cards and 2
  // sealed products fit in 8 rows.
  EXPECT_EQ(riepilogo(lo, "Righe (copie distinte)"), 8);
  EXPECT_EQ(riepilogo(lo, "Carte"), 8);
  EXPECT_EQ(riepilogo(lo, "Sigillati"), 2);
  // Adding doubles can leave a tiny remainder, so the sums are rounded to cents before the exact
  // comparison.
  EXPECT_EQ(core::numeri::round2(riepilogo(lo, "Valore totale a listino")), attesi.valore);
  EXPECT_EQ(core::numeri::round2(riepilogo(lo, "Pagato (copie con prezzo)")), attesi.pagato);
  EXPECT_EQ(riepilogo(lo, "Espansioni"), 3);
  // The stored results are the recalculated ones.
  for (int r = 7; r <= 14; ++r)
    EXPECT_NEAR(cella(wb, "Riepilogo", "B" + std::to_string(r), "c").get<double>(),
                prova_excel::numero(lo, "Riepilogo", static_cast<std::size_t>(r - 1), 1), 1e-9)
        << r;
  for (const char* c : {"U", "Y", "AB", "AC"}) {
    std::size_t indice = 0;
    // Turns the column letters into the zero-based index that numero takes: U, the 21st letter,
    // becomes 20.
    for (std::size_t i = 0; i < COL_INTEST.size(); ++i)
      if (core::xlsx::lettere(static_cast<int>(i)) == c) indice = i;
    EXPECT_NEAR(cella(wb, "Collezione", std::string(c) + "10", "c").get<double>(),
                prova_excel::numero(lo, "Collezione", 9, indice), 1e-9)
        << c;
  }
  // Row 3 and column 8 counted from zero are cell I4, the value of the group Scarlatto e Violetto.
  const double valore_sv = prova_excel::numero(lo, "Per espansione", 3, 8);
  EXPECT_NEAR(cella(wb, "Per espansione", "I4", "c").get<double>(), valore_sv, 1e-9);

  // Three more copies of the card bought at 2.00 (value 1.50).
  const int x = riga_copia(wb, COPIA_X);
  const auto cambiato = tmp.file("cambiato.xlsx");
  // openpyxl saves formulas without their stored results, so the figures read from the changed
  // file can only come from a new calculation. The quantity goes from 2 to 5.
  const auto py = prova::esegui(prova::PYTHON3 +
                                " -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
                                "wb['Collezione']['U" +
                                std::to_string(x) + "']=5; wb.save(sys.argv[2])\" " + prova::virgolette(out) + " " +
                                prova::virgolette(cambiato));
  // Without the changed file there is nothing to recalculate, so the test stops here.
  ASSERT_EQ(py.codice, 0);
  const json lo2 = prova_excel::ricalcola(cambiato);
  EXPECT_EQ(riepilogo(lo2, "Copie totali"), static_cast<double>(attesi.copie + 3));
  // Three more copies add 3*2.00 = 6.00 to the amount paid and 3*1.50 = 4.50 to the value, in the
  // summary and in the group alike.
  EXPECT_NEAR(riepilogo(lo2, "Pagato (copie con prezzo)"), attesi.pagato + 6.0, 1e-9);
  EXPECT_NEAR(riepilogo(lo2, "Valore totale a listino"), attesi.valore + 4.5, 1e-9);
  EXPECT_NEAR(prova_excel::numero(lo2, "Per espansione", 3, 8), valore_sv + 4.5, 1e-9);
  // Column 24 counted from zero is Y, the paid total of the row: 5*2.00 = 10.
  EXPECT_EQ(prova_excel::numero(lo2, "Collezione", static_cast<std::size_t>(x - 1), 24), 10.0);
}

// No copies at all, or a chosen collection without copies: zero counts and totals, no groups,
// a dash for the price day.
TEST(EsportaCollezione, SenzaCopie) {
  prova::CartellaTemp tmp;
  auto db = core::db::connect(tmp.file("vuoto.db"));
  const auto vuota = tmp.file("vuota.xlsx");
  const auto esito = esporta_collezione(db, vuota);
  EXPECT_EQ(esito.righe, 0);
  EXPECT_EQ(esito.espansioni, 0);

  const json wb = prova_excel::leggi(vuota);
  // With no copies the filter covers the header alone and the totals move up to row 2.
  EXPECT_EQ(wb["Collezione"]["filtro"], "A1:AY1");
  EXPECT_EQ(cella(wb, "Collezione", "A2"), "Totale");
  // A plain zero and not a formula: with no rows to add up, a range starting at U2 would include
  // the totals cell itself.
  EXPECT_EQ(cella(wb, "Collezione", "U2"), 0);
  EXPECT_EQ(wb["Per espansione"]["filtro"], "A1:J1");
  EXPECT_EQ(cella(wb, "Per espansione", "A2"), "Totale");
  EXPECT_EQ(cella(wb, "Riepilogo", "B5"), "Cardmarket (prezzi del —)");

  // An error text in a summary cell is not a number and would be read as NaN, so these zeros also
  // show that every formula listed here still works on empty sheets.
  const json lo = prova_excel::ricalcola(vuota);
  for (const char* voce : {"Copie totali", "Righe (copie distinte)", "Carte", "Sigillati", "Valore totale a listino",
                           "Pagato (copie con prezzo)", "Differenza sulle copie con prezzo", "Espansioni"})
    EXPECT_EQ(prova_excel::numero(lo, "Riepilogo", prova_excel::riga_con(lo, "Riepilogo", voce), 1), 0) << voce;
  EXPECT_EQ(prova_excel::numero(lo, "Collezione", 1, 20), 0);

  // A chosen collection without copies: its name is taken from its rows, so it is empty.
  const auto col = core::collezione::crea_collezione(db, "Vuota");
  const auto scelta = tmp.file("scelta.xlsx");
  esporta_collezione(db, scelta, "cardtrader", col.id);
  const json wb2 = prova_excel::leggi(scelta);
  EXPECT_EQ(cella(wb2, "Riepilogo", "A4"), "Collezione");
  EXPECT_EQ(cella(wb2, "Riepilogo", "B4"), nullptr);
  EXPECT_EQ(cella(wb2, "Riepilogo", "B5"), "Cardtrader (prezzi del —)");
}

// Exports a single collection of the fixture with CardTrader as the price source. Both choices
// must reach every sheet: the number of copies, the collection's name, the day of the prices and
// the value of the copy, which is the CardTrader one.
TEST(EsportaCollezione, UnaCollezioneScelta) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("giapponesi.xlsx");
  const auto esito = esporta_collezione(db, out, "cardtrader", "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02");
  EXPECT_EQ(esito.righe, 1);
  const json wb = prova_excel::leggi(out);
  EXPECT_EQ(cella(wb, "Riepilogo", "B4"), "Giapponesi");
  EXPECT_EQ(cella(wb, "Riepilogo", "B5"), "Cardtrader (prezzi del 2025-01-11)");
  EXPECT_EQ(cella(wb, "Collezione", "B2"), "Giapponesi");
  EXPECT_EQ(cella(wb, "Collezione", "Z2"), 18.0);
}

// Under an Italian locale the C library prints numbers with a comma; the file must not.
TEST(EsportaCollezione, LocaleItaliano) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  const auto out = tmp.file("italiano.xlsx");
  // Copied into a string because the text setlocale returns may be overwritten by the next call,
  // and it is needed to put the locale back.
  const std::string prima = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr) << "locale it_IT.UTF-8 mancante";
  // Makes sure the comma is really in force; otherwise the export would run under the usual point
  // and the test would prove nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  esporta_collezione(db, out);
  // The locale belongs to the whole process, so it is restored before the file is read back and
  // before other tests run.
  std::setlocale(LC_ALL, prima.c_str());

  const json wb = prova_excel::leggi(out);
  const std::string r = std::to_string(riga_copia(wb, COPIA_X));
  EXPECT_EQ(cella(wb, "Collezione", "W" + r), 2.0);
  // 1.5 and -0.25 are the telling values: printed with a comma they would not come back as these
  // numbers.
  EXPECT_EQ(cella(wb, "Collezione", "Z" + r), 1.5);
  EXPECT_EQ(cella(wb, "Collezione", "AD" + r, "c"), -0.25);
  EXPECT_NEAR(wb["Collezione"]["larghezze"]["AD"].get<double>(), 11, 1.0);
  EXPECT_EQ(wb["Riepilogo"]["altezza1"], nullptr);
  EXPECT_EQ(wb["Collezione"]["altezza1"], 30);
}

// The workbook shows one state of the store whoever else writes meanwhile: the state the
// caller's own transaction reads, or the last committed one, never a write still open. Other
// writers' changes touch both the rows' own columns (quantity) and the batched ones (prices).
TEST(EsportaCollezione, UnSoloStatoDellArchivio) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  // A second connection to the same file plays the other writer, with transactions of its own.
  auto altra = core::db::connect(tmp.file("store.db"), false);
  const char* CAMBI =
      "UPDATE possessi SET quantita = quantita + 1; UPDATE prezzi_mercato SET trend = trend + 100, low = low + 100";
  // The sheets without the export's own time.
  auto contenuto = [&](const std::string& nome) {
    json wb = prova_excel::leggi(tmp.file(nome));
    // B3 holds the moment of the export, which differs from one file to the next; with it removed,
    // two exports of the same state compare equal as a whole.
    wb["Riepilogo"]["celle"].erase("B3");
    return wb;
  };
  esporta_collezione(db, tmp.file("prima.xlsx"));
  const json prima = contenuto("prima.xlsx");

  // prepara sets up the other writer before the export and dopo undoes it afterwards, so that
  // every case starts from the state saved in prima.
  struct Caso {
    const char* nome;
    std::function<void()> prepara, dopo;
  };
  const Caso casi[] = {
      {"una scrittura ancora aperta",
       [&] {
         // IMMEDIATE takes the write lock at once, and the changes stay uncommitted during the
         // export, which must neither see them nor wait for them.
         altra.exec("BEGIN IMMEDIATE");
         altra.exec(CAMBI);
       },
       [&] { altra.exec("ROLLBACK"); }},
      {"la lettura del chiamante, con una scrittura confermata dopo il suo inizio",
       [&] {
         db.exec("BEGIN");
         // A plain BEGIN does not fix the state yet: SQLite does so at the first read. Without
         // this query the write committed next would be visible to the export. The export also has
         // to work inside the transaction its caller has already opened.
         db.execAndGet("SELECT COUNT(*) FROM possessi");
         core::db::in_transazione(altra, [&] { altra.exec(CAMBI); });
       },
       [&] {
         // Ending the read lets db see new commits again. The other writer's change is already
         // committed and cannot be rolled back, so it is undone by subtracting the same amounts.
         db.exec("COMMIT");
         core::db::in_transazione(altra, [&] {
           altra.exec(
               "UPDATE possessi SET quantita = quantita - 1; "
               "UPDATE prezzi_mercato SET trend = trend - 100, "
               "low = low - 100");
         });
       }},
  };
  for (const auto& c : casi) {
    c.prepara();
    esporta_collezione(db, tmp.file("durante.xlsx"));
    c.dopo();
    EXPECT_EQ(contenuto("durante.xlsx"), prima) << c.nome;
  }

  // The changes, once committed, do show.
  core::db::in_transazione(altra, [&] { altra.exec(CAMBI); });
  esporta_collezione(db, tmp.file("dopo.xlsx"));
  const json dopo = contenuto("dopo.xlsx");
  // The row is found in the first export and used for both, since the changes touch only
  // quantities and prices and not what the copies are.
  const std::string r = std::to_string(riga_copia(prima, COPIA_X));
  EXPECT_EQ(cella(dopo, "Collezione", "U" + r), cella(prima, "Collezione", "U" + r).get<double>() + 1);
  EXPECT_EQ(cella(dopo, "Collezione", "AF" + r), cella(prima, "Collezione", "AF" + r).get<double>() + 100);
}

// A destination that cannot be written raises an Italian message and leaves what was there.
TEST(Cartella, DestinazioniNonScrivibili) {
  prova::CartellaTemp tmp;
  auto db = store(tmp);
  namespace fs = std::filesystem;
  // The inner folder gives the obstacle some content, so the check after the loop can tell that
  // the failed export removed nothing.
  fs::create_directories(tmp.percorso() / "cartella.xlsx" / "dentro");
  struct Caso {
    const char* nome;
    std::string percorso;
    const char* motivo;
  };
  for (const Caso& c : {Caso{"cartella mancante", tmp.file("manca/collezione.xlsx"), "la cartella non esiste"},
                        Caso{"al posto una cartella", tmp.file("cartella.xlsx"), "al suo posto c'è una cartella"}}) {
    try {
      esporta_collezione(db, c.percorso);
      ADD_FAILURE() << c.nome << ": nessun errore";
    } catch (const core::Errore& e) {
      // The whole message is compared, path included, because it is what the user reads; only the
      // reason at the end differs between the two cases.
      EXPECT_EQ(std::string(e.what()), "Impossibile scrivere il file «" + c.percorso + "»: " + c.motivo) << c.nome;
    }
  }
  EXPECT_TRUE(fs::is_directory(tmp.percorso() / "cartella.xlsx" / "dentro"));

  // A workbook abandoned half-way (an error while building it) leaves the old file and no
  // temporary file behind; a saved one replaces it.
  const auto vecchio = tmp.file("vecchio.xlsx");
  prova::scrivi_file(vecchio, "contenuto di prima");
  {
    // The workbook is destroyed at the end of this block without a call to salva, as happens when
    // an error interrupts the building.
    core::xlsx::Cartella c(vecchio);
    c.foglio("Uno").testo(0, 0, "mezzo");
  }
  EXPECT_EQ(prova::leggi_file(vecchio), "contenuto di prima");
  std::size_t file = 0;
  // Only regular files count, so the folder named cartella.xlsx is left out; each true adds one.
  for (const auto& e : fs::directory_iterator(tmp.percorso())) file += e.is_regular_file();
  EXPECT_EQ(file, 4u);  // store.db with its -wal and -shm, vecchio.xlsx
  esporta_collezione(db, vecchio);
  // An xlsx file is a zip archive and starts with PK, which shows that the old text has been
  // replaced.
  EXPECT_EQ(prova::leggi_file(vecchio).substr(0, 2), "PK");
  file = 0;
  for (const auto& e : fs::directory_iterator(tmp.percorso())) file += e.is_regular_file();
  EXPECT_EQ(file, 4u);

  // A file that cannot be replaced is told apart from the other failures, and stays as it was.
  const auto bloccato = tmp.file("bloccato.xlsx");
  prova::scrivi_file(bloccato, "aperto in Excel");
  {
    prova::FileBloccato blocco(bloccato);
    // Skipping leaves the whole test, so where the file cannot be locked the checks below do not
    // run either.
    if (!blocco.attivo()) GTEST_SKIP() << "chattr non disponibile qui";
    EXPECT_THROW(esporta_collezione(db, bloccato), core::xlsx::ErrorePermesso);
  }
  EXPECT_EQ(prova::leggi_file(bloccato), "aperto in Excel");
  EXPECT_THROW(esporta_collezione(db, tmp.file("manca/x.xlsx")), core::Errore);
  // EXPECT_THROW also accepts types derived from the one named, so the line above cannot rule out
  // ErrorePermesso. Here the narrower type is caught first and reported as a failure.
  try {
    esporta_collezione(db, tmp.file("manca/x.xlsx"));
  } catch (const core::xlsx::ErrorePermesso&) {
    ADD_FAILURE() << "una cartella mancante non è un file bloccato";
  } catch (const core::Errore&) {
  }
}

// Only http:// and https:// addresses become links; any other text, formula-like or not,
// stays a text cell.
TEST(Cartella, SoloGliIndirizziWebDiventanoLink) {
  prova::CartellaTemp tmp;
  const auto out = tmp.file("link.xlsx");
  const std::vector<std::pair<std::string, bool>> casi = {
      {"https://www.cardtrader.com/cards/1", true},
      {"HTTP://example.com/a?b=1", true},
      {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},
      {"file:///etc/passwd", false},
      {"=HYPERLINK(\"http://x.invalid\")", false},
      {"https://", false},
      {"https://spazio nel mezzo", false},
      {"+1+2", false},
      {"-A1", false},
  };
  {
    core::xlsx::Cartella c(out);
    auto& f = c.foglio("Link");
    const auto stile_link = c.formato({.sottolineato = true, .colore = 0x1D4ED8});
    for (std::size_t i = 0; i < casi.size(); ++i) f.link(static_cast<int>(i), 0, casi[i].first, stile_link, nullptr);
    // Only salva puts the workbook in its place; it has to run before the block ends and the file
    // is read back.
    c.salva();
  }
  const json wb = prova_excel::leggi(out);
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const std::string a = "A" + std::to_string(i + 1);
    // Links are text cells as well, so type and content are checked the same way for every case,
    // and the address behind the cell is what tells them apart.
    EXPECT_EQ(cella(wb, "Link", a, "t"), "s") << casi[i].first;
    EXPECT_EQ(cella(wb, "Link", a), casi[i].first);
    if (casi[i].second)
      EXPECT_EQ(cella(wb, "Link", a, "link"), casi[i].first);
    else
      EXPECT_EQ(cella(wb, "Link", a, "link"), nullptr) << casi[i].first;
  }
}

}  // namespace
