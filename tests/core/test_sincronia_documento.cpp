// The compact document against the JSON tree it stands for: the same bytes out of the same text,
// whatever shape the text has.
#include <gtest/gtest.h>

#include "core/errore.h"
#include "core/sincronia_documento.h"

using namespace core::sincronia;

TEST(SincroniaDocumento, StessiByteDelTestoCompatto) {
  const char* testi[] = {
      R"({"formato":1,"tabelle":{"possessi":[{"id":"p","quantita":2,"prezzo":2.5,"note":null,"ok":true}]}})",
      R"({"tabelle":{"collezioni":[],"x":5,"y":{"a":[1,2]},"possessi":[42,"testo",[1],{"id":"q","v":[1,{"b":1,"a":2}]}]},"formato":1,"altro":{"z":1}})",
      R"({"tabelle":{"possessi":[{"id":"a","id":"b","n":1e300,"m":-0.0,"u":18446744073709551615,"i":-9223372036854775808}]}})",
      R"({"tabelle":{"possessi":[{"id":"a"}]},"tabelle":{"preferiti":[{"id":"w"}]}})",
      R"({"tabelle":{"possessi":[{"id":"a"}]},"tabelle":7})",
      R"({"tabelle":7,"tabelle":{"possessi":[{"id":"a"}]}})",
      R"({"tabelle":{"possessi":[{"id":"a"}],"possessi":{"no":1},"snapshot":[{"t":"\u00e9\"\\\n\u0001 😀"}]}})",
      R"({"tabelle":[1,2],"formato":1.0})",
      R"({})",
      R"({"tabelle":{}})",
      "  {\"a\" : [ ] , \"tabelle\" : { \"possessi\" : [ { } ] } }  ",
  };
  for (const char* t : testi) {
    SCOPED_TRACE(t);
    const auto d = Documento::leggi(t);
    ASSERT_TRUE(d);
    const Json j = Json::parse(t);
    EXPECT_EQ(d->testo(), testo_compatto(j));
    EXPECT_EQ(testo_compatto(d->a_json()), testo_compatto(j));
    EXPECT_EQ(Documento::da_json(j).testo(), testo_compatto(j));
  }
  for (const char* t : {"[]", "5", "{\"a\":", "{} x", "", "{\"tabelle\":{\"possessi\":[}}"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(Documento::leggi(t));
  }
}

// A snapshot keeps one line per copy: a collector's monthly snapshots outgrow the rows' cap long
// before the document is large, so lines are counted against a cap of their own.
TEST(SincroniaDocumento, LeRigheDelleIstantaneeHannoIlLoroLimite) {
  const auto documento = [](std::string_view tabella, std::size_t n) {
    std::string t = "{\"formato\":1,\"tabelle\":{\"" + std::string(tabella) + "\":[";
    t.reserve(t.size() + n * 3);
    for (std::size_t i = 0; i < n; ++i) t += i ? ",{}" : "{}";
    return t + "]}}";
  };
  struct Caso {
    const char* nome;
    std::string_view tabella;
    std::size_t righe;
    bool letto;
  };
  const Caso casi[] = {
      {"righe di istantanee oltre il limite delle righe", "snapshot_righe", MASSIMO_RIGHE + 10, true},
      {"righe di istantanee al loro limite", "snapshot_righe", MASSIMO_RIGHE_FIGLIE, false},
      {"copie al limite delle righe", "possessi", MASSIMO_RIGHE, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    if (c.letto) {
      const auto d = Documento::leggi(documento(c.tabella, c.righe));
      ASSERT_TRUE(d);
      EXPECT_EQ(d->righe(d->tabella(c.tabella)), c.righe);
    } else {
      EXPECT_THROW(Documento::leggi(documento(c.tabella, c.righe)), core::Errore);
    }
  }
}
