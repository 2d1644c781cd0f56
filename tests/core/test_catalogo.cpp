// Catalogue records, plain reads and the three searches on the fixture store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/catalogo.h"
#include "core/testo.h"
#include "tests/support/supporto.h"

using namespace core::catalogo;

namespace {

// Gives each test its own store in a temporary folder, filled with the catalogue rows before the
// body runs, so a test may change rows without touching the others. The tests go from single
// records to filtered lists and then to the searches. One of them rebuilds the smart card search
// as a plain loop over all rows, with names lowered by python, and expects the same ids in the
// same order.
class Catalogo : public ::testing::Test {
 protected:
  void SetUp() override { prova::carica_sql(db, "catalogo_ricerca.sql"); }
  // Must stay declared before db: members are built in this order and db's initializer asks tmp
  // for its path. Destruction runs the other way, so db goes before the folder object.
  prova::CartellaTemp tmp;
  core::Db db = prova::store_fixture(tmp.file("store.db"));
};

// Keeps the order of the records, so a comparison of id lists checks the sorting as well as the
// choice of rows.
template <class T>
std::vector<std::string> ids(const std::vector<T>& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.id);
  return out;
}

using Ids = std::vector<std::string>;

// Python's str.lower() of each text, by python3 itself.
std::vector<std::string> lower_python(const std::vector<std::string>& testi) {
  // Each text gets its own newline, an empty one too, so the last piece of the script's split is
  // empty and is dropped there. A text that holds a newline would count twice and fail the size
  // check below.
  std::string ingresso;
  for (const auto& t : testi) ingresso += t + "\n";
  // Reads and writes bytes through the buffers, so accented names do not depend on the encoding of
  // the python process's locale.
  const auto u = prova::python(
      "import sys\nfor r in sys.stdin.buffer.read().decode().split('\\n')[:-1]:\n"
      "    sys.stdout.buffer.write((r.lower() + '\\n').encode())\n",
      ingresso);
  EXPECT_EQ(u.codice, 0);
  std::vector<std::string> out;
  size_t da = 0;
  // Takes the pieces that end in a newline: for "a\nbc\n" the starts are 0 and 2, and the search
  // from 5 ends the loop. Empty lines stay as empty texts, which keeps the result aligned with the
  // input.
  for (size_t a; (a = u.testo.find('\n', da)) != std::string::npos; da = a + 1)
    out.push_back(u.testo.substr(da, a - da));
  EXPECT_EQ(out.size(), testi.size());
  return out;
}

}  // namespace

TEST_F(Catalogo, Record) {
  // Looked up once and asserted before use, because reading through an empty optional is
  // undefined.
  const auto tg = espansione(db, "sv01tg");
  ASSERT_TRUE(tg);
  EXPECT_EQ(tg->nome, "Scarlet & Violet Trainer Gallery");  // empty nome_it
  EXPECT_EQ(espansione(db, "sv01")->nome, "Scarlatto e Violetto");
  EXPECT_EQ(espansione(db, "sv01")->tot_stampate, 258);
  // A missing date is an empty optional, and so is the whole record when the id is unknown.
  EXPECT_FALSE(espansione(db, "svp")->data_uscita);
  EXPECT_FALSE(espansione(db, "nessuna"));
  // Addresses that are not web addresses are not handed on.
  EXPECT_FALSE(espansione(db, "sv02")->logo_url);
  EXPECT_FALSE(espansione(db, "sv02")->simbolo_url);

  const auto ricerca = carta(db, "sv01-196");
  ASSERT_TRUE(ricerca);
  EXPECT_EQ(ricerca->nome, "Professor's Research");
  EXPECT_EQ(ricerca->rarita, "Uncommon");
  EXPECT_EQ(carta(db, "sv01-081")->nome, "Miraidon-ex");
  EXPECT_FALSE(carta(db, "svp-001")->rarita);  // "None"
  EXPECT_EQ(carta(db, "jp-sv1a-085")->img_url, "https://assets.tcgdex.net/ja/SV/SV1a/085");
  EXPECT_FALSE(carta(db, "sv01tg-TG01")->img_url);
  EXPECT_EQ(carta(db, "sv02-100")->img_url, "https://www.cardtrader.com/uploads/sv02-100.jpg");
  // The variants come back as the stored JSON text, not parsed, so the comparison is on the exact
  // characters.
  EXPECT_EQ(carta(db, "svp-PRE")->varianti, "{\"promo\":1}");
  EXPECT_FALSE(carta(db, "nessuna"));

  const auto etb = prodotto(db, "ct-12346");
  ASSERT_TRUE(etb);
  EXPECT_EQ(etb->nome, "Scarlet & Violet Elite Trainer Box Koraidon");
  EXPECT_EQ(prodotto(db, "ct-20001")->nome, "Mini tin Pokémon");
  EXPECT_FALSE(prodotto(db, "ct-20001")->espansione_id);
  EXPECT_EQ(prodotto(db, "ct-20001")->lingua, "it");
}

TEST_F(Catalogo, LettureSemplici) {
  const auto s = serie(db);
  // An assertion rather than an expectation, since the next line indexes the list.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].id, "sv");  // INT before JP
  EXPECT_EQ(ids(serie(db, "JP")), Ids{"jp-sv"});

  // Newest first, equal dates by id, undated last.
  EXPECT_EQ(ids(espansioni(db)), (Ids{"sv03.5", "sv02", "sv01", "sv01tg", "jp-sv1a", "svp"}));
  // Fields not named in a row stay empty and do not filter. Those that are named must all hold
  // together.
  struct Caso {
    FiltroEspansioni filtro;
    Ids attese;
  };
  // The search ignores case and looks in both names and in the code. "violet" finds sv01 and
  // sv01tg, but "VIOLETTO" only sv01, because sv01tg has no Italian name. "%" finds nothing, as it
  // is taken as a plain character.
  const std::vector<Caso> casi = {
      {{.cerca = "violet"}, {"sv01", "sv01tg"}},
      {{.cerca = "VIOLETTO"}, {"sv01"}},
      {{.cerca = "SV"}, {"sv03.5", "sv02", "sv01", "sv01tg", "jp-sv1a", "svp"}},
      {{.cerca = "mew"}, {"sv03.5"}},  // codice
      {{.cerca = "%"}, {}},
      {{.regione = "JP"}, {"jp-sv1a"}},
      {{.regione = "INT", .serie_id = "sv", .cerca = "promo"}, {"svp"}},
      {{.serie_id = "nessuna"}, {}},
  };
  // Rows without a search text get an empty label in the failure message.
  for (const auto& c : casi) EXPECT_EQ(ids(espansioni(db, c.filtro)), c.attese) << c.filtro.cerca.value_or("");

  EXPECT_EQ(ids(carte_di(db, "svp")), (Ids{"svp-PRE", "svp-001"}));  // no numero_ord first
  EXPECT_EQ(ids(carte_di(db, "sv01tg")), (Ids{"sv01tg-TG01", "sv01tg-TG05"}));
  EXPECT_EQ(carte_di(db, "sv01").size(), 6u);
  EXPECT_TRUE(carte_di(db, "nessuna").empty());

  EXPECT_EQ(ids(prodotti_di(db, {.esp_id = "sv01"})), (Ids{"ct-12345", "ct-12346"}));
  EXPECT_EQ(ids(prodotti_di(db, {.tipo = "etb"})), (Ids{"ct-30001", "ct-12346"}));
  EXPECT_EQ(ids(prodotti_di(db, {.cerca = "pokémon"})), (Ids{"ct-20001"}));  // nome_it
  // "box" is also in the name of ct-12346, so it is the limit that keeps the list at two.
  EXPECT_EQ(ids(prodotti_di(db, {.cerca = "BOX", .limite = 2})), (Ids{"ct-30001", "ct-30003"}));
}

TEST_F(Catalogo, Tokens) {
  // Abbreviations turn into their full words and an apostrophe separates, so two written words
  // become five.
  EXPECT_EQ(interno::tokens("ETB l'evoluzione"), (Ids{"elite", "trainer", "box", "l", "evoluzione"}));
  // The no-break space and the ideographic space separate words as a plain blank does, and leading
  // or trailing blanks leave no empty word.
  EXPECT_EQ(interno::tokens("  PC\u00a0sv\u3000vmax "), (Ids{"pokemon", "center", "scarlet", "violet", "vmax"}));
  // The typographic apostrophe separates too, and accented capitals are lowered. The apostrophe at
  // the end adds no empty word.
  EXPECT_EQ(interno::tokens("L\u2019ÉVOLUTION'"), (Ids{"l", "évolution"}));
  EXPECT_TRUE(interno::tokens(" ' \t ").empty());
  // An abbreviation is replaced only when it is the whole word: SM becomes "sun moon", while
  // "swsh12" stays as it is.
  EXPECT_EQ(interno::tokens("swsh12 SM"), (Ids{"swsh12", "sun", "moon"}));
}

TEST_F(Catalogo, CercaCarteSmart) {
  struct Caso {
    const char* testo;
    std::optional<std::string> regione;
    Ids attese;
  };
  // Every word has to be found, and a word made of digits is looked for in the card number only,
  // without its leading zeros. So "007" becomes 7 and also finds 070 and 171. The region, when
  // given, narrows the result further.
  const std::vector<Caso> casi = {
      {"charizard 4", {}, {"sv02-014"}},
      {"151 mew", {}, {"sv03.5-151"}},  // 151 is a number only
      {"mew", {}, {"sv03.5-150", "sv03.5-151"}},
      {"007", {}, {"sv03.5-007", "sv02-070", "sv02-171", "jp-sv1a-001", "jp-sv1a-085"}},
      {"miraidon", {"JP"}, {"jp-sv1a-085"}},
      {"MIRAIDON", {"INT"}, {"sv01-081"}},
      {"paldea 100", {}, {"sv02-100"}},  // expansion's name
      {"%", {}, {"sv02-100"}},           // wildcards are plain characters
      {"y_b", {}, {"sv02-100"}},
      {"éclair", {}, {"sv02-070"}},  // upper-case accented letters are lowered too
      {"ÉCLAIR", {}, {"sv02-070"}},
      {"Élan", {}, {"sv02-070"}},
      {"pokémon", {}, {"sv02-070"}},
      {"pikachu", {}, {"sv01tg-TG05", "svp-PRE"}},  // zz-001 has no expansion
      {"", {}, {}},
      {"  '  ", {}, {}},
  };
  for (const auto& c : casi) EXPECT_EQ(ids(cerca_carte_smart(db, c.testo, c.regione)), c.attese) << c.testo;
  // 000 is the number 0.
  for (const auto& x : cerca_carte_smart(db, "000")) EXPECT_NE(x.numero.find('0'), std::string::npos);
  // The count stands beside the loop because the loop alone would also pass on an empty result.
  EXPECT_EQ(cerca_carte_smart(db, "000").size(), 13u);
  EXPECT_EQ(cerca_carte_smart(db, "000", std::nullopt, 3).size(), 3u);
  // sv: Scarlet & Violet, both expansions of that name.
  EXPECT_EQ(cerca_carte_smart(db, "sv").size(), 8u);
}

TEST_F(Catalogo, CercaCarteSmartUgualeAllaRegolaSemplice) {
  // The statement uses a per-word list of expansions; the rule is "every word inside the
  // lower-cased name of card or expansion, digit words inside numero". Compare on every text below.
  db.exec("UPDATE carte SET nome_it = 'Électhor İstanbul ΣΑΣ' WHERE id = 'sv02-014'");
  // Together with the card name set above, this brings in letters whose lowering is not one to
  // one: python turns İ into an i with a combining dot, and a Σ at the end of a word into ς rather
  // than σ.
  db.exec("UPDATE espansioni SET nome_it = 'ÅLAND Évolution' WHERE id = 'sv02'");
  // One card as the plain rule needs it. nomi holds four lowered names in a fixed order: Italian
  // and English of the card, then Italian and English of the expansion.
  struct Riga {
    Carta c;
    std::vector<std::string> nomi;
    std::string numero, regione, data;
    long long ord;
  };
  std::vector<Riga> tutte;
  std::vector<std::string> nomi;
  // The inner join leaves out cards without an expansion, as the search does.
  SQLite::Statement q(db,
                      "SELECT c.id, c.nome_it, c.nome_en, e.nome_it, e.nome_en, c.numero, c.regione,"
                      " e.data_uscita, c.numero_ord FROM carte c JOIN espansioni e ON e.id = c.espansione_id");
  while (q.executeStep()) {
    Riga r;
    r.c = *carta(db, q.getColumn(0).getString());
    // A null name is kept as an empty text. Skipping it would shift all the later names, since
    // they are handed back to the cards in blocks of four.
    for (int i = 1; i <= 4; ++i) nomi.push_back(q.getColumn(i).isNull() ? "" : q.getColumn(i).getString());
    r.numero = q.getColumn(5).getString();
    r.regione = q.getColumn(6).getString();
    // An empty date is smaller than any other text, so undated cards end up last in the descending
    // sort.
    r.data = q.getColumn(7).isNull() ? "" : q.getColumn(7).getString();
    // -1 puts cards without an order number before the numbered ones of the same date.
    r.ord = q.getColumn(8).isNull() ? -1 : q.getColumn(8).getInt64();
    tutte.push_back(r);
  }
  // All names go through python in a single run, which is why they are gathered first and shared
  // out afterwards.
  const auto bassi = lower_python(nomi);
  // Guards the iterator arithmetic of the next line, where card i takes the entries from 4i to
  // 4i+3: the third card has 8 to 11.
  ASSERT_EQ(bassi.size(), 4 * tutte.size());
  for (size_t i = 0; i < tutte.size(); ++i) tutte[i].nomi.assign(bassi.begin() + 4 * i, bassi.begin() + 4 * i + 4);
  // Newest expansion first, then the order number, then the id. The id makes the order total, so
  // the expected list is the same on each run.
  std::sort(tutte.begin(), tutte.end(), [](const Riga& a, const Riga& b) {
    if (a.data != b.data) return a.data > b.data;
    if (a.ord != b.ord) return a.ord < b.ord;
    return a.c.id < b.c.id;
  });
  // Besides ordinary names, the texts try the LIKE wildcards and the backslash, single letters
  // that match widely, repeated digit words, and words that have to be found partly in the card
  // and partly in its expansion.
  for (const char* testo : {"charizard 4",
                            "ex",
                            "ex 1",
                            "sv",
                            "scarlet 0",
                            "KORAIDON ex",
                            "%",
                            "_",
                            "\\",
                            "éclair",
                            "ÉCLAIR",
                            "électhor",
                            "ÉLECTHOR İSTANBUL",
                            "i̇stanbul",
                            "σας",
                            "åland",
                            "évolution",

                            "pokémon",
                            "violet tg",
                            "paldea",
                            "151",
                            "mew 15",
                            "a e",
                            "0 0",
                            "trainer gallery"}) {
    for (const auto& regione : std::vector<std::optional<std::string>>{std::nullopt, "INT"}) {
      std::vector<std::string> attese;
      // The words come from the same function the search is tested with, so a mistake in the
      // splitting would not show here. The Tokens test covers that side.
      const auto parole = interno::tokens(testo);
      for (const auto& r : tutte) {
        // A text without words finds nothing, although the loop below would accept every card for
        // it.
        if (parole.empty() || (regione && r.regione != *regione)) continue;
        bool ok = true;
        for (const auto& w : parole) {
          // Only words made wholly of ASCII digits go to the number. A mixed word such as "swsh12"
          // is looked for in the names.
          if (std::all_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            // Drops the leading zeros: "015" gives "15". A word of zeros alone has no other digit
            // to start from and becomes "0".
            const auto i = w.find_first_not_of('0');
            ok = ok && r.numero.find(i == std::string::npos ? "0" : w.substr(i)) != std::string::npos;
          } else {
            // Each word may be found in a different name, so one can match the card and the next
            // its expansion.
            ok = ok && std::any_of(r.nomi.begin(), r.nomi.end(),
                                   [&](const std::string& n) { return n.find(w) != std::string::npos; });
          }
        }
        // The rows are already sorted, so stopping at 80 keeps the first ones. The call below
        // passes no limit, so this number has to follow the default of the search if that changes.
        if (ok && attese.size() < 80) attese.push_back(r.c.id);
      }
      EXPECT_EQ(ids(cerca_carte_smart(db, testo, regione)), attese) << testo;
    }
  }
}

TEST_F(Catalogo, CercaCarte) {
  struct Caso {
    const char* testo;
    std::optional<std::string> regione;
    Ids attese;
  };
  // This search looks for the words in the card's names and does not turn abbreviations into full
  // words. Digits are again matched inside the number: 54 finds 254, and 00 becomes 0, found in
  // 014. Blanks around the text do not count.
  const std::vector<Caso> casi = {
      {"mew 151", {}, {"sv03.5-151"}},
      {"mew", {}, {"sv03.5-150", "sv03.5-151"}},  // Mewtwo included
      {"charizard ex", {}, {"sv02-171"}},         // one name, no synonyms
      {"charizard 014", {}, {"sv02-014"}},
      {"Charizard 00", {}, {"sv02-014"}},  // the number 0
      {"koraidon EX 54", {}, {"sv01-254"}},
      {"  miraidon  ", {"JP"}, {"jp-sv1a-085"}},
      {"100%", {}, {"sv02-100"}},
      {"scarlet", {}, {}},  // expansion names are not searched
      {"pikachu", {}, {"sv01tg-TG05", "svp-PRE"}},
      {"ÉLAN pokémon 70", {}, {"sv02-070"}},  // lowered as the names are
      {" \t ", {}, {}},
  };
  for (const auto& c : casi) EXPECT_EQ(ids(cerca_carte(db, c.testo, c.regione)), c.attese) << c.testo;
  EXPECT_EQ(cerca_carte(db, "e", std::nullopt, 4).size(), 4u);
}

TEST_F(Catalogo, CercaProdotti) {
  struct Caso {
    const char* testo;
    Ids attese;
  };
  // The words may be spread over the product's names and its expansion's. Abbreviations are
  // expanded, so "pc etb" asks for two more words than "etb" and keeps one of its two products.
  // Here "151" finds a product, while the card searches try it on card numbers only.
  const std::vector<Caso> casi = {
      {"etb", {"ct-30001", "ct-12346"}},  // shortest English name first
      {"pc etb", {"ct-30001"}},
      {"ptb", {"ct-30003"}},
      {"mini tin", {"ct-20001"}},    // no expansion
      {"evoluzioni", {"ct-30002"}},  // product's Italian name and its expansion's
      {"violetto box", {"ct-12345", "ct-12346"}},
      {"BUNDLE paldea", {"ct-30002"}},
      {"151", {"ct-30001"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : casi) EXPECT_EQ(ids(cerca_prodotti(db, c.testo)), c.attese) << c.testo;
  EXPECT_EQ(cerca_prodotti(db, "box", 1).size(), 1u);
}
