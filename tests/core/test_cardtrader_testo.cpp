// The grade parser on the sellers' texts, checked against python3's re running the same pattern,
// and the graded flag of CardTrader's offers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/importers/cardtrader_testo.h"
#include "tests/support/supporto.h"

using namespace core::importers::cardtrader_testo;

namespace {

// One seller text with the grade it must give, nullopt meaning that no grade may be found. Both
// table tests walk the same rows: one compares the parser with the expected value written here,
// the other with python's answer, so a new row is covered twice.
struct Caso {
  const char* testo;
  std::optional<Grado> atteso;
};

// The rows fix where a match has to stop. "PSA 80", "PSA 105" and "PSA 8.75" give nothing rather
// than a shortened 8, 10 or 8.7, while "PSA 9/10" still gives 9. A company glued to a letter
// before it does not count, accented letters included. Beckett and BVG both become BGS, a decimal
// comma becomes a point, and the first grade in the text wins.
const std::vector<Caso> CASI = {
    {"PSA 9 Mint", Grado{"PSA", "9"}},
    {"BGS 8.5", Grado{"BGS", "8.5"}},
    {"cgc 7,5", Grado{"CGC", "7.5"}},
    {"Beckett 9.5 Black Label", Grado{"BGS", "9.5"}},
    {"AP Grading 8", Grado{"AP", "8"}},
    {"ap", std::nullopt},
    {"slab ap nuova", std::nullopt},
    {"PSA 80", std::nullopt},
    {"PSA 8.75", std::nullopt},
    {"PSA 9/10", Grado{"PSA", "9"}},
    {"PSA #7", Grado{"PSA", "7"}},
    {"PSA: 6.0", Grado{"PSA", "6"}},
    {"PSA GEM-MT 10", std::nullopt},
    {"Gem Mint PSA 10", Grado{"PSA", "10"}},
    {"vintage 9", std::nullopt},
    {"éPSA 9", std::nullopt},
    {"PSA 10", Grado{"PSA", "10"}},
    {"[PSA 10.0]", Grado{"PSA", "10"}},
    {"BGS 9,5", Grado{"BGS", "9.5"}},
    {"cgc 9,5", Grado{"CGC", "9.5"}},
    {"BGS 9.5", Grado{"BGS", "9.5"}},
    {"psa gem mint 10", Grado{"PSA", "10"}},
    {"PSA Gem-Mint 10", Grado{"PSA", "10"}},
    {"bgs pristine 10", Grado{"BGS", "10"}},
    {"BGS Black Label 10", Grado{"BGS", "10"}},
    {"PSA grading NM-MT 8", Grado{"PSA", "8"}},
    {"PSA10", Grado{"PSA", "10"}},
    {"PSA 105", std::nullopt},
    {"PSA 0", std::nullopt},
    {"carta PSA - 9 e poi BGS 10", Grado{"PSA", "9"}},
    {"TAG 8.5, ACE 10", Grado{"TAG", "8.5"}},
    {"graad 7", Grado{"GRAAD", "7"}},
    {"BVG 6", Grado{"BGS", "6"}},
    {"Nessuna gradazione", std::nullopt},
    {"", std::nullopt},
};

// A missing grade becomes "-", the same mark the python script prints, so the two outputs can be
// compared as whole texts.
std::string come_testo(const std::optional<Grado>& g) { return g ? g->ente + " " + g->voto : "-"; }

}  // namespace

TEST(Grado, CasiDeiVenditori) {
  for (const auto& c : CASI) EXPECT_EQ(come_testo(grado(std::string_view(c.testo))), come_testo(c.atteso)) << c.testo;
}

TEST(Grado, StessoRisultatoDelReDiPython) {
  // The pattern and the company table are sent from the C++ constants, so python always runs what
  // the parser is built on. The script lowers group 1 before the lookup, so the keys of ENTI have
  // to be lower case: a missing key ends the script with an error and fails the exit code check.
  // It does not cut a final ".0" either, so for "PSA: 6.0" the pattern itself must leave it out of
  // group 2.
  nlohmann::json ingresso = {{"pattern", PATTERN_GRADO}, {"testi", nlohmann::json::array()}};
  for (const auto& c : CASI) ingresso["testi"].push_back(c.testo);
  nlohmann::json enti = nlohmann::json::object();
  for (const auto& [k, v] : ENTI) enti[std::string(k)] = std::string(v);
  ingresso["enti"] = enti;
  const auto py = prova::python(
      "import json, re, sys\n"
      "d = json.load(sys.stdin)\n"
      "p = re.compile(d['pattern'], re.I)\n"
      "for t in d['testi']:\n"
      "    m = p.search(t)\n"
      "    print(d['enti'][m.group(1).lower()] + ' ' + m.group(2).replace(',', '.') if m else '-')\n",
      ingresso.dump());
  ASSERT_EQ(py.codice, 0);
  // Built from the parser's own answers, not from the expected column, with one newline per text
  // as print writes them.
  std::string atteso;
  for (const auto& c : CASI) atteso += come_testo(grado(std::string_view(c.testo))) + "\n";
  EXPECT_EQ(py.testo, atteso);
}

TEST(Grado, TestoDiUnOfferta) {
  using nlohmann::ordered_json;
  EXPECT_EQ(come_testo(grado(ordered_json::parse(R"({"description":"slab","graded_note":"PSA 9","name_en":"x"})"))),
            "PSA 9");
  // The texts are joined with one blank, so a company at the end of one text meets the grade
  // at the start of the next.
  EXPECT_EQ(come_testo(grado(ordered_json::parse(R"({"description":"BGS","graded_note":"","name_en":"9.5"})"))),
            "BGS 9.5");
  // A null text is passed over, and a card name ending in "ex" is not a grade.
  EXPECT_EQ(come_testo(grado(ordered_json::parse(R"({"description":null,"name_en":"Miraidon ex"})"))), "-");
  // A bare JSON string is read as the text itself, but a number is not: 10 gives no grade.
  EXPECT_EQ(come_testo(grado(ordered_json("cgc 10"))), "CGC 10");
  EXPECT_EQ(come_testo(grado(ordered_json(10))), "-");
}

TEST(Gradata, BandieraDellOffertaODelleProprieta) {
  struct C {
    const char* json;
    bool atteso;
  };
  // A true flag on the offer decides at once, while a false one still lets the properties speak.
  // When properties_hash is an object it hides properties, even if it says false; when it is null,
  // properties is read. Only the boolean true counts, not the text "true", and a value that is not
  // an object is not graded.
  for (const auto& c : std::vector<C>{
           {R"({"graded":true})", true},
           {R"({"graded":false,"properties_hash":{"graded":true}})", true},
           {R"({"properties":{"graded":true}})", true},
           {R"({"properties_hash":{"graded":false},"properties":{"graded":true}})", false},
           {R"({"properties_hash":null,"properties":{"graded":true}})", true},
           {R"({"properties_hash":"graded"})", false},
           {R"({"graded":"true"})", false},
           {R"({})", false},
           {R"([true])", false},
       })
    EXPECT_EQ(gradata(nlohmann::ordered_json::parse(c.json)), c.atteso) << c.json;
}
