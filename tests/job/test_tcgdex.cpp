// TCGdex's regions, catalogue ids and fixed corrections.
#include <gtest/gtest.h>

#include "job/importers/tcgdex.h"

using namespace core::importers::tcgdex;

TEST(Tcgdex, RegioniELingue) {
  const std::pair<const char*, const char*> casi[] = {{"ja", "JP"},  {"zh-cn", "CN"}, {"zh-tw", "TW"}, {"ko", "KR"},
                                                      {"th", "TH"},  {"id", "ID"},    {"en", "INT"},   {"it", "INT"},
                                                      {"JA", "INT"}, {"", "INT"}};
  for (const auto& [lingua, regione] : casi) EXPECT_EQ(region_of(lingua), regione) << lingua;
  for (const auto& [l, r] : LANG_REGION) EXPECT_EQ(lingua_di(r), l);
  EXPECT_EQ(lingua_di("INT"), "en");
  EXPECT_EQ(lingua_di("XX"), "en");
}

TEST(Tcgdex, IdDelCatalogo) {
  EXPECT_EQ(prefixed("en", "sv02"), "sv02");
  EXPECT_EQ(prefixed("it", "sv02-010"), "sv02-010");
  EXPECT_EQ(prefixed("ja", "SV2a"), "jp-SV2a");
  EXPECT_EQ(prefixed("ja", "SV2a-001"), "jp-SV2a-001");
  EXPECT_EQ(prefixed("zh-tw", "SV1"), "tw-SV1");
}

TEST(Tcgdex, RefusiDeiNomiItaliani) {
  EXPECT_EQ(corretto("Collzione Classica"), "Collezione Classica");
  EXPECT_EQ(corretto("Collzione Collzione"), "Collezione Collezione");
  EXPECT_EQ(corretto("Collezione"), "Collezione");
  EXPECT_EQ(corretto(""), "");
}
