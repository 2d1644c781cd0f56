// Marketplace links and picture candidates.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/catalogo.h"
#include "tests/support/supporto.h"

using namespace core::catalogo;
namespace fs = std::filesystem;

namespace {

// Prepares a store with the catalogue rows and an empty logo folder that replaces the shipped one
// while a test runs. On it the tests check the marketplace addresses, the eBay search and the
// ordered lists of picture candidates, often changing a row first to reach a fallback. The batched
// read is then compared with the single reads, object by object. The asset folder is a setting of
// the whole process, so it has to be put back after each test.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    prova::carica_sql(db, "catalogo_ricerca.sql");
    fs::create_directories(tmp.percorso() / "assets" / "loghi");
    imposta_asset_dir(tmp.percorso() / "assets");
  }
  // Without this the tests that look for the shipped folder would still see the temporary one. It
  // runs after a failed assertion too.
  void TearDown() override { imposta_asset_dir(std::nullopt); }
  // Four bytes are enough, because the tests compare addresses and paths and do not decode the
  // picture.
  void logo(const std::string& nome) { prova::scrivi_file(tmp.percorso() / "assets" / "loghi" / nome, "RIFF"); }
  // The form in which a local picture appears in a candidate list: the prefix followed by the full
  // path.
  std::string asset(const std::string& rel) { return "asset:" + (tmp.percorso() / "assets" / rel).string(); }
  void esegui(const std::string& sql) { db.exec(sql); }

  // Declared before db, whose initializer takes its path from here.
  prova::CartellaTemp tmp;
  core::Db db = prova::store_fixture(tmp.file("store.db"));
};

using Lista = std::vector<std::string>;

// The search words of an eBay address as python's parse_qsl reads them, with the other keys.
std::vector<std::string> leggi_ebay(const std::string& url) {
  // Python undoes the escaping on its own, so a wrongly encoded blank, slash or ampersand shows up
  // as a different word. The words are joined again with "|" to make their borders visible. Keys
  // with an empty value are kept, so they cannot vanish unseen.
  const auto py = prova::python(
      "import sys, urllib.parse\n"
      "u = urllib.parse.urlsplit(sys.stdin.read())\n"
      "print(u.scheme + '://' + u.netloc + u.path)\n"
      "for k, v in urllib.parse.parse_qsl(u.query, keep_blank_values=True):\n"
      "    print(k + '=' + ('|'.join(v.split(' ')) if k == '_nkw' else v))\n",
      url);
  // The first line is the address without its query, the second the search words, and the other
  // keys follow in the order of the address.
  std::vector<std::string> righe;
  std::istringstream in(py.testo);
  for (std::string r; std::getline(in, r);) righe.push_back(r);
  return righe;
}

}  // namespace

TEST_F(Link, IdEsterniEIndirizziDeiMercati) {
  // One entry for each source, with the source as the key. An object without rows gives an empty
  // map.
  EXPECT_EQ(id_esterni(db, "carta", "sv01-081"),
            (std::map<std::string, std::string>{{"cardmarket", "702193"}, {"cardtrader", "258112"}}));
  EXPECT_TRUE(id_esterni(db, "carta", "sv01-002").empty());

  // The address is built from the id when there is a usable one. Otherwise the page address stored
  // in the row is used.
  EXPECT_EQ(url_cardmarket(db, "carta", "sv01-081"), "https://www.cardmarket.com/it/Pokemon/Products?idProduct=702193");
  EXPECT_FALSE(url_cardmarket(db, "carta", "sv01-001"));  // id "0", no url
  EXPECT_FALSE(url_cardmarket(db, "carta", "sv01-002"));  // no row
  esegui(
      "UPDATE id_esterni SET id_esterno = '0', url = 'https://www.cardmarket.com/it/Pokemon/Products/x' "
      "WHERE oggetto_id = 'sv01-001'");
  // The id "0" counts as none, so the stored page is handed on. The next step shows that this
  // holds only for a web address.
  EXPECT_EQ(url_cardmarket(db, "carta", "sv01-001"), "https://www.cardmarket.com/it/Pokemon/Products/x");
  esegui("UPDATE id_esterni SET url = 'javascript:alert(1)' WHERE oggetto_id = 'sv01-001'");
  EXPECT_FALSE(url_cardmarket(db, "carta", "sv01-001"));

  EXPECT_EQ(url_cardtrader(db, "carta", "sv01-081"), "https://www.cardtrader.com/cards/258112");
  EXPECT_EQ(url_cardtrader(db, "prodotto", "ct-12345"), "https://www.cardtrader.com/cards/12345");
  EXPECT_FALSE(url_cardtrader(db, "carta", "sv01-001"));
  esegui(
      "INSERT INTO id_esterni(oggetto_tipo, oggetto_id, fonte, id_esterno) VALUES('carta', 'sv01-125', 'cardtrader', "
      "'0')");
  EXPECT_FALSE(url_cardtrader(db, "carta", "sv01-125"));  // "0" is no id

  // The bases are overridable (tests point them at a local server).
  const auto prima = indirizzi();
  // indirizzi() gives access to the shared settings, so the change is seen by the very next call.
  // The earlier values were copied beforehand and must be restored at the end, or later tests
  // would build addresses on the local server.
  indirizzi().cardtrader = "http://127.0.0.1:9";
  EXPECT_EQ(url_cardtrader(db, "carta", "sv01-081"), "http://127.0.0.1:9/cards/258112");
  indirizzi() = prima;
}

TEST_F(Link, RicercaEbayLettaDaPython) {
  // Copy 1 is Italian (2 copies): the default language.
  const auto url = url_ebay_venduti(db, "carta", "sv01-081");
  EXPECT_NE(url.find("025"), 0u);
  // The language word closes the search text, and the filter keys follow in a fixed order.
  EXPECT_TRUE(url.ends_with("+ita&LH_Sold=1&LH_Complete=1&_sop=13")) << url;
  // The slash of the card number has to be escaped inside the query: 081/198 is written 081%2F198.
  EXPECT_NE(url.find("081%2F198"), std::string::npos) << url;
  EXPECT_EQ(leggi_ebay(url),
            (Lista{"https://www.ebay.it/sch/i.html", "_nkw=pokemon|Miraidon|ex|081/198|Scarlet|&|Violet|ita",
                   "LH_Sold=1", "LH_Complete=1", "_sop=13"}));
  // An object, the options of the search, and the words expected for them, separated by "|" as the
  // reader above prints them.
  struct Caso {
    std::string tipo, id;
    OpzioniEbay o;
    std::string parole;
  };
  // A condition is read in either case, and "ex" becomes "excellent". It also adds the three minus
  // words that keep graded cards out. A grade replaces both: with "EX" and "PSA 10" only PSA and
  // 10 are added. A given language wins over that of the held copies. Codes without a known word,
  // such as KR and MT, are passed on as they are.
  const std::vector<Caso> casi = {
      {"carta",
       "sv01-081",
       {.condizione = "ex"},
       "pokemon|Miraidon|ex|081/198|Scarlet|&|Violet|ita|excellent|-psa|-bgs|-cgc"},
      {"carta",
       "sv01-081",
       {.condizione = "EX", .gradata = "PSA 10"},
       "pokemon|Miraidon|ex|081/198|Scarlet|&|Violet|ita|PSA|10"},
      {"carta", "sv01-081", {.lingua = "KR"}, "pokemon|Miraidon|ex|081/198|Scarlet|&|Violet|KR"},
      {"carta", "sv01-081", {.condizione = "MT"}, "pokemon|Miraidon|ex|081/198|Scarlet|&|Violet|ita|MT|-psa|-bgs|-cgc"},
      {"carta", "jp-sv1a-001", {}, "pokemon|Hanekko|001/073|Triplet|Beat|jap"},  // nobody holds it; its own total
      {"carta", "jp-sv1a-085", {}, "pokemon|Miraidon|ex|085/073|Triplet|Beat|jap"},
      {"carta", "svp-PRE", {}, "pokemon|Pikachu|PRE|SV|Black|Star|Promos|ita"},  // no total
      {"carta", "sv01-254", {}, "pokemon|Koraidon|ex|254/198|Scarlet|&|Violet|eng"},
      {"prodotto", "ct-12346", {}, "pokemon|Scarlet|&|Violet|Elite|Trainer|Box|Koraidon|eng"},  // its lingua
      {"prodotto", "ct-20001", {.lingua = "de"}, "pokemon|Pokemon|TCG|Mini|Tin|ger"},
      {"prodotto", "ct-30003", {}, "pokemon|Premium|Trainer|Box|ita"},
  };
  for (const auto& c : casi) {
    const auto letto = leggi_ebay(url_ebay_venduti(db, c.tipo, c.id, c.o));
    // Stops before the second line is read if the address could not be taken apart.
    ASSERT_GE(letto.size(), 2u);
    EXPECT_EQ(letto[1], "_nkw=" + c.parole) << c.id;
  }
}

TEST_F(Link, ImmaginiDiCarteEProdotti) {
  // The order is the order of preference: the catalogue's own picture comes first, then the one
  // built from the Cardmarket id.
  EXPECT_EQ(immagini(db, "carta", "sv01-081"),
            (Lista{"https://assets.tcgdex.net/en/sv/sv01/081",
                   "https://product-images.s3.cardmarket.com/51/SVI/702193/702193.jpg"}));
  esegui(
      "UPDATE carte SET img_url = 'https://assets.tcgdex.net/en/sv/sv01/081/high.webp', "
      "img_url_alt = 'https://www.cardtrader.com/uploads/x.jpg' WHERE id = 'sv01-081'");
  // The low variant changes only the TCGdex address, where high.webp becomes low.webp. The other
  // candidates stay as they are, and the alternative picture comes last.
  EXPECT_EQ(immagini(db, "carta", "sv01-081", true),
            (Lista{"https://assets.tcgdex.net/en/sv/sv01/081/low.webp",
                   "https://product-images.s3.cardmarket.com/51/SVI/702193/702193.jpg",
                   "https://www.cardtrader.com/uploads/x.jpg"}));
  EXPECT_EQ(immagini(db, "carta", "sv01-001"), (Lista{"https://assets.tcgdex.net/en/sv/sv01/001"}));  // id "0"
  // Without codice_img, the expansion's code; an asset: value from the catalogue is dropped.
  esegui(
      "INSERT INTO id_esterni(oggetto_tipo, oggetto_id, fonte, id_esterno) VALUES('carta', 'sv02-100', 'cardmarket', "
      "'9')");
  EXPECT_EQ(immagini(db, "carta", "sv02-100"), (Lista{"https://product-images.s3.cardmarket.com/51/PAL/9/9.jpg",
                                                      "https://www.cardtrader.com/uploads/sv02-100.jpg"}));
  // A sealed product: CardTrader before Cardmarket.
  esegui(
      "UPDATE prodotti SET img_url_alt = 'https://www.cardtrader.com/uploads/box.jpg' WHERE id = 'ct-12345';"
      "INSERT INTO id_esterni(oggetto_tipo, oggetto_id, fonte, id_esterno) VALUES('prodotto', 'ct-12345', "
      "'cardmarket', '555')");
  EXPECT_EQ(immagini(db, "prodotto", "ct-12345"),
            (Lista{"https://www.cardtrader.com/uploads/box.jpg",
                   "https://product-images.s3.cardmarket.com/51/SVI/555/555.jpg"}));
  // An unknown id or an unknown kind of object gives an empty list, not an error.
  EXPECT_TRUE(immagini(db, "carta", "nessuna").empty());
  EXPECT_TRUE(immagini(db, "altro", "sv01-081").empty());
}

// The batched read answers every object of the fixture as the per-object reads do, including
// the fallbacks (page address, invalid address, id "0") and objects that are not in the catalogue.
TEST_F(Link, LinkOggettiComeLeLettureSingole) {
  // Each row leads to a different branch: an id "0" with a valid page, an empty id with an invalid
  // page, an empty id with no page, a plain id, and an id whose blank and slash test how it is
  // written into an address.
  esegui(
      "UPDATE id_esterni SET id_esterno = '0', url = 'https://www.cardmarket.com/it/Pokemon/Products/x' "
      "WHERE oggetto_id = 'sv01-081' AND fonte = 'cardmarket';"
      "UPDATE carte SET img_url = 'https://assets.tcgdex.net/en/sv/sv01/081/high.webp', "
      "img_url_alt = 'https://www.cardtrader.com/uploads/x.jpg' WHERE id = 'sv01-081';"
      "INSERT OR REPLACE INTO id_esterni(oggetto_tipo, oggetto_id, fonte, id_esterno, url) VALUES"
      " ('carta', 'sv02-100', 'cardmarket', '', 'javascript:alert(1)'),"
      " ('carta', 'sv02-100', 'cardtrader', '', NULL),"
      " ('prodotto', 'ct-12345', 'cardmarket', '555', NULL),"
      " ('prodotto', 'ct-12345', 'cardtrader', 'a b/c', NULL)");
  std::vector<OggettoCatalogo> oggetti;
  // The third query adds objects known only by their external ids. Objects that come up twice do
  // no harm, since the answers are compared by position.
  for (const char* sql : {"SELECT 'carta', id FROM carte", "SELECT 'prodotto', id FROM prodotti",
                          "SELECT DISTINCT oggetto_tipo, oggetto_id FROM id_esterni"}) {
    SQLite::Statement q(db, sql);
    while (q.executeStep()) oggetti.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
  }
  // Keeps the comparison from passing on a nearly empty fixture.
  ASSERT_GT(oggetti.size(), 10u);
  oggetti.push_back({"carta", "nessuna"});
  oggetti.push_back({"altro", "sv01-081"});
  // Pushing an element of the vector into itself is allowed, even when the vector has to grow.
  oggetti.push_back(oggetti.front());  // a repeat gets its own entry
  int con_link = 0, con_immagini = 0;
  for (const bool low : {false, true}) {
    const auto letti = link_oggetti(db, oggetti, low);
    // Answer i belongs to object i, so the sizes must agree before the loop indexes both lists.
    ASSERT_EQ(letti.size(), oggetti.size());
    for (std::size_t i = 0; i < oggetti.size(); ++i) {
      const auto& [tipo, id] = oggetti[i];
      // Names the object and the variant in the message of a failed comparison inside the loop.
      SCOPED_TRACE(tipo + " " + id + (low ? " low" : ""));
      EXPECT_EQ(letti[i].cardmarket, url_cardmarket(db, tipo, id));
      EXPECT_EQ(letti[i].cardtrader, url_cardtrader(db, tipo, id));
      EXPECT_EQ(letti[i].immagini, immagini(db, tipo, id, low));
      // Each has_value() counts as 0 or 1, so the sum is the number of links found.
      con_link += letti[i].cardmarket.has_value() + letti[i].cardtrader.has_value();
      con_immagini += !letti[i].immagini.empty();
    }
  }
  // The comparison covers objects with and without answers.
  EXPECT_GT(con_link, 0);
  EXPECT_GT(con_immagini, 0);
  EXPECT_TRUE(link_oggetti(db, {}).empty());
}

TEST_F(Link, ImmaginiDelleEspansioni) {
  // An expansion that belongs to another one: its own candidates come first, then those of the
  // base, swsh12.5. For pokemontcg.io the point in the id is written "pt", so swsh12.5gg becomes
  // swsh12pt5gg.
  Espansione e{.id = "swsh12.5gg", .serie_id = "swsh", .logo_url = "https://assets.tcgdex.net/en/swsh/swsh12.5gg/logo"};
  EXPECT_EQ(
      immagini_set(e),
      (Lista{"https://assets.tcgdex.net/en/swsh/swsh12.5gg/logo", "https://images.pokemontcg.io/swsh12pt5gg/logo.png",
             "https://assets.tcgdex.net/en/swsh/swsh12.5/logo", "https://images.pokemontcg.io/swsh12pt5/logo.png"}));
  logo("swsh12.5gg.webp");
  logo("swsh12.5.webp");
  // A shipped file goes ahead of the web addresses of the same expansion, not ahead of the whole
  // list. With both files present the own logo is at 0, its two addresses at 1 and 2, and the
  // base's file at 3.
  EXPECT_EQ(immagini_set(e)[0], asset("loghi/swsh12.5gg.webp"));
  EXPECT_EQ(immagini_set(e)[3], asset("loghi/swsh12.5.webp"));
  // Symbols: no shipped logo; without an own address, TCGdex's picture of the base.
  e.simbolo_url.reset();
  EXPECT_EQ(immagini_set(e, "symbol"), (Lista{"https://images.pokemontcg.io/swsh12pt5gg/symbol.png",
                                              "https://assets.tcgdex.net/en/swsh/swsh12.5/symbol.png",
                                              "https://images.pokemontcg.io/swsh12pt5/symbol.png"}));

  // The zero that pads the set number is dropped for pokemontcg.io: sv01 becomes sv1. An id
  // without padding is left alone, and sv00 keeps one digit and becomes sv0.
  EXPECT_EQ(immagini_set({.id = "sv01"}), (Lista{"https://images.pokemontcg.io/sv1/logo.png"}));
  EXPECT_EQ(immagini_set({.id = "base1"}), (Lista{"https://images.pokemontcg.io/base1/logo.png"}));
  EXPECT_EQ(immagini_set({.id = "sv00"}), (Lista{"https://images.pokemontcg.io/sv0/logo.png"}));
  logo("jp-sv1a.webp");
  // A Japanese expansion gets no pokemontcg.io address, only the shipped logo and its own.
  EXPECT_EQ(immagini_set({.id = "jp-sv1a", .logo_url = "https://assets.tcgdex.net/ja/SV/SV1a/logo"}),
            (Lista{asset("loghi/jp-sv1a.webp"), "https://assets.tcgdex.net/ja/SV/SV1a/logo"}));
  // Bulbapedia's archive and non-web values are left out; "+" is written "plus".
  logo("me02plus.webp");
  EXPECT_EQ(immagini_set({.id = "me02+", .logo_url = "https://archives.bulbagarden.net/media/x.png"}),
            (Lista{asset("loghi/me02plus.webp")}));
  // An asset: value in the record is not handed on, so a catalogue row cannot name a local file.
  EXPECT_TRUE(immagini_set({.id = "x", .logo_url = "asset:/etc/passwd"}).empty());
  // A family member takes its parent's logo.
  logo("xy1.webp");
  EXPECT_EQ(immagini_set({.id = "tk-xy-p", .serie_id = "xy"}),
            (Lista{asset("loghi/xy1.webp"), "https://images.pokemontcg.io/xy1/logo.png",
                   "https://assets.tcgdex.net/en/xy/xy1/logo.png"}));
  // The relatives can be more than one, and each is tried on the site that has an address for it
  // here: 2023 on TCGdex, mcd22 on pokemontcg.io, then 2022swsh on TCGdex.
  EXPECT_EQ(immagini_set({.id = "2023sv", .serie_id = "sv"}),
            (Lista{"https://assets.tcgdex.net/en/sv/2023/logo.png", "https://images.pokemontcg.io/mcd22/logo.png",
                   "https://assets.tcgdex.net/en/mc/2022swsh/logo.png"}));
  EXPECT_EQ(immagini_set({.id = "tk-xy-p"}, "symbol"), Lista{});
}

TEST_F(Link, AssetLocaleRestaNellaCartella) {
  logo("sv01.webp");
  // This file has to exist next to the asset folder. Otherwise the paths that climb out of it
  // would be refused merely because nothing is there.
  prova::scrivi_file(tmp.percorso() / "fuori.webp", "x");
  EXPECT_EQ(asset_locale("loghi/sv01.webp"), (tmp.percorso() / "assets" / "loghi" / "sv01.webp").string());
  EXPECT_FALSE(asset_locale("loghi/nessuno.webp"));
  EXPECT_FALSE(asset_locale("loghi"));  // a folder
  // Relative climbs, an absolute path, and backslashes used as separators are all refused. The
  // empty path would name the asset folder itself, which is not a file.
  for (const char* fuori : {"../fuori.webp", "loghi/../../fuori.webp", "/etc/passwd", "loghi\\..\\..\\fuori.webp", ""})
    EXPECT_FALSE(asset_locale(fuori)) << fuori;
  // The link's own path lies inside the folder and only its target is outside, so the check has to
  // be made on the resolved path.
  fs::create_symlink(tmp.percorso() / "fuori.webp", tmp.percorso() / "assets" / "loghi" / "link.webp");
  EXPECT_FALSE(asset_locale("loghi/link.webp"));
  // Expansion ids that would walk out give no shipped logo.
  for (const char* id : {"../fuori", "..", "a/b", "a\\b"}) EXPECT_TRUE(immagini_set({.id = id}).empty()) << id;
}

TEST(AssetDir, TrovataAccantoAlProgrammaOSorgenti) {
  // Drops any folder set by hand, so that the search for the shipped one really runs.
  imposta_asset_dir(std::nullopt);
  // The test program lives in the build tree: the folder found is the source tree's.
  EXPECT_EQ(fs::weakly_canonical(ASSET_DIR()), fs::weakly_canonical(prova::SORGENTI / "core" / "assets"));
}

TEST(DataDir, StesseRegoleDegliAsset) {
  imposta_data_dir(std::nullopt);
  // Both sides are brought to one form first, since the same folder can be reached through ".." or
  // a link and would then differ as text.
  EXPECT_EQ(fs::weakly_canonical(DATA_DIR()), fs::weakly_canonical(prova::SORGENTI / "core" / "data"));
  // Shows that the folder found also holds the data, not just the right name.
  EXPECT_TRUE(fs::is_regular_file(DATA_DIR() / "negozi.json"));
  prova::CartellaTemp tmp;
  imposta_data_dir(tmp.percorso());
  // A folder set by hand comes back exactly as given, so no path has to be normalised here.
  EXPECT_EQ(DATA_DIR(), tmp.percorso());
  // Clears the setting before the temporary folder goes out of use, and the check after it shows
  // that the old value is not kept.
  imposta_data_dir(std::nullopt);
  EXPECT_NE(DATA_DIR(), tmp.percorso());
}

// A build folder anywhere: the same program, copied outside the checkout, finds the same folders.
TEST(DataDir, TrovataDaUnProgrammaFuoriDalleSorgenti) {
  prova::CartellaTemp fuori;
  const fs::path copia = fuori.percorso() / "programma";
  // /proc/self/exe is Linux's link to the running program, so the copy is the very build under
  // test, whatever its name or folder.
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copia);
  // The filter names only the two folder tests. Without it the copy would run this test as well
  // and start a further copy of itself. The error output is joined to the normal one so that a
  // failure message shows everything.
  const auto u = prova::esegui(prova::virgolette(copia.string()) +
                               " --gtest_filter=AssetDir.*:DataDir.StesseRegoleDegliAsset 2>&1");
  EXPECT_EQ(u.codice, 0) << u.testo;
  // The exit code is not enough, because a filter that matches no test also ends with 0. Renaming
  // either of the two tests means changing the filter and possibly this count.
  EXPECT_NE(u.testo.find("[  PASSED  ] 2 tests"), std::string::npos) << u.testo;
}

TEST(IndirizzoWeb, SoloHttpConHost) {
  // The scheme may be in capitals, and a user, a port, a query or an IPv6 host in brackets is
  // accepted.
  for (const char* si : {"https://a.b/x", "HTTP://a", "http://u@h:80/p?q#f", "https://[::1]/"})
    EXPECT_TRUE(indirizzo_web(si)) << si;
  // Each text fails on a single point, such as another scheme, no scheme at all, a missing host,
  // or a blank inside the host.
  for (const char* no : {"asset:/x", "file:///etc/passwd", "https:///x", "javascript:alert(1)", "//a.b/x",
                         "https://a b/", "ftp://a.b/x", "", "https://"})
    EXPECT_FALSE(indirizzo_web(no)) << no;
}
