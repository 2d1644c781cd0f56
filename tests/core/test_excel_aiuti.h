#pragma once
// Reading the workbooks back with outside tools: openpyxl for what the file holds (cells, types,
// styles, filters, panes, links, comments, stored formula results) and LibreOffice for what the
// formulas compute when a spreadsheet recalculates them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/numeri.h"
#include "tests/support/excel.h"
#include "tests/support/supporto.h"

namespace prova_excel {

using nlohmann::json;

inline json leggi(const std::string& xlsx) {
  prova::CartellaTemp tmp;
  const auto script = tmp.file("dump.py");
  prova::scrivi_file(script, DUMP);
  const auto r = prova::esegui(prova::PYTHON3 + " " + prova::virgolette(script) + " " + prova::virgolette(xlsx));
  EXPECT_EQ(r.codice, 0) << r.testo;
  return json::parse(r.testo);
}

// A cell's field, or null when the cell is absent.
inline json cella(const json& cartella, const std::string& foglio, const std::string& coord, const char* campo = "v") {
  const auto& celle = cartella.at(foglio).at("celle");
  if (!celle.contains(coord)) return nullptr;
  return celle.at(coord).at(campo);
}

// Per sheet, the cells under a date format (rows below the header): how many hold a date value,
// and the coordinates of those that hold anything else.
inline const char* DATE = R"PY(
import datetime, json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    date, altro = 0, []
    for row in ws.iter_rows(min_row=2):
        for c in row:
            if c.value is None or "yyyy" not in c.number_format:
                continue
            if c.data_type == "d" and isinstance(c.value, (datetime.date, datetime.datetime)):
                date += 1
            else:
                altro.append(c.coordinate + "=" + repr(c.value))
    out[ws.title] = {"date": date, "altro": altro}
print(json.dumps(out))
)PY";

inline json date(const std::string& xlsx) {
  prova::CartellaTemp tmp;
  const auto script = tmp.file("date.py");
  prova::scrivi_file(script, DATE);
  const auto r = prova::esegui(prova::PYTHON3 + " " + prova::virgolette(script) + " " + prova::virgolette(xlsx));
  EXPECT_EQ(r.codice, 0) << r.testo;
  return json::parse(r.testo);
}

// Every date cell of the named sheets holds a date value, and each sheet has some.
inline void solo_date(const std::string& xlsx, const std::vector<std::string>& fogli) {
  const json d = date(xlsx);
  for (const auto& f : fogli) {
    ASSERT_TRUE(d.contains(f)) << f;
    EXPECT_GT(d[f]["date"].get<int>(), 0) << f;
    EXPECT_EQ(d[f]["altro"], json::array()) << f;
  }
}

// Converts every sheet to CSV with LibreOffice, in a private profile that recalculates every
// formula on load and under the C locale (so the CSV numbers have points whatever the tests run
// under); sheet title -> rows of texts.
inline const char* RICALCOLA = R"PY(
import csv, glob, json, os, subprocess, sys
xlsx, cartella = sys.argv[1], sys.argv[2]
profilo = os.path.join(cartella, "profilo")
os.makedirs(os.path.join(profilo, "user"), exist_ok=True)
with open(os.path.join(profilo, "user", "registrymodifications.xcu"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
            'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
            '<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" '
            'oor:op="fuse"><value>0</value></prop></item>\n</oor:items>\n')
uscita = os.path.join(cartella, "csv")
os.makedirs(uscita, exist_ok=True)
subprocess.run(["libreoffice", "-env:UserInstallation=file://" + profilo, "--headless", "--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1",
                "--outdir", uscita, xlsx], check=True, timeout=240, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
base = os.path.splitext(os.path.basename(xlsx))[0]
out = {}
for p in glob.glob(os.path.join(uscita, base + "-*.csv")):
    titolo = os.path.basename(p)[len(base) + 1:-4]
    with open(p, encoding="utf-8") as f:
        out[titolo] = list(csv.reader(f))
print(json.dumps(out))
)PY";

inline json ricalcola(const std::string& xlsx) {
  prova::CartellaTemp tmp;
  const auto script = tmp.file("ricalcola.py");
  prova::scrivi_file(script, RICALCOLA);
  const auto r = prova::esegui(prova::PYTHON3 + " " + prova::virgolette(script) + " " + prova::virgolette(xlsx) + " " +
                               prova::virgolette(tmp.percorso().string()));
  EXPECT_EQ(r.codice, 0) << r.testo;
  return json::parse(r.testo);
}

// The number in a recalculated cell (row and column zero-based); NaN when it is not one.
inline double numero(const json& fogli, const std::string& foglio, std::size_t r, std::size_t c) {
  const auto& righe = fogli.at(foglio);
  if (r >= righe.size() || c >= righe[r].size()) return std::nan("");
  const std::string s = righe[r][c].get<std::string>();
  return core::numeri::leggi_numero(s).value_or(std::nan(""));
}

// Row index of the first row whose column 0 holds the text.
inline std::size_t riga_con(const json& fogli, const std::string& foglio, const std::string& testo) {
  const auto& righe = fogli.at(foglio);
  for (std::size_t i = 0; i < righe.size(); ++i)
    if (!righe[i].empty() && righe[i][0] == testo) return i;
  ADD_FAILURE() << "nessuna riga «" << testo << "» nel foglio " << foglio << ": " << righe.dump();
  return righe.size();
}

}  // namespace prova_excel
