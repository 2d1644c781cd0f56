// Amounts as large as a double holds, in a store that took them before the sync's bounds: both
// workbooks still open in openpyxl, and no cell holds an infinite or undefined figure, neither as a
// value nor as a formula's stored result; a figure that is itself finite is written as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/bilancio.h"
#include "core/esporta_excel.h"
#include "tests/support/supporto.h"

namespace {

using namespace core::esporta_excel;

const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";

// Every figure openpyxl reads (values and stored results) and every <v> of the sheets' XML that
// reads as a number: the ones that are not finite, one a line; "ok" after them. openpyxl failing
// to load the file fails the script.
const char* CONTROLLO = R"PY(
import math, re, sys, zipfile, openpyxl
p = sys.argv[1]
for solo_valori in (False, True):
    wb = openpyxl.load_workbook(p, data_only=solo_valori)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, float) and not math.isfinite(c.value):
                    print(ws.title, c.coordinate, c.value)
with zipfile.ZipFile(p) as z:
    for n in z.namelist():
        if not n.startswith("xl/worksheets/"):
            continue
        for v in re.findall(rb"<v>([^<]*)</v>", z.read(n)):
            try:
                f = float(v)
            except ValueError:
                continue
            if not math.isfinite(f):
                print(n, v.decode())
grandi = 0
for ws in openpyxl.load_workbook(p).worksheets:
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, float) and abs(c.value) == 1e308:
                grandi += 1
print("ok", "1e308" if grandi else "")
)PY";

std::string controlla(const std::string& xlsx) {
  prova::CartellaTemp tmp;
  const auto script = tmp.file("controllo.py");
  prova::scrivi_file(script, CONTROLLO);
  const auto r =
      prova::esegui(prova::PYTHON3 + " " + prova::virgolette(script) + " " + prova::virgolette(xlsx) + " 2>&1");
  return std::to_string(r.codice) + " " + r.testo;
}

core::Db store_enorme(const prova::CartellaTemp& tmp) {
  auto db = prova::store_fixture(tmp.file("store.db"));
  prova::carica_sql(db, "acquisti.sql");
  db.exec(
      "INSERT INTO acquisti (id, data, venditore, canale, totale, spedizione, stato, created_at, updated_at) VALUES "
      "('a-enorme', '2025-02-01', 'Grande', 'cardmarket', 1e308, 1e308, 'spedito', "
      "'2025-02-01T10:00:00+00:00', '2025-02-01T10:00:00+00:00')");
  db.exec(
      "INSERT INTO possessi (id, collezione_id, oggetto_tipo, oggetto_id, quantita, lingua, variante, prezzo_pagato, "
      "data_acquisto, origine, acquisto_id, stato, prezzo_vendita, valore_fonte, valore_personale, created_at, "
      "updated_at) VALUES "
      "('c-enorme-1', '" +
      PRINCIPALE +
      "', 'carta', 'sv01-081', 3, 'IT', 'holo', 1e308, '2025-02-01', 'acquisto', 'a-enorme', 'posseduto', 1e308, "
      "'personale', 1e308, '2025-02-01T10:00:00+00:00', '2025-02-01T10:00:00+00:00'), "
      "('c-enorme-2', '" +
      PRINCIPALE +
      "', 'carta', 'sv01-001', 2, 'IT', 'reverse', 1e308, '2025-02-01', 'acquisto', 'a-enorme', 'posseduto', NULL, "
      "'personale', 1e308, '2025-02-01T10:00:00+00:00', '2025-02-01T10:00:00+00:00')");
  db.exec(
      "INSERT INTO movimenti (id, data, tipo, importo, descrizione, quantita, created_at, updated_at) VALUES "
      "('m-enorme-1', '2025-02-02', 'vendita', 1e308, 'Grande vendita', 1, '2025-02-02T10:00:00+00:00', "
      "'2025-02-02T10:00:00+00:00'), "
      "('m-enorme-2', '2025-02-03', 'vendita', 1e308, 'Altra vendita', 1, '2025-02-03T10:00:00+00:00', "
      "'2025-02-03T10:00:00+00:00'), "
      "('m-enorme-3', '2025-02-04', 'spesa', -1e308, 'Grande spesa', 1, '2025-02-04T10:00:00+00:00', "
      "'2025-02-04T10:00:00+00:00'), "
      "('m-enorme-4', '2025-02-05', 'spesa', -1e308, 'Altra spesa', 1, '2025-02-05T10:00:00+00:00', "
      "'2025-02-05T10:00:00+00:00')");
  return db;
}

TEST(EsportaNonFiniti, Conti) {
  prova::CartellaTemp tmp;
  auto db = store_enorme(tmp);
  const auto out = tmp.file("bilancio.xlsx");
  esporta_bilancio(db, out);
  EXPECT_EQ(controlla(out), "0 ok 1e308\n");
}

TEST(EsportaNonFiniti, Collezione) {
  prova::CartellaTemp tmp;
  auto db = store_enorme(tmp);
  const auto out = tmp.file("collezione.xlsx");
  esporta_collezione(db, out);
  EXPECT_EQ(controlla(out), "0 ok 1e308\n");
}

}  // namespace
