// The compact document against the JSON tree it stands for: the same bytes out of the same text,
// whatever shape the text has.
#include <gtest/gtest.h>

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
