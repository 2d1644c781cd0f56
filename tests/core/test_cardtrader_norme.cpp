// The name, code and number keys shared by the CardTrader matchers and the text kit beneath
// them, each checked on its own table and against python3 (str methods, re, unicodedata)
// running the same patterns.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/importers/cardtrader_testo.h"
#include "core/testo.h"
#include "tests/support/supporto.h"

using namespace core::importers::cardtrader_testo;

namespace {

struct Caso {
  std::string ingresso;
  std::string atteso;
};

// The same functions in Python, written from their rules, on the patterns of the header.
const char* RIFERIMENTO = R"PY(
import json, re, sys, unicodedata
d = json.load(sys.stdin)
P = d['pattern']
def norm(t):
    s = t.lower().replace('é', 'e').replace('&', ' ')
    s = re.sub(P['tcg'], ' ', s)
    s = re.sub(P['ex'], ' ', s)
    s = re.sub(P['barra'], '', s)
    s = re.sub('[^a-z0-9]', '', s)
    return s.replace('and', '').replace('the', '')
def norm_num(n):
    s = n.split('/')[0].strip().lower()
    m = re.fullmatch(P['numero'], s)
    return m.group(1) + str(int(m.group(2))) + m.group(3) if m else s
def nome_base(n):
    s = re.sub(P['parentesi'], '', n)
    s = re.sub(P['livello'], '', s)
    s = re.sub(P['delta'], '', s)
    for _ in range(2):
        s = re.sub(P['proprietario'], '', s.strip())
    return re.sub('[^a-z0-9]', '', s.lower())
def split_variant(n):
    for pat, var in P['varianti']:
        m = re.search(pat, n)
        if m:
            return n[:m.start()].strip() + '|' + var
    return n + '|-'
def ascii_(s):
    return unicodedata.normalize('NFKD', s).encode('ascii', 'ignore').decode()
f = {'norm': norm, 'norm_num': norm_num, 'nome_base': nome_base, 'split_variant': split_variant, 'ascii': ascii_}
print(json.dumps({k: [f[k](x) for x in v] for k, v in d['casi'].items()}))
)PY";

// "and" and "the" are removed even inside words, which is why "Brandon's Theater" shrinks to
// "bronsater". Each removal is a single pass, so the "and" that forms when "aandnd" closes up
// stays. A leading "EX" goes only as a separate word, and Exeggutor keeps its first letters.
const std::vector<Caso> NORM = {
    {"Pokémon TCG: Scarlet & Violet", "scarletviolet"},
    {"Scarlet and Violet", "scarletviolet"},
    {"pokemon tcg Sword & Shield", "swordshield"},
    {"EX Ruby & Sapphire", "rubysapphire"},
    {"Exeggutor Box", "exeggutorbox"},
    {"Crown Zenith | Galarian", "crownzenith"},
    {"Crown Zenith | Galarian Gallery", "crownzenithgalariangallery"},
    {"Hidden Fates", "hiddenfates"},
    {"The Best of Game", "bestofgame"},
    {"Brandon's Theater", "bronsater"},
    {"aandnd", "and"},
    {"ÉVOLUTIONS", "evolutions"},
    {"Pokémon Go", "pokemongo"},
    {"", ""},
};

// Only the part before the first slash counts, trimmed and in lower case. Leading zeros go only
// when the whole text fits the number pattern: "SWSH050" becomes "swsh50", while "SV-P 001" does
// not fit and is merely lowered. "000" must still leave a "0".
const std::vector<Caso> NORM_NUM = {
    {"010/165", "10"}, {"GG07", "gg7"},          {"SWSH050", "swsh50"}, {"5b", "5b"}, {"007/102", "7"},
    {"RC05", "rc5"},   {"SV-P 001", "sv-p 001"}, {" TG05 ", "tg5"},     {"000", "0"}, {"0a01b", "a1b"},
    {"", ""},          {"1/2/3", "1"},
};

// Brackets, level and delta marks go first, then a leading owner or adjective. That last step runs
// twice, so "Light Dark Dragonite" loses both words. A trailing "ex" is part of the name and
// stays.
const std::vector<Caso> NOME_BASE = {
    {"Brock's Onix Lv.25", "onix"},
    {"Dark Dragonite (Holo)", "dragonite"},
    {"Team Rocket's Mewtwo ex", "mewtwoex"},
    {"Lt. Surge's Raichu", "raichu"},
    {"Shining Gyarados", "gyarados"},
    {"Light Dark Dragonite", "dragonite"},
    {"Infernape LV.X", "infernape"},
    {"Garchomp lv 60 [Reverse]", "garchomp"},
    {"Kingdra δ Delta Species", "kingdra"},
    {"Latios delta species (Holo)", "latios"},
    {"Misty's Tears", "tears"},
    {"Pikachu", "pikachu"},
};

// A variant is recognised only after a dash, so "151 Reverse Holo" and "Reverse Holo Collection"
// stay whole. "Poké Ball Reverse Holo" must give its own variant and not the plain reverse whose
// words it also contains.
const std::vector<Caso> SPLIT_VARIANT = {
    {"Scarlet & Violet - Poké Ball Reverse Holo", "Scarlet & Violet|reverse_pokeball"},
    {"Prismatic Evolutions - PokeBall ReverseHolo ", "Prismatic Evolutions|reverse_pokeball"},
    {"Prismatic Evolutions - Master Ball Reverse Holo", "Prismatic Evolutions|reverse_masterball"},
    {"Destined Rivals-masterball reverse holo", "Destined Rivals|reverse_masterball"},
    {"Destined Rivals - Ball & Rocket Reverse Holo", "Destined Rivals|reverse_pokeball"},
    {"Destined Rivals - Ball&Rocket Reverse Holo", "Destined Rivals|reverse_pokeball"},
    {"151 - Energy Reverse Holo", "151|energy_reverse"},
    {"151 - Reverse Holo", "151|reverse"},
    {"Reverse Holo Collection", "Reverse Holo Collection|-"},
    {"151 Reverse Holo", "151 Reverse Holo|-"},
    {"Obsidian Flames", "Obsidian Flames|-"},
};

// Characters are decomposed first and whatever is not ASCII is then dropped. The é splits into e
// and an accent and keeps its letter, the ligature becomes "fi" and ① becomes 1, but Ø has no
// decomposition and vanishes, leaving " Sren".
const std::vector<Caso> ASCII = {
    {"Pokémon", "Pokemon"}, {"Ø Søren", " Sren"}, {"ﬁore", "fiore"}, {"ピカチュウ", ""}, {"①", "1"}, {"", ""},
};

// Joins name and variant in the form the Python reference prints, with "-" for no variant, so that
// the table and both implementations can be compared as plain strings.
std::string come_variante(const std::pair<std::string, std::optional<std::string>>& v) {
  return v.first + "|" + v.second.value_or("-");
}

}  // namespace

// The expected values are checked here without Python, so a wrong table shows up separately from a
// disagreement between the two implementations.
TEST(Norme, Tabelle) {
  for (const auto& c : NORM) EXPECT_EQ(_norm(c.ingresso), c.atteso) << c.ingresso;
  for (const auto& c : NORM_NUM) EXPECT_EQ(_norm_num(c.ingresso), c.atteso) << c.ingresso;
  for (const auto& c : NOME_BASE) EXPECT_EQ(_nome_base(c.ingresso), c.atteso) << c.ingresso;
  for (const auto& c : SPLIT_VARIANT) EXPECT_EQ(come_variante(_split_variant(c.ingresso)), c.atteso) << c.ingresso;
  for (const auto& c : ASCII) EXPECT_EQ(core::testo::solo_ascii(c.ingresso), c.atteso) << c.ingresso;
  // A missing number gives the same empty key as an empty one.
  EXPECT_EQ(_norm_num(std::nullopt), "");
}

TEST(Norme, StessiRisultatiDiPython) {
  // The patterns sent to Python are the constants the C++ code exposes, not copies, so a changed
  // pattern is tried by both sides at once.
  json pattern = {{"tcg", PATTERN_POKEMON_TCG}, {"ex", PATTERN_EX_INIZIALE},           {"barra", PATTERN_BARRA_FINALE},
                  {"numero", PATTERN_NUMERO},   {"parentesi", PATTERN_PARENTESI},      {"livello", PATTERN_LIVELLO},
                  {"delta", PATTERN_DELTA},     {"proprietario", PATTERN_PROPRIETARIO}};
  pattern["varianti"] = json::array();
  // The variants travel as an array because the reference takes the first pattern that matches, so
  // their order is part of the rule.
  for (const auto& s : _VARIANT_SUFFIX) pattern["varianti"].push_back({s.pattern, std::string(s.variante)});
  json casi, nostri;
  // Stores each input and our own result under the same function name and in the same order, which
  // lets the two answers be compared as whole documents. Both start as null JSON and turn into
  // objects and arrays as they are filled.
  auto aggiungi = [&](const char* nome, const std::vector<Caso>& tabella, auto f) {
    for (const auto& c : tabella) {
      casi[nome].push_back(c.ingresso);
      nostri[nome].push_back(f(c.ingresso));
    }
  };
  aggiungi("norm", NORM, [](const std::string& s) { return _norm(s); });
  aggiungi("norm_num", NORM_NUM, [](const std::string& s) { return _norm_num(s); });
  aggiungi("nome_base", NOME_BASE, [](const std::string& s) { return _nome_base(s); });
  aggiungi("split_variant", SPLIT_VARIANT, [](const std::string& s) { return come_variante(_split_variant(s)); });
  aggiungi("ascii", ASCII, [](const std::string& s) { return core::testo::solo_ascii(s); });
  const auto py = prova::python(RIFERIMENTO, json{{"pattern", pattern}, {"casi", casi}}.dump());
  // This must stop the test, since without a successful run the output below may not be JSON and
  // parsing it would throw.
  ASSERT_EQ(py.codice, 0);
  EXPECT_EQ(json::parse(py.testo), nostri);
}

TEST(Norme, CodiciECategorie) {
  // "Plus" becomes a plus sign, spaces are removed and letters are lowered, but the point in "3.5"
  // is kept because it tells codes apart.
  EXPECT_EQ(_norm_code("SM1 Plus"), "sm1+");
  EXPECT_EQ(_norm_code("SV 3.5"), "sv3.5");
  // No value and "other" mean different things: single cards have no product type at all, while an
  // unknown or absent category is an "other" product. "Booster Box Cases" and "Booster Bundles"
  // show that the word booster alone does not decide the type.
  const std::pair<std::optional<std::string_view>, std::optional<std::string>> categorie[] = {
      {"Booster Box Cases", "box"},
      {"Elite Trainer Boxes", "etb"},
      {"Build & Battle Boxes", "collection"},
      {"Pokémon Singles", std::nullopt},
      {"Booster Bundles", "bundle"},
      {"Blisters", "booster"},
      {"Tins", "tin"},
      {"Playmats", "other"},
      {std::nullopt, "other"},
  };
  for (const auto& [categoria, tipo] : categorie)
    EXPECT_EQ(_tipo_for(categoria), tipo) << categoria.value_or("(nessuna)");
  EXPECT_EQ(CT_EXPANSION_ALIASES.front().first, "svpromo");
  EXPECT_EQ(CT_EXPANSION_ALIASES.back().second, "bw11");
}

TEST(Norme, NumeroVeroEVariante) {
  // A collector number that only repeats the "No." of the version is not accepted as a real one.
  // The two are compared without leading zeros, so "No. 7" matches "007", while 134 against No.133
  // is kept as it was written.
  EXPECT_EQ(numero_vero(json{{"version", "No.133"}, {"collector_number", "133"}}), std::nullopt);
  EXPECT_EQ(numero_vero(json{{"version", "No. 7"}, {"collector_number", "007"}}), std::nullopt);
  EXPECT_EQ(numero_vero(json{{"version", "No.133"}, {"collector_number", "134"}}), "134");
  EXPECT_EQ(numero_vero(json{{"version", "Reverse"}, {"collector_number", "133/165"}}), "133/165");
  EXPECT_EQ(numero_vero(json{{"version", nullptr}, {"collector_number", nullptr}}), std::nullopt);

  // A variant already known from the caller wins over the version text. Without one, the version
  // and then the name are searched, as with Eevee below, and "normal" is the result when neither
  // says anything.
  EXPECT_EQ(_bp_variant(json{{"version", "Master Ball"}, {"name", "Pikachu"}}, "reverse"), "reverse");
  EXPECT_EQ(_bp_variant(json{{"version", "Master Ball Pattern"}, {"name", "Pikachu"}}, std::nullopt),
            "reverse_masterball");
  EXPECT_EQ(_bp_variant(json{{"version", nullptr}, {"name", "Eevee (Poké Ball)"}}, std::nullopt), "reverse_pokeball");
  EXPECT_EQ(_bp_variant(json{{"version", "Reverse Holo"}, {"name", "Eevee"}}, std::nullopt), "reverse");
  EXPECT_EQ(_bp_variant(json{{"name", "Eevee"}}, std::nullopt), "normal");
}

TEST(Testo, SostituisciEPrimiCaratteri) {
  using core::testo::primi_caratteri;
  using core::testo::sostituisci;
  EXPECT_EQ(sostituisci("aandnd", "and", ""), "and");
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // last stays.
  EXPECT_EQ(sostituisci("aaa", "aa", "b"), "ba");
  // An empty search text inserts the replacement before each character and at the end, as Python's
  // replace does. The next case shows that the two bytes of è are not split.
  EXPECT_EQ(sostituisci("ab", "", "-"), "-a-b-");
  EXPECT_EQ(sostituisci("è", "", "-"), "-è-");
  // Lengths count characters, not bytes, so the cut never falls inside é or a Japanese letter.
  // Asking for more than there is returns the whole text.
  EXPECT_EQ(primi_caratteri("Pokémon", 4), "Poké");
  EXPECT_EQ(primi_caratteri("ab", 5), "ab");
  EXPECT_EQ(primi_caratteri("ピカ", 1), "ピ");
  EXPECT_EQ(primi_caratteri("abc", 0), "");
}
