// Readable names of the Asian catalogue: KAKASI's readings against the kakasi command, the
// romanisation, Pokédex and trainer names on real names, the shipped data files, and localizza on
// a job store filled from the fake TCGdex, run twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/testo.h"
#include "job/giapponese.h"
#include "job/pokedex.h"
#include "tests/job/scenario_ct.h"

using namespace core::giapponese;
namespace fs = std::filesystem;

namespace {

// What the kakasi command reads in a text, one segment per blank-separated word.
std::vector<std::string> segmenti_comando(const std::string& testo) {
  // Kanji, hiragana and katakana all go to ASCII (-Ja -Ha -Ka), and -s puts a blank between words:
  // without it the split below would have nothing to cut on.
  const auto u = prova::esegui("kakasi -iutf8 -outf8 -Ja -Ha -Ka -s -rhepburn", testo + "\n");
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
  // that has a result.
  EXPECT_EQ(u.codice, 0);
  return core::testo::dividi(u.testo);
}

struct CasoRomaji {
  // atteso is the finished text of romaji, with its capitals and blanks, not the lower-case
  // segments that come before it.
  std::string testo, atteso;
  bool comando;  // the kakasi command can read it (it cannot take what EUC-JP lacks)
};

// The rows with false at the end are checked through romaji alone. A text with no full-width
// Japanese comes back as it was: "ABC def 123" keeps its small "def", while "pikachu ピカチュウ" gains
// a capital on both words. Half-width katakana count as such a text too. A full-width blank parts
// words like a plain one, and a lone "ー" leaves nothing.
const std::vector<CasoRomaji> CASI_ROMAJI = {
    {"リザードン", "Rizaadon", true},
    {"リザードンVMAX", "Rizaadon VMAX", true},
    {"ミュウツー&ミュウGX", "Myuutsuu & Myuu GX", true},
    {"基本炎エネルギー", "Kihon Honoo Enerugii", true},
    {"  ボスの指令  ", "Bosu No Shirei", true},
    {"マサキの転送", "Masaki No Tensou", true},
    {"ポケモンカード151", "Pokemonkaado 151", true},
    {"ミュウ・ツー", "Myuu Tsuu", true},
    {"ミュウツー/ABC", "Myuutsuu /ABC", true},
    {"スカーレット&バイオレット", "Sukaaretto & Baioretto", true},
    {"pikachu ピカチュウ", "Pikachu Pikachuu", true},
    {"ポケモン　カード", "Pokemon Kaado", true},
    {"ピカチュウ☆", "Pikachuu ☆", true},
    {"ー", "", true},
    {"ポケモンé", "Pokemoné", false},
    {"ピカチュウ😀ex", "Pikachuu😀ex", false},
    {"", "", false},
    {"ABC def 123", "ABC def 123", false},
    {"Pikachu V", "Pikachu V", false},
    {"ｶﾀｶﾅ", "ｶﾀｶﾅ", false},
};

// The installed command is the reference here, so the segments are compared before romaji adds
// capitals and joins them; a difference in word breaks shows up apart from one in the finishing.
TEST(Romaji, SegmentiComeIlComandoKakasi) {
  for (const auto& c : CASI_ROMAJI) {
    if (!c.comando) continue;
    EXPECT_EQ(segmenti_kakasi(c.testo), segmenti_comando(c.testo)) << c.testo;
  }
}

TEST(Romaji, Tabella) {
  for (const auto& c : CASI_ROMAJI) EXPECT_EQ(romaji(c.testo), c.atteso) << c.testo;
}

TEST(Romaji, CaratteriFuoriEucPassanoIntatti) {
  // The é stays in the segment of the kana before it instead of opening a new one; the capital
  // seen in the table comes later, from romaji.
  EXPECT_EQ(segmenti_kakasi("ポケモンé"), (std::vector<std::string>{"pokemoné"}));
  // The lengths are given because a plain literal would end at the NUL: 6 bytes of ピカ, the NUL and
  // 9 bytes of チュウ make 16, and 4 + 1 + 4 make the 9 expected.
  EXPECT_EQ(segmenti_kakasi(std::string("ピカ\0チュウ", 16)), (std::vector<std::string>{std::string("pika\0chuu", 9)}));
  // The byte 0xff can never occur in valid UTF-8, so this asks that broken input be carried
  // through rather than dropped or refused.
  EXPECT_EQ(segmenti_kakasi("ピカ\xff"), (std::vector<std::string>{"pika\xff"}));
}

// Each thread converts the 20 rows 25 times, 2000 conversions in all, so that state shared between
// calls would show as a wrong text.
TEST(Romaji, QuattroThreadInsieme) {
  std::vector<std::thread> fili;
  // One slot for each thread, sized before they start: no two threads write the same element and
  // the vector never moves, so no lock is needed.
  std::vector<int> errori(4, 0);
  // f is copied into the lambda because the loop goes on changing it while the threads run; the
  // rest is taken by reference and outlives them thanks to the joins.
  for (int f = 0; f < 4; ++f)
    fili.emplace_back([&, f] {
      for (int giro = 0; giro < 25; ++giro)
        for (const auto& c : CASI_ROMAJI)
          if (romaji(c.testo) != c.atteso) ++errori[f];
    });
  // The counts may be read only after the joins, and destroying a thread that was not joined would
  // end the process.
  for (auto& t : fili) t.join();
  EXPECT_EQ(errori, std::vector<int>(4, 0));
}

// KAKASI ends the process when its dictionary is missing; the converter refuses to start instead.
// In a fresh process, since the converter lives for the process once started.
TEST(Romaji, DizionarioMancanteEUnErrore) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so a
  // converter started by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 3 for the expected exception, 0 when romaji returns
  // normally. The variable is set in the child alone, so the other tests keep their dictionary.
  EXPECT_EXIT(
      {
        setenv("KANWADICTPATH", "/nonexistent/kanwadict", 1);
        try {
          romaji("漢字");
        } catch (const core::Errore& e) {
          // gtest matches the expected message against the child's stderr, so the text has to be
          // printed there.
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "Il dizionario di KAKASI /nonexistent/kanwadict non si trova");
}

TEST(NomeDaPokedex, NomiVeri) {
  const auto& dex = core::pokedex::carica();
  // The number only fetches the English name; the marks come from the Japanese text. メガ is a
  // prefix only when a whole name follows it: メガニウム stays Meganium, メガメガニウムex becomes M Meganium
  // ex, and メガヤンマ is simply Yanmega. LV.X and LVX are each kept as written, and blanks at the end
  // go.
  const std::vector<std::tuple<std::string, long long, std::string>> casi = {
      {"リザードンVMAX", 6, "Charizard VMAX"},
      {"リザードンex", 6, "Charizard ex"},
      {"メガリザードンEX", 6, "M Charizard EX"},
      {"フシギダネ", 1, "Bulbasaur"},
      {"ガラルフリーザーV", 144, "Galarian Articuno V"},
      {"アローラライチュウGX", 26, "Alolan Raichu GX"},
      {"ヒスイゾロアークVSTAR", 571, "Hisuian Zoroark VSTAR"},
      {"パルデアケンタロスex", 128, "Paldean Tauros ex"},
      {"わるいリザードン", 6, "Dark Charizard"},
      {"ひかるリザードン", 6, "Shining Charizard"},
      {"やさしいピカチュウ", 25, "Light Pikachu"},
      {"ゲンシグラードンEX", 383, "Primal Groudon EX"},
      {"ピカチュウV-UNION", 25, "Pikachu V-UNION"},
      {"ルカリオLV.X", 448, "Lucario LV.X"},
      {"ルカリオLVX", 448, "Lucario LVX"},
      {"ゲッコウガBREAK", 658, "Greninja BREAK"},
      {"ホウオウLEGEND", 250, "Ho-Oh LEGEND"},
      {"ミュウツー☆", 150, "Mewtwo ☆"},
      {"ピカチュウ δ", 25, "Pikachu δ"},
      {"ミュウツーEX ★", 150, "Mewtwo EX ★"},
      {"ミュウex SP ", 151, "Mew ex SP"},
      {"ニドラン♀", 29, "Nidoran♀"},
      {"メガニウム", 154, "Meganium"},
      {"メガメガニウムex", 154, "M Meganium ex"},
      {"メガヤンマ", 469, "Yanmega"},
  };
  for (const auto& [locale, numero, atteso] : casi) {
    const std::string* en = dex.nome(numero);
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(en, nullptr) << numero;
    EXPECT_EQ(nome_da_pokedex(locale, *en), atteso) << locale;
  }
}

TEST(NomeAllenatore, DizionarioETipi) {
  // Energies follow a pattern: 基本 gives "Basic", then come the type and "Energy", so 雷エネルギー
  // without 基本 is "Lightning Energy". 無色 is not among the types of the data file, hence no name
  // for 基本無色エネルギー. No name is nullopt, never an empty text.
  const std::vector<std::pair<std::string, std::optional<std::string>>> casi = {
      {"ボスの指令", "Boss's Orders"},
      {" ふしぎなアメ ", "Rare Candy"},
      {"ナンジャモ", "Iono"},
      {"ダブル無色エネルギー", "Double Colorless Energy"},
      {"基本炎エネルギー", "Basic Fire Energy"},
      {"基本フェアリーエネルギー", "Basic Fairy Energy"},
      {"基本超エネルギー", "Basic Psychic Energy"},
      {"雷エネルギー", "Lightning Energy"},
      {"悪エネルギー", "Darkness Energy"},
      {"基本無色エネルギー", std::nullopt},
      {"基本エネルギー", std::nullopt},
      {"エネルギー", std::nullopt},
      {"マサキの転送", std::nullopt},
      {"リザードン", std::nullopt},
  };
  for (const auto& [locale, atteso] : casi) EXPECT_EQ(nome_allenatore(locale), atteso) << locale;
}

TEST(FileDati, PokedexSpedito) {
  const auto& dex = core::pokedex::carica();
  ASSERT_GE(dex.voci().size(), 1025u);
  // The entries run in number order with no gap, so index 5 holds number 6.
  for (size_t i = 0; i < dex.voci().size(); ++i) EXPECT_EQ(dex.voci()[i].first, static_cast<long long>(i + 1));
  EXPECT_EQ(*dex.nome(6), "Charizard");
  EXPECT_EQ(*dex.nome(669), "Flabébé");
  EXPECT_EQ(*dex.nome(1025), "Pecharunt");
  // A number outside the list gives a null pointer, not an error, so callers have to check before
  // using the name.
  EXPECT_EQ(dex.nome(0), nullptr);
  EXPECT_EQ(dex.nome(100000), nullptr);
  // Python reads the same object: keys "1".."N" in order, every value a name.
  const auto u = prova::python(
      "import json,sys\n"
      "d = json.load(open(sys.stdin.readline().strip(), encoding='utf-8'))\n"
      "assert list(d) == [str(i) for i in range(1, len(d) + 1)]\n"
      "assert all(isinstance(v, str) and v for v in d.values())\n"
      "print(len(d))\n",
      (core::catalogo::DATA_DIR() / "pokedex_en.json").string() + "\n");
  // A failed assert in the script makes Python exit with a code other than 0.
  EXPECT_EQ(u.codice, 0);
  EXPECT_EQ(core::testo::rifila(u.testo), std::to_string(dex.voci().size()));
  const std::string nota = prova::leggi_file(core::catalogo::DATA_DIR() / "pokedex_en.LICENSE");
  EXPECT_NE(nota.find("MIT License"), std::string::npos);
  EXPECT_NE(nota.find("\"pokemon\" 3.3.1"), std::string::npos);
}

TEST(FileDati, AllenatoriSpedito) {
  const auto doc = core::pokedex::leggi_dati("trainer_jp.json");
  const nlohmann::ordered_json tipi = {{"草", "Grass"},     {"炎", "Fire"},    {"水", "Water"},
                                       {"雷", "Lightning"}, {"超", "Psychic"}, {"闘", "Fighting"},
                                       {"悪", "Darkness"},  {"鋼", "Metal"},   {"フェアリー", "Fairy"}};
  EXPECT_EQ(doc.at("tipi"), tipi);
  ASSERT_TRUE(doc.at("nomi").is_object());
  EXPECT_GE(doc.at("nomi").size(), 24u);
  for (const auto& [k, v] : doc.at("nomi").items()) {
    // Japanese in the key and none in the value: a pair written the wrong way round fails both
    // checks.
    EXPECT_TRUE(scrittura_giapponese(k)) << k;
    // get<std::string> throws on a value of another type, so the test stops here first.
    ASSERT_TRUE(v.is_string()) << k;
    EXPECT_FALSE(scrittura_giapponese(v.get<std::string>())) << k;
    EXPECT_FALSE(v.get<std::string>().empty()) << k;
  }
}

// A data folder of the test's own, given back at the end.
class DatiFinti : public ::testing::Test {
 protected:
  prova::CartellaTemp cartella;
  // The data folder is a setting of the whole process. TearDown runs after a failed ASSERT too, so
  // the next tests find the usual folder again.
  void SetUp() override { core::catalogo::imposta_data_dir(cartella.percorso()); }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }
  void scrivi(const std::string& nome, const std::string& testo) {
    prova::scrivi_file(cartella.percorso() / nome, testo);
  }
};

// When nothing is thrown the fixed text comes back, so a missing error fails the comparison like a
// wrong message. Exceptions of other types are not caught.
std::string errore_di(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Errore& e) {
    return e.what();
  }
  return "nessun errore";
}

TEST_F(DatiFinti, FileNonValidi) {
  const std::string cartella_testo = cartella.percorso().string();
  // The row without a file name must stay first, while the folder is still empty. In the second,
  // column 14 is the closing quote of "Ivysaur", the string found where a colon was due.
  const std::vector<std::tuple<std::string, std::string, std::string>> pokedex = {
      {"", "", "Il file pokedex_en.json non è valido: non si trova in " + cartella_testo},
      {"pokedex_en.json", "{\n \"1\": \"Bulbasaur\",\n \"2\" \"Ivysaur\"\n}",
       "Il file pokedex_en.json non è valido: il JSON si interrompe alla riga 3, colonna 14"},
      {"pokedex_en.json", "[\"Bulbasaur\"]", "Il file pokedex_en.json non è valido: non è un oggetto"},
      {"pokedex_en.json", "{\"01\": \"Bulbasaur\"}",
       "Il file pokedex_en.json non è valido: la chiave «01» non è un numero del Pokédex"},
      {"pokedex_en.json", "{\"1\": 1}", "Il file pokedex_en.json non è valido: il valore di «1» non è un nome"},
      {"pokedex_en.json", "{}", "Il file pokedex_en.json non è valido: non contiene nomi"},
  };
  for (const auto& [nome, testo, atteso] : pokedex) {
    if (!nome.empty()) scrivi(nome, testo);
    EXPECT_EQ(errore_di([] { core::pokedex::carica(); }), atteso) << testo;
  }
  // After the failed loads a good file is read normally. It also shows that the numbers need not
  // start at 1 or be contiguous; only the shipped file is held to that.
  scrivi("pokedex_en.json", "{\"6\": \"Charizard\"}");
  EXPECT_EQ(*core::pokedex::carica().nome(6), "Charizard");

  // The last text is 10 characters long, so the break is reported one past its end, at column 11.
  const std::vector<std::pair<std::string, std::string>> allenatori = {
      {"{\"nomi\": {}}", "Il file trainer_jp.json non è valido: manca la chiave «tipi»"},
      {"{\"nomi\": [], \"tipi\": {}}", "Il file trainer_jp.json non è valido: «nomi» non è un oggetto"},
      {"{\"nomi\": {}, \"tipi\": {\"炎\": null}}",
       "Il file trainer_jp.json non è valido: il valore di «炎» in «tipi» non è un testo"},
      {"{\"nomi\": {", "Il file trainer_jp.json non è valido: il JSON si interrompe alla riga 1, colonna 11"},
  };
  for (const auto& [testo, atteso] : allenatori) {
    scrivi("trainer_jp.json", testo);
    // The name asked for is in none of these files: the error has to come from checking the file,
    // not from a failed lookup.
    EXPECT_EQ(errore_di([] { nome_allenatore("ボスの指令"); }), atteso) << testo;
  }
}

// localizza on the job store of the CardTrader tests: the fake TCGdex's Japanese set SV2a and the
// recorded western sets, with CardTrader rows of the test's own.
class Localizza : public prova::ScenarioCT {
 protected:
  void SetUp() override {
    // Three CardTrader expansions point at jp-SV2a, of which only 9001 gives the clean name;
    // jp-SV1S has none, so it falls to the romanisation. Card 025 has a reverse and a normal
    // blueprint, and its name must lose "(151)". The 9004 and 9103 rows belong to a western set,
    // which must not change. The Italian names are planted to be cleared.
    db.exec(
        "INSERT INTO serie (id, nome, regione, ordine) VALUES ('jp-BW', 'ブラック&ホワイト', 'JP', 9);"
        "INSERT INTO espansioni (id, serie_id, nome_en, nome_it, regione) VALUES "
        " ('jp-SV1S', 'jp-SV', 'スカーレットex', 'Scarlatto ex', 'JP');"
        "INSERT INTO carte (id, espansione_id, numero, nome_en, nome_locale, nome_it, regione) VALUES "
        " ('jp-SV2a-230', 'jp-SV2a', '230', '基本炎エネルギー', '基本炎エネルギー', 'Energia Fuoco', 'JP');"
        "UPDATE carte SET nome_it = 'Pikachu it' WHERE id = 'jp-SV2a-025';"
        // The fake's short card lists carry no dexId: these are the recorded cards' own.
        "UPDATE carte SET dex_id = 1 WHERE id = 'jp-SV2a-001';"
        "UPDATE carte SET dex_id = 25 WHERE id = 'jp-SV2a-025';"
        "UPDATE carte SET dex_id = 6 WHERE id = 'jp-SV2a-201';"
        "INSERT INTO ct_expansions (id, code, name, espansione_id, variante, conferma) VALUES "
        " (9001, 'sv2a', 'Pokémon Card 151 | JP', 'jp-SV2a', NULL, 'auto'),"
        " (9002, 'sv2ab', 'Pokémon Card 151 Collection - Reverse Holo', 'jp-SV2a', NULL, 'auto'),"
        " (9003, 'sv2ar', '151', 'jp-SV2a', 'reverse', 'auto'),"
        " (9004, 'bs', 'Base Set Unlimited', 'base1', NULL, 'auto');"
        "INSERT INTO ct_blueprints (id, expansion_id, name, version) VALUES "
        " (9101, 9003, 'Pikachu Reverse (Master Ball)', NULL),"
        " (9102, 9001, 'Pikachu (151)', NULL),"
        " (9103, 9004, 'Alakazam', NULL);"
        "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma) VALUES "
        " (9101, 'carta', 'jp-SV2a-025', 'reverse_masterball', 'auto'),"
        " (9102, 'carta', 'jp-SV2a-025', 'normal', 'auto'),"
        " (9103, 'carta', 'base1-1', 'normal', 'auto');");
  }

  std::string occidentali() {
    // Whole rows are taken, so a change in a column other than the names is seen as well.
    return sql(
        "SELECT * FROM serie WHERE regione = 'INT' ORDER BY id;"
        "SELECT * FROM espansioni WHERE regione = 'INT' ORDER BY id;"
        "SELECT * FROM carte WHERE regione = 'INT' ORDER BY id;");
  }
  // quote() prints a null as NULL and an empty text as '', which would otherwise look the same.
  std::string nomi() {
    return sql(
        "SELECT id, nome FROM serie WHERE regione <> 'INT' ORDER BY id;"
        "SELECT id, nome_locale, nome_en, quote(nome_it) FROM espansioni WHERE regione <> 'INT' ORDER BY id;"
        "SELECT id, nome_locale, nome_en, quote(nome_it) FROM carte WHERE regione <> 'INT' ORDER BY id;");
  }
};

TEST_F(Localizza, NomiLeggibiliDueVolte) {
  const std::string prima = occidentali();
  // Without western cards the comparisons with prima would hold for nothing.
  ASSERT_NE(sql("SELECT count(*) FROM carte WHERE regione = 'INT'"), "0");

  const auto stats = localizza(db);
  // The five cards are counted once each: 025 from its blueprint, 173 romanised because the
  // dictionary lacks it, and 001, 201 and 230 under carte_dex, which therefore includes the
  // dictionary's energy. Series have no count.
  const std::map<std::string, long long> attese = {
      {"set_ct", 1}, {"set_romaji", 1}, {"carte_ct", 1}, {"carte_dex", 3}, {"carte_romaji", 1}};
  EXPECT_EQ(stats, attese);
  EXPECT_EQ(nomi(),
            "jp-BW|Burakku & Howaito\n"
            "jp-SV|Scarlet & Violet\n"
            "jp-SV1S|スカーレットex|Sukaaretto Ex|NULL\n"
            "jp-SV2a|ポケモンカード151|Pokémon Card 151|NULL\n"
            "jp-SV2a-001|フシギダネ|Bulbasaur|NULL\n"
            "jp-SV2a-025|ピカチュウ|Pikachu|NULL\n"
            "jp-SV2a-173|マサキの転送|Masaki No Tensou|NULL\n"
            "jp-SV2a-201|リザードンex|Charizard ex|NULL\n"
            "jp-SV2a-230|基本炎エネルギー|Basic Fire Energy|NULL");
  EXPECT_EQ(sql("SELECT count(*) FROM carte WHERE regione <> 'INT' AND updated_at IS NULL"), "0");
  EXPECT_EQ(occidentali(), prima);

  const std::string una = nomi();
  // The second run gives the same counts, so cards and sets already named are worked out again
  // rather than skipped.
  EXPECT_EQ(localizza(db), attese);
  EXPECT_EQ(nomi(), una);
  EXPECT_EQ(occidentali(), prima);
}

TEST_F(Localizza, UnFileRottoNonLasciaNulla) {
  // The trainer file is read for the first card that reaches the dictionary, after the series and
  // sets were written: the whole step goes back.
  prova::CartellaTemp dati;
  // The good Pokédex is copied before the folder is changed, while DATA_DIR still points at the
  // source; it leaves the trainer file as the only cause of the first error.
  fs::copy_file(core::catalogo::DATA_DIR() / "pokedex_en.json", dati.percorso() / "pokedex_en.json");
  prova::scrivi_file(dati.percorso() / "trainer_jp.json", "{\"nomi\": {}}");
  const std::string prima = sql(".dump serie espansioni carte");
  core::catalogo::imposta_data_dir(dati.percorso());
  EXPECT_EQ(errore_di([&] { localizza(db); }), "Il file trainer_jp.json non è valido: manca la chiave «tipi»");
  prova::CartellaTemp vuota;
  core::catalogo::imposta_data_dir(vuota.percorso());
  EXPECT_EQ(errore_di([&] { localizza(db); }),
            "Il file pokedex_en.json non è valido: non si trova in " + vuota.percorso().string());
  core::catalogo::imposta_data_dir(std::nullopt);
  // One dump taken before both failures is enough: neither the late error nor the early one may
  // leave a row changed.
  EXPECT_EQ(sql(".dump serie espansioni carte"), prima);
}

}  // namespace
