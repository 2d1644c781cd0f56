// The matching panel: its text rules against a python3 reference, the decisions on a table of
// cases (each read from a file, on a fresh store), then the panel's files from a scenario store:
// ranking, absent and new cards, unsafe expansion ids, and bytes that python3 re-dumps to the same
// text and that a second night leaves as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/catalogo.h"
#include "core/log.h"
#include "core/numeri.h"
#include "job/abbinamenti_pannello.h"
#include "tests/support/supporto.h"

using namespace core::abbinamenti_pannello;
namespace fs = std::filesystem;

namespace {

// Members are built in the order they are declared: the folder first, then the path inside it,
// then the database opened on that path. They are destroyed in reverse, so the database closes
// before its folder object goes. Reordering the fields would use path or cartella before they
// exist. Each test, and each case of the decision table, makes its own Store, so what one writes
// cannot reach the next.
struct Store {
  prova::CartellaTemp cartella;
  std::string path = cartella.file("job.sqlite");
  core::Db db = prova::store_fixture(path);
  // The body runs after db is open, so the panel's scenario is laid over what store_fixture has
  // already put there.
  Store() { prova::carica_sql(db, "pannello.sql"); }
  std::string v(const std::string& sql) { return prova::valore_sql(db, sql); }
};

// The same inputs go to the C++ rules and to a Python script, which prints one line per input. The
// answers are then compared by position, so the order of the three lists must be the same when
// they are sent and when they are checked.
TEST(Pannello, RegoleDelTestoComePython) {
  // The names cover accents, symbols, full-width letters, blanks and brackets. The last one mixes
  // the brackets: the scan meets "[" first and drops "[b (c]", the ")" left over becomes a space,
  // and the key is "a d". An opening bracket that is not closed removes nothing, so "(senza
  // chiusura" gives "senza chiusura".
  const std::vector<std::string> nomi = {"Pokémon",
                                         "Pikachu δ (Holo)",
                                         "Charizard-GX",
                                         "M Rayquaza-EX [Promo] (2)",
                                         "Team Rocket's & Co",
                                         "Nidoran♀",
                                         "  ",
                                         "(senza chiusura",
                                         "Porygon-Z",
                                         "Mr. Mime",
                                         "Flabébé ex",
                                         "Ｆｕｌｌ ｗｉｄｔｈ",
                                         "a [b (c] d)"};
  // A run of zeros goes when no digit stands before it and one follows. So "a01b002" gives "a1b2",
  // "10" stays whole, and "000" gives "0" because the last zero has no digit after it. The part
  // after "/" is cut first: "GG05/GG70" gives "gg5". Just the ASCII zero is dropped, so the
  // full-width and Arabic numbers keep theirs.
  const std::vector<std::string> numeri = {"021/173", "TG05",      "000", " SV-P 007 ", "a01b002", "10",
                                           "0",       "GG05/GG70", "",    "ＸＹ０１",   "١٠٠٥"};
  // An empty side scores 0.0 and equal texts 1.0; the rest is twice the matched characters over
  // the total length. "pineco" and "pinecone" share 6 of 14 characters in all, 12/14 = 0.857. The
  // pair stands in both orders because difflib's ratio may depend on which text comes first.
  // "abcd" against "dcba" matches a single letter, 2/8 = 0.25.
  const std::vector<std::pair<std::string, std::string>> coppie = {{"pikachu", "pikachu"},
                                                                   {"", "pikachu"},
                                                                   {"pikachu", ""},
                                                                   {"pikachu ex", "pikachu"},
                                                                   {"pinecone", "pineco"},
                                                                   {"pineco", "pinecone"},
                                                                   {"koraidon ex", "pineco"},
                                                                   {"abcd", "dcba"},
                                                                   {"aab", "abb"},
                                                                   {"miraidon ex v 2", "miraidon ex"}};
  // One item per line, with a tag and its fields split by tabs, so no test text may hold a tab or
  // a line break. The script drops just the empty piece after the last line break; a blank name or
  // an empty number still gets its own answer.
  std::string ingresso;
  for (const auto& s : nomi) ingresso += "n\t" + s + "\n";
  for (const auto& s : numeri) ingresso += "k\t" + s + "\n";
  for (const auto& [a, b] : coppie) ingresso += "s\t" + a + "\t" + b + "\n";
  // Written apart from the C++ rules, in the shape Python gives them.
  const auto py = prova::python(R"PY(
import difflib, re, sys, unicodedata
def norm(s):
    s = unicodedata.normalize("NFKD", s).encode("ascii", "ignore").decode().lower()
    s = re.sub(r"\[.*?\]|\(.*?\)", " ", s).replace("-gx", " gx").replace("-ex", " ex").replace("&", " ")
    return re.sub(r"[^a-z0-9]+", " ", s).strip()
def num(s):
    return re.sub(r"(?<!\d)0+(?=\d)", "", s.split("/")[0].strip().lower())
def sim(a, b):
    if not a or not b: return 0.0
    if a == b: return 1.0
    return difflib.SequenceMatcher(None, a, b).ratio()
for riga in sys.stdin.read().split("\n")[:-1]:
    p = riga.split("\t")
    print(norm(p[1]) if p[0] == "n" else num(p[1]) if p[0] == "k" else repr(sim(p[1], p[2])))
)PY",
                                ingresso);
  ASSERT_EQ(py.codice, 0);
  std::vector<std::string> attese;
  std::istringstream righe(py.testo);
  // A name that reduces to nothing prints an empty line. It is kept here, or each later answer
  // would be compared with the wrong input.
  for (std::string r; std::getline(righe, r);) attese.push_back(r);
  // This has to stop the test when it fails, because the loops below index attese without checking
  // its bounds.
  ASSERT_EQ(attese.size(), nomi.size() + numeri.size() + coppie.size());
  // One index runs through the three loops, in the order in which ingresso was filled.
  size_t i = 0;
  for (const auto& s : nomi) EXPECT_EQ(_norm(s), attese[i++]) << s;
  for (const auto& s : numeri) EXPECT_EQ(_num(s), attese[i++]) << s;
  // The ratio is compared as text with Python's repr, so a difference in the last digits or in the
  // way a number is written fails too, not just a clearly different score.
  for (const auto& [a, b] : coppie) EXPECT_EQ(core::numeri::testo(_sim(a, b)), attese[i++]) << a << " / " << b;
  // These fixed answers do not depend on the script, so a mistake shared by both versions of the
  // rules would still show on them.
  EXPECT_EQ(_num("021/173"), "21");
  EXPECT_EQ(_num("TG05"), "tg5");
  EXPECT_EQ(_norm("Pikachu δ (Holo)"), "pikachu");
}

// One row of the decision table. The SQL in prima changes the fixture where a case needs another
// starting point, and an empty text means no change. The queries in attesi look at the card
// decided on and also at the card that held the id before, since a decision can change both.
struct CasoDecisioni {
  const char* nome;
  const char* prima;  // SQL run on the store before the decisions
  const char* file;   // the decisions file
  int applicate;
  // The messages expected, in the order of the refused entries. An entry with no card or with a
  // source that is not handled appears neither here nor in applicate.
  std::vector<std::string> scartate;
  std::vector<std::pair<const char*, const char*>> attesi;  // query -> first value
};

// The card is joined into the SQL by literal concatenation, so the argument must be a string
// literal. Id and confirmation come back as one text, such as "702193/manuale", so a right id with
// the wrong confirmation fails as well.
#define CM(carta) \
  "SELECT id_esterno || '/' || conferma FROM id_esterni WHERE oggetto_id = '" carta "' AND fonte = 'cardmarket'"
#define CT(carta) \
  "SELECT id_esterno || '/' || conferma FROM id_esterni WHERE oggetto_id = '" carta "' AND fonte = 'cardtrader'"
// The inner query sorts by blueprint, so the joined text can be compared whole:
// "258112:holo:auto,258301:normal:auto". An extra or a missing row changes it.
#define MAPPA(carta)                                                                                               \
  "SELECT group_concat(blueprint_id || ':' || variante || ':' || conferma, ',') FROM (SELECT * FROM ct_map WHERE " \
  "oggetto_id = '" carta "' ORDER BY blueprint_id)"

// Each case goes through the full path: JSON text in a file, parsing, leggi_decisioni,
// applica_decisioni, then queries on the store. The counts and messages returned are checked apart
// from the rows, so a decision that is counted but not written is caught.
TEST(Pannello, DecisioniDaUnFile) {
  // The cases fix who keeps an id. A Cardmarket product leaves a card that held it automatically
  // but stays with one that holds it by hand. A CardTrader blueprint leaves its holder in both
  // cases, and the holder's automatic ids are worked out again: when 258300 moves to sv01-125,
  // sv01-081 falls back to 258301 and its Cardmarket id goes from 702193 to 702199. If those ids
  // were by hand, the Cardmarket one stays. A null id clears the card's rows for that source,
  // those made by hand included.
  const std::vector<CasoDecisioni> casi = {
      {"un prodotto tenuto in automatico passa alla carta decisa",
       "",
       R"([{"carta": "sv01-125", "fonte": "cardmarket", "id": 702193}])",
       1,
       {},
       {{CM("sv01-125"), "702193/manuale"},
        {"SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-081' AND fonte = 'cardmarket'", "0"},
        {"SELECT url IS NULL FROM id_esterni WHERE oggetto_id = 'sv01-125' AND fonte = 'cardmarket'", "1"}}},
      {"un prodotto tenuto a mano resta anche all'altra carta",
       "",
       R"([{"carta": "sv01-125", "fonte": "cardmarket", "id": "703010"}])",
       1,
       {},
       {{CM("sv01-125"), "703010/manuale"}, {CM("sv01-254"), "703010/manuale"}}},
      {"Cardmarket senza id toglie anche la riga a mano",
       "",
       R"([{"carta": "sv01-254", "fonte": "cardmarket", "id": null}])",
       1,
       {},
       {{"SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-254' AND fonte = 'cardmarket'", "0"}}},
      {"un blueprint spostato: il titolare perde i suoi id e ripiega sul suo altro normal",
       "",
       R"([{"carta": "sv01-125", "fonte": "cardtrader", "id": 258300}])",
       1,
       {},
       {{MAPPA("sv01-125"), "258300:normal:manuale"},
        {CT("sv01-125"), "258300/manuale"},
        {"SELECT img_url_alt FROM carte WHERE id = 'sv01-125'", "https://img.test/bp/258300.jpg"},
        {MAPPA("sv01-081"), "258112:holo:auto,258301:normal:auto"},
        {CT("sv01-081"), "258301/auto"},
        {CM("sv01-081"), "702199/auto"}}},
      {"un titolare con i suoi id a mano perde quello del blueprint, che passa, e tiene il Cardmarket",
       "UPDATE id_esterni SET conferma = 'manuale' WHERE oggetto_id = 'sv01-081'",
       R"([{"carta": "sv01-125", "fonte": "cardtrader", "id": "258300", "var": null}])",
       1,
       {},
       {{MAPPA("sv01-125"), "258300:normal:manuale"},
        {"SELECT COUNT(*) FROM id_esterni WHERE fonte = 'cardtrader' AND id_esterno = '258300'", "1"},
        {CT("sv01-125"), "258300/manuale"},
        {CM("sv01-081"), "702193/manuale"}}},
      {"una variante reverse prende il posto dell'altra reverse della carta",
       "",
       R"([{"carta": "sv01-001", "fonte": "cardtrader", "id": "258052", "var": "reverse"}])",
       1,
       {},
       {{MAPPA("sv01-001"), "258050:normal:auto,258052:reverse:manuale"},
        {"SELECT COUNT(*) FROM ct_map WHERE blueprint_id = 258051", "0"},
        {"SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-001' AND fonte = 'cardtrader'", "0"},
        {"SELECT img_url_alt IS NULL FROM carte WHERE id = 'sv01-001'", "1"}}},
      {"CardTrader senza id toglie ogni riga della carta, anche a mano",
       "",
       R"([{"carta": "jp-sv1a-085", "fonte": "cardtrader", "id": null}])",
       1,
       {},
       {{"SELECT COUNT(*) FROM ct_map WHERE oggetto_id = 'jp-sv1a-085'", "0"},
        {"SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'jp-sv1a-085'", "0"}}},
      {"una carta che non c'è è scartata e non contata",
       "",
       R"([{"carta": "nope-1", "fonte": "cardmarket", "id": 1}])",
       0,
       {"nope-1: carta non trovata"},
       {{"SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'nope-1'", "0"}}},
      {"un blueprint non in staging è scartato",
       "",
       R"([{"carta": "sv01-001", "fonte": "cardtrader", "id": 999999},
           {"carta": "sv01-001", "fonte": "cardtrader", "id": "abc"}])",
       0,
       {"sv01-001: blueprint CardTrader 999999 non esiste", "sv01-001: blueprint CardTrader abc non esiste"},
       {{MAPPA("sv01-001"), "258050:normal:auto,258051:reverse:auto"}}},
      {"senza carta o con un'altra fonte: ignorate senza traccia",
       "",
       R"([{"fonte": "cardmarket", "id": 1}, {"carta": "sv01-001", "fonte": "ebay", "id": 1}, 5,
           {"carta": "sv01-001", "fonte": 3, "id": 1}])",
       0,
       {},
       {{CM("sv01-001"), "0/auto"}}},
      {"una lista mista: le scartate non fermano le altre; un'immagine già presente resta",
       "",
       R"([{"carta": "sv01-001", "fonte": "cardmarket", "id": 702400}, {"carta": "nope-2", "fonte": "cardtrader", "id": 1},
           {"carta": "jp-sv1a-085", "fonte": "cardtrader", "id": 258254}])",
       2,
       {"nope-2: carta non trovata"},
       {{CM("sv01-001"), "702400/manuale"},
        {MAPPA("jp-sv1a-085"), "258254:normal:manuale,270001:holo:manuale"},
        {CT("jp-sv1a-085"), "258254/manuale"},
        {"SELECT img_url_alt <> 'https://img.test/bp/258254.jpg' FROM carte WHERE id = 'jp-sv1a-085'", "1"}}},
  };
  // The trace adds the case's name to each failure below, which would otherwise point to the same
  // lines for the whole table.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Store s;
    if (*c.prima) s.db.exec(c.prima);
    const std::string file = s.cartella.file("decisioni.json");
    // Writing the text out and reading it back puts the file's bytes, and not just the literal, in
    // front of the parser.
    prova::scrivi_file(file, c.file);
    const auto esito = applica_decisioni(s.db, leggi_decisioni(Json::parse(prova::leggi_file(file))));
    EXPECT_EQ(esito.applicate, c.applicate);
    EXPECT_EQ(esito.scartate, c.scartate);
    for (const auto& [sql, atteso] : c.attesi) EXPECT_EQ(s.v(sql), atteso) << sql;
    // One time stamp for every row the list wrote.
    EXPECT_LE(std::stoi(s.v("SELECT COUNT(DISTINCT updated_at) FROM (SELECT updated_at FROM id_esterni UNION ALL "
                            "SELECT updated_at FROM ct_map) WHERE updated_at <> '2025-01-05T10:00:00+00:00'")),
              1);
  }
}

// A list of decisions is all or nothing when the store fails. The first decision is valid and
// would take 702193 from sv01-081, as the first case of the table shows; the second one fails, and
// the first must be undone with it.
TEST(Pannello, UnErroreDelloStoreNonLasciaNulla) {
  Store s;
  // The CardTrader decision needs this table to look up its blueprint, while the Cardmarket one
  // before it does not. The failure therefore comes after there is something to undo.
  s.db.exec("DROP TABLE ct_blueprints");
  EXPECT_ANY_THROW(
      applica_decisioni(s.db, {{"sv01-125", "cardmarket", "702193", {}}, {"sv01-125", "cardtrader", "1", {}}}));
  EXPECT_EQ(s.v(CM("sv01-081")), "702193/auto");
  EXPECT_EQ(s.v("SELECT COUNT(*) FROM id_esterni WHERE oggetto_id = 'sv01-125'"), "0");
}

// Empties the index's time stamp so that two runs can be compared byte for byte. The pattern
// expects compact JSON, with no space after the colon; with a space it would match nothing and the
// times would stay in the comparison.
std::string senza_data(std::string indice) {
  static const std::regex creato(R"re("creato":"[^"]*")re");
  return std::regex_replace(indice, creato, "\"creato\":\"\"");
}

// Looks through the cards of one expansion file and returns a copy, so the result outlives the
// parsed document. A missing file name throws, while a missing card gives a null Json; check that
// a field is there before indexing into a card that may be absent.
Json carta_in(const FilePannello& f, const std::string& file, const std::string& id) {
  const Json doc = Json::parse(f.file.at(file));
  for (const auto& c : doc["carte"])
    if (c["id"] == id) return c;
  return nullptr;
}

// Keeps the order of the list, which for suggestions is their ranking. The ids must be numbers:
// this suits the suggestion lists, not a current match, whose id can be text such as "abc".
std::vector<long long> ids(const Json& lista) {
  std::vector<long long> out;
  for (const auto& x : lista) out.push_back(x["id"].get<long long>());
  return out;
}

// No earlier cards or expansions are passed here, which is what makes it a first night: nothing
// may be marked as new, although everything is seen for the first time. The test reads the files
// as parsed JSON and, where key order and null fields matter, as exact text.
TEST(Pannello, FileDelPrimoNotte) {
  Store s;
  // The capture must exist before prepara runs, or the warnings about clashing names would be
  // missed.
  core::log::Cattura log;
  // Each pair names a card and the site where it is known to be absent. Sv01-002 is given for both
  // sites, so it should have no suggestions on either.
  const auto f = prepara(s.db, {.non_esiste = {{"sv01-002", "cardmarket"}, {"sv01-002", "cardtrader"}}});

  // Every name stays in its folder; the ids "x/y" and "x_y" would share one, so neither has it.
  std::vector<std::string> nomi;
  // The whole list of names is compared, so an extra file fails too. Characters that could lead
  // out of the folder are replaced: "a/b" becomes "a_b" and ".." becomes "_.".
  for (const auto& [n, _] : f.file) nomi.push_back(n);
  EXPECT_EQ(nomi, (std::vector<std::string>{"cerca.json", "esp/_..json", "esp/a_b.json", "esp/jp-sv1a.json",
                                            "esp/sv01.json", "esp/sv01tg.json", "esp/svp.json", "indice.json"}));
  // Each of the two clashing ids must have exactly one warning, and both warnings must name the
  // file they would have shared.
  const auto righe = log.testi();
  for (const char* id : {"«x/y»", "«x_y»"})
    EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                            [&](const std::string& r) {
                              return r.rfind("WARNING abbinamenti: ", 0) == 0 && r.find(id) != std::string::npos &&
                                     r.find("esp/x_y.json") != std::string::npos;
                            }),
              1)
        << id;

  // The Cardmarket ranking: the exact name of the own pool 1.15, a near name there 0.857 + 0.15,
  // the exact name of another expansion 1.0.
  const Json pineco = carta_in(f, "esp/sv01.json", "sv01-001");
  ASSERT_TRUE(pineco.contains("cm_sugg"));
  const auto cm = ids(pineco["cm_sugg"]);
  // The next check takes the first three elements by iterator, so a shorter list has to stop the
  // test here.
  ASSERT_GE(cm.size(), 3u);
  // The second and third places are close: 12/14 + 0.15 is about 1.007, just above the 1.0 of the
  // exact name elsewhere. A slightly smaller bonus for the card's own pool would swap them.
  EXPECT_EQ(std::vector<long long>(cm.begin(), cm.begin() + 3), (std::vector<long long>{702400, 702402, 703500}));
  EXPECT_EQ(cm.size(), 6u);  // the five singles of sv01 and svp's Pineco, without duplicates, no sealed one
  EXPECT_EQ(
      pineco["cm_sugg"][0].dump(),
      R"({"id":702400,"nome":"Pineco","esp":"Scarlet & Violet","img":"https://product-images.s3.cardmarket.com/51/SVI/702400/702400.jpg"})");
  EXPECT_EQ(pineco["cm_sugg"][2]["esp"], "SV Black Star Promos");
  EXPECT_EQ(
      pineco["ct"].dump(),
      R"([{"id":258050,"nome":"blueprint 258050","var":"normal","c":"auto"},{"id":258051,"nome":"blueprint 258051","var":"reverse","c":"auto"}])");

  // CardTrader: the number adds 0.6, the own pool 0.15; the Japanese edition outside it is left out.
  const Json k125 = carta_in(f, "esp/sv01.json", "sv01-125");
  // The two cards get the same leading blueprints, with the first two swapped by the number.
  // Blueprint 258254 carries "254/198" and still comes first for sv01-254, so the part after "/"
  // must not prevent the match.
  const Json k254 = carta_in(f, "esp/sv01.json", "sv01-254");
  // The minimum matters because resize would pad a list shorter than three with zeros, which would
  // look like ids.
  auto primi = [](const Json& c) {
    auto v = ids(c["ct_sugg"]);
    v.resize(std::min<size_t>(v.size(), 3));
    return v;
  };
  EXPECT_EQ(primi(k125), (std::vector<long long>{258125, 258254, 259999}));
  EXPECT_EQ(primi(k254), (std::vector<long long>{258254, 258125, 259999}));
  // These ids are looked for in the whole list, not just in its first three places, so a low rank
  // does not hide them.
  for (const auto& c : {k125, k254}) {
    const auto v = ids(c["ct_sugg"]);
    EXPECT_EQ(std::count(v.begin(), v.end(), 260000), 0);
    EXPECT_EQ(std::count(v.begin(), v.end(), 300001), 0);
  }
  EXPECT_EQ(k125["ct_sugg"][0].dump(),
            R"({"id":258125,"nome":"Koraidon ex","num":"125","ver":null,"esp":"Scarlet & Violet","img":null})");
  // The match made by hand is still shown when it has no product details: its name is built from
  // the id, and expansion and picture are null.
  EXPECT_EQ(k254["cm"].dump(), R"({"id":703010,"nome":"idProduct 703010","esp":null,"img":null,"c":"manuale"})");

  // A card row with every part: current matches on both sites, the unstaged holo blueprint.
  EXPECT_EQ(
      carta_in(f, "esp/sv01.json", "sv01-081").dump(),
      R"({"id":"sv01-081","num":"081","nome":"Miraidon ex","img":"https://assets.tcgdex.net/en/sv/sv01/081","nuova":false,)"
      R"("nome_it":"Miraidon-ex","cm":{"id":702193,"nome":"Miraidon ex","esp":"Scarlet & Violet",)"
      R"("img":"https://product-images.s3.cardmarket.com/51/SVI/702193/702193.jpg","c":"auto"},)"
      R"("ct":[{"id":258112,"nome":"blueprint 258112","var":"holo","c":"auto"},)"
      R"({"id":258300,"nome":"Miraidon ex","num":"081","ver":null,"esp":"Scarlet & Violet","img":"https://img.test/bp/258300.jpg","var":"normal","c":"auto"},)"
      R"({"id":258301,"nome":"Miraidon ex","num":"081","ver":"V.2","esp":"Scarlet & Violet","img":null,"var":"normal","c":"auto"}]})");
  // Verified absent on both sites: no suggestions, not counted.
  const Json forretress = carta_in(f, "esp/sv01.json", "sv01-002");
  EXPECT_EQ(forretress["cm_no"], true);
  EXPECT_EQ(forretress["ct_no"], true);
  EXPECT_FALSE(forretress.contains("cm_sugg") || forretress.contains("ct_sugg"));
  // A current id that is no whole number is written as text.
  EXPECT_EQ(carta_in(f, "esp/sv01tg.json", "sv01tg-TG01")["cm"].dump(),
            R"({"id":"abc","nome":"idProduct abc","esp":null,"img":null,"c":"auto"})");
  // The panel's picture: "/high." made "/low.", else the alternative one; a name from nome_locale.
  EXPECT_EQ(carta_in(f, "esp/a_b.json", "a/b-1")["img"], "https://assets.test/a/low.png");
  EXPECT_EQ(carta_in(f, "esp/_..json", "..-1")["img"], "https://alt.test/dots.jpg");
  EXPECT_EQ(carta_in(f, "esp/_..json", "..-1")["nome"], "ドット");

  const Json sv01 = Json::parse(f.file.at("esp/sv01.json"));
  // The keys are compared in file order, which is not alphabetical. It is part of the file's
  // bytes, so a key moved or added fails here.
  std::vector<std::string> chiavi;
  for (const auto& [k, _] : sv01.items()) chiavi.push_back(k);
  EXPECT_EQ(chiavi,
            (std::vector<std::string>{"id", "nome", "regione", "uscita", "cm_code", "cm_esp", "carte", "cm", "ct"}));
  EXPECT_EQ(sv01["nome"], "Scarlatto e Violetto");
  EXPECT_EQ(sv01["cm_code"], "SVI");
  // The Cardmarket pool is listed by name and not by id, so 702300, "Koraidon ex (V.1)", comes
  // before 702193, "Miraidon ex".
  EXPECT_EQ(
      sv01["cm"].dump(),
      R"j([[702300,"Koraidon ex (V.1)"],[702193,"Miraidon ex"],[702199,"Miraidon ex (V.2)"],[702400,"Pineco"],[702402,"Pinecone"]])j");
  // The CardTrader pool follows the collector number instead: 258300 with "081" comes before
  // 258125 with "125", although its id is higher.
  EXPECT_EQ(
      sv01["ct"].dump(),
      R"([[258052,"Pineco","001","Reverse Holo"],[258300,"Miraidon ex","081",null],[258301,"Miraidon ex","081","V.2"],)"
      R"([258125,"Koraidon ex","125",null],[258254,"Koraidon ex","254/198",null]])");
  EXPECT_EQ(Json::parse(f.file.at("esp/jp-sv1a.json"))["cm_code"], "sv1a");
  EXPECT_EQ(Json::parse(f.file.at("esp/jp-sv1a.json"))["nome"], "Triplet Beat");

  // The first night: nothing is new.
  const Json indice = Json::parse(f.file.at("indice.json"));
  EXPECT_EQ(indice["varianti"].dump(),
            R"(["normal","reverse","holo","reverse_pokeball","reverse_masterball","energy_reverse"])");
  std::vector<std::string> ordine;
  for (const auto& e : indice["espansioni"]) {
    ordine.push_back(e["id"]);
    EXPECT_EQ(e["nuova"], false);
    EXPECT_EQ(e["nuove"], 0);
  }
  // The two expansions left without a file must be missing from the index as well, or the panel
  // would list something it cannot open.
  EXPECT_EQ(ordine, (std::vector<std::string>{"sv01", "sv01tg", "jp-sv1a", "..", "a/b", "svp"}));
  EXPECT_EQ(
      indice["espansioni"][0].dump(),
      R"({"id":"sv01","nome":"Scarlatto e Violetto","regione":"INT","uscita":"2023-03-31","carte":6,"senza_cm":3,)"
      R"("senza_ct":3,"nuove":0,"nuova":false,"cm_mappata":true,"ct_mappata":true})");
  EXPECT_EQ(f.riepilogo.carte_nuove, 0);
  EXPECT_TRUE(f.riepilogo.espansioni_nuove.empty());
  // The index carries the same summary that prepara returns, so the caller and the panel's reader
  // see the same figures.
  EXPECT_EQ(indice["riepilogo"].dump(), in_json(f.riepilogo).dump());
  // The totals must equal the sum over the listed expansions. Cards of the two left out may not be
  // counted, since nobody could reach them in the panel to match them.
  int senza_cm = 0, senza_ct = 0;
  for (const auto& e : indice["espansioni"]) {
    senza_cm += e["senza_cm"].get<int>();
    senza_ct += e["senza_ct"].get<int>();
  }
  EXPECT_EQ(f.riepilogo.senza_cm, senza_cm);
  EXPECT_EQ(f.riepilogo.senza_ct, senza_ct);

  const Json cerca = Json::parse(f.file.at("cerca.json"));
  EXPECT_EQ(cerca[0].dump(), R"(["sv01-001","Pineco","sv01","001"])");
  // The search list must have as many rows as the index counts cards, so a card of an expansion
  // without a file would show up here as one row too many.
  size_t righe_carte = 0;
  for (const auto& e : indice["espansioni"]) righe_carte += e["carte"].get<size_t>();
  EXPECT_EQ(cerca.size(), righe_carte);
}

// What is new depends on the ids passed in as already known, not on anything kept in the store.
// The test takes all the ids there are and leaves a few out, so just those should come back as
// new.
TEST(Pannello, LaSecondaNotteSegnaLeNuoveEdeIdentica) {
  Store s;
  std::set<std::string> carte_prima, esp_prima;
  {
    // Leaving out sv01-125 makes it the one new card, in an expansion that is already known. The
    // inner block ends both queries before prepara works on the same connection.
    SQLite::Statement q(s.db, "SELECT id FROM carte WHERE id <> 'sv01-125'");
    while (q.executeStep()) carte_prima.insert(q.getColumn(0).getString());
    // The opposite case: two expansions are unknown while their cards are known, so the flag of an
    // expansion must not spread to its cards.
    SQLite::Statement e(s.db, "SELECT id FROM espansioni WHERE id NOT IN ('sv01tg', 'a/b')");
    while (e.executeStep()) esp_prima.insert(e.getColumn(0).getString());
  }
  const OpzioniPrepara o{.carte_prima = carte_prima, .esp_prima = esp_prima};
  const auto f = prepara(s.db, o);
  EXPECT_EQ(carta_in(f, "esp/sv01.json", "sv01-125")["nuova"], true);
  EXPECT_EQ(carta_in(f, "esp/sv01.json", "sv01-254")["nuova"], false);
  // The TG cards were known: their expansion is new, its cards are not.
  EXPECT_EQ(in_json(f.riepilogo).dump(),
            R"({"senza_cm":11,"senza_ct":11,"nuove_da_abbinare":1,"carte_nuove":1,)"
            R"("espansioni_nuove":[{"id":"sv01tg","nome":"Scarlet & Violet Trainer Gallery","carte":2},)"
            R"({"id":"a/b","nome":"Slash","carte":1}]})");

  // Every file is what python3 writes back from it, compact and with its non-ASCII text kept.
  prova::CartellaTemp uscita;
  // The names include the esp/ folder, so each parent is created before the file is written.
  for (const auto& [nome, byte] : f.file) {
    fs::create_directories((uscita.percorso() / nome).parent_path());
    prova::scrivi_file(uscita.percorso() / nome, byte);
  }
  // Python parses each file and dumps it again, keeping the key order it read. Equal bytes
  // therefore cover spacing, escapes and the way numbers are written. The folder can reach the
  // script as an argument or on standard input.
  const auto py = prova::python(
      "import json, pathlib, sys\n"
      "base = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(sys.stdin.read().strip())\n"
      "for p in sorted(base.rglob('*.json')):\n"
      "    b = p.read_bytes()\n"
      "    ok = json.dumps(json.loads(b.decode('utf-8')), separators=(',', ':'), ensure_ascii=False).encode() == b\n"
      "    print(p.relative_to(base), ok)\n",
      uscita.percorso().string());
  ASSERT_EQ(py.codice, 0);
  EXPECT_EQ(py.testo,
            "cerca.json True\nesp/_..json True\nesp/a_b.json True\nesp/jp-sv1a.json True\nesp/sv01.json True\n"
            "esp/sv01tg.json True\nesp/svp.json True\nindice.json True\n");

  // Another night on the same store: the same bytes, but for the index's time.
  const auto g = prepara(s.db, o);
  // With equal counts, finding each name of the first run in the second proves that both have the
  // same files; at() would throw on a name that is missing.
  ASSERT_EQ(g.file.size(), f.file.size());
  for (const auto& [nome, byte] : f.file)
    EXPECT_EQ(nome == "indice.json" ? senza_data(g.file.at(nome)) : g.file.at(nome),
              nome == "indice.json" ? senza_data(byte) : byte)
        << nome;
}

// The pattern joins the configured image host with a fixed path. With code SVI and product 702400
// it gives the ending "/51/SVI/702400/702400.jpg", the one expected for Pineco's first suggestion
// above.
TEST(Pannello, IndirizzoDelleImmaginiCardmarket) {
  EXPECT_EQ(CM_IMG(), core::catalogo::indirizzi().cardmarket_img + "/51/{code}/{pid}/{pid}.jpg");
}

}  // namespace
