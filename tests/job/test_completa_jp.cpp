// The Japanese completion after CardTrader's staging, on a job store filled from the fake TCGdex:
// the name and number rules on tables, the vintage sets of the data file, the links by name, the
// cards made from blueprints (run twice), the logos against a fake host, and the shipped data file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/catalogo.h"
#include "core/errore.h"
#include "job/completa_jp.h"
#include "job/importers/cardtrader_abbina.h"
#include "tests/job/scenario_ct.h"
#include "tests/peers/fake_loghi.h"

using namespace core::completa_jp;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Mew stands under both 151 and 9151 so that a test can pin which number a repeated name gets:
// _dex_da_nome("Mew") must give 9151. Venusaur and Pidgey are absent on purpose of the card test,
// where a name without a Pokédex number ends up in another category.
const char* POKEDEX = R"({"1": "Bulbasaur", "4": "Charmander", "6": "Charizard", "25": "Pikachu", "26": "Raichu",
  "122": "Mr. Mime", "150": "Mewtwo", "151": "Mew", "669": "Flabébé", "9151": "Mew"})";

// A data folder of the test's own: the Pokédex and a small jp_storici.json.
class DatiProva {
 public:
  // The destructor's body runs before this member is destroyed, so the global data folder is
  // already reset when the folder object goes.
  prova::CartellaTemp cartella;
  DatiProva() {
    prova::scrivi_file(cartella.percorso() / FILE_POKEDEX, POKEDEX);
    core::catalogo::imposta_data_dir(cartella.percorso());
  }
  // Both settings are global to the process and would leak into the next test. The asset folder is
  // reset here too, although only a logo test sets it.
  ~DatiProva() {
    core::catalogo::imposta_data_dir(std::nullopt);
    core::catalogo::imposta_asset_dir(std::nullopt);
  }
  void storici(const json& j) { prova::scrivi_file(cartella.percorso() / FILE_STORICI, j.dump(1)); }
};

// Builds an entry of espansioni with all eight keys. data and tot are null, which the reader
// accepts, while a key left out is an error; the two lists default to empty arrays and not to
// null.
json set_storico(const std::string& id, const std::string& serie, const std::string& nome_en,
                 std::vector<std::string> nomi_ct = {}, std::vector<std::string> loghi = {}) {
  return {{"id", id},
          {"serie", serie},
          {"nome_en", nome_en},
          {"nome_ja", nome_en + " (ja)"},
          {"data", nullptr},
          {"tot", nullptr},
          {"nomi_ct", std::move(nomi_ct)},
          {"loghi", std::move(loghi)}};
}

// Sets just the three fields that the number cases vary; the others keep their defaults.
core::importers::cardtrader_staging::BlueprintCT blueprint(std::optional<std::string> numero,
                                                           std::optional<std::string> versione, std::string nome) {
  core::importers::cardtrader_staging::BlueprintCT b;
  b.collector_number = std::move(numero);
  b.version = std::move(versione);
  b.name = std::move(nome);
  return b;
}

// The key drops accents, spaces, punctuation, the leading "Pokémon TCG:", the word JP and what
// follows a bar. JP goes only as a whole word, so "JPN Set" keeps its letters, but "and" goes even
// inside a word: "Sandile JP" loses it and leaves "sile". That is how "Sun & Moon" and "Sun and
// Moon" can share one key.
TEST(RegoleJP, ChiaveDelNome) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Pokémon TCG: Expansion Pack Japanese", "expansionpack"},
      {"Scarlet & Violet", "scarletviolet"},
      {"Jungle | JP", "jungle"},
      {"Team Rocket | Gym", "teamrocket"},
      {"Fossil (JP)", "fossil"},
      {"Café Jp Set", "cafeset"},
      {"JPN Set", "jpnset"},
      {"Sandile JP", "sile"},
  };
  for (const auto& [nome, chiave] : casi) EXPECT_EQ(_norm(nome), chiave) << nome;
}

// JP counts in either case and in the middle of a name, but only as a whole word with something
// before it: "Jungle jp Promo" is Japanese, "JP Jungle" and "Jumpluff" are not.
TEST(RegoleJP, NomeCheSiDichiaraGiapponese) {
  const std::vector<std::pair<std::string, bool>> casi = {
      {"Base Set Japanese", true}, {"Jungle JP", true},  {"Jungle jp Promo", true}, {"Fossil (JP)", true},
      {"Fossil | JP", true},       {"JP Jungle", false}, {"Jumpluff", false},       {"Base Set", false},
  };
  for (const auto& [nome, atteso] : casi) EXPECT_EQ(_giapponese(nome), atteso) << nome;
}

TEST(RegoleJP, NumeroStampato) {
  struct Caso {
    std::optional<std::string> numero, versione;
    std::string nome;
    std::optional<std::string> atteso;
  };
  // The collector number is tried first, then the version, then the name: an empty number with
  // version "025/080" gives "025", and "Pikachu 58/102" gives "58" from the name alone. Leading
  // zeros and letters stay, spaces go. A "No." in the version vetoes even a plain collector
  // number, as with 150 and "No.150". Four digits before the slash, or a prefix such as "v.", give
  // no number.
  const std::vector<Caso> casi = {
      {"012/080", std::nullopt, "Charmander", "012"},
      {"SV012", std::nullopt, "Charizard ex", "SV012"},
      {"150", "No.150", "Mewtwo", std::nullopt},
      {"No. 7", std::nullopt, "Squirtle", std::nullopt},
      {"", "025/080", "Pikachu", "025"},
      {std::nullopt, std::nullopt, "Pikachu 58/102", "58"},
      {" 12a /80 ", std::nullopt, "Pikachu", "12a"},
      {std::nullopt, "1234/56", "Mew", std::nullopt},
      {std::nullopt, "v.12/80", "Mew", std::nullopt},
      {std::nullopt, std::nullopt, "Pikachu", std::nullopt},
  };
  for (const auto& c : casi)
    EXPECT_EQ(_numero(blueprint(c.numero, c.versione, c.nome)), c.atteso)
        << c.numero.value_or("-") << " " << c.versione.value_or("-") << " " << c.nome;
}

// Only a bracket at the end of the name is cut, and only when it holds a number with a slash or
// exactly a holo marking. "(Promo)" and "(Holographic)" are part of the name and stay, and so does
// "(Holo)" at the start. Runs of spaces shrink to one.
TEST(RegoleJP, NomeDellaCarta) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Pikachu (Holo)", "Pikachu"},
      {"Charizard (012/080)", "Charizard"},
      {"Lugia (SV012/ SV)", "Lugia"},
      {"Mew (Reverse Holo)", "Mew"},
      {"Dark  Raichu   (holo) ", "Dark Raichu"},
      {"Eevee (Promo)", "Eevee (Promo)"},
      {"Snorlax (Holographic)", "Snorlax (Holographic)"},
      {"(Holo) Pikachu", "(Holo) Pikachu"},
  };
  for (const auto& [nome, atteso] : casi) EXPECT_EQ(_pulisci_nome(nome), atteso) << nome;
}

// The species is found as a whole name inside the card's name, with words before or after it
// ignored: "Dark Charizard" and "Charizard VMAX" both give 6, and "Mewtwo ex" gives 150 and not a
// Mew number. A suffix alone, such as "VMAX", gives none.
TEST(RegoleJP, NumeroDelPokedex) {
  DatiProva dati;
  const std::vector<std::pair<std::string, std::optional<long long>>> casi = {
      {"Charizard VMAX", 6},  {"Pikachu V", 25},
      {"Mewtwo ex", 150},     {"Mr. Mime", 122},
      {"Flabébé", 669},       {"Dark Charizard", 6},
      {"Charizard Star", 6},  {"Raichu LV.X", 26},
      {"Mew", 9151},          {"Professor's Research", std::nullopt},
      {"VMAX", std::nullopt},
  };
  for (const auto& [nome, atteso] : casi) EXPECT_EQ(_dex_da_nome(nome), atteso) << nome;

  // The map follows the data folder it was read from.
  fs::create_directories(dati.cartella.percorso() / "altro");
  // Squirtle is missing from the first file, so getting 7 proves that the new folder's file was
  // read and not a map kept from the earlier lookups.
  prova::scrivi_file(dati.cartella.percorso() / "altro" / FILE_POKEDEX, R"({"7": "Squirtle"})");
  core::catalogo::imposta_data_dir(dati.cartella.percorso() / "altro");
  EXPECT_EQ(_dex_da_nome("Squirtle"), 7);
  // A folder without the file must raise an error that names that folder, not fall back on the map
  // read before.
  core::catalogo::imposta_data_dir(dati.cartella.percorso() / "manca");
  try {
    _dex_da_nome("Squirtle");
    ADD_FAILURE() << "nessun errore";
  } catch (const core::Errore& e) {
    EXPECT_EQ(e.what(),
              "Il file pokedex_en.json non è valido: non si trova in " + (dati.cartella.percorso() / "manca").string());
  }
}

// The links and cards are tested on a scenario where ScenarioCT supplies the store, the fake
// CardTrader and its client, and dati supplies the two data files. A test loads the catalogue with
// catalogo_ct or staging before it runs the completion steps.
class CompletaJP : public prova::ScenarioCT {
 protected:
  DatiProva dati;

  void SetUp() override {
    // Category 73 holds the single cards. Blueprints in 74, such as 3299 and 3091, must never
    // become cards.
    fake.imposta_categorie(json::array({{{"id", 73}, {"name", "Pokémon Singles"}, {"game_id", 5}},
                                        {{"id", 74}, {"name", "Booster Box Cases"}, {"game_id", 5}}}));
    // The nomi_ct lists drive the links by name. "Base Set" is listed for jp-PMCG2 although it is
    // a western set's name, and "Sun and Moon" is spelt unlike CardTrader's "Sun & Moon" so that
    // the link depends on the name key. jp-SV2a is already in the store, with names that must win
    // over the ones given here.
    dati.storici({{"serie", {{"jp-PMCG", {"Pokémon Card Game", 1}}, {"jp-SV", {"Scarlet & Violet", 12}}}},
                  {"espansioni",
                   {set_storico("jp-PMCG1", "jp-PMCG", "Expansion Pack", {"Expansion Pack JP"}),
                    set_storico("jp-PMCG2", "jp-PMCG", "Pokémon Jungle", {"Jungle", "Base Set"}),
                    set_storico("jp-PMCG3", "jp-PMCG", "Mystery of the Fossils", {"Sun and Moon"}),
                    {{"id", "jp-SV2a"},
                     {"serie", "jp-SV"},
                     {"nome_en", "Pokémon Card 151"},
                     {"nome_ja", "ポケモンカード151 (dal file)"},
                     {"data", "2023-06-16"},
                     {"tot", 165},
                     {"nomi_ct", json::array()},
                     {"loghi", json::array()}}}},
                  {"solo_cardtrader", {"Sun & Moon"}}});
  }

  static json esp(long long id, const std::string& code, const std::string& name) {
    return {{"id", id}, {"game_id", 5}, {"code", code}, {"name", name}};
  }
  // Keys in extra replace those already set, and whole: a fixed_properties given there drops the
  // number from the argument, which is why blueprint 3201 repeats its collector_number. With an
  // empty number the blueprint has no fixed_properties at all.
  static json bp(long long id, const std::string& nome, const std::string& numero = "", json extra = json::object()) {
    json b = {{"id", id}, {"category_id", 73}, {"name", nome}};
    if (!numero.empty()) b["fixed_properties"] = {{"collector_number", numero}};
    for (const auto& [k, v] : extra.items()) b[k] = v;
    return b;
  }

  // CardTrader's side of the scenario: vintage sets by code alias, by name, a new set and its
  // reverse-holo twin, and what must stay unlinked.
  void catalogo_ct() {
    fake.imposta_espansioni(json::array({
        esp(301, "1ep", "Base Set"),              // alias to jp-PMCG1, a western name it does not list
        esp(302, "jun", "Jungle"),                // alias to jp-PMCG2, listed
        esp(303, "myf", "XY | JP"),               // alias to jp-PMCG3, a western name but Japanese
        esp(304, "hgs", "Base Set"),              // alias to a missing set: unlinked, western name
        esp(305, "trr", "Base Set Japanese"),     // the same name declared Japanese
        esp(306, "exma", "Sun & Moon"),           // western name, Japanese by the data file
        esp(307, "zzj", "Mystery Box Japanese"),  // unknown, with single cards: a new set
        esp(308, "zzr", "Mystery Box Japanese - Reverse Holo"),
        esp(309, "zzb", "Binder Japanese"),  // no single cards
        esp(310, "pcj", "Pokemon Center Japanese"),
        esp(311, "zzk", "Promo Card Pack | JP - Reverse Holo"),
    }));
    // Each blueprint takes a different road to its card id. 3201 and 3202 have plain numbers; 3203
    // has a number that its "No.150" version cancels; 3204 and 3207 have none; 3206 has it in the
    // version. 3205 shares number 012 with 3201 as a first edition, so it must join that card
    // without replacing its picture or its external id.
    fake.imposta_blueprints(
        302,
        json::array({
            bp(3201, "Charmander", "012/080",
               {{"image_url", "https://img.example/3201.jpg"},
                {"card_market_ids", {111}},
                {"fixed_properties", {{"collector_number", "012/080"}, {"pokemon_rarity", "Common"}}}}),
            bp(3202, "Charizard ex", "SV012"),
            bp(3203, "Mewtwo", "150", {{"version", "No.150"}}),
            bp(3204, "Professor's Research"),
            bp(3205, "Charmander", "012/080",
               {{"version", "1st Edition"}, {"image_url", "https://img.example/3205.jpg"}, {"card_market_ids", {222}}}),
            bp(3206, "Pikachu (Holo)", "", {{"version", "025/080"}}),
            bp(3207, "Grass Energy"),
            {{"id", 3299}, {"category_id", 74}, {"name", "Jungle Booster Box"}},
        }));
    // This set already has cards when the completion starts. 3301 finds card 001, 3303 makes a new
    // one, and 3305 is numbered 005 while that id belongs to the card 5a, so it needs an id made
    // from its blueprint. Ivysaur has no number and ends with neither card nor link.
    fake.imposta_blueprints(303, json::array({bp(3301, "Bulbasaur", "001/048"), bp(3302, "Ivysaur"),
                                              bp(3303, "Venusaur", "003/048"), bp(3305, "Pidgey", "005")}));
    fake.imposta_blueprints(307, json::array({bp(3071, "Pikachu", "001/010")}));
    // In the reverse-holo twin, 3081 must become a reverse print of the card that 3071 makes.
    // Raichu has no number and gets no card.
    fake.imposta_blueprints(308, json::array({bp(3081, "Pikachu", "001/010"), bp(3082, "Raichu")}));
    // With nothing but a binder inside, the expansion stays unlinked and no set is made for it,
    // although its name says Japanese.
    fake.imposta_blueprints(309, json::array({{{"id", 3091}, {"category_id", 74}, {"name", "Binder"}}}));
    fake.imposta_blueprints(310, json::array({bp(3101, "Pikachu", "001")}));
    fake.imposta_blueprints(311, json::array({bp(3111, "Pikachu", "001")}));
  }

  // Both cards are in the store before abbina_tutto or completa_carte runs, so jp-PMCG3 is never
  // an empty set for the completion. The value 'x' in updated_at is a filler that no check reads.
  void staging() {
    core::importers::cardtrader_staging::import_blueprints(db, client);
    // jp-PMCG3 already has two cards; the id jp-PMCG3-005 is taken by a card numbered 5a.
    db.exec(
        "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, regione, updated_at) VALUES "
        "('jp-PMCG3-001', 'jp-PMCG3', '001', 1, 'Bulbasaur', 'JP', 'x'), "
        "('jp-PMCG3-005', 'jp-PMCG3', '5a', 5, 'Zubat', 'JP', 'x')");
  }
};

TEST_F(CompletaJP, CreaStoricheRiempieSoloIlMancante) {
  // The scenario's own set has its date and total emptied to give crea_storiche something to fill,
  // while its names are kept in prima for comparison.
  db.exec("UPDATE espansioni SET data_uscita = NULL, tot_carte = NULL WHERE id = 'jp-SV2a'");
  const std::string prima = sql("SELECT id, nome_en, nome_locale, serie_id FROM espansioni WHERE id = 'jp-SV2a'");
  ASSERT_EQ(sql("SELECT count(*) FROM serie WHERE id = 'jp-SV'"), "1");
  // Only sets that were added are counted: the file has four entries, but jp-SV2a existed and was
  // just filled in.
  EXPECT_EQ(crea_storiche(db), 3);
  EXPECT_EQ(sql("SELECT id, serie_id, nome_en, nome_locale, regione, quote(data_uscita), quote(tot_carte) "
                "FROM espansioni WHERE id LIKE 'jp-PMCG%' ORDER BY id"),
            "jp-PMCG1|jp-PMCG|Expansion Pack|Expansion Pack (ja)|JP|NULL|NULL\n"
            "jp-PMCG2|jp-PMCG|Pokémon Jungle|Pokémon Jungle (ja)|JP|NULL|NULL\n"
            "jp-PMCG3|jp-PMCG|Mystery of the Fossils|Mystery of the Fossils (ja)|JP|NULL|NULL");
  // An existing set keeps its names and only gets what was empty.
  EXPECT_EQ(sql("SELECT id, nome_en, nome_locale, serie_id FROM espansioni WHERE id = 'jp-SV2a'"), prima);
  EXPECT_EQ(sql("SELECT data_uscita, tot_carte FROM espansioni WHERE id = 'jp-SV2a'"), "2023-06-16|165");
  // The file names only jp-PMCG and jp-SV. The other six are the fixed series, which are present
  // whether or not the file mentions them.
  EXPECT_EQ(sql("SELECT id, nome, regione, ordine FROM serie WHERE id LIKE 'jp-%' ORDER BY ordine, id"),
            "jp-PMCG|Pokémon Card Game|JP|1\n"
            "jp-ADV|ADV|JP|5\n"
            "jp-PCG|PCG|JP|6\n"
            "jp-XY|XY|JP|8\n"
            "jp-XYb|XY BREAK|JP|9\n"
            "jp-SM|Sun & Moon|JP|10\n"
            "jp-S|Sword & Shield|JP|11\n"
            "jp-SV|Scarlet & Violet|JP|12");
  // A fixed series that exists is left as it is.
  db.exec("UPDATE serie SET nome = 'XY giapponese', ordine = 3 WHERE id = 'jp-XY'");
  // Taken after the manual rename, so the second run must leave both the changed name and the
  // changed order alone, as well as add nothing.
  const std::string righe = dump("serie espansioni");
  EXPECT_EQ(crea_storiche(db), 0);
  EXPECT_EQ(dump("serie espansioni"), righe);
}

TEST_F(CompletaJP, FileDatiNonValido) {
  struct Caso {
    std::optional<std::string> testo;  // none: no file
    std::string motivo;
  };
  const json buono = set_storico("jp-PMCG1", "jp-PMCG", "Expansion Pack");
  // The same key holds null in the valid entry. Removing it shows that null is a value the file
  // may have, but a missing key is not.
  json senza_tot = buono;
  senza_tot.erase("tot");
  // Positions in the messages count from 1. In the broken JSON the second line has two spaces, the
  // quoted key up to column 14, the colon, a space, the bracket at 17 and the wrong brace at 18.
  // In the same way "voce 2" is the second entry of the list.
  const std::vector<Caso> casi = {
      {std::nullopt, "non si trova in " + dati.cartella.percorso().string()},
      {"{\"serie\": {},\n  \"espansioni\": [}", "il JSON si interrompe alla riga 2, colonna 18"},
      {"[]", "non è un oggetto JSON"},
      {R"({"serie": {}})", "manca la chiave espansioni"},
      {R"({"serie": {"jp-X": ["X"]}, "espansioni": []})", "la serie jp-X non è [nome, ordine]"},
      {json{{"serie", json::object()}, {"espansioni", {buono, senza_tot}}}.dump(),
       "manca la chiave tot nella voce 2 di espansioni"},
      {json{{"serie", json::object()}, {"espansioni", {buono}}, {"loghi_id", {{"jp-PMCG1", "x"}}}}.dump(),
       "loghi_id di jp-PMCG1 non è una lista"},
  };
  const std::string prima = dump("serie espansioni ct_expansions");
  for (const auto& c : casi) {
    // SetUp wrote a good file, so it has to go first, or the case without a file would read that
    // one and raise nothing.
    fs::remove(dati.cartella.percorso() / FILE_STORICI);
    if (c.testo) prova::scrivi_file(dati.cartella.percorso() / FILE_STORICI, *c.testo);
    const std::string atteso = "Il file jp_storici.json non è valido: " + c.motivo;
    // These three entry points each read the file themselves, so each must fail with the same
    // message. The dump at the end checks that none wrote anything before failing.
    for (const auto& passo : std::vector<std::function<void()>>{[&] { crea_storiche(db); }, [&] { abbina_nomi(db); },
                                                                [&] { abbina_tutto(db); }}) {
      try {
        passo();
        ADD_FAILURE() << "nessun errore: " << c.motivo;
      } catch (const core::Errore& e) {
        EXPECT_EQ(e.what(), atteso);
      }
    }
  }
  EXPECT_EQ(dump("serie espansioni ct_expansions"), prima);
}

TEST_F(CompletaJP, EspansioniCollegatePerNome) {
  catalogo_ct();
  core::importers::cardtrader_staging::import_blueprints(db, client);
  crea_storiche(db);
  // The matching by code has to run first, because abbina_nomi completes its links and works on
  // what it leaves.
  EXPECT_EQ(core::importers::cardtrader_staging::match_expansions(db), 3);
  const auto s = abbina_nomi(db);
  EXPECT_EQ(s.per_nome, 4);
  EXPECT_EQ(s.nuove, 1);
  // 301 ends at base1 and not at the Japanese set of its code. 304 and 305 carry the same set
  // name, but only 305 says Japanese, so only it reaches jp-PMCG2 through the listed "Base Set".
  // 306 reaches jp-PMCG3 through solo_cardtrader and the shared name key. 311 is recognised as a
  // reverse printing, yet has no plain set to attach to, so it keeps a variant without a link.
  const std::string collegamenti =
      "301|base1||auto\n"
      "302|jp-PMCG2||auto\n"
      "303|jp-PMCG3||auto\n"
      "304|||\n"
      "305|jp-PMCG2||auto\n"
      "306|jp-PMCG3||auto\n"
      "307|jp-ct307||auto\n"
      "308|jp-ct307|reverse|auto\n"
      "309|||\n"
      "310|||\n"
      "311||reverse|";
  EXPECT_EQ(sql("SELECT id, espansione_id, variante, conferma FROM ct_expansions ORDER BY id"), collegamenti);
  // The new set's id is jp-ct plus the CardTrader expansion id, so the same expansion leads back
  // to the same set on every run. Its name loses the word Japanese.
  EXPECT_EQ(sql("SELECT id, serie_id, codice, nome_en, regione FROM espansioni WHERE id LIKE 'jp-ct%'"),
            "jp-ct307|jp-altre|zzj|Mystery Box|JP");
  EXPECT_EQ(sql("SELECT id, nome, regione, ordine FROM serie WHERE id = 'jp-altre'"),
            "jp-altre|Altri set giapponesi|JP|99");

  // The next night the code matching clears the links made by name, and they come back alike.
  core::importers::cardtrader_staging::import_blueprints(db, client);
  crea_storiche(db);
  core::importers::cardtrader_staging::match_expansions(db);
  const auto s2 = abbina_nomi(db);
  EXPECT_EQ(s2.per_nome, 4);
  // The set made on the first run is found again by the second, so 307 is linked without a second
  // set being created.
  EXPECT_EQ(s2.nuove, 0);
  EXPECT_EQ(sql("SELECT id, espansione_id, variante, conferma FROM ct_expansions ORDER BY id"), collegamenti);
  EXPECT_EQ(sql("SELECT count(*) FROM espansioni WHERE id LIKE 'jp-ct%'"), "1");
}

TEST_F(CompletaJP, CarteCreateDaiBlueprintDueVolte) {
  catalogo_ct();
  staging();
  const auto r = abbina_tutto(db);
  // Nine cards are new: six in jp-PMCG2, two in jp-PMCG3 and one in jp-ct307. The map below has
  // twelve rows but abbinate is 11, since 3301 belongs to a card that existed and was linked by
  // the blueprint matching before completa_carte.
  EXPECT_EQ(r.collegate, 7);
  EXPECT_EQ(r.carte.carte_create, 9);
  EXPECT_EQ(r.carte.abbinate, 11);
  EXPECT_EQ(r.carte.espansioni, 3);
  // A prefixed number sorts after the plain ones, SV012 as 1000 + 12 = 1012, and a card with no
  // number gets a dash and 9000. Where the number cannot form the id, the id ends in ct and the
  // blueprint's id. A name with a Pokédex number makes the card Pokemon, "Energy" makes it Energy,
  // and the rest are Trainer, which here includes Venusaur and Pidgey because the test's Pokédex
  // lacks them. The two cards already there keep their empty fields.
  const std::string carte_attese =
      "jp-PMCG2-012|jp-PMCG2|012|12|Charmander|Common|Pokemon|{\"normal\": 1}|JP|https://img.example/3201.jpg|"
      "https://img.example/3201.jpg|4\n"
      "jp-PMCG2-025|jp-PMCG2|025|25|Pikachu||Pokemon|{\"normal\": 1}|JP|||25\n"
      "jp-PMCG2-SV012|jp-PMCG2|SV012|1012|Charizard ex||Pokemon|{\"normal\": 1}|JP|||6\n"
      "jp-PMCG2-ct3203|jp-PMCG2|No.150|150|Mewtwo||Pokemon|{\"normal\": 1}|JP|||150\n"
      "jp-PMCG2-ct3204|jp-PMCG2|—|9000|Professor's Research||Trainer|{\"normal\": 1}|JP|||\n"
      "jp-PMCG2-ct3207|jp-PMCG2|—|9000|Grass Energy||Energy|{\"normal\": 1}|JP|||\n"
      "jp-PMCG3-001|jp-PMCG3|001|1|Bulbasaur||||JP|||\n"
      "jp-PMCG3-003|jp-PMCG3|003|3|Venusaur||Trainer|{\"normal\": 1}|JP|||\n"
      "jp-PMCG3-005|jp-PMCG3|5a|5|Zubat||||JP|||\n"
      "jp-PMCG3-ct3305|jp-PMCG3|005|5|Pidgey||Trainer|{\"normal\": 1}|JP|||\n"
      "jp-ct307-001|jp-ct307|001|1|Pikachu||Pokemon|{\"normal\": 1}|JP|||25";
  const char* righe_carte =
      "SELECT id, espansione_id, numero, numero_ord, nome_en, rarita, categoria, varianti, regione, img_url, "
      "img_url_alt, dex_id FROM carte WHERE espansione_id IN ('jp-PMCG2', 'jp-PMCG3', 'jp-ct307') ORDER BY id";
  EXPECT_EQ(sql(righe_carte), carte_attese);
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_id, variante FROM ct_map WHERE oggetto_tipo = 'carta' ORDER BY 1"),
            "3071|jp-ct307-001|normal\n"
            "3081|jp-ct307-001|reverse\n"
            "3201|jp-PMCG2-012|normal\n"
            "3202|jp-PMCG2-SV012|normal\n"
            "3203|jp-PMCG2-ct3203|normal\n"
            "3204|jp-PMCG2-ct3204|normal\n"
            "3205|jp-PMCG2-012|firstEdition\n"
            "3206|jp-PMCG2-025|normal\n"
            "3207|jp-PMCG2-ct3207|normal\n"
            "3301|jp-PMCG3-001|normal\n"
            "3303|jp-PMCG3-003|normal\n"
            "3305|jp-PMCG3-ct3305|normal");
  // The first edition gives no external id: the card keeps the plain print's.
  EXPECT_EQ(sql("SELECT fonte, id_esterno FROM id_esterni WHERE oggetto_id = 'jp-PMCG2-012' ORDER BY fonte"),
            "cardmarket|111\ncardtrader|3201");
  // The total counts the cards in the set, old ones included: jp-PMCG3 has two from staging and
  // two new, so 4.
  EXPECT_EQ(sql("SELECT id, tot_stampate FROM espansioni WHERE id IN ('jp-PMCG2', 'jp-PMCG3', 'jp-ct307') "
                "ORDER BY id"),
            "jp-PMCG2|6\njp-PMCG3|4\njp-ct307|1");
  // Of the sets in the data file only jp-PMCG1 is still without cards, because expansion 301,
  // whose code points to it, was linked to base1.
  EXPECT_EQ(resoconto(db), (std::vector<std::string>{"jp-PMCG1 Expansion Pack"}));

  // A second night creates nothing, and the blueprint matching, which now finds the cards first,
  // leaves the first edition a print of its own: the plain print keeps its ids and picture.
  const char* chiavi_carte =
      "SELECT id, espansione_id, numero, numero_ord, nome_en, rarita, categoria, dex_id FROM carte "
      "WHERE espansione_id IN ('jp-PMCG2', 'jp-PMCG3', 'jp-ct307') ORDER BY id";
  // Only columns that identify and classify a card are taken; pictures and print variants are left
  // out of this comparison.
  const std::string prima = sql(chiavi_carte);
  const auto r2 = abbina_tutto(db);
  EXPECT_EQ(r2.carte.carte_create, 0);
  EXPECT_EQ(r2.carte.espansioni, 0);
  EXPECT_EQ(sql(righe_carte), carte_attese);
  EXPECT_EQ(sql("SELECT variante FROM ct_map WHERE blueprint_id = 3205"), "firstEdition");
  EXPECT_EQ(sql("SELECT fonte, id_esterno FROM id_esterni WHERE oggetto_id = 'jp-PMCG2-012' ORDER BY fonte"),
            "cardmarket|111\ncardtrader|3201");
  // Without any automatic link, every blueprint finds its card by number or by its -ct id.
  db.exec("DELETE FROM ct_map WHERE conferma = 'auto'");
  // Run alone, without the blueprint matching before it, completa_carte has to find every card by
  // itself. It now links all twelve, 3301 included, where the first run had 11.
  const auto s = completa_carte(db);
  EXPECT_EQ(s.carte_create, 0);
  EXPECT_EQ(s.abbinate, 12);
  EXPECT_EQ(sql(chiavi_carte), prima);
  // These are the ones easiest to get wrong: two ids made from the blueprint, a first edition on a
  // shared card, and number 005, which must return to its own card and not to the 5a card holding
  // the id jp-PMCG3-005.
  EXPECT_EQ(sql("SELECT blueprint_id, oggetto_id, variante FROM ct_map WHERE blueprint_id IN (3203, 3204, 3205, 3305) "
                "ORDER BY 1"),
            "3203|jp-PMCG2-ct3203|normal\n"
            "3204|jp-PMCG2-ct3204|normal\n"
            "3205|jp-PMCG2-012|firstEdition\n"
            "3305|jp-PMCG3-ct3305|normal");
}

TEST_F(CompletaJP, UnErroreAnnullaLaCompletazione) {
  catalogo_ct();
  staging();
  crea_storiche(db);
  core::importers::cardtrader_staging::match_expansions(db);
  abbina_nomi(db);
  core::importers::cardtrader_abbina::match_blueprints(db);
  // The earlier steps are run by hand and their results are part of this snapshot, so the
  // comparison at the end covers only what completa_carte itself did before it failed.
  const std::string prima = dump("carte ct_map id_esterni espansioni");
  // Without the Pokédex the step fails while making cards. It must leave no cards, links, external
  // ids or totals behind, as a half-filled set would be taken for one that already has cards.
  fs::remove(dati.cartella.percorso() / FILE_POKEDEX);
  try {
    completa_carte(db);
    ADD_FAILURE() << "nessun errore";
  } catch (const core::Errore& e) {
    EXPECT_EQ(e.what(), "Il file pokedex_en.json non è valido: non si trova in " + dati.cartella.percorso().string());
  }
  EXPECT_EQ(dump("carte ct_map id_esterni espansioni"), prima);
}

class LoghiJP : public prova::ScenarioCT {
 protected:
  DatiProva dati;
  prova::FakeLoghi host;
  prova::CartellaTemp assets;
  // The folder is only named here, under the scenario's own temporary folder, and not created, so
  // a test can check that loghi makes it.
  fs::path uscita = cartella.percorso() / "loghi_extra";

  std::string url(const std::string& path) const { return host.indirizzo() + path; }
};

TEST_F(LoghiJP, SoloImmaginiVereEUnFilePerSet) {
  // The first four addresses of jp-L1 each fail on one rule: a page instead of an image, 499 bytes
  // where 500 is enough, JPEG bytes declared as PNG, and a path the host does not have. The fifth
  // is exactly 500 bytes and is taken. Parameters and spaces around a content type do not matter,
  // as jp-L2 and jp-L4+ show, and one byte over MASSIMO_LOGO is refused.
  host.imposta("/pagina/l1.png", {200, "text/html; charset=utf-8", std::string(2000, 'h')});
  host.imposta("/corto/l1.png", {200, "image/png", prova::FakeLoghi::png(499)});
  host.imposta("/firma/l1.png", {200, "image/png", prova::FakeLoghi::jpeg(4000)});
  host.imposta("/sito/assets/logos/l1.png", {200, "image/png", prova::FakeLoghi::png(500)});
  host.imposta("/media/l2.webp", {200, "image/webp; charset=binary", prova::FakeLoghi::webp(800)});
  host.imposta("/l3.webp", {200, "image/webp", prova::FakeLoghi::webp(800)});
  host.imposta("/cdn/logos/l4.gif", {200, " image/gif ", prova::FakeLoghi::gif(900)});
  host.imposta("/grande/l5.png", {200, "image/png", prova::FakeLoghi::png(MASSIMO_LOGO + 1)});
  host.imposta("/logos/ct901.jpg", {200, "image/jpeg", prova::FakeLoghi::jpeg(700)});
  // Addresses can come from three places: the set's own list, loghi_id by set id, and
  // loghi_cardtrader by CardTrader name. The first and last have to be resolved to a set id, and
  // jp-L1 appears in two of them to show which one wins.
  dati.storici(
      {{"serie", json::object()},
       {"espansioni",
        {set_storico("jp-L1", "jp-PMCG", "Uno", {},
                     {url("/pagina/l1.png"), url("/corto/l1.png"), url("/firma/l1.png"), url("/manca/l1.png"),
                      url("/sito/assets/logos/l1.png")}),
         set_storico("jp-L2", "jp-PMCG", "Due", {}, {url("/media/l2.webp")}),
         set_storico("jp-L3", "jp-PMCG", "Tre", {}, {url("/l3.webp")}), set_storico("jp-L6", "jp-PMCG", "Sei")}},
       {"loghi_id",
        {{"jp-L1", {url("/altro/l1.png")}},
         {"jp-L4+", {url("/cdn/logos/l4.gif")}},
         {"jp-L5", {url("/grande/l5.png")}},
         {"jp-L6", json::array()}}},
       {"loghi_cardtrader",
        {{"Mystery Box Japanese", {url("/logos/ct901.jpg")}}, {"Binder Japanese", {url("/logos/binder.jpg")}}}}});
  // loghi_cardtrader knows only names, so these rows give the set id. The second row is a reverse
  // printing, and its logo must not be used for the set.
  db.exec(
      "INSERT INTO ct_expansions (id, code, name, espansione_id, variante, conferma) VALUES "
      "(901, 'zzj', 'Mystery Box Japanese', 'jp-ct901', NULL, 'auto'), "
      "(902, 'zzb', 'Binder Japanese', 'jp-ct902', 'reverse', 'auto')");
  // The program ships a logo of its own for jp-L3.
  fs::create_directories(assets.percorso() / "loghi");
  prova::scrivi_file(assets.percorso() / "loghi" / "jp-L3.webp", "logo del programma");
  core::catalogo::imposta_asset_dir(assets.percorso());

  const auto candidati = candidati_loghi(db);
  std::vector<std::string> ids;
  for (const auto& [id, _] : candidati) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"jp-L1", "jp-L2", "jp-L3", "jp-L4+", "jp-L5", "jp-ct901"}));
  // Five and not six: the address under loghi_id is ignored because the set's entry has its own
  // list. jp-L6 has two empty lists and is no candidate at all.
  EXPECT_EQ(candidati.at("jp-L1").size(), 5u);

  // Stale files: an older logo under another extension, and one about to be replaced.
  fs::create_directories(uscita);
  // The new logo of jp-L1 is a PNG, so this JPG would otherwise stay beside it and leave the set
  // with two logos.
  prova::scrivi_file(uscita / "jp-L1.jpg", "vecchio");
  prova::scrivi_file(uscita / "jp-L2.webp", "vecchio");
  // Six candidates give four files: jp-L3 is skipped for the logo the program ships, and the only
  // address of jp-L5 is too large. The plus sign of jp-L4+ becomes "plus" in the file name.
  EXPECT_EQ(loghi(db, uscita), 4);
  std::vector<std::string> file;
  for (const auto& f : fs::directory_iterator(uscita)) file.push_back(f.path().filename().string());
  std::sort(file.begin(), file.end());
  EXPECT_EQ(file, (std::vector<std::string>{"jp-L1.png", "jp-L2.webp", "jp-L4plus.gif", "jp-ct901.jpg"}));
  EXPECT_EQ(prova::leggi_file(uscita / "jp-L1.png"), prova::FakeLoghi::png(500));
  EXPECT_EQ(prova::leggi_file(uscita / "jp-L2.webp"), prova::FakeLoghi::webp(800));

  std::vector<std::string> percorsi;
  for (const auto& r : host.richieste()) {
    percorsi.push_back(r.path);
    EXPECT_EQ(r.user_agent, USER_AGENT_LOGHI) << r.path;
  }
  // Addresses are tried one at a time in the listed order, until one is accepted. /l3.webp is
  // absent because a shipped logo spares the request, not just the file.
  EXPECT_EQ(percorsi, (std::vector<std::string>{"/pagina/l1.png", "/corto/l1.png", "/firma/l1.png", "/manca/l1.png",
                                                "/sito/assets/logos/l1.png", "/media/l2.webp", "/cdn/logos/l4.gif",
                                                "/grande/l5.png", "/logos/ct901.jpg"}));
  std::map<std::string, std::string> referer;
  for (const auto& r : host.richieste()) referer[r.path] = r.referer;
  // The referer is the part of the address before the folder that holds the images:
  // /sito/assets/logos/ gives /sito/, while /media/ and /logos/ at the root give the root.
  EXPECT_EQ(referer["/sito/assets/logos/l1.png"], url("/sito/"));
  EXPECT_EQ(referer["/media/l2.webp"], url("/"));
  EXPECT_EQ(referer["/cdn/logos/l4.gif"], url("/cdn/"));
  EXPECT_EQ(referer["/logos/ct901.jpg"], url("/"));

  // A client that names itself keeps its own user agent.
  core::http::Client proprio({.user_agent = "Brivalto-job"});
  // The count is again 4, so logos already in the folder are fetched anew and not skipped.
  EXPECT_EQ(loghi(db, uscita, &proprio), 4);
  EXPECT_EQ(host.richieste().back().user_agent, "Brivalto-job");
}

// An address that refuses the connection and a text that is no address both count as a logo not
// found. Neither may raise an error or leave a partial file, and the missing parent folders are
// still created.
TEST_F(LoghiJP, CartellaCreataEIndirizziIrraggiungibili) {
  dati.storici({{"serie", json::object()},
                {"espansioni",
                 {set_storico("jp-L1", "jp-PMCG", "Uno", {}, {"http://127.0.0.1:1/logo.png", "non un indirizzo"})}}});
  const fs::path profonda = uscita / "a" / "b";
  EXPECT_EQ(loghi(db, profonda), 0);
  EXPECT_TRUE(fs::is_directory(profonda));
  EXPECT_TRUE(fs::is_empty(profonda));
}

// The data file that ships with the program.
class StoriciDistribuiti : public ::testing::Test {
 protected:
  prova::CartellaTemp cartella;
  // Points at the source tree instead of a temporary folder, so these tests fail when the shipped
  // file itself is edited wrongly.
  void SetUp() override { core::catalogo::imposta_data_dir(prova::SORGENTI / "core" / "data"); }
  void TearDown() override { core::catalogo::imposta_data_dir(std::nullopt); }
};

TEST_F(StoriciDistribuiti, HaLaSuaForma) {
  const std::string file = (prova::SORGENTI / "core" / "data" / FILE_STORICI).string();
  // The checks are strict on form: the keys of an entry must come in this order, the totals are
  // whole numbers above zero or null, and each series is either in the file or one of the six
  // fixed ones. The ids are printed in file order for the comparison below.
  const auto u = prova::python(R"(
import json, re, sys
d = json.load(open(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip(), encoding="utf-8"))
assert set(d) <= {"serie", "espansioni", "solo_cardtrader", "loghi_id", "loghi_cardtrader"}, d.keys()
for k, v in d["serie"].items():
    assert k.startswith("jp-") and isinstance(v[0], str) and v[0] and type(v[1]) is int and len(v) == 2, k
chiavi = ["id", "serie", "nome_en", "nome_ja", "data", "tot", "nomi_ct", "loghi"]
fisse = {"jp-XY", "jp-XYb", "jp-ADV", "jp-PCG", "jp-SM", "jp-S"}
for e in d["espansioni"]:
    assert list(e) == chiavi, e
    assert e["serie"] in d["serie"] or e["serie"] in fisse, e
    assert isinstance(e["nome_en"], str) and e["nome_en"], e
    assert isinstance(e["nome_ja"], str) and e["nome_ja"], e
    assert e["data"] is None or re.fullmatch(r"(19|20)\d\d-\d\d-\d\d", e["data"]), e
    assert e["tot"] is None or (type(e["tot"]) is int and e["tot"] > 0), e
    assert e["nomi_ct"] == [] and e["loghi"] == [], e
print(" ".join(e["id"] for e in d["espansioni"]))
)",
                               file + "\n");
  ASSERT_EQ(u.codice, 0) << u.testo;
  std::string attesi;
  const auto aggiungi = [&](const std::string& prefisso, int da, int a) {
    for (int i = da; i <= a; ++i) attesi += (attesi.empty() ? "" : " ") + prefisso + std::to_string(i);
  };
  // The expected ids are written as ranges, in the order of the file: 6 + 4 + 1 + 1 + 5 + 5 + 10 =
  // 32, the number that the next test expects crea_storiche to add. A set added to the file needs
  // both changed.
  aggiungi("jp-PMCG", 1, 6);
  aggiungi("jp-neo", 1, 4);
  aggiungi("jp-VS", 1, 1);
  aggiungi("jp-web", 1, 1);
  aggiungi("jp-E", 1, 5);
  aggiungi("jp-ADV", 1, 5);
  aggiungi("jp-PCG", 1, 10);
  EXPECT_EQ(u.testo, attesi + "\n");
}

TEST_F(StoriciDistribuiti, CreaStoricheSuUnoStoreVuoto) {
  core::Db db = core::db::connect(cartella.file("vuoto.sqlite"));
  EXPECT_EQ(crea_storiche(db), 32);
  EXPECT_EQ(prova::valore_sql(db,
                              "SELECT count(*) FROM espansioni WHERE regione = 'JP' AND serie_id IN "
                              "(SELECT id FROM serie WHERE regione = 'JP')"),
            "32");
  // Ten series: the six fixed ones and the four that only the file defines.
  EXPECT_EQ(prova::valore_sql(db, "SELECT count(*) FROM serie"), "10");
  EXPECT_EQ(prova::valore_sql(db, "SELECT nome_locale FROM espansioni WHERE id = 'jp-PMCG1'"), "拡張パック");
  EXPECT_EQ(crea_storiche(db), 0);
  // Sets without a known date first, then by date.
  const auto r = resoconto(db);
  // Asserted, because the lines below take the first element and the last four, which a shorter
  // list would not have.
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(r.front(), "jp-PMCG5 Leaders' Stadium");
  EXPECT_EQ(std::vector<std::string>(r.end() - 4, r.end()),
            (std::vector<std::string>{"jp-PMCG1 Expansion Pack", "jp-PMCG2 Pokémon Jungle",
                                      "jp-PMCG3 Mystery of the Fossils", "jp-PMCG4 Rocket Gang"}));
}

}  // namespace
