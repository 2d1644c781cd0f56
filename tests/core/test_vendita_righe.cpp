// The copies on sale as the selling page lists and exports them: one batched read whose values
// must agree, copy by copy, with the one-copy rule; the listing links and marketplace ids as
// stored; and the listing rows built from the same read. Then the delimited-file writer against
// python3's csv module, and the replace-in-one-step file write.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/collezione.h"
#include "core/csv.h"
#include "core/errore.h"
#include "core/prezzi.h"
#include "core/scrittura.h"
#include "core/vendita.h"
#include "tests/support/supporto.h"

namespace {

namespace ve = core::vendita;
namespace co = core::collezione;
using Testi = std::vector<std::string>;

const std::string MIRAIDON = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0001";
const std::string KORAIDON_PSA = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0003";
const std::string BOX = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0005";
const std::string GIAPPONESE = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b0007";
const std::string RICERCA = "d1000000-0000-4000-8000-000000000001";
const std::string PIKACHU = "d1000000-0000-4000-8000-000000000002";

// The standard store plus vendita.sql gives six copies on sale. The tests here compare the batched
// read with elenco, with valore_possesso and with righe_pubblicabili, so that the three ways of
// reading a copy cannot drift apart.
class RigheInVendita : public ::testing::Test {
 protected:
  void SetUp() override { prova::carica_sql(db, "vendita.sql"); }
  // The order of these members matters: path is made from tmp and db from path, and on the way out
  // the store closes before its folder is removed.
  prova::CartellaTemp tmp;
  std::string path = tmp.file("brivalto.db");
  core::Db db = prova::store_fixture(path);
};

TEST_F(RigheInVendita, per_nome_con_link_e_id_esterni) {
  const auto righe = ve::righe_in_vendita(db);
  Testi ids;
  for (const auto& r : righe) ids.push_back(r.possesso_id);
  Testi attesi;
  for (const auto& r : co::elenco(db, {.solo_in_vendita = true})) attesi.push_back(r.possesso_id);
  // The ids are compared as sequences, so the selling page must show the same copies as the
  // collection list in the same order.
  EXPECT_EQ(ids, attesi);
  ASSERT_EQ(righe.size(), 6u);

  std::map<std::string, ve::RigaInVendita> per_id;
  for (const auto& r : righe) per_id[r.possesso_id] = r;
  EXPECT_EQ(per_id[BOX].ct_product_id, 900500);
  // The asking price is given as stored, even when it is 0; replacing it with the value is left to
  // righe_pubblicabili.
  EXPECT_EQ(per_id[BOX].prezzo_vendita, 0.0);
  // Marketplace ids stay text in this read; the listing rows turn the same "12345" into the number
  // 12345.
  EXPECT_EQ(per_id[BOX].id_cardtrader, "12345");
  EXPECT_EQ(per_id[BOX].id_cardmarket, std::nullopt);
  EXPECT_EQ(per_id[MIRAIDON].id_cardmarket, "702193");
  EXPECT_EQ(per_id[MIRAIDON].id_cardtrader, "258112");
  EXPECT_EQ(per_id[MIRAIDON].ct_product_id, std::nullopt);
  EXPECT_EQ(per_id[KORAIDON_PSA].id_cardmarket, "703010");
  EXPECT_EQ(per_id[KORAIDON_PSA].id_cardtrader, std::nullopt);
  EXPECT_EQ(per_id[KORAIDON_PSA].prezzo_vendita, 160.0);
  EXPECT_EQ(per_id[KORAIDON_PSA].graded, "PSA 10");
  EXPECT_EQ(per_id[RICERCA].nome, "Professor's Research");
  // No known price gives an empty value, not 0, so it can be told apart from a copy worth nothing.
  EXPECT_EQ(per_id[RICERCA].valore, std::nullopt);
  EXPECT_EQ(per_id[RICERCA].quantita, 3);
  // Quotes, a semicolon, a line break and an accent must all come through untouched, since quoting
  // them is left to the file writer.
  EXPECT_EQ(per_id[PIKACHU].note, std::string("Angolo \"piegato\"; vedi foto\r\nretro è ok"));
  EXPECT_EQ(per_id[GIAPPONESE].lingua, "JP");
}

TEST_F(RigheInVendita, valori_come_la_regola_della_copia) {
  // The batch must give what valore_possesso gives for each copy, for either source.
  for (const std::string fonte : {"cardmarket", "cardtrader"}) {
    // The expected values are computed one copy at a time through valore_possesso, then looked up
    // for each row of the batch. Two empty values compare equal, so copies without a price are
    // checked as well.
    std::map<std::string, std::optional<double>> attesi;
    for (const auto& r : co::elenco(db, {.solo_in_vendita = true}))
      attesi[r.possesso_id] = core::prezzi::valore_possesso(db, co::come_riga(r), fonte);
    int con_valore = 0;
    for (const auto& r : ve::righe_in_vendita(db, fonte)) {
      EXPECT_EQ(r.valore, attesi.at(r.possesso_id)) << fonte << " " << r.nome;
      con_valore += r.valore.has_value();
    }
    // If every value were empty the comparison above would pass without proving much, so at least
    // three copies must have one.
    EXPECT_GE(con_valore, 3) << fonte;
  }
  // The Japanese card has a price only at CardTrader.
  const auto cm = ve::righe_in_vendita(db, "cardmarket");
  const auto giapponese = std::find_if(cm.begin(), cm.end(), [](auto& r) { return r.possesso_id == GIAPPONESE; });
  // Stops the test here if the card is not found, because the next step reads through the
  // iterator.
  ASSERT_NE(giapponese, cm.end());
  EXPECT_EQ(giapponese->valore, 18.0);  // the other source stands in
}

// Checks every row against a rule written out again in the test, then a few fixed figures: the box
// has an asking price of 0, so its price is its value, 138.5.
TEST_F(RigheInVendita, pubblicabili_dalla_stessa_lettura) {
  std::map<std::string, ve::RigaPubblicabile> per_id;
  for (const auto& r : ve::righe_pubblicabili(db)) per_id[r.possesso_id] = r;
  ASSERT_EQ(per_id.size(), 6u);
  const auto righe = ve::righe_in_vendita(db);
  for (const auto& v : righe) {
    const auto& p = per_id.at(v.possesso_id);
    // Own price when set and not 0, else the value.
    const auto atteso = v.prezzo_vendita && *v.prezzo_vendita != 0 ? v.prezzo_vendita : v.valore;
    EXPECT_EQ(p.prezzo, atteso) << v.nome;
    EXPECT_EQ(p.ct_product_id, v.ct_product_id) << v.nome;
  }
  EXPECT_EQ(per_id[BOX].prezzo, 138.5);
  EXPECT_EQ(per_id[BOX].blueprint, 12345);
  EXPECT_EQ(per_id[KORAIDON_PSA].blueprint, std::nullopt);
  EXPECT_EQ(per_id[PIKACHU].prezzo, 7.5);
  EXPECT_EQ(per_id[RICERCA].prezzo, std::nullopt);
}

// A copy leaves the list in three ways: its sale flag is cleared, it is removed, or its quantity
// reaches 0 with state venduto. One copy for each takes the six down to three.
TEST_F(RigheInVendita, fuori_vendita_e_cancellate_escluse) {
  co::aggiorna(db, MIRAIDON, {{"in_vendita", 0LL}});
  co::rimuovi(db, PIKACHU);
  // A row sold out, as the sale leaves it.
  db.exec("UPDATE possessi SET quantita = 0, stato = 'venduto' WHERE id = '" + RICERCA + "'");
  Testi ids;
  for (const auto& r : ve::righe_in_vendita(db)) ids.push_back(r.possesso_id);
  // The read is sorted by name, so the ids are put in order before being compared with the fixed
  // list.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Testi{KORAIDON_PSA, BOX, GIAPPONESE}));
  db.exec("UPDATE possessi SET in_vendita = 0");
  EXPECT_TRUE(ve::righe_in_vendita(db).empty());
  EXPECT_TRUE(ve::righe_pubblicabili(db).empty());
}

// ---- the delimited-file writer -----------------------------------------------------------

TEST(Csv, come_il_modulo_csv_di_python) {
  // Covers what forces quoting: the separator, quotes at the start, inside and at the end, and CR,
  // LF or both. A row made of a single empty field is a case of its own, because Python writes it
  // as "" to keep it from looking like a blank line.
  const std::vector<std::vector<std::optional<std::string>>> righe = {
      {"idProduct_cardmarket", "blueprint_cardtrader", "nome"},
      {"semplice", "", std::nullopt},
      {"con;punto e virgola", "con \"virgolette\"", "\"iniziano"},
      {"a capo\nLF", "ritorno\rCR", "entrambi\r\n"},
      {"àccénti è ü 日本", " spazi ", "'apici'"},
      {"", "", ""},
      {std::string("solo;")},
      {std::string("")},
      {"fine\"", ";", "\""},
  };
  std::string nostro;
  nlohmann::json dati = nlohmann::json::array();
  for (const auto& r : righe) {
    // Nothing is added between records, so each must bring its own \r\n ending to match Python's
    // output.
    nostro += core::csv::record(r);
    nlohmann::json riga = nlohmann::json::array();
    // A missing field becomes JSON null and so None in Python, whose writer leaves it empty just
    // like an empty text.
    for (const auto& c : r) riga.push_back(c ? nlohmann::json(*c) : nlohmann::json());
    dati.push_back(riga);
  }
  // The empty newline setting keeps Python from changing line ends inside fields, and writing
  // encoded bytes to the buffer avoids a second conversion, so the comparison is byte for byte.
  const auto py = prova::python(
      "import csv, io, json, sys\n"
      "righe = json.loads(sys.stdin.read())\n"
      "out = io.StringIO(newline='')\n"
      "w = csv.writer(out, delimiter=';', lineterminator='\\r\\n')\n"
      "for r in righe: w.writerow(r)\n"
      "sys.stdout.buffer.write(out.getvalue().encode('utf-8'))\n",
      dati.dump());
  ASSERT_EQ(py.codice, 0);
  EXPECT_EQ(nostro, py.testo);
  // The records themselves must not start with a UTF-8 byte order mark.
  EXPECT_NE(nostro.substr(0, 3), "\xEF\xBB\xBF");
}

// ---- replacing a file in one step ------------------------------------------------------------

TEST(ScritturaAtomica, sostituisce_o_lascia_il_vecchio) {
  prova::CartellaTemp tmp;
  const auto p = tmp.percorso() / "dati.csv";
  core::scrittura::scrivi_atomico(p, "primo\r\n");
  EXPECT_EQ(prova::leggi_file(p), "primo\r\n");
  // The second write must replace the whole content of an existing file, not add to it.
  core::scrittura::scrivi_atomico(p, "secondo");
  EXPECT_EQ(prova::leggi_file(p), "secondo");

  // A destination that is a folder, and one in a folder that does not exist.
  const auto cartella = tmp.percorso() / "sotto";
  std::filesystem::create_directory(cartella);
  // A folder cannot be replaced by a file, so the write has to end in an Errore.
  EXPECT_THROW(core::scrittura::scrivi_atomico(cartella, "x"), core::Errore);
  try {
    core::scrittura::scrivi_atomico(tmp.percorso() / "manca" / "dati.csv", "x");
    ADD_FAILURE() << "written into a missing folder";
  } catch (const core::Errore& e) {
    // The message must name the destination file, so that the user can tell which write failed.
    EXPECT_NE(std::string(e.what()).find("dati.csv"), std::string::npos) << e.what();
  }
  // The two failed writes must not have touched the file written before them.
  EXPECT_EQ(prova::leggi_file(p), "secondo");
  // Nothing left behind under a temporary name.
  int file = 0;
  // Searches subfolders too and counts regular files only, so the folder "sotto" adds nothing and
  // dati.csv alone gives 1.
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.percorso())) file += e.is_regular_file();
  EXPECT_EQ(file, 1);
}

}  // namespace
