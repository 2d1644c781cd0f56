// Reading a page script's result into graded offers, grouping them, and the sites' table with
// its page scripts found among the program's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cardmarket_commenti.h"
#include "core/catalogo.h"
#include "core/errore.h"
#include "tests/support/supporto.h"

using namespace core::cardmarket_commenti;

namespace {

// Turns each offer into one comparable string. Prices go through std::to_string, which prints six
// decimals, so 80 shows as "80.000000" in the expected values.
std::vector<std::string> righe_di(const Lettura& l) {
  std::vector<std::string> out;
  for (const auto& o : l.offerte)
    out.push_back(o.ente + " " + o.voto + " " + std::to_string(o.prezzo) + " [" + o.venditore + "|" + o.paese + "|" +
                  o.commento + "]");
  return out;
}

}  // namespace

TEST(Analizza, CinqueRigheTreGradate) {
  const auto l = analizza(R"({"offerte":[
    {"commento":"PSA 10","prezzo":120,"venditore":" anna ","paese":"IT"},
    {"commento":"BGS 9,5","prezzo":80},
    {"commento":"come nuova","prezzo":30},
    {"commento":"PSA 10 ","prezzo":100,"venditore":"luca"},
    {"commento":"PSA 9","prezzo":"non so"}]})");
  // The count covers every row read, including the ungraded "come nuova" and the PSA 9 whose price
  // is not a number; only three of the five become offers.
  EXPECT_EQ(l.righe, 5);
  EXPECT_FALSE(l.verifica);
  // The grade is normalised from "9,5" to "9.5" while the comment keeps its comma. Spaces around
  // the seller and the comment are trimmed, and within PSA 10 the cheaper offer comes first
  // although it was read later.
  EXPECT_EQ(righe_di(l), (std::vector<std::string>{"BGS 9.5 80.000000 [||BGS 9,5]", "PSA 10 100.000000 [luca||PSA 10]",
                                                   "PSA 10 120.000000 [anna|IT|PSA 10]"}));
}

TEST(Analizza, CommentoEPrezzoDiOgniRiga) {
  struct C {
    const char* nome;
    const char* riga;
    const char* atteso;  // "" when the row gives no graded offer
  };
  // A commento key that is present wins even when null, so testo is used only when commento is
  // absent. A price given as text must contain a point: "12.50" is read, "12" and "12,50" are not.
  // Zero, negative, boolean and non-finite prices all drop the offer.
  for (const auto& c : std::vector<C>{
           {"commento nullo vince su testo", R"({"commento":null,"testo":"PSA 10","prezzo":10})", ""},
           {"testo senza commento", R"({"testo":"PSA 10","prezzo":10})", "PSA 10 10.000000 [||PSA 10]"},
           {"prezzo testo con punto", R"({"commento":"PSA 8","prezzo":"12.50"})", "PSA 8 12.500000 [||PSA 8]"},
           {"prezzo testo senza punto", R"({"commento":"PSA 8","prezzo":"12"})", ""},
           {"prezzo con virgola", R"({"commento":"PSA 8","prezzo":"12,50"})", ""},
           {"prezzo zero", R"({"commento":"PSA 8","prezzo":0})", ""},
           {"prezzo negativo", R"({"commento":"PSA 8","prezzo":-3})", ""},
           {"prezzo booleano", R"({"commento":"PSA 8","prezzo":true})", ""},
           {"prezzo inf", R"({"commento":"PSA 8","prezzo":"inf"})", ""},
           {"prezzo nan con punto", R"({"commento":"PSA 8","prezzo":"nan."})", ""},
           {"prezzo infinito con punto", R"({"commento":"PSA 8","prezzo":"1.0e999"})", ""},
           {"prezzo mancante", R"({"commento":"PSA 8"})", ""},
           {"prezzo nullo", R"({"commento":"PSA 8","prezzo":null})", ""},
           {"commento non testo", R"({"commento":10,"prezzo":5})", ""},
       }) {
    const auto l = analizza("{\"offerte\":[" + std::string(c.riga) + "]}");
    // A row that gives no offer is still counted, so every case expects one row.
    EXPECT_EQ(l.righe, 1) << c.nome;
    const auto r = righe_di(l);
    EXPECT_EQ(r.empty() ? std::string() : r.front(), c.atteso) << c.nome;
  }
}

TEST(Analizza, RisultatiVuotiEVerifica) {
  // Blank text, a null value and a null list are an empty reading, not an error.
  EXPECT_EQ(analizza(""), Lettura{});
  EXPECT_EQ(analizza("  "), Lettura{});
  EXPECT_EQ(analizza(nlohmann::ordered_json()), Lettura{});
  EXPECT_EQ(analizza(R"({"offerte":null})"), Lettura{});
  const auto v = analizza(R"({"verifica":true})");
  EXPECT_TRUE(v.verifica);
  EXPECT_EQ(v.righe, 0);
  EXPECT_TRUE(v.offerte.empty());
  // Elements that are not objects count as rows and give nothing.
  const auto n = analizza(R"({"offerte":[1,"PSA 10",null,{"commento":"PSA 10","prezzo":5}]})");
  // The number, the string and the null raise the row count to 4, but only the object can become
  // an offer.
  EXPECT_EQ(n.righe, 4);
  EXPECT_EQ(n.offerte.size(), 1u);
  // Already parsed.
  EXPECT_EQ(
      analizza(nlohmann::ordered_json::parse(R"({"offerte":[{"commento":"ace 10","prezzo":1.5}]})")).offerte.at(0).ente,
      "ACE");
}

TEST(Analizza, RisultatiNonValidiFalliscono) {
  // Valid JSON of the wrong shape, such as a top-level array or an object in place of the offerte
  // list, fails with the same message as text that does not parse.
  for (const char* t : {"[1,2]", "\"testo\"", "42", "{\"offerte\":", "non json", "{\"offerte\":{\"a\":1}}"}) {
    try {
      analizza(std::string_view(t));
      ADD_FAILURE() << t;
    } catch (const core::Errore& e) {
      EXPECT_STREQ(e.what(), ERRORE_RISULTATO) << t;
    }
  }
  // Blank text alone would give an empty reading, as "  " does above, so this throw can come only
  // from the length limit, which is passed by one character.
  EXPECT_THROW(analizza(std::string(MAX_RISULTATO + 1, ' ')), core::Errore);
}

TEST(Analizza, OrdineStabileAParita) {
  const auto l = analizza(R"({"offerte":[
    {"commento":"PSA 9","prezzo":50,"venditore":"a"},
    {"commento":"PSA 10","prezzo":50,"venditore":"b"},
    {"commento":"PSA 9.5","prezzo":50,"venditore":"c"},
    {"commento":"PSA 9","prezzo":50,"venditore":"d"},
    {"commento":"AP 9","prezzo":70,"venditore":"e"}]})");
  std::string ordine;
  for (const auto& o : l.offerte) ordine += o.venditore;
  // Offers are ordered by ente ascending, so AP comes first despite its higher price, then by
  // grade from 10 down to 9. The two PSA 9 at 50 are equal in all of these and keep their input
  // order, a before d.
  EXPECT_EQ(ordine, "ebcad");
}

TEST(Raggruppa, PerEnteEVoto) {
  const auto l = analizza(R"({"offerte":[
    {"commento":"PSA 9","prezzo":60},{"commento":"PSA 10","prezzo":120},{"commento":"PSA 10","prezzo":100}]})");
  // The fields after the grade are the count, the lowest price and the mean: 120 and 100 give 2,
  // 100 and 110.
  EXPECT_EQ(raggruppa(l.offerte), (std::vector<Gruppo>{{"PSA", "10", 2, 100, 110}, {"PSA", "9", 1, 60, 60}}));
  // The mean is rounded half to even on the binary value: (2.675 + 2.675) / 2 -> 2.67.
  const auto m = raggruppa({{"BGS", "9.5", 2.675, "", "", ""}, {"BGS", "9.5", 2.675, "", "", ""}});
  EXPECT_DOUBLE_EQ(m.at(0).media, 2.67);
  EXPECT_EQ(raggruppa({}), std::vector<Gruppo>{});
  const auto o = raggruppa({{"PSA", "9", 1, "", "", ""}, {"BGS", "10", 1, "", "", ""}, {"PSA", "10", 1, "", "", ""}});
  ASSERT_EQ(o.size(), 3u);
  // Grades are compared as numbers, highest first. Compared as text, "9" would come before "10".
  EXPECT_EQ(o[0].ente + o[0].voto + o[1].ente + o[1].voto + o[2].ente + o[2].voto, "BGS10PSA10PSA9");
}

TEST(Siti, TestiEScriptDeiDueSiti) {
  const auto& siti = SITI();
  ASSERT_EQ(siti.size(), 2u);
  const auto& cm = siti.at("cardmarket");
  const auto& ct = siti.at("cardtrader");
  EXPECT_EQ(cm.nome, "Cardmarket");
  EXPECT_EQ(ct.nome, "CardTrader");
  EXPECT_EQ(cm.nota, "Accedi a Cardmarket, filtra lingua e condizione, apri «Mostra più risultati», poi leggi.");
  EXPECT_EQ(ct.nota, "Spunta «Graduato» nei filtri, scorri fino in fondo all'elenco, poi leggi.");
  EXPECT_EQ(cm.istruzioni, ISTRUZIONI);
  EXPECT_EQ(ct.istruzioni, ISTRUZIONI_CT);
  EXPECT_EQ(cm.script, SCRIPT());
  EXPECT_EQ(ct.script, SCRIPT_CT());
  // The scripts must match the source files in full, so a changed asset that the program does not
  // pick up fails here.
  EXPECT_EQ(cm.script, prova::leggi_file(prova::SORGENTI / "core/assets/leggi_cardmarket.js"));
  EXPECT_EQ(ct.script, prova::leggi_file(prova::SORGENTI / "core/assets/leggi_cardtrader.js"));
  EXPECT_TRUE(cm.errore.empty());
  EXPECT_TRUE(ct.errore.empty());
}

TEST(Siti, ScriptMancanteNonFermaIlProgramma) {
  // Only one of the two scripts exists in this folder. The missing one must leave an empty script
  // and a message on its own site, while the other site loads as usual.
  prova::CartellaTemp vuota;
  prova::scrivi_file(vuota.percorso() / "leggi_cardtrader.js", "(1)");
  core::catalogo::imposta_asset_dir(vuota.percorso());
  const auto siti = carica_siti();
  // The asset folder is a setting shared by the whole process. It is put back before the checks so
  // that later tests do not read from the temporary folder.
  core::catalogo::imposta_asset_dir(std::nullopt);
  EXPECT_EQ(siti.at("cardmarket").script, "");
  EXPECT_EQ(siti.at("cardmarket").errore, "Non trovo il file «leggi_cardmarket.js»: reinstalla Brivalto.");
  EXPECT_EQ(siti.at("cardtrader").script, "(1)");
  EXPECT_EQ(siti.at("cardtrader").errore, "");
}
