// The collection sheet, cell for cell, against the workbooks the writer made before its rows were
// written as they are read (tests/fixtures/excel_riferimento.json, read back by openpyxl): value,
// type, number format, font, fill, border, link and stored result of every cell, and each
// sheet's panes, filter and widths. Only the time of the export may differ.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/esporta_excel.h"
#include "tests/core/test_excel_aiuti.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::esporta_excel;
using prova_excel::json;

json riferimento() {
  std::ifstream f(prova::FIXTURES / "excel_riferimento.json");
  return json::parse(f);
}

// The workbook as openpyxl reads it, without the export's time.
json letta(const std::string& file) {
  json wb = prova_excel::leggi(file);
  if (wb.contains("Riepilogo") && wb["Riepilogo"]["celle"].contains("B3") &&
      wb["Riepilogo"]["celle"]["A3"]["v"] == "Esportata il") {
    wb["Riepilogo"]["celle"]["B3"]["v"] = "ora";
    wb["Riepilogo"]["celle"]["B3"]["c"] = "ora";
  }
  return wb;
}

TEST(EsportaCollezione, CellaPerCellaComePrima) {
  prova::CartellaTemp tmp;
  auto db = prova::store_fixture(tmp.file("store.db"));
  prova::carica_sql(db, "excel.sql");
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> esporta;
  };
  const Caso casi[] = {
      {"tutte, Cardmarket", [&](const std::string& f) { esporta_collezione(db, f); }},
      {"una collezione",
       [&](const std::string& f) { esporta_collezione(db, f, "cardtrader", "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02"); }},
      {"il bilancio, solo la collezione",
       [&](const std::string& f) { esporta_bilancio(db, f, {.sezioni = {"collezione"}}); }},
  };
  const json attesi = riferimento();
  for (const auto& c : casi) {
    const auto file = tmp.file("cartella.xlsx");
    c.esporta(file);
    const json wb = letta(file);
    ASSERT_TRUE(attesi.contains(c.nome)) << c.nome;
    const json& atteso = attesi[c.nome];
    EXPECT_EQ(wb["titoli"], atteso["titoli"]) << c.nome;
    for (const auto& titolo : atteso["titoli"]) {
      const std::string t = titolo.get<std::string>();
      for (const auto& [chiave, valore] : atteso[t].items()) {
        if (chiave == "celle") continue;
        EXPECT_EQ(wb[t][chiave], valore) << c.nome << ", " << t << ": " << chiave;
      }
      for (const auto& [coord, cella] : atteso[t]["celle"].items())
        EXPECT_EQ(wb[t]["celle"].value(coord, json()), cella) << c.nome << ", " << t << "!" << coord;
      for (const auto& voce : wb[t]["celle"].items())
        EXPECT_TRUE(atteso[t]["celle"].contains(voce.key())) << c.nome << ", " << t << "!" << voce.key() << " in più";
    }
  }
}

}  // namespace
