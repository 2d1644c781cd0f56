// Unicode text helpers against python3's own str methods and unicodedata.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/regex.h"
#include "core/testo.h"
#include "tests/support/supporto.h"

using namespace core::testo;

namespace {

// Writes code points as python's '%x' joined by spaces does: lower case, no padding, so "e"
// followed by U+0301 gives "65 301". An empty text gives an empty string.
std::string esadecimale(std::string_view s) {
  std::string out;
  for (char32_t c : decodifica(s)) {
    std::ostringstream o;
    o << std::hex << static_cast<unsigned>(c);
    out += (out.empty() ? "" : " ") + o.str();
  }
  return out;
}

// python3 prints, for every code point it knows (Unicode 14, older than utf8proc's tables),
// "hex<TAB>f(chr) as hex code points"; each line is checked against our function.
void confronta_con_python(const std::string& espressione, std::string (*nostra)(std::string_view)) {
  // The expression is pasted in as python source and sees the character as ch. Surrogates are
  // skipped because they cannot be printed as UTF-8 text, and unassigned code points because our
  // newer tables may already map them.
  const auto py = prova::python(
      "import unicodedata\n"
      "for c in range(0x30000):\n"
      "    ch = chr(c)\n"
      "    if 0xD800 <= c <= 0xDFFF or unicodedata.category(ch) == 'Cn': continue\n"
      "    r = " +
      espressione +
      "\n"
      "    print('%x\\t%s' % (c, ' '.join('%x' % ord(x) for x in r)))\n");
  // A failed ASSERT leaves this helper only, so a caller with two comparisons still runs the
  // second.
  ASSERT_EQ(py.codice, 0);
  std::istringstream righe(py.testo);
  std::string riga;
  int diverse = 0, viste = 0;
  while (std::getline(righe, riga)) {
    const auto tab = riga.find('\t');
    const char32_t c = static_cast<char32_t>(std::stoul(riga.substr(0, tab), nullptr, 16));
    const std::string atteso = riga.substr(tab + 1);
    // Each character is tried alone, so rules that depend on its neighbours, such as the final
    // sigma, are left to the test on whole texts.
    const std::string nostro = esadecimale(nostra(codifica(std::u32string(1, c))));
    ++viste;
    // The counter moves only on a mismatch, thanks to the short circuit. Every difference is
    // counted but just the first ten are printed, so a broken table does not flood the log.
    if (nostro != atteso && ++diverse <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": " << nostro << " invece di " << atteso;
    }
  }
  // Without a minimum, an empty or truncated python output would pass with zero differences.
  EXPECT_GT(viste, 100000);
  EXPECT_EQ(diverse, 0);
}

}  // namespace

TEST(Testo, MinuscoloComeStrLowerSuOgniCarattere) { confronta_con_python("ch.lower()", minuscolo); }

// The second expression drops what has a non-zero combining class after decomposition: U+00E9
// becomes "65 301", then "65".
TEST(Testo, NfkdESenzaSegniComeUnicodedata) {
  confronta_con_python("unicodedata.normalize('NFKD', ch)", nfkd);
  confronta_con_python("''.join(x for x in unicodedata.normalize('NFKD', ch) if not unicodedata.combining(x))",
                       senza_accenti);
}

// Covers the whole code space, surrogates included, since spazio() takes a code point and nothing
// has to be encoded.
TEST(Testo, SpazioComeStrIsspace) {
  const auto py = prova::python("print(' '.join('%x' % c for c in range(0x110000) if chr(c).isspace()))\n");
  ASSERT_EQ(py.codice, 0);
  std::string nostri;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (!spazio(c)) continue;
    std::ostringstream o;
    o << std::hex << static_cast<unsigned>(c);
    nostri += (nostri.empty() ? "" : " ") + o.str();
  }
  EXPECT_EQ(nostri + "\n", py.testo);
}

TEST(Testo, FrasiComePython) {
  // Whole texts where context matters: final sigma, dotted I, white space runs, accents.
  const std::vector<std::string> testi = {"ΟΔΟΣ ΣΟΦΟΣ Σ",
                                          "İstanbul ÇAĞ",
                                          "ΑΣ.Σ'Α",
                                          "  Pokémon\u00a0Center\u2003ETB  \t",
                                          "L'Evoluzione\u3000di  Eevee",
                                          "Ǆemal ǅ",
                                          "",
                                          "\x1f\x1c a \xc2\x85"
                                          "b",
                                          "ﬁ ß ŉ Straße"};
  // Each text ends with a NUL instead of being separated by one, so the empty text survives, and
  // python's [:-1] drops just the piece after the last NUL. The reply has six fields joined by NUL
  // and a \x01 after each text; no sample may contain either byte.
  std::string ingresso;
  for (const auto& t : testi) ingresso += t + '\0';
  const auto py = prova::python(
      "import sys, unicodedata\n"
      "for t in sys.stdin.buffer.read().decode().split('\\0')[:-1]:\n"
      "    parti = [t.lower(), '|'.join(t.split()), t.strip(), str(len(t)),\n"
      "             unicodedata.normalize('NFKD', t), t.upper()]\n"
      "    sys.stdout.buffer.write('\\0'.join(parti).encode() + b'\\1')\n",
      ingresso);
  ASSERT_EQ(py.codice, 0);
  size_t pos = 0;
  for (const auto& t : testi) {
    const auto fine = py.testo.find('\1', pos);
    ASSERT_NE(fine, std::string::npos);
    std::vector<std::string> parti;
    std::string blocco = py.testo.substr(pos, fine - pos);
    pos = fine + 1;
    size_t a = 0;
    // The loop stores the fields that end in a NUL and the line after it the last one. The empty
    // text still gives six: five empty and a "0".
    for (size_t b; (b = blocco.find('\0', a)) != std::string::npos; a = b + 1) parti.push_back(blocco.substr(a, b - a));
    parti.push_back(blocco.substr(a));
    ASSERT_EQ(parti.size(), 6u);
    EXPECT_EQ(minuscolo(t), parti[0]) << t;
    std::string unite;
    for (const auto& w : dividi(t)) unite += (unite.empty() ? "" : "|") + w;
    EXPECT_EQ(unite, parti[1]) << t;
    EXPECT_EQ(rifila(t), parti[2]) << t;
    EXPECT_EQ(std::to_string(lunghezza(t)), parti[3]) << t;
    EXPECT_EQ(nfkd(t), parti[4]) << t;
    // Upper-casing is the simple mapping: equal wherever python's full mapping keeps one
    // character per character.
    if (t.find("ß") == std::string::npos && t.find("ﬁ") == std::string::npos && t.find("ŉ") == std::string::npos) {
      EXPECT_EQ(maiuscolo(t), parti[5]) << t;
    }
  }
}

// The sample has two stray bytes in the middle and a lead byte cut off at the end. Each counts as
// one character, hence 7: A, B, \xff, \xfe, the space, C and \xc3.
TEST(Testo, ByteNonValidiPassanoIntatti) {
  const std::string s = "AB\xff\xfe C\xc3";
  EXPECT_EQ(minuscolo(s), "ab\xff\xfe c\xc3");
  EXPECT_EQ(dividi(s), (std::vector<std::string>{"AB\xff\xfe", "C\xc3"}));
  EXPECT_EQ(lunghezza(s), 7u);
  // The round trip holds only if decodifica() gives bad bytes values that codifica() can tell from
  // real characters.
  EXPECT_EQ(codifica(decodifica(s)), s);
  EXPECT_EQ(nfkd("e\xff\xcc\x81"), "e\xff\xcc\x81");
}

TEST(Testo, OrdineDeiCodici) {
  // Code-point order, not UTF-16 or locale order: U+FF21 (3 bytes) before U+1F600 (4 bytes).
  EXPECT_LT(confronta("\xef\xbc\xa1", "\xf0\x9f\x98\x80"), 0);
  // By number, Z (5A) comes before a (61), and é (E9) after z (7A); a dictionary order would put é
  // next to e.
  EXPECT_LT(confronta("Z", "a"), 0);
  EXPECT_EQ(confronta("é", "é"), 0);
  EXPECT_GT(confronta("é", "z"), 0);
}

// One bad byte anywhere rules out the whole text, even where a clean "ex" stands before or after
// it. \xed\xa0\x80 is an encoded surrogate, which UTF-8 forbids, and the explicit length 4 keeps
// the bytes after the NUL.
TEST(Regex, TestoNonUtf8NonCorrisponde) {
  const core::Regex r("\\bex\\b", true);
  for (const std::string& t :
       std::vector<std::string>{"Miraidon \xff ex", "\xc3", "ex \xed\xa0\x80", std::string("ex\0\xfe", 4)}) {
    EXPECT_FALSE(r.cerca(t)) << t;
    EXPECT_FALSE(r.inizio(t)) << t;
    EXPECT_TRUE(r.tutte(t).empty()) << t;
    EXPECT_EQ(r.sostituisci(t, "EX"), t);
  }
  // The same pattern on valid text, to show that the failures above come from the bytes and not
  // from the expression.
  EXPECT_TRUE(r.cerca("Miraidon ex"));
  EXPECT_EQ(r.sostituisci("Miraidon ex", "EX"), "Miraidon EX");
}
