// The similarity ratio against python3's difflib, bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/testo_somiglianza.h"
#include "tests/support/supporto.h"

using core::testo::ratio;

namespace {

using Coppie = std::vector<std::pair<std::string, std::string>>;

// python3 reads "a<TAB>b" lines and prints repr() of its ratio, which reads back to the same double.
void confronta_con_difflib(const Coppie& coppie) {
  // Tab and newline frame the pairs, so no string may contain them. A pair of empty strings is
  // sent as a lone tab, which still splits in two.
  std::string ingresso;
  for (const auto& [a, b] : coppie) ingresso += a + "\t" + b + "\n";
  const auto py = prova::python(
      "import sys, difflib\n"
      "sys.stdin.reconfigure(encoding='utf-8')\n"
      "for riga in sys.stdin.read().split('\\n')[:-1]:\n"
      "    a, b = riga.split('\\t')\n"
      "    print(repr(difflib.SequenceMatcher(None, a, b).ratio()))\n",
      ingresso);
  ASSERT_EQ(py.codice, 0);
  std::istringstream righe(py.testo);
  std::string riga;
  size_t i = 0, diverse = 0;
  while (std::getline(righe, riga)) {
    // Guards the index below against extra output lines; the count after the loop catches missing
    // ones.
    ASSERT_LT(i, coppie.size());
    const double atteso = std::strtod(riga.c_str(), nullptr);
    const double nostro = ratio(coppie[i].first, coppie[i].second);
    // Exact comparison on purpose: a tolerance would hide a different block choice or a different
    // order of operations.
    if (nostro != atteso && ++diverse <= 10)
      ADD_FAILURE() << "'" << coppie[i].first << "' / '" << coppie[i].second << "': " << nostro << " vs " << riga;
    ++i;
  }
  EXPECT_EQ(i, coppie.size());
  EXPECT_EQ(diverse, 0u);
}

// Both length limits are included. Letters are picked by byte, so the alphabet must be ASCII, and
// it must not be empty or size() - 1 would wrap around.
std::string casuale(std::mt19937& g, std::string_view alfabeto, size_t da, size_t a) {
  std::uniform_int_distribution<size_t> lunghezza(da, a), lettera(0, alfabeto.size() - 1);
  std::string s(lunghezza(g), ' ');
  for (char& c : s) c = alfabeto[lettera(g)];
  return s;
}

}  // namespace

TEST(Ratio, NomiDiCarteInEntrambiGliOrdini) {
  const Coppie nomi = {
      {"Charizard ex", "Charizard EX"},
      {"Pikachu V", "Pikachu VMAX"},
      {"Dark Dragonite", "Dragonite"},
      {"Mewtwo & Mew GX", "Mewtwo and Mew-GX"},
      {"Brock's Onix", "Onix di Brock"},
      {"Pokémon Center Exclusives", "Pokemon Center"},
      {"Scarlet & Violet", "Scarlatto e Violetto"},
      {"Silver Tempest", "Tempesta Argentata"},
      {"sv02", "sv2"},
      {"Team Rocket's Mewtwo ex", "Mewtwo ex di Team Rocket"},
      {"Professor's Research", "Ricerca Accademica"},
      {"Énergie Feu", "Energia Fuoco"},
      {"ピカチュウ", "ピカチュウV"},
      {"", "Mew"},
      {"", ""},
      {"abc", "abc"},
      {"Shining Fates", "Destino Splendente"},
  };
  Coppie entrambi;
  // difflib's ratio can change when its arguments are swapped, because ties between equal blocks
  // are settled by position and only the second string is indexed.
  for (const auto& [a, b] : nomi) {
    entrambi.emplace_back(a, b);
    entrambi.emplace_back(b, a);
  }
  confronta_con_difflib(entrambi);
}

// The ratio is twice the matched characters over the total length. Two empty strings would divide
// by zero, and difflib defines that case as 1.0.
TEST(Ratio, Vuoti) {
  EXPECT_EQ(ratio("", ""), 1.0);
  EXPECT_EQ(ratio("abc", ""), 0.0);
}

TEST(Ratio, TesteBreviCasualiSuTreLettere) {
  std::mt19937 g(20261216);
  Coppie coppie;
  // Three letters in at most twelve places give many equally long blocks, which tests the
  // tie-breaking. The order in which the two arguments draw from g is unspecified, but both sides
  // get the same pairs.
  for (int i = 0; i < 4000; ++i) coppie.emplace_back(casuale(g, "abc", 0, 12), casuale(g, "abc", 0, 12));
  confronta_con_difflib(coppie);
}

TEST(Ratio, OltreDuecentoCaratteriScartaIPopolari) {
  // When the second string has 200 characters or more, difflib ignores as block seeds the letters
  // found more than n / 100 + 1 times: more than 3 times at length 200.
  std::mt19937 g(7);
  Coppie coppie;
  for (int i = 0; i < 40; ++i) {
    // Around the 200 mark and well past it, over alphabets small enough to make popular letters.
    coppie.emplace_back(casuale(g, "abcd", 150, 320), casuale(g, "abcd", 190, 320));
    coppie.emplace_back(casuale(g, "abcdefghijklmnopqrstuvwxyz ", 190, 260),
                        casuale(g, "abcdefghijklmnopqrstuvwxyz ", 199, 260));
  }
  // Every "a" is popular here, yet difflib still extends a match from the start of both strings:
  // 199 characters match, and the ratio is 398 / 400 = 0.995.
  coppie.emplace_back(std::string(199, 'a') + "b", std::string(200, 'a'));
  coppie.emplace_back(std::string(200, 'a'), std::string(199, 'a') + "b");
  // Both strings have 221 characters, and x and y are popular. Only "è" can seed a block and its
  // neighbours differ, so the ratio is 2 / 442; without the rule, a run of 110 x would match.
  coppie.emplace_back(std::string(120, 'x') + "è" + std::string(100, 'y'),
                      std::string(110, 'y') + "è" + std::string(110, 'x'));
  confronta_con_difflib(coppie);
}
