// The Python-exact JSON writer with other separators: the same bytes as python3's json.dumps.
#include <gtest/gtest.h>

#include <sstream>

#include "core/sincronia_json.h"
#include "tests/support/supporto.h"

using core::sincronia::Json;
using core::sincronia::Separatori;
using core::sincronia::SEPARATORI_PYTHON;
using core::sincronia::testo_compatto;

namespace {

// Chosen for the places where writers differ: empty and nested containers, negative zero,
// exponents, integers beyond the signed 64-bit range, escapes, and strings that contain the
// separators themselves, which must stay untouched.
const char* const DOCUMENTI[] = {
    R"(["Grass", "Fire"])",
    R"([])",
    R"({})",
    R"([[]])",
    R"({"normal": 1, "reverse": 0, "holo": 0, "firstEdition": 1})",
    R"({"b": {"z": [1, 2.5, -0.0, 1e-07, 1e+22, 123456789012345678]}, "a": null, "c": [true, false]})",
    R"(["Pokémon", "草", "é\"\\\n\t\u0001", "\ud83d\ude00"])",
    R"({"chiave con : e ,": ["x, y", "a: b"]})",
    R"([0.1, 100.0, 3.14159, -2, 18446744073709551615])",
};

// The separators arrive as Python source, a tuple such as "(', ', ': ')", and are pasted into the
// script as they are.
std::string attesi_da_python(const std::string& separatori, bool ascii = false) {
  std::string righe;
  // Python reads one document per line, which works because dump() escapes line breaks inside
  // strings. Starting from the same parsed value as nostri() gives both sides the same key order.
  for (const char* d : DOCUMENTI) righe += Json::parse(d).dump() + "\n";
  const std::string script =
      "import json, sys\n"
      "for r in sys.stdin:\n"
      "    print(json.dumps(json.loads(r), separators=" +
      separatori + ", ensure_ascii=" + (ascii ? "True" : "False") + "))\n";
  const auto u = prova::python(script, righe);
  EXPECT_EQ(u.codice, 0);
  return u.testo;
}

// Ends each document with a line break, as Python's print does, so the two outputs compare as
// whole texts.
std::string nostri(const Separatori& sep) {
  std::string out;
  for (const char* d : DOCUMENTI) out += testo_compatto(Json::parse(d), sep) + "\n";
  return out;
}

}  // namespace

TEST(JsonSeparatori, ComePythonConISeparatoriPredefiniti) {
  EXPECT_EQ(nostri(SEPARATORI_PYTHON), attesi_da_python("(', ', ': ')"));
  EXPECT_EQ(testo_compatto(Json::parse(R"(["Grass", "Fire"])"), SEPARATORI_PYTHON), R"(["Grass", "Fire"])");
}

TEST(JsonSeparatori, ComePythonConISeparatoriCompatti) {
  EXPECT_EQ(nostri({}), attesi_da_python("(',', ':')"));
  // Leaving the separators out must equal passing a default Separatori.
  for (const char* d : DOCUMENTI)
    EXPECT_EQ(testo_compatto(Json::parse(d), Separatori{}), testo_compatto(Json::parse(d)));
}

TEST(JsonSeparatori, AltriSeparatori) { EXPECT_EQ(nostri({";", "="}), attesi_da_python("(';', '=')")); }

// Python's plain json.dumps: non-ASCII as \uXXXX, past the BMP as a surrogate pair; a byte that is
// not UTF-8 as the replacement character.
TEST(JsonSeparatori, SoloAsciiComePython) {
  EXPECT_EQ(nostri(core::sincronia::JSON_DUMPS_PYTHON), attesi_da_python("(', ', ': ')", true));
  EXPECT_EQ(testo_compatto(Json::parse(R"(["草", "Pokémon"])"), core::sincronia::JSON_DUMPS_PYTHON),
            R"(["\u8349", "Pok\u00e9mon"])");
  // The literal is split because "\xFFb" would be read as a single, longer hex escape.
  EXPECT_EQ(testo_compatto(Json(std::string("a\xFF" "b")), core::sincronia::JSON_DUMPS_PYTHON), R"("a\ufffdb")");
}
