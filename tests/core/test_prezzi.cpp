// Prices, the value of a copy, graded values, totals and snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <tuple>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "tests/support/supporto.h"

using namespace core::prezzi;

namespace {

const std::string P = "0b6f8e2a-1d3c-4a5b-8c7d-9e0f1a2b000";  // fixture copy ids, + 1..8

class Prezzi : public ::testing::Test {
 protected:
  void esegui(const std::string& sql) { db.exec(sql); }
  // Reads the first row of a query into a map by column name. The check cannot be an ASSERT,
  // because the function returns a value.
  Riga riga(const std::string& sql) {
    SQLite::Statement q(db, sql);
    EXPECT_TRUE(q.executeStep()) << sql;
    return riga_da(q);
  }
  // The slow, plain total that the batch results are held against: each live copy is valued by its
  // own call, multiplied by its quantity and added. A copy without a value adds nothing. The text
  // in where is glued to the condition, so it must be empty or start with a space and AND.
  double somma_per_copia(const std::string& where, const std::string& fonte) {
    SQLite::Statement q(db, "SELECT * FROM possessi WHERE deleted_at IS NULL" + where);
    double s = 0;
    while (q.executeStep()) {
      const auto r = riga_da(q);
      if (auto v = valore_possesso(db, r, fonte)) s += *v * static_cast<double>(std::get<long long>(r.at("quantita")));
    }
    // Rounded once, on the finished sum, so cents lost per copy cannot add up.
    return core::numeri::round2(s);
  }
  // Declared before db, so the folder is there when the store is opened, and the connection is
  // destroyed before the folder's object.
  prova::CartellaTemp tmp;
  core::Db db = prova::store_fixture(tmp.file("store.db"));
};

// The columns and the values must match in number and order, since both are pasted in as they are.
// The closing semicolon lets several of these be joined into one esegui call.
std::string prezzo_sql(const std::string& id, const std::string& fonte, const std::string& data,
                       const std::string& colonne, const std::string& valori) {
  return "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, " + colonne + ") VALUES('carta', '" + id +
         "', '" + fonte + "', '" + data + "', " + valori + ");";
}

}  // namespace

TEST_F(Prezzi, Attuale) {
  // One entry per source, holding its newest day. The fixture has two Cardmarket days for this
  // card, 6.5 and then 7.2, and the later one is returned.
  const auto a = attuale(db, "carta", "sv01-081");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a.at("cardmarket").data, "2025-01-11");
  EXPECT_EQ(a.at("cardmarket").trend, 7.2);
  EXPECT_EQ(a.at("cardtrader").n_offerte, 44);
  EXPECT_FALSE(a.at("cardtrader").trend);
  EXPECT_TRUE(attuale(db, "carta", "sv01-002").empty());
}

TEST_F(Prezzi, AttualiComeLaVistaPerOgniOggetto) {
  // The batch read answers each object as v_prezzo_attuale does: the newest day of each source
  // whatever the order the rows were written in, a newest row without figures hiding the older
  // figures, and an id of another kind left to its own object.
  esegui(prezzo_sql("a1", "cardmarket", "2025-01-12", "trend", "3") +
         prezzo_sql("a1", "cardmarket", "2025-01-10", "trend", "9") +
         prezzo_sql("a1", "cardtrader", "2025-01-09", "low, n_offerte", "2, 5") +
         prezzo_sql("a2", "cardmarket", "2025-01-10", "trend, low", "4, 1") +
         prezzo_sql("a2", "cardmarket", "2025-01-11", "trend", "NULL") +
         "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, trend) VALUES"
         " ('prodotto', 'a1', 'cardmarket', '2025-01-13', 50);");
  struct Caso {
    const char* tipo;
    const char* id;
    std::size_t fonti;
    std::optional<double> unitario;
  };
  // Object a1 is worth 3, from day 12, although the 9 of day 10 was written after it. Object a2
  // has no value: its newest row is empty, and the 4 and 1 of the day before must not show
  // through. The product a1 shares its id with a card and keeps its own 50.
  const std::vector<Caso> casi = {{"carta", "a1", 2, 3.0},
                                  {"carta", "a2", 1, std::nullopt},
                                  {"prodotto", "a1", 1, 50.0},
                                  {"carta", "sv01-081", 2, 7.2},
                                  {"carta", "nessuna", 0, std::nullopt}};
  // Two prices are equal when all these fields are, so a figure filled in by one reading and left
  // out by the other is caught.
  const auto campi = [](const Prezzo& p) {
    return std::tuple(p.fonte, p.data, p.low, p.trend, p.avg7, p.avg30, p.low_reverse, p.trend_reverse, p.low_holo,
                      p.trend_holo, p.n_offerte);
  };
  // Only the list price's figures: the others stay empty.
  const auto di_listino = [](Prezzo p) {
    // Built from an empty Prezzo, so a figure that Cifre::listino should leave out, such as
    // n_offerte, must be absent in the batch result as well.
    Prezzo l;
    l.fonte = p.fonte;
    l.data = p.data;
    l.low = p.low;
    l.trend = p.trend;
    return l;
  };
  for (const Cifre cifre : {Cifre::tutte, Cifre::listino}) {
    SCOPED_TRACE(cifre == Cifre::tutte ? "tutte" : "listino");
    std::map<std::pair<std::string, std::string>, std::vector<Prezzo>> letti;
    // Indexing creates the empty list, so an object without prices still has an entry to check.
    // The entries all exist before the read, and a std::map does not move them, so the pointers
    // handed out by the callback stay valid.
    for (const auto& c : casi) letti[{c.tipo, c.id}];
    attuali(
        db, "1", {},
        [&](std::string_view tipo, std::string_view id) -> std::vector<Prezzo>* {
          const auto it = letti.find({std::string(tipo), std::string(id)});
          // The store holds prices of objects that are not among the cases; for those the callback
          // has no list to offer and returns null.
          return it == letti.end() ? nullptr : &it->second;
        },
        cifre);
    for (const auto& c : casi) {
      SCOPED_TRACE(std::string(c.tipo) + " " + c.id);
      const auto& l = letti.at({c.tipo, c.id});
      const auto vista = attuale(db, c.tipo, c.id);
      ASSERT_EQ(l.size(), c.fonti);
      ASSERT_EQ(vista.size(), c.fonti);
      for (const auto& p : l) {
        const Prezzo& v = vista.at(p.fonte);
        EXPECT_EQ(campi(p), campi(cifre == Cifre::tutte ? v : di_listino(v)));
      }
      // The value is worked out from the batch's list and from the view's map, and both must give
      // the figure in the table.
      EXPECT_EQ(valore_unitario(l), c.unitario);
      EXPECT_EQ(valore_unitario(vista), c.unitario);
    }
  }
}

TEST_F(Prezzi, ValoreUnitario) {
  esegui(prezzo_sql("u1", "cardmarket", "2025-01-11", "trend, trend_reverse", "1.00, 3.10") +
         prezzo_sql("u2", "cardmarket", "2025-01-11", "trend", "1.00") +
         prezzo_sql("u3", "cardmarket", "2025-01-11", "low_holo", "0.80") +
         prezzo_sql("u4", "cardtrader", "2025-01-11", "low", "2.00") +
         prezzo_sql("u5", "cardmarket", "2025-01-11", "trend", "5") +
         prezzo_sql("u5", "cardtrader", "2025-01-11", "low", "4") +
         prezzo_sql("u6", "cardmarket", "2025-01-11", "trend, low", "0, 0.5") +
         prezzo_sql("u7", "cardmarket", "2025-01-11", "trend, low", "0, 0") +
         prezzo_sql("u8", "cardmarket", "2025-01-11", "trend", "0") +
         prezzo_sql("u8", "cardtrader", "2025-01-11", "low", "1.5") +
         prezzo_sql("u9", "cardmarket", "2025-01-10", "trend", "9") +
         prezzo_sql("u9", "cardmarket", "2025-01-11", "low", "3") +
         prezzo_sql("u10", "cardmarket", "2025-01-11", "trend_reverse, low_reverse", "0, 0.4"));
  struct Caso {
    const char* id;
    const char* variante;
    const char* fonte;
    std::optional<double> atteso;
  };
  // A variant looks at its own figures first and then at the plain ones: u1 reverse is 3.10, u2
  // reverse falls back to 1.00. It does not work the other way, so u3 normal has no value although
  // a holo price exists. A zero gives way to a later figure, the low in u6 or the other source in
  // u8, and stays 0.0 in u7, where nothing better is left. In u9 the newest day's low of 3 beats
  // the older trend of 9. An unknown source, as in u5, ends up at the Cardmarket price.
  const std::vector<Caso> casi = {
      {"u1", "reverse", "cardmarket", 3.10},   {"u1", "normal", "cardmarket", 1.00},
      {"u2", "reverse", "cardmarket", 1.00},   {"u3", "holo", "cardmarket", 0.80},
      {"u3", "normal", "cardmarket", {}},      {"u4", "normal", "cardmarket", 2.00},
      {"u4", "normal", "cardtrader", 2.00},    {"u5", "normal", "cardtrader", 4.0},
      {"u5", "normal", "cardmarket", 5.0},     {"u5", "firstEdition", "cardmarket", 5.0},
      {"u6", "normal", "cardmarket", 0.5},     {"u7", "normal", "cardmarket", 0.0},
      {"u8", "normal", "cardmarket", 1.5},     {"u9", "normal", "cardmarket", 3.0},
      {"u10", "reverse", "cardmarket", 0.4},   {"u5", "promo", "ebay", 5.0},
      {"nessuna", "normal", "cardmarket", {}},
  };
  for (const auto& c : casi)
    EXPECT_EQ(valore_unitario(db, "carta", c.id, c.variante, c.fonte), c.atteso)
        << c.id << " " << c.variante << " " << c.fonte;
}

TEST_F(Prezzi, EnteVotoComeIlReDiPython) {
  // The texts sit on the edges of the pattern. In "CGC 9.8" just the 9 is taken, since a half is
  // the sole fraction accepted; "PSA 10.5" gives 10; "PSA 100" and "PSA 10a" give nothing, because
  // the grade must end at a word boundary. The others try odd blanks, letters outside ASCII that
  // match when case is ignored, and the word grading in several places.
  const std::vector<std::string> testi = {"bgs 9,5",
                                          "Beckett 10",
                                          "PSA10",
                                          "psa grading 8",
                                          "CGC 9.8",
                                          "PSA 100",
                                          "  psa   9.5  ",
                                          "psa grading",
                                          "PSAgrading10",
                                          "BVG 7",
                                          "ace 1",
                                          "PSA 0",
                                          "PSA 10a",
                                          "PSA 10.5",
                                          "PSA 9,5x",
                                          "PSA\u00a010",
                                          "\u017fgc 9",
                                          "\u212a 5",
                                          "psa-10",
                                          "",
                                          "10",
                                          "tag 8.5 gem",
                                          "PSA 9\u00bd",
                                          "PSA 9_",
                                          "\u3000PSA 9",
                                          "PSA\x1c"
                                          "9",
                                          "Grading 9",
                                          "CGC  GRADING  9,5",
                                          "psa 9.",
                                          "gr\u00e4d 9"};
  std::string ingresso;
  // The texts contain blanks of several kinds, so a zero byte separates them. One follows each
  // text, the last included, and the script drops the empty piece this leaves at the end.
  for (const auto& t : testi) ingresso += t + '\0';
  // Python's own regular expression gives the expected answers, one line per text and in the same
  // order. A dash stands for no match; otherwise the line holds the grader in capitals, with
  // BECKETT and BVG turned into BGS, then a bar and the grade with a point for the comma.
  const auto py = prova::python(
      "import re, sys\n"
      "P = re.compile(r'\\s*([A-Za-z]+)\\s*(?:grading)?\\s*(10|[1-9](?:[.,]5)?)\\b', re.I)\n"
      "A = {'BECKETT': 'BGS', 'BVG': 'BGS'}\n"
      "for t in sys.stdin.buffer.read().decode().split('\\0')[:-1]:\n"
      "    m = P.match(t)\n"
      "    if not m: print('-'); continue\n"
      "    e = m.group(1).upper()\n"
      "    print(A.get(e, e) + '|' + m.group(2).replace(',', '.'))\n",
      ingresso);
  // Fatal, because without the script's output every line read below would be empty and each
  // comparison would fail for the wrong reason.
  ASSERT_EQ(py.codice, 0);
  std::istringstream righe(py.testo);
  for (const auto& t : testi) {
    std::string atteso;
    std::getline(righe, atteso);
    const auto ev = ente_voto(t);
    EXPECT_EQ(ev ? ev->ente + "|" + ev->voto : "-", atteso) << t;
  }
  EXPECT_FALSE(ente_voto(std::nullopt));
}

TEST_F(Prezzi, OfferteEGradiDisponibili) {
  esegui(
      "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data) VALUES"
      " ('carta', 'sv01-081', 'BGS', '10', 101.5, 'cardtrader', 'a', '2025-01-11'),"
      " ('carta', 'sv01-081', 'BGS', '10', 100.0, 'cardtrader', 'b', '2025-01-11'),"
      " ('carta', 'sv01-081', 'PSA', '10', 90.0, 'cardtrader', 'c', '2025-01-11')");
  // One offer comes from the fixture and one, at 90, was added above, so the order by price puts
  // the new one first.
  const auto o = offerte_gradate(db, "carta", "sv01-081", "PSA", "10");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].prezzo, 90.0);  // cheapest first
  EXPECT_EQ(o[1].paese, "IT");
  // Without grader and grade all the card's offers come back, and the seven agree with the counts
  // listed below: 2 + 1 + 1 + 2 + 1.
  EXPECT_EQ(offerte_gradate(db, "carta", "sv01-081").size(), 7u);
  EXPECT_TRUE(offerte_gradate(db, "carta", "sv01-081", "psa").empty());  // exact text
  const auto g = gradi_disponibili(db, "carta", "sv01-081");
  std::vector<std::string> visti;
  for (const auto& x : g)
    visti.push_back(x.ente + " " + x.voto + " " + std::to_string(x.n) + " " + core::numeri::testo(x.media));
  // Each entry is grader, grade, number of offers and their mean: BGS 10 is (101.5 + 100) / 2 =
  // 100.75. Grades are ordered as text, so PSA 10 stands before PSA 9.
  EXPECT_EQ(visti, (std::vector<std::string>{"BGS 10 2 100.75", "BGS 9.5 1 70.0", "CGC 10 1 80.0", "PSA 10 2 92.5",
                                             "PSA 9 1 40.0"}));
}

TEST_F(Prezzi, ValoreGradata) {
  // The two PSA 10 offers have different dates and both count, giving (100 + 120) / 2 = 110.
  // Offers are not cut down to the newest day as prices are.
  esegui(
      "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data) VALUES"
      " ('carta', 'g1', 'PSA', '10', 100.0, 'cardtrader', 'a', '2025-01-11'),"
      " ('carta', 'g1', 'PSA', '10', 120.0, 'cardtrader', 'b', '2025-01-10'),"
      " ('carta', 'g1', 'BGS', '9.5', 2.675, 'cardtrader', 'c', '2025-01-10');" +
      prezzo_sql("g1", "cardmarket", "2025-01-11", "trend, trend_reverse", "4.0, 6.0"));
  struct Caso {
    std::string graded;
    OpzioniGradata o;
    std::optional<double> valore;
    std::string spiegazione;
    bool raw;
  };
  // A picked offer or a personal value goes before the mean, but a source of "personale" without a
  // figure falls back to it. With no matching offer, or a text without a grade such as "slab", the
  // ungraded price of the variant is used: 4 for the plain card and 6 for reverse. The explanation
  // repeats the grade as it was typed, even where the search used the normalised form.
  const std::vector<Caso> casi = {
      {"PSA 10", {}, 110.0, "Media di 2 offerte PSA 10", false},
      {"psa10", {}, 110.0, "Media di 2 offerte psa10", false},
      {"Beckett 9,5", {}, 2.67, "Media di 1 offerta Beckett 9,5", false},  // half to even on the binary value
      {"PSA 10", {.valore_fonte = "offerta", .valore_personale = 95}, 95.0, "Offerta scelta", false},
      {"PSA 10", {.valore_fonte = "personale", .valore_personale = 12.5}, 12.5, "Valore personale", false},
      {"PSA 10", {.valore_fonte = "personale"}, 110.0, "Media di 2 offerte PSA 10", false},
      {"CGC 9", {}, 4.0, "Nessuna offerta CGC 9: valore della carta non gradata", true},
      {"CGC 9", {.variante = "reverse"}, 6.0, "Nessuna offerta CGC 9: valore della carta non gradata", true},
      {"slab", {}, 4.0, "Nessuna offerta slab: valore della carta non gradata", true},
  };
  for (const auto& c : casi) {
    const auto v = valore_gradata(db, "carta", "g1", c.graded, c.o);
    EXPECT_EQ(v.valore, c.valore) << c.graded;
    EXPECT_EQ(v.spiegazione, c.spiegazione);
    EXPECT_EQ(v.raw, c.raw) << c.graded;
  }
  // With neither offers nor a price there is no value, yet raw is true: it says that the graded
  // path was left, not that a price was found.
  const auto senza = valore_gradata(db, "carta", "nessuna", "PSA 10");
  EXPECT_FALSE(senza.valore);
  EXPECT_TRUE(senza.raw);
}

TEST_F(Prezzi, ValorePossesso) {
  struct Caso {
    int n;
    std::optional<double> atteso;
  };
  // holo without holo prices -> trend; graded PSA 10 -> its one offer; personal value; box;
  // tin without price; Japanese card only on CardTrader; sold-out reverse copy.
  for (const auto& c : std::vector<Caso>{{1, 7.2}, {3, 150.0}, {4, 15.0}, {5, 138.5}, {6, {}}, {7, 18.0}, {2, 0.27}}) {
    const std::string id = P + std::to_string(c.n);
    // The value is that of a single piece: copy 1 gives 7.2 although its quantity is 2, and the
    // sold-out copy 2 still gives 0.27. Multiplying is left to the totals.
    EXPECT_EQ(valore_possesso(db, riga("SELECT * FROM possessi WHERE id = '" + id + "'")), c.atteso) << id;
  }
  // A row of v_collezione lacks the personal-value columns: they are read from possessi.
  EXPECT_EQ(valore_possesso(db, riga("SELECT * FROM v_collezione WHERE possesso_id = '" + P + "4'")), 15.0);
  // The picked-offer and personal-value columns are missing from this row too, but the grade is in
  // it, so the result is still the offer at 150 and not the card's ungraded price.
  EXPECT_EQ(valore_possesso(db, riga("SELECT * FROM v_collezione WHERE possesso_id = '" + P + "3'")), 150.0);
  // Present but null is not absent: nothing is read back.
  Riga r{{"possesso_id", P + "4"},     {"oggetto_tipo", "carta"},          {"oggetto_id", "sv01-125"},
         {"graded", std::monostate{}}, {"valore_fonte", std::monostate{}}, {"valore_personale", std::monostate{}}};
  EXPECT_FALSE(valore_possesso(db, r));
  // With just one of the two personal-value keys missing, the row counts as incomplete and
  // possessi is read again, which brings back the 15.0 of copy 4.
  r.erase("valore_personale");
  EXPECT_EQ(valore_possesso(db, r), 15.0);
  // No id: only what the map says.
  EXPECT_EQ(valore_possesso(db, {{"oggetto_tipo", "carta"}, {"oggetto_id", "sv01-254"}, {"graded", "PSA 10"}}), 150.0);
  // Here the copy's id is under "id" and not "possesso_id", so the missing columns are not looked
  // up. The personal value of copy 4 is not found, and the card itself has no price to use.
  EXPECT_EQ(valore_possesso(db, {{"id", P + "4"}, {"oggetto_tipo", "carta"}, {"oggetto_id", "sv01-125"}}),
            std::nullopt);
  EXPECT_EQ(valore_possesso(db, {{"oggetto_tipo", "carta"},
                                 {"oggetto_id", "sv01-081"},
                                 {"variante", "holo"},
                                 {"valore_fonte", "offerta"},
                                 {"valore_personale", 99.0}}),
            7.2);  // a picked offer counts for graded copies only
  // The source asked for changes the result: CardTrader's 5.1 instead of Cardmarket's 7.2 for the
  // same card.
  EXPECT_EQ(valore_possesso(db, {{"oggetto_tipo", "carta"}, {"oggetto_id", "sv01-081"}}, "cardtrader"), 5.1);
  // The object's type is required; without it the call throws instead of reporting a copy without
  // a value.
  EXPECT_THROW(valore_possesso(db, {{"oggetto_id", "sv01-081"}}), core::Errore);
}

TEST_F(Prezzi, ValorePossessi) {
  const auto t = valore_possessi(db);
  EXPECT_DOUBLE_EQ(t.valore, 335.9);  // 2 x 7.2 + 150 + 15 + 138.5 + 18; the tin has no price
  EXPECT_DOUBLE_EQ(t.pagato, 293.0);
  // Pieces are counted, not rows: copy 1 counts for two and the other five live copies for one
  // each. The tin is among them although it has no price.
  EXPECT_EQ(t.copie, 7);
  EXPECT_EQ(t.senza_valore, 1);
  // The filter leaves one copy, the Japanese card at 18.
  const auto g = valore_possessi(db, std::nullopt, {.collezione_id = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02"});
  EXPECT_DOUBLE_EQ(g.valore, 18.0);
  EXPECT_EQ(g.copie, 1);
  const auto s = valore_possessi(db, std::vector<std::string>{P + "2", P + "8", "nessuno"});
  EXPECT_EQ(s.copie, 0);  // sold out and deleted rows add nothing
  EXPECT_EQ(s.valore, 0.0);
  EXPECT_EQ(s.pagato, 0.0);
  // An empty list means no copies at all. The whole store is asked for with std::nullopt, so a
  // caller must not swap the two.
  const auto vuoto = valore_possessi(db, std::vector<std::string>{});
  EXPECT_EQ(vuoto.copie, 0);
  // An id given twice is counted once: 2 x 7.2 = 14.4, not 28.8.
  EXPECT_DOUBLE_EQ(valore_possessi(db, std::vector<std::string>{P + "1", P + "1"}).valore, 14.4);
}

TEST_F(Prezzi, ValorePossessiUgualeAllaSommaPerCopia) {
  // The batch reads prices, offers and personal values in three statements; on a random
  // collection it must agree with valore_possesso copy by copy, for both sources.
  esegui(
      "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data) VALUES"
      " ('carta', 'sv01-081', 'PSA', '10', 101.0, 'cardtrader', 'x', '2025-01-12'),"
      " ('carta', 'sv01-001', 'BGS', '9.5', 3.335, 'cardtrader', 'y', '2025-01-12');" +
      prezzo_sql("sv01-081", "cardtrader", "2025-01-09", "low", "99") +
      prezzo_sql("sv01-125", "cardtrader", "2025-01-11", "low, low_holo", "0, 2.2"));
  // The list mixes cards with prices on one or both sources, one without any, and an id that does
  // not exist.
  const std::vector<std::string> oggetti = {"sv01-081",    "sv01-001",    "sv01-254", "sv01-125",
                                            "sv01tg-TG05", "jp-sv1a-085", "sv01-002", "nessuna"};
  // The empty text stands for an ungraded copy and is there twice to make it more frequent. "boh"
  // is a grade that cannot be read.
  const std::vector<std::string> graded = {"", "", "PSA 10", "BGS 9,5", "psa 9", "CGC 10", "boh"};
  const std::vector<std::string> varianti = {"normal", "reverse", "holo", "firstEdition", ""};
  // The seed is fixed and the C++ standard defines the generator's sequence, so a failure comes
  // back the same on each run. For the same reason the values are taken with a remainder and not
  // with a distribution, whose results differ between libraries.
  std::mt19937 r(7);
  SQLite::Statement ins(
      db,
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, graded,"
      " prezzo_pagato, stato, valore_fonte, valore_personale, deleted_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
  for (int i = 0; i < 300; ++i) {
    ins.bind(1, "rnd-" + std::to_string(i));
    ins.bind(2, i % 2 ? "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01" : "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02");
    ins.bind(3, i % 17 == 0 ? "prodotto" : "carta");
    ins.bind(4, i % 17 == 0 ? "ct-12345" : oggetti[r() % oggetti.size()]);
    // From 0 to 3 pieces, so about a quarter of the rows are sold out and must add nothing to the
    // total.
    ins.bind(5, static_cast<int>(r() % 4));
    ins.bind(6, varianti[r() % varianti.size()]);
    const auto& g = graded[r() % graded.size()];
    if (g.empty())
      ins.bind(7);
    else
      ins.bind(7, g);
    ins.bind(8, 0.01 * static_cast<double>(r() % 10000));
    ins.bind(9, "posseduto");
    // One row in five or so has a personal value as its source, as many a picked offer, and the
    // rest none.
    const int vf = static_cast<int>(r() % 5);
    if (vf == 0)
      ins.bind(10, "personale");
    else if (vf == 1)
      ins.bind(10, "offerta");
    else
      ins.bind(10);
    // Drawn apart from the source, so the rows include a source without its figure and a figure
    // without its source.
    if (r() % 2)
      ins.bind(11, 0.5 * static_cast<double>(r() % 100));
    else
      ins.bind(11);
    if (r() % 10 == 0)
      ins.bind(12, "2025-01-07T18:00:00+00:00");
    else
      ins.bind(12);
    ins.exec();
    // The statement is used again on the next turn, and SQLite refuses new bindings until it has
    // been reset.
    ins.reset();
  }
  for (const std::string fonte : {"cardmarket", "cardtrader"}) {
    // Compared with a small tolerance, because the two totals may add the same amounts in a
    // different order, which can change the last bits of a double.
    EXPECT_DOUBLE_EQ(valore_possessi(db, std::nullopt, {.fonte = fonte}).valore, somma_per_copia("", fonte)) << fonte;
    EXPECT_DOUBLE_EQ(
        valore_possessi(db, std::nullopt, {.collezione_id = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02", .fonte = fonte})
            .valore,
        somma_per_copia(" AND collezione_id = '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02'", fonte));
    std::vector<std::string> alcuni;
    // Every third copy, a hundred ids in all. Some of them are deleted, and both ways of adding up
    // must leave those out.
    for (int i = 0; i < 300; i += 3) alcuni.push_back("rnd-" + std::to_string(i));
    EXPECT_DOUBLE_EQ(
        valore_possessi(db, alcuni, {.fonte = fonte}).valore,
        somma_per_copia(" AND id IN (SELECT value FROM json_each('" + nlohmann::json(alcuni).dump() + "'))", fonte));
  }
  // Ten thousand objects and more, a third of them without a price: same totals.
  esegui(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10500)"
      " INSERT INTO carte(id, espansione_id, numero, nome_en, regione, updated_at)"
      " SELECT 'massa-' || i, 'sv01', i, 'Massa ' || i, 'INT', '2025-01-01' FROM n;"
      "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend)"
      " SELECT 'carta', id, 'cardmarket', '2025-01-11', 'EUR', 0.1 * length(id), 0.3 * length(id)"
      " FROM carte WHERE id LIKE 'massa-%' AND CAST(substr(id, 7) AS INTEGER) % 3 <> 0;"
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, stato)"
      " SELECT 'pm-' || id, '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', id, 2, 'normal', 'posseduto'"
      " FROM carte WHERE id LIKE 'massa-%';");
  for (const std::string fonte : {"cardmarket", "cardtrader"}) {
    const auto tutto = valore_possessi(db, std::nullopt, {.fonte = fonte});
    EXPECT_DOUBLE_EQ(tutto.valore, somma_per_copia("", fonte)) << fonte;
    // Every third of the 10500 new cards has no price, so 3500 copies of two pieces are without a
    // value. The count is in pieces and a lower bound, since rows from the fixture and the random
    // ones add to it.
    EXPECT_GE(tutto.senza_valore, 2 * 3500) << fonte;
  }
}

TEST_F(Prezzi, ValoriPossessoComeValorePossessoCopiaPerCopia) {
  // The batched values answer each copy as valore_possesso does on its possessi row: graded with
  // and without offers, unreadable grade, personal value, picked offer on a raw copy, empty
  // variant, reverse, unknown object, product, and the fixture's own rows.
  esegui(
      "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data) VALUES"
      " ('carta', 'sv01-081', 'PSA', '10', 120.0, 'cardtrader', 'a', '2025-01-12'),"
      " ('carta', 'sv01-081', 'PSA', '10', 100.0, 'cardmarket', 'b', '2025-01-10');"
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, graded, prezzo_pagato,"
      " stato, valore_fonte, valore_personale) VALUES"
      " ('x-1', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'sv01-081', 2, 'normal', 'PSA 10', 90, 'posseduto',"
      "  NULL, NULL),"
      " ('x-2', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'sv01-125', 1, 'holo', NULL, NULL, 'posseduto',"
      "  'offerta', 95),"
      " ('x-3', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02', 'carta', 'sv01-081', 3, '', 'boh', 1.5, 'posseduto',"
      "  NULL, NULL),"
      " ('x-4', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02', 'carta', 'nessuna', 1, 'reverse', NULL, NULL, 'posseduto',"
      "  NULL, NULL),"
      " ('x-5', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02', 'carta', 'sv01-081', 1, 'reverse', 'BGS 9,5', NULL,"
      "  'posseduto', 'personale', 42),"
      " ('x-6', '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', 'sv01-125', 1, 'normal', NULL, NULL, 'posseduto',"
      "  'personale', 12.5);");
  // Checks a batch against the rows of possessi picked by where, which must describe the same
  // copies as the options given to the batch. Unique ids, a match for each row and equal counts
  // together prove that nothing is missing, repeated or extra.
  const auto confronta = [&](const std::vector<ValoreCopia>& batch, const std::string& where,
                             const std::string& fonte) {
    std::map<std::string, const ValoreCopia*> per_id;
    for (const auto& c : batch) EXPECT_TRUE(per_id.emplace(c.id, &c).second) << "twice: " << c.id;
    // The quantity is not part of the condition, so a sold-out copy must be in the batch too, with
    // quantity 0. Deleted copies are the ones left out.
    SQLite::Statement q(db, "SELECT * FROM possessi WHERE deleted_at IS NULL" + where);
    std::size_t n = 0;
    while (q.executeStep()) {
      ++n;
      const auto r = riga_da(q);
      const auto id = std::get<std::string>(r.at("id"));
      const auto it = per_id.find(id);
      // Fatal, so that the lines below do not follow an iterator that points at nothing.
      ASSERT_NE(it, per_id.end()) << id;
      EXPECT_EQ(it->second->valore, valore_possesso(db, r, fonte)) << id << " " << fonte;
      EXPECT_EQ(it->second->quantita, std::get<long long>(r.at("quantita"))) << id;
      EXPECT_EQ(it->second->oggetto_tipo, std::get<std::string>(r.at("oggetto_tipo"))) << id;
      EXPECT_EQ(it->second->oggetto_id, std::get<std::string>(r.at("oggetto_id"))) << id;
      // A null column holds another type in the variant; get_if then gives a null pointer, and the
      // batch must report no price paid.
      const auto* pagato = std::get_if<double>(&r.at("prezzo_pagato"));
      EXPECT_EQ(it->second->prezzo_pagato, pagato ? std::optional(*pagato) : std::nullopt) << id;
    }
    EXPECT_EQ(n, batch.size()) << where;
  };
  for (const std::string fonte : {"cardmarket", "cardtrader"}) {
    confronta(valori_possesso(db, std::nullopt, {.fonte = fonte}), "", fonte);
    confronta(
        valori_possesso(db, std::nullopt, {.collezione_id = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02", .fonte = fonte}),
        " AND collezione_id = '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02'", fonte);
    // Listed twice, deleted (8) and unknown ids: each live row once, the others left out.
    confronta(valori_possesso(db, std::vector<std::string>{P + "3", "x-1", "x-1", P + "8", "nessuno", "x-5"},
                              {.fonte = fonte}),
              " AND id IN ('" + P + "3', 'x-1', 'x-5')", fonte);
  }
  EXPECT_EQ(valori_possesso(db, std::vector<std::string>{P + "8"}).size(), 0u);
  EXPECT_TRUE(valori_possesso(db, std::vector<std::string>{}).empty());
  // The values the rules above give, so the comparison is not between two wrong answers.
  std::map<std::string, std::optional<double>> v;
  for (const auto& c : valori_possesso(db)) v[c.id] = c.valore;
  // The fixture's offer is 95, so the mean is (120 + 100 + 95) / 3 = 105. Offers from both sources
  // and of any date count.
  EXPECT_EQ(v.at("x-1"), 105.0);  // mean of the three PSA 10 offers
  // The copy has a picked offer of 95 but is not graded, so that figure is passed over and the
  // holo price applies.
  EXPECT_EQ(v.at("x-2"), valore_unitario(db, "carta", "sv01-125", "holo"));
  EXPECT_EQ(v.at("x-3"), 7.2);  // unreadable grade: the raw trend
  EXPECT_EQ(v.at("x-4"), std::nullopt);
  EXPECT_EQ(v.at("x-5"), 42.0);
  EXPECT_EQ(v.at("x-6"), 12.5);

  // Ten thousand objects and more, some with two days of prices: still copy by copy.
  esegui(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10500)"
      " INSERT INTO carte(id, espansione_id, numero, nome_en, regione, updated_at)"
      " SELECT 'massa-' || i, 'sv01', i, 'Massa ' || i, 'INT', '2025-01-01' FROM n;"
      "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend)"
      " SELECT 'carta', id, 'cardmarket', '2025-01-11', 'EUR', 0.1 * length(id), NULL"
      " FROM carte WHERE id LIKE 'massa-%' AND CAST(substr(id, 7) AS INTEGER) % 3 <> 0;"
      "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend)"
      " SELECT 'carta', id, 'cardmarket', '2025-01-12', 'EUR', 0.2, 0.7"
      " FROM carte WHERE id LIKE 'massa-%' AND CAST(substr(id, 7) AS INTEGER) % 5 = 0;"
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, stato)"
      " SELECT 'pm-' || id, '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', id, 2, 'normal', 'posseduto'"
      " FROM carte WHERE id LIKE 'massa-%';");
  // Cards whose number divides by 5 have a second, newer day: massa-10 is worth the new trend 0.7
  // and not the older low of 0.8. Card massa-3 has no price at all, and massa-15 has just the
  // newer day.
  confronta(valori_possesso(db), "", "cardmarket");
}

TEST_F(Prezzi, PrezziNotiDannoGliStessiValoriDiUnaValutazioneNuova) {
  // One set of kept prices through a run of changes to the copies: after each, the values and
  // totals equal those of a valuation that reads everything anew, to the last bit and in the same
  // order, over the whole store, a collection and a list of ids.
  const std::string PRINCIPALE = "6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01";
  // The changes build on each other and run in this order: k-1 must exist before its quantity and
  // collection change, and copy 1 becomes graded before an offer is picked for it. None of them
  // touches the price of an object that was already there, since kept prices would not notice it.
  const std::vector<std::pair<std::string, std::string>> cambi = {
      {"nulla è cambiato", ""},
      {"una copia di un oggetto mai valutato",
       "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, stato) VALUES"
       " ('k-1', '" +
           PRINCIPALE + "', 'prodotto', 'ct-12345', 2, 'normal', 'posseduto')"},
      {"una copia diventa gradata (offerte mai lette)",
       "UPDATE possessi SET graded = 'PSA 10' WHERE id = '" + P + "1'"},
      {"un'altra variante", "UPDATE possessi SET variante = 'normal' WHERE id = '" + P + "2'"},
      {"un'altra quantità", "UPDATE possessi SET quantita = 7 WHERE id = 'k-1'"},
      {"un valore personale",
       "UPDATE possessi SET valore_fonte = 'personale', valore_personale = 3.33 WHERE id = '" + P + "4'"},
      {"un'offerta scelta",
       "UPDATE possessi SET valore_fonte = 'offerta', valore_personale = 91 WHERE id = '" + P + "1'"},
      {"una copia eliminata", "UPDATE possessi SET deleted_at = '2025-02-01' WHERE id = '" + P + "2'"},
      {"spostata in un'altra collezione",
       "UPDATE possessi SET collezione_id = '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a02' WHERE id = 'k-1'"},
      {"più di mille oggetti nuovi, accanto a quelli noti",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
       " INSERT INTO carte(id, espansione_id, numero, nome_en, regione, updated_at)"
       " SELECT 'nota-' || i, 'sv01', i, 'Nota ' || i, 'INT', '2025-01-01' FROM n;"
       "INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend)"
       " SELECT 'carta', id, 'cardmarket', '2025-01-11', 'EUR', 0.01 * length(id), 0.37 FROM carte"
       " WHERE id LIKE 'nota-%';"
       "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data)"
       " SELECT 'carta', id, 'PSA', '9', 0.3 + 0.01 * length(id), 'cardtrader', id, '2025-01-11' FROM carte"
       " WHERE id LIKE 'nota-%';"
       "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, graded, stato)"
       " SELECT 'pn-' || id, '" +
           PRINCIPALE +
           "', 'carta', id, 3, 'normal',"
           " CASE WHEN CAST(substr(id, 6) AS INTEGER) % 2 = 0 THEN 'PSA 9' END, 'posseduto' FROM carte"
           " WHERE id LIKE 'nota-%'"},
  };
  // One object for the whole run, filled by the first valuation and extended as new copies and
  // grades turn up. Making it anew for each change would test nothing.
  PrezziNoti noti;
  // Runs the same request twice, once reading everything and once through the kept prices, and
  // compares the results.
  const auto uguali = [&](const std::optional<std::vector<std::string>>& ids, const OpzioniValorePossessi& o,
                          const std::string& caso) {
    auto con = o;
    con.noti = &noti;
    const auto nuovi = valori_possesso(db, ids, o), tenuti = valori_possesso(db, ids, con);
    ASSERT_EQ(tenuti.size(), nuovi.size()) << caso;
    for (std::size_t i = 0; i < nuovi.size(); ++i) {
      // Compared position by position, so the order of the copies must be the same as well as
      // their values.
      EXPECT_EQ(tenuti[i].id, nuovi[i].id) << caso;
      EXPECT_EQ(tenuti[i].valore, nuovi[i].valore) << caso << " " << nuovi[i].id;
    }
    const auto a = valore_possessi(db, ids, o), b = valore_possessi(db, ids, con);
    // Exact equality, without the tolerance used for totals elsewhere: the kept prices must lead
    // to the same additions in the same order.
    EXPECT_EQ(b.valore, a.valore) << caso;
    EXPECT_EQ(b.pagato, a.pagato) << caso;
    EXPECT_EQ(b.copie, a.copie) << caso;
    EXPECT_EQ(b.senza_valore, a.senza_valore) << caso;
  };
  for (const auto& [caso, sql] : cambi) {
    if (!sql.empty()) esegui(sql);
    // Both sources and all three selections share the same kept prices, so what was read for one
    // request must also serve the next, which may need another source or objects not read so far.
    for (const std::string fonte : {"cardmarket", "cardtrader"}) {
      uguali(std::nullopt, {.fonte = fonte}, caso);
      uguali(std::nullopt, {.collezione_id = PRINCIPALE, .fonte = fonte}, caso);
      uguali(std::vector<std::string>{P + "1", "k-1", P + "5"}, {.fonte = fonte}, caso);
    }
  }
  // The copy made graded is worth its offers' mean, read after its object was already known.
  std::map<std::string, std::optional<double>> v;
  for (const auto& c : valori_possesso(db, std::vector<std::string>{P + "1", P + "4", "pn-nota-2"}, {.noti = &noti}))
    v[c.id] = c.valore;
  // Copy 1 first became graded and later got a picked offer of 91, and that figure goes before the
  // mean of the offers.
  EXPECT_EQ(v.at(P + "1"), 91.0);
  EXPECT_EQ(v.at(P + "4"), 3.33);
  // The id nota-2 has six characters, so its one PSA 9 offer is 0.3 + 0.06 = 0.36. The ungraded
  // price would be 0.37, so the check tells the two apart.
  EXPECT_EQ(v.at("pn-nota-2"), core::numeri::round2(0.3 + 0.01 * 6));

  // Kept prices do not see a price changed since: emptied, they read it.
  const double prima = valore_possessi(db, std::nullopt, {.noti = &noti}).valore;
  // The product is already known to noti, so the total taken with it stays as it was. Whoever
  // changes prices must call svuota before the next valuation.
  esegui("UPDATE prezzi_mercato SET trend = trend + 100 WHERE oggetto_id = 'ct-12345' AND fonte = 'cardmarket'");
  EXPECT_EQ(valore_possessi(db, std::nullopt, {.noti = &noti}).valore, prima);
  noti.svuota();
  EXPECT_EQ(noti.oggetti(), 0u);
  EXPECT_EQ(valore_possessi(db, std::nullopt, {.noti = &noti}).valore, valore_possessi(db).valore);
  // Shows that the change does move the total; otherwise the equal figures before emptying would
  // prove nothing.
  EXPECT_NE(valore_possessi(db).valore, prima);
}

TEST_F(Prezzi, MoltiOggettiPrendonoLaRigaPiuNuovaDiOgniFonte) {
  // More objects than a list of keys holds, each with three days of each source written out of
  // day order, over a thousand of them held graded: every copy is valued as valore_possesso
  // values it, and the newest day of each source is the one that counts.
  esegui(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2400)"
      " INSERT INTO carte(id, espansione_id, numero, nome_en, regione, updated_at)"
      " SELECT 'mol-' || i, 'sv01', i, 'Molti ' || i, 'INT', '2025-01-01' FROM n;"
      "WITH g(giorno) AS (VALUES (12), (10), (11))"
      " INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, low_reverse)"
      " SELECT 'carta', c.id, 'cardmarket', '2025-01-' || g.giorno, 'EUR', 0.5,"
      "  CASE WHEN g.giorno = 12 AND c.numero % 4 = 0 THEN NULL ELSE g.giorno - 9 + 0.01 * c.numero END,"
      "  g.giorno * 100"
      " FROM g CROSS JOIN carte c WHERE c.id LIKE 'mol-%' AND c.numero % 5 <> 0;"
      "WITH g(giorno) AS (VALUES (11), (12), (10))"
      " INSERT INTO prezzi_mercato(oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend)"
      " SELECT 'carta', c.id, 'cardtrader', '2025-01-' || g.giorno, 'EUR', (g.giorno - 9) * 10 + 0.01 * c.numero,"
      "  NULL FROM g CROSS JOIN carte c WHERE c.id LIKE 'mol-%';"
      "INSERT INTO offerte_gradate(oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, data)"
      " SELECT 'carta', id, 'PSA', '9', 5 + 0.01 * numero, 'cardtrader', id || '-a', '2025-01-11' FROM carte"
      "  WHERE id LIKE 'mol-%' AND numero % 3 <> 0"
      " UNION ALL SELECT 'carta', id, 'PSA', '9', 7, 'cardmarket', id || '-b', '2025-01-11' FROM carte"
      "  WHERE id LIKE 'mol-%' AND numero % 3 <> 0"
      " UNION ALL SELECT 'carta', id, 'PSA', '10', 100, 'cardmarket', id || '-c', '2025-01-11' FROM carte"
      "  WHERE id LIKE 'mol-%';"
      "INSERT INTO possessi(id, collezione_id, oggetto_tipo, oggetto_id, quantita, variante, graded, stato)"
      " SELECT 'pmol-' || numero, '6f1c2a3e-8b4d-4e5f-9a6b-1c2d3e4f5a01', 'carta', id, 1 + numero % 3,"
      "  CASE WHEN numero % 7 = 0 THEN 'reverse' ELSE 'normal' END,"
      "  CASE WHEN numero % 2 = 0 THEN 'PSA 9' END, 'posseduto' FROM carte WHERE id LIKE 'mol-%';");
  // The days are written in the order 12, 10, 11 for Cardmarket and 11, 12, 10 for CardTrader. The
  // newest is first in one and in the middle in the other, so taking the row written first or last
  // would fail on at least one source.
  for (const std::string fonte : {"cardmarket", "cardtrader"}) {
    std::map<std::string, std::optional<double>> v;
    for (const auto& c : valori_possesso(db, std::nullopt, {.fonte = fonte})) v[c.id] = c.valore;
    SQLite::Statement q(db, "SELECT * FROM possessi WHERE deleted_at IS NULL");
    std::size_t n = 0;
    while (q.executeStep()) {
      const auto r = riga_da(q);
      const auto id = std::get<std::string>(r.at("id"));
      ++n;
      // Checked before at, which would otherwise throw and end the test without naming the copy.
      ASSERT_TRUE(v.count(id)) << id;
      EXPECT_EQ(v.at(id), valore_possesso(db, r, fonte)) << id << " " << fonte;
    }
    EXPECT_EQ(n, v.size());
    EXPECT_DOUBLE_EQ(valore_possessi(db, std::nullopt, {.fonte = fonte}).valore, somma_per_copia("", fonte)) << fonte;
    // Inside a transaction that has read already, the prices and offers are read in turn on the
    // one connection, not beside the copies: the same values.
    db.exec("BEGIN");
    // This read is needed: a plain BEGIN in SQLite takes no view of the data until the first
    // SELECT, so without it the transaction would not have read anything yet.
    EXPECT_GT(db.execAndGet("SELECT count(*) FROM possessi").getInt(), 2400);
    for (const auto& c : valori_possesso(db, std::nullopt, {.fonte = fonte})) EXPECT_EQ(c.valore, v.at(c.id)) << c.id;
    db.exec("COMMIT");
    // The newest day's figures, so the comparison is not between two wrong answers.
    const bool cm = fonte == "cardmarket";
    // Day 12 gives a Cardmarket trend of 12 - 9 + 0.01 = 3.01 and a CardTrader low of (12 - 9) x
    // 10 + 0.01 = 30.01. The -1 stands in for a missing value, so that a copy without one fails
    // the comparison instead of being read while empty.
    EXPECT_DOUBLE_EQ(v.at("pmol-1").value_or(-1), cm ? 3.01 : 30.01) << fonte;  // raw: the trend, else the low
    // The offers are 5 + 0.04 and 7, so the mean is 6.02. It is the same for both sources, because
    // the source asked for does not filter offers.
    EXPECT_DOUBLE_EQ(v.at("pmol-4").value_or(-1), 6.02) << fonte;               // mean of its two PSA 9 offers
    // Number 6 divides by 3, so it has no PSA 9 offer. It does have a PSA 10 one at 100, which
    // must not be used for another grade.
    EXPECT_DOUBLE_EQ(v.at("pmol-6").value_or(-1), cm ? 3.06 : 30.06) << fonte;  // graded without offers: raw
    EXPECT_DOUBLE_EQ(v.at("pmol-8").value_or(-1), 6.04) << fonte;
    // Number 12 divides by 4, so day 12 has no trend. The low of the same day, 0.5, is used and
    // not the trend of day 11.
    EXPECT_DOUBLE_EQ(v.at("pmol-12").value_or(-1), cm ? 0.5 : 30.12) << fonte;    // the newest trend is empty: its low
    // Number 5 has no Cardmarket prices, so a request for Cardmarket takes the CardTrader low, 30
    // + 0.05.
    EXPECT_DOUBLE_EQ(v.at("pmol-5").value_or(-1), 30.05) << fonte;                // no Cardmarket row at all
    // Every seventh copy is reverse. On Cardmarket the low_reverse of day 12, 12 x 100, goes
    // before the plain trend; CardTrader has no reverse figure here, so its plain low is used.
    EXPECT_DOUBLE_EQ(v.at("pmol-7").value_or(-1), cm ? 1200.0 : 30.07) << fonte;  // reverse
  }
}

TEST_F(Prezzi, TabellaDelleOfferteMancanteORotta) {
  // A store without this table is a case the code accepts: it counts as having no offers, and
  // graded copies fall back to the ungraded price.
  esegui("DROP TABLE offerte_gradate");
  EXPECT_TRUE(offerte_gradate(db, "carta", "sv01-254").empty());
  EXPECT_TRUE(gradi_disponibili(db, "carta", "sv01-254").empty());
  const auto v = valore_gradata(db, "carta", "sv01-254", "PSA 10");
  EXPECT_EQ(v.valore, 110.0);  // the raw price
  EXPECT_TRUE(v.raw);
  // The full total is 335.9; taking away 150 and adding 110 gives 295.9.
  EXPECT_DOUBLE_EQ(valore_possessi(db).valore, 295.9);  // copy 3 at 110 instead of 150

  // A table that exists but cannot be read is an error, not "no offers".
  esegui("CREATE TABLE offerte_gradate (oggetto_tipo TEXT, oggetto_id TEXT, ente TEXT, voto TEXT)");
  // The new table has no price column, so the query itself fails. That error must reach the caller
  // in all four functions: taken for an absence of offers, it would quietly change the value of
  // graded copies.
  EXPECT_THROW(offerte_gradate(db, "carta", "sv01-254"), SQLite::Exception);
  EXPECT_THROW(gradi_disponibili(db, "carta", "sv01-254"), SQLite::Exception);
  EXPECT_THROW(valore_gradata(db, "carta", "sv01-254", "PSA 10"), SQLite::Exception);
  EXPECT_THROW(valore_possessi(db), SQLite::Exception);
}

TEST_F(Prezzi, Storico) {
  // Puts the points into one text, so a single comparison covers their number, order, dates and
  // values.
  auto punti = [](const std::vector<PuntoStorico>& v) {
    std::string s;
    for (const auto& p : v) s += p.data + "=" + core::numeri::testo(p.valore) + " ";
    return s;
  };
  EXPECT_EQ(punti(storico(db, "carta", "sv01-081")), "2025-01-10=6.5 2025-01-11=7.2 ");
  // CardTrader rows have no trend for this card, so the points show the low.
  EXPECT_EQ(punti(storico(db, "carta", "sv01-081", "cardtrader")), "2025-01-10=5.2 2025-01-11=5.1 ");
  EXPECT_EQ(punti(storico(db, "carta", "sv01tg-TG05")), "");  // trend and low both null
  // The date is taken from the clock, because the limit in days counts back from today and a fixed
  // date would soon fall outside it.
  const auto oggi = core::db::now_iso().substr(0, 10);
  esegui(prezzo_sql("sv01-081", "cardmarket", oggi, "trend", "8.0"));
  // With a limit of three days the January points of the fixture drop out and today's remains.
  EXPECT_EQ(punti(storico(db, "carta", "sv01-081", "cardmarket", 3)), oggi + "=8.0 ");
}

TEST_F(Prezzi, SnapshotEConfronto) {
  const auto id = crea_snapshot(db, {P + "1", P + "3", P + "6", P + "8", "nessuno", P + "1"}, std::string("Natale"));
  const auto s = snapshots(db);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, id);
  EXPECT_EQ(s[0].nome, "Natale");
  EXPECT_EQ(s[0].fonte, "cardmarket");
  // Copy 1 is listed twice and counts once, the tin has no value, copy 8 is deleted and the last
  // id is unknown. What remains is 2 x 7.2 + 150 = 164.4.
  EXPECT_DOUBLE_EQ(s[0].totale, 164.4);
  // Pieces, not lines: two of copy 1 and one of copy 3.
  EXPECT_EQ(s[0].n_oggetti, 3);
  EXPECT_EQ(s[0].data, s[0].created_at);
  EXPECT_EQ(s[0].data.size(), 25u);  // a full timestamp

  // A newer price day, a copy soft-deleted since, and one that lost every price.
  esegui(prezzo_sql("sv01-081", "cardmarket", "2025-01-12", "trend", "8.05") +
         "UPDATE possessi SET deleted_at = '2025-01-13T00:00:00+00:00' WHERE id = '" + P +
         "1';"
         "DELETE FROM offerte_gradate WHERE oggetto_id = 'sv01-254'; DELETE FROM prezzi_mercato WHERE oggetto_id = "
         "'sv01-254';");
  // The old value comes from the lines saved with the snapshot and the new one is worked out now.
  // Copy 1 is still compared although it was deleted in between.
  const auto c = confronta_snapshot(db, id);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].possesso_id, P + "1");
  EXPECT_EQ(c[0].oggetto_id, "sv01-081");
  EXPECT_EQ(c[0].quantita, 2);
  EXPECT_EQ(c[0].allora, 7.2);
  EXPECT_EQ(c[0].oggi, 8.05);
  // The difference is for a single piece, 8.05 - 7.2, and is not multiplied by the quantity of 2.
  // It is compared exactly, so it must come out rounded to cents.
  EXPECT_EQ(c[0].delta, 0.85);
  EXPECT_EQ(c[1].allora, 150.0);
  // Without a value today there is no difference either: a lost price is not reported as a fall of
  // 150.
  EXPECT_FALSE(c[1].oggi);
  EXPECT_FALSE(c[1].delta);

  // Nothing valued: an empty snapshot.
  const auto vuoto = crea_snapshot(db, {P + "6"});
  // Both snapshots may be made within the same second, so the date is moved far ahead to give the
  // order by date a sure result.
  esegui("UPDATE snapshot SET data = '2099-01-01T00:00:00+00:00' WHERE id = '" + vuoto + "'");
  const auto due = snapshots(db);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, vuoto);  // newest first
  EXPECT_EQ(due[0].totale, 0.0);
  EXPECT_EQ(due[0].n_oggetti, 0);
  EXPECT_TRUE(confronta_snapshot(db, vuoto).empty());

  // The snapshot is marked as deleted, not removed: the list leaves it out, while its row and its
  // lines stay in the store.
  elimina_snapshot(db, id);
  EXPECT_EQ(snapshots(db).size(), 1u);
  EXPECT_EQ(confronta_snapshot(db, id).size(), 2u);  // its lines stay
  SQLite::Statement q(db, "SELECT deleted_at = updated_at FROM snapshot WHERE id = ?");
  q.bind(1, id);
  ASSERT_TRUE(q.executeStep());
  // The comparison gives 1 when both times are set and equal. Had deleted_at stayed null the
  // result would be null, which reads as 0.
  EXPECT_EQ(q.getColumn(0).getInt(), 1);
}

TEST_F(Prezzi, SnapshotTuttoONiente) {
  // The trigger lets the line of copy 1 through and stops the one of copy 3, so the failure comes
  // when part of the snapshot has already been written.
  esegui(
      "CREATE TRIGGER rifiuta BEFORE INSERT ON snapshot_righe WHEN NEW.possesso_id LIKE '%3' BEGIN SELECT RAISE(ABORT, "
      "'no'); END");
  EXPECT_THROW(crea_snapshot(db, {P + "1", P + "3"}), SQLite::Exception);
  SQLite::Statement q(db, "SELECT (SELECT COUNT(*) FROM snapshot) + (SELECT COUNT(*) FROM snapshot_righe)");
  ASSERT_TRUE(q.executeStep());
  // The snapshot's own row and the line of copy 1 must be gone too, so all the inserts have to
  // share one transaction.
  EXPECT_EQ(q.getColumn(0).getInt(), 0);
}
