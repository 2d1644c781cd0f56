// Italian names of sealed products: the rules on a table of cases, then the 4,356 real names of
// Cardmarket's sealed catalogue with the Italian set names of TCGdex, against a python3 reference.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/db.h"
#include "core/regex.h"
#include "job/prodotti_it.h"
#include "tests/peers/fake_tcgdex.h"
#include "tests/support/supporto.h"

using namespace core::prodotti_it;
using json = nlohmann::ordered_json;

namespace {

// The same rules in Python's re, written apart from the C++ table.
const char* const RIFERIMENTO = R"PY(
import json, re, sys
TIPI = [
    ('Pok(?:e|é)mon Center Elite Trainer Box', 'Set Allenatore Fuoriclasse Pokémon Center'),
    ('Elite Trainer Box', 'Set Allenatore Fuoriclasse'),
    ('(?:\\d+ )?Elite Trainer Box Case', 'Cassa di Set Allenatore Fuoriclasse'),
    ('Booster Box Case', 'Cassa di box di buste di espansione'),
    ('B(?:oo|OO)ster Bundle Display', 'Espositore di bundle di buste di espansione'),
    ('Booster Display(?: Box)?', 'Display di buste di espansione'),
    ('Booster Box', 'Box di buste di espansione'),
    ('B(?:oo|OO)ster Bundle', 'Bundle di buste di espansione'),
    ('Sleeved Booster', 'Busta di espansione con protezione'),
    ('Jumbo Booster', 'Busta gigante'),
    ('B(?:oo|OO)ster Pack', 'Busta di espansione'),
    ('B(?:oo|OO)ster', 'Busta di espansione'),
    ('Enhanced 2\\-Pack Blister', 'Blister potenziato da 2 buste'),
    ('1\\-Pack Blister', 'Blister da 1 busta'),
    ('(\\d+)\\-Pack Blister', 'Blister da {1} buste'),
    ('Checklane Blister', 'Blister'),
    ('Ultra(?:\\-| )Premium Collection', 'Collezione Ultra Premium'),
    ('Premium Collection', 'Collezione Premium'),
    ('Special Collection', 'Collezione Speciale'),
    ('Pin Collection', 'Collezione con spilla'),
    ('Figure Collection', 'Collezione con statuetta'),
    ('Poster Collection', 'Collezione con poster'),
    ('(?:Tech )?Sticker Collection', 'Collezione con adesivi'),
    ('Binder Collection', 'Collezione con raccoglitore'),
    ('Illustration Collection', 'Collezione Illustrazioni'),
    ('Collection Box', 'Box collezione'),
    ('Collections', 'Collezioni'),
    ('Collection', 'Collezione'),
    ('Theme Deck', 'Mazzo tematico'),
    ('League Battle Deck', 'Mazzo Lotte di Lega'),
    ('Battle Deck', 'Mazzo Lotte'),
    ('Start(?:er)? Deck', 'Mazzo iniziale'),
    ('Starter Set', 'Set iniziale'),
    ('Deck Box', 'Porta mazzo'),
    ('Decks', 'Mazzi'),
    ('Deck', 'Mazzo'),
    ('Build (?:&|and) Battle Box', 'Box Costruisci e Lotta'),
    ('Build (?:&|and) Battle Kit', 'Kit Costruisci e Lotta'),
    ('Build (?:&|and) Battle Stadium', 'Stadio Costruisci e Lotta'),
    ('Battle Kit', 'Kit Lotta'),
    ('Trainer Kit', 'Kit Allenatore'),
    ('Prerelease Kit', 'Kit Prerelease'),
    ('Prerelease Pack', 'Busta Prerelease'),
    ('Gift Box', 'Confezione regalo'),
    ('Stadium Box', 'Box Stadio'),
    ('Special Box', 'Box speciale'),
    ('Storage Box', 'Scatola porta carte'),
    ('Mini Tin(?:s)?', 'Mini Tin'),
    ('Stacking Tin', 'Tin impilabile'),
    ('Tin Display', 'Espositore di tin'),
    ('Tins', 'Tin'),
    ('Tin', 'Tin'),
    ('Collector Chest', 'Baule del collezionista'),
    ('Chest', 'Baule'),
    ('Dice Set', 'Set di dadi'),
    ('Coin Set', 'Set di monete'),
    ('Coin', 'Moneta'),
    ('(?:(?:Card|Protector|Gloss) )?Sleeves', 'Bustine protettive'),
    ('Champion Playmat', 'Tappetino del campione'),
    ('Staff Playmat', 'Tappetino Staff'),
    ('Playmat', 'Tappetino'),
    ('(\\d+)\\-Pocket PRO\\-Binder', 'Raccoglitore PRO da {1} tasche'),
    ('(\\d+)\\-Pocket Binder', 'Raccoglitore da {1} tasche'),
    ('PRO\\-Binder', 'Raccoglitore PRO'),
    ('Binder', 'Raccoglitore'),
    ('Mini Portfolio', 'Mini album'),
    ('Portfolio', 'Album'),
    ('Divider(?:s)?', 'Separatori'),
    ('Display Frame', 'Cornice espositiva'),
    ('Frame', 'Cornice'),
    ('(?:Card )?Keychain', 'Portachiavi'),
    ('Pins', 'Spille'),
    ('Pin', 'Spilla'),
    ('Figure', 'Statuetta'),
    ('(?:Card )?Holder', 'Porta carte'),
    ('Bundle Display', 'Espositore di bundle'),
    ('Collection Display', 'Espositore di collezioni'),
    ('Kit Display', 'Espositore di kit'),
    ('Card Display', 'Espositore per carte'),
    ('Display', 'Espositore'),
    ('Box Case', 'Cassa di box'),
    ('Poster Pack', 'Busta di poster'),
    ('Playmat Case', 'Custodia per tappetino'),
    ('Mug', 'Tazza'),
    ('Backpack', 'Zaino'),
    ('Glass', 'Bicchiere'),
    ('Marker(?:s)?', 'Segnalini'),
    ('Damage Counter(?:s)?', 'Segnalini danno'),
    ('Die', 'Dado'),
    ('(?:Advent|Holiday|Countdown) Calendar', "Calendario dell'Avvento"),
    ('Card Set', 'Set di carte'),
    ('Box', 'Box'),
]
FEMMINILI = ("Tin", "Mini Tin", "Busta", "Collezione", "Scatola", "Cassa", "Confezione", "Cornice", "Spilla", "Tazza")

def mappa(coppie):
    d = {}
    for en, it in coppie:
        en, it = en.strip(), it.strip()
        if len(en) < 5 or en.lower() in ("base", "promo", "promos") or en.lower() in it.lower():
            continue
        d[en] = it
    return [(re.compile(r"(?<![\w'])" + re.escape(en) + r"(?![\w'])"), it)
            for en, it in sorted(d.items(), key=lambda p: -len(p[0]))]

def segmento(s, esp):
    s = s.strip()
    if not s:
        return s
    m = re.match(r"^(.*)\(([^()]*)\)$", s)
    if m and m.group(1).strip():
        return segmento(m.group(1), esp) + " (" + segmento(m.group(2), esp) + ")"
    vuoto = re.search(r"\bEmpty\b", s) is not None
    if vuoto:
        s = re.sub(r"\s*\bEmpty\b\s*", " ", s).strip()
    for r, it in esp:
        s = r.sub(lambda _: it, s)
    s = re.sub(r"\bTrainer's Toolkit\b", lambda _: "Kit dell'Allenatore", s)
    for fine, testa in TIPI:
        m = re.search(r"(?<!\S)(?:" + fine + r")$", s)
        if m:
            if m.groups() and m.group(1):
                testa = testa.replace("{1}", m.group(1))
            if vuoto:
                testa += " vuota" if testa.startswith(FEMMINILI) else " vuoto"
            return (testa + " " + s[:m.start()].strip()).strip()
    return "Empty " + s if vuoto else s

def traduci(nome, esp):
    if not nome:
        return None
    parti = re.split(r"(\s*:\s*|\s+\|\s+)", nome)
    for i in range(0, len(parti), 2):
        parti[i] = segmento(parti[i], esp)
    r = re.sub(r"\s+", " ", re.sub(r"\bEX EX\b", "EX", "".join(parti))).strip()
    return None if r == nome.strip() else r

d = json.load(sys.stdin)
esp = mappa(d["espansioni"])
print(json.dumps([traduci(n, esp) for n in d["nomi"]], ensure_ascii=False))
)PY";

// A map of one pair built by hand, so that the naming rules can be tested without a database or
// mappa_espansioni.
std::vector<Espansione> silver_storm() {
  std::vector<Espansione> esp;
  // The two lookarounds demand that no word character or apostrophe touches the name. "Silver
  // Stormy", "Silver Storm's" and "Silver Storm2" therefore stay in English in the table below.
  esp.push_back({"Silver Storm", "Tempesta Argentata", core::Regex("(?<![\\w'])Silver Storm(?![\\w'])")});
  return esp;
}

}  // namespace

// A name is cut at its separators, and in each part the set name is replaced before the product
// type at the end is moved to the front. "Silver Storm Booster Box" becomes "Tempesta Argentata
// Booster Box", then "Box di buste di espansione Tempesta Argentata".
TEST(ProdottiIt, CasiDelleRegole) {
  const auto esp = silver_storm();
  // An empty optional means that the rules leave the name as it was, outer spaces aside.
  // "Pikachu|Tin" isn't cut because the bar has no spaces, and "Tin" after a bar doesn't start a
  // word. "(Booster Pack)" has nothing before its bracket, so it isn't split. "11-Pack" must not
  // be read as "1-Pack" with a 1 before it. "Pikachu Empty" has no known type, so "Empty" goes
  // back in front. "Holiday Calendar 2023" doesn't end with its type.
  const std::pair<const char*, std::optional<std::string>> casi[] = {
      {"Silver Storm Booster Box", "Box di buste di espansione Tempesta Argentata"},
      {"Silver Storm Elite Trainer Box", "Set Allenatore Fuoriclasse Tempesta Argentata"},
      {"Pikachu 3-Pack Blister", "Blister da 3 buste Pikachu"},
      {"Silver Storm 1-Pack Blister", "Blister da 1 busta Tempesta Argentata"},
      {"Silver Storm 11-Pack Blister", "Blister da 11 buste Tempesta Argentata"},
      {"Empty Elite Trainer Box", "Set Allenatore Fuoriclasse vuoto"},
      {"Empty Tin", "Tin vuota"},
      {"Empty Mini Tin", "Mini Tin vuota"},
      {"Empty Pikachu Collection", "Collezione vuota Pikachu"},
      {"Empty Silver Storm Booster Box", "Box di buste di espansione vuoto Tempesta Argentata"},
      {"Empty Silver Storm Plush", "Empty Tempesta Argentata Plush"},
      {"Pikachu Empty", "Empty Pikachu"},
      {"Silver Storm Sleeved Booster (Booster Pack)",
       "Busta di espansione con protezione Tempesta Argentata (Busta di espansione)"},
      {"(Booster Pack)", std::nullopt},
      {"Silver Storm: Booster Box", "Tempesta Argentata: Box di buste di espansione"},
      {"Silver Storm  :  Tin", "Tempesta Argentata : Tin"},
      {"Pikachu | Elite Trainer Box", "Pikachu | Set Allenatore Fuoriclasse"},
      {"Pikachu|Tin", std::nullopt},
      {"booster box", std::nullopt},
      {"Pikachu Plush", std::nullopt},
      {"  Pikachu Plush  ", std::nullopt},
      {"", std::nullopt},
      {"Silver Stormy Booster", "Busta di espansione Silver Stormy"},
      {"Silver Storm's Box", "Box Silver Storm's"},
      {"Silver Storm2 Box", "Box Silver Storm2"},
      {"Pokémon Center Elite Trainer Box", "Set Allenatore Fuoriclasse Pokémon Center"},
      {"Pokemon Center Silver Storm Elite Trainer Box", "Set Allenatore Fuoriclasse Pokemon Center Tempesta Argentata"},
      {"Silver Storm Elite Trainer Box Case", "Cassa di Set Allenatore Fuoriclasse Tempesta Argentata"},
      {"Silver Storm 10 Elite Trainer Box Case", "Cassa di Set Allenatore Fuoriclasse Tempesta Argentata"},
      {"Silver Storm BOOster Bundle", "Bundle di buste di espansione Tempesta Argentata"},
      {"Silver Storm BOOSTER Bundle", "Tempesta Argentata BOOSTER Bundle"},
      {"Silver Storm Booster Display Box", "Display di buste di espansione Tempesta Argentata"},
      {"Trainer's Toolkit 2023", "Kit dell'Allenatore 2023"},
      {"Lucario EX EX Box", "Box Lucario EX"},
      {"Pikachu  Tin", "Tin Pikachu"},
      {"PikachuTin", std::nullopt},
      {"Pikachu Card Set", "Set di carte Pikachu"},
      {"9-Pocket PRO-Binder", "Raccoglitore PRO da 9 tasche"},
      {"Charizard 4-Pocket Binder", "Raccoglitore da 4 tasche Charizard"},
      {"Gloss Sleeves", "Bustine protettive"},
      {"Holiday Calendar 2023", std::nullopt},
      {"Pikachu Holiday Calendar", "Calendario dell'Avvento Pikachu"},
  };
  // The English name is printed with a mismatch, since all cases share this one line.
  for (const auto& [en, it] : casi) EXPECT_EQ(traduci(en, esp), it) << en;
}

namespace {

// The order of the members matters: db opens a file inside cartella, so the folder must be built
// first. Destruction runs the other way and closes the database before the folder goes.
struct Store {
  prova::CartellaTemp cartella;
  core::Db db = core::db::connect(cartella.file("catalogo.sqlite"));
  void espansione(const std::string& id, const std::string& en, const std::string& it,
                  const std::string& regione = "INT") {
    // Bound parameters let the names hold quotes, as "Tempesta d'Argento" does. They are numbered
    // from 1.
    SQLite::Statement q(db, "INSERT INTO espansioni (id, nome_en, nome_it, regione) VALUES (?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, en);
    q.bind(3, it);
    q.bind(4, regione);
    q.exec();
  }
  // Only the English name is given; nome_it is what applica has to fill in.
  void prodotto(const std::string& id, const std::string& en) {
    SQLite::Statement q(db, "INSERT INTO prodotti (id, nome_en) VALUES (?, ?)");
    q.bind(1, id);
    q.bind(2, en);
    q.exec();
  }
};

}  // namespace

TEST(ProdottiIt, MappaDelleEspansioni) {
  Store s;
  s.espansione("a", "Silver Storm", "Tempesta Argentata");
  // The spaces around the name must be trimmed, or the pattern would demand them in the product's
  // name too.
  s.espansione("b", " Silver Storm EX ", "Tempesta EX");
  s.espansione("c", "Rising Rivals", "Rising Rivals Italiano");  // the same words in both
  // "Promos" is too general a word to be replaced as a set name, so the map leaves it out.
  s.espansione("d", "Promos", "Promozionali");
  // Shorter than five characters, so left out: "Gym" could be an ordinary word in a product's
  // name.
  s.espansione("e", "Gym", "Palestra");
  // Left out for its region alone; the names would otherwise qualify.
  s.espansione("f", "Hidden Fates", "Destino Sfuggente", "JP");
  s.espansione("g", "Jungle", "Jungle");
  // The dots must match only dots, and "$1" and "\0" in the Italian name must be inserted as they
  // are, not read as references to groups.
  s.espansione("h", "S.M. Black Star", "Promo $1 \\0 S.M.");
  s.espansione("i", "Silver Storm", "Tempesta d'Argento");  // a later set with the same name wins
  // An opening bracket without its partner would make the pattern invalid if the name were not
  // escaped.
  s.espansione("j", "Legend (Maker", "Creatore (di leggende");
  const auto esp = mappa_espansioni(s.db);
  std::vector<std::string> coppie;
  for (const auto& e : esp) coppie.push_back(e.nome_en + " > " + e.nome_it);
  // Longest English name first: 15, 15, 13 and 12 characters. The two of 15 come out in the order
  // in which they were inserted.
  EXPECT_EQ(coppie,
            (std::vector<std::string>{"Silver Storm EX > Tempesta EX", "S.M. Black Star > Promo $1 \\0 S.M.",
                                      "Legend (Maker > Creatore (di leggende", "Silver Storm > Tempesta d'Argento"}));
  // If "Silver Storm" were tried first, "Silver Storm EX Box" would give "Box Tempesta d'Argento
  // EX". "SxMx Black Star" shows that the dots in "S.M." don't match other characters. For "Rising
  // Rivals", "Hidden Fates" and "Gym", which are not in the map, only the type is translated.
  const std::pair<const char*, std::optional<std::string>> casi[] = {
      {"Silver Storm EX Box", "Box Tempesta EX"},         {"Silver Storm Tin", "Tin Tempesta d'Argento"},
      {"S.M. Black Star Box", "Box Promo $1 \\0 S.M."},   {"SxMx Black Star Box", "Box SxMx Black Star"},
      {"Legend (Maker Tin", "Tin Creatore (di leggende"}, {"Rising Rivals Tin", "Tin Rising Rivals"},
      {"Hidden Fates Tin", "Tin Hidden Fates"},           {"Gym Tin", "Tin Gym"},
  };
  for (const auto& [en, it] : casi) EXPECT_EQ(traduci(en, esp), it) << en;
}

TEST(ProdottiIt, ApplicaDueVolteDentroEFuoriUnaTransazione) {
  // applica must work both when no transaction is open and inside one opened by its caller, with
  // the same counts and the same rows.
  for (const bool dentro : {false, true}) {
    Store s;
    s.espansione("a", "Silver Storm", "Tempesta Argentata");
    s.prodotto("ct-1", "Silver Storm Booster Box");
    s.prodotto("ct-2", "Pikachu Plush");
    s.prodotto("ct-3", "Empty Tin");
    s.prodotto("ct-4", "Pikachu Plush 2");
    // A product without an English name can't be translated, so its old Italian name must be
    // cleared and not kept.
    s.db.exec("INSERT INTO prodotti (id, nome_en, nome_it) VALUES ('ct-5', NULL, 'vecchio')");
    // An old Italian name on a product that the rules leave untranslated: it has to go back to
    // NULL.
    s.db.exec("UPDATE prodotti SET nome_it = 'vecchio' WHERE id = 'ct-4'");
    auto giro = [&] {
      if (!dentro) return applica(s.db);
      // The commit below is needed to keep the new names; a transaction that ends without it is
      // rolled back, as the next test shows.
      core::db::Transazione t(s.db);
      const int n = applica(s.db);
      t.commit();
      return n;
    };
    // Two names are written (ct-1, ct-3) and two old ones cleared (ct-4, ct-5). ct-2 was NULL and
    // stays NULL, so it isn't counted.
    EXPECT_EQ(giro(), 4) << dentro;
    // quote turns NULL into the text NULL. Without it, id || '=' || NULL would itself be NULL, and
    // group_concat would leave the row out.
    EXPECT_EQ(prova::valore_sql(s.db, "SELECT group_concat(id || '=' || quote(nome_it), ';') FROM prodotti"),
              "ct-1='Box di buste di espansione Tempesta Argentata';ct-2=NULL;ct-3='Tin vuota';ct-4=NULL;ct-5=NULL");
    // The count covers rows that change, not rows looked at, so a second run over the same data
    // gives 0.
    EXPECT_EQ(giro(), 0) << dentro;
  }
}

TEST(ProdottiIt, UnCallerCheAnnullaAnnullaAncheINomi) {
  Store s;
  s.prodotto("ct-1", "Empty Tin");
  {
    // Destroyed at the end of this block without a commit, which undoes the name written by
    // applica. A commit made by applica on its own would leave 'Tin vuota' in the row.
    core::db::Transazione t(s.db);
    EXPECT_EQ(applica(s.db), 1);
  }
  EXPECT_EQ(prova::valore_sql(s.db, "SELECT quote(nome_it) FROM prodotti"), "NULL");
}

TEST(ProdottiIt, NomiVeriDiCardmarketComeIlRiferimento) {
  Store s;
  // The set names of TCGdex's recorded English and Italian lists, paired by id.
  auto lista = [](const std::string& lang) {
    // Both languages come from files recorded on disk, so the test needs no network.
    return json::parse(prova::leggi_file(prova::FakeTcgdex::registrati() / lang / "sets" / "index.json"));
  };
  // English names by set id, the only thing that the two lists are sure to share.
  std::map<std::string, std::string> inglesi;
  for (const auto& e : lista("en")) inglesi[e["id"]] = e["name"];
  json righe = json::array();
  for (const auto& e : lista("it")) {
    const auto en = inglesi.find(e["id"]);
    // A set that only the Italian list has gives no pair, so it is skipped.
    if (en == inglesi.end()) continue;
    // The store gets the sets with equal names too, to see that mappa_espansioni copes with them;
    // the reference gets only pairs that differ, and would drop the equal ones anyway. Both are
    // filled in the same order, because for a repeated English name the last pair wins.
    s.espansione(e["id"], en->second, e["name"]);
    if (en->second != e["name"].get<std::string>()) righe.push_back({en->second, e["name"]});
  }
  // With hardly any pairs, the two sides could agree without a set name ever being translated.
  ASSERT_GE(righe.size(), 10u);

  const std::filesystem::path file =
      prova::FakeTcgdex::registrati().parent_path() / "cardmarket" / "products_nonsingles_6.json";
  const auto prodotti = json::parse(prova::leggi_file(file))["products"];
  // The recorded catalogue is fixed, so another size means that the file or its reading has
  // changed.
  ASSERT_EQ(prodotti.size(), 4356u);
  json nomi = json::array();
  {
    // One transaction for all the inserts; otherwise SQLite would commit each of the 4,356 rows
    // separately, which is slow.
    core::db::Transazione t(s.db);
    for (const auto& p : prodotti) {
      s.prodotto("cm-" + std::to_string(p["idProduct"].get<long long>()), p["name"]);
      // Added in the same order as the rows, since the answers of the reference are matched by
      // position.
      nomi.push_back(p["name"]);
    }
    t.commit();
  }
  const int cambiati = applica(s.db);

  // The script reads the pairs and names from its standard input and prints one list, with null
  // where a name stays as it is.
  const auto py = prova::python(RIFERIMENTO, json{{"espansioni", righe}, {"nomi", nomi}}.dump());
  ASSERT_EQ(py.codice, 0);
  const auto attesi = json::parse(py.testo);
  // Must hold before the loop, which reads attesi[i] without checking the index.
  ASSERT_EQ(attesi.size(), nomi.size());
  std::map<std::string, std::optional<std::string>> nostri;
  // Ordering by rowid gives the rows back as they were inserted, so row i belongs to nomi[i].
  // Another order would compare unrelated names.
  SQLite::Statement q(s.db, "SELECT nome_en, nome_it FROM prodotti ORDER BY rowid");
  size_t i = 0, tradotti = 0;
  while (q.executeStep()) {
    // NULL is kept apart from text, so that a missing translation can't pass for an empty one.
    const auto it = q.getColumn(1).isNull() ? std::optional<std::string>() : q.getColumn(1).getString();
    const auto atteso = attesi[i].is_null() ? std::optional<std::string>() : attesi[i].get<std::string>();
    EXPECT_EQ(it, atteso) << q.getColumn(0).getString();
    // Products with the same English name share one entry. Nothing is lost, as the translation
    // depends only on the name and the set map.
    nostri[q.getColumn(0).getString()] = it;
    tradotti += it.has_value();
    ++i;
  }
  EXPECT_EQ(i, nomi.size());
  // No product had an Italian name before applica ran, so the rows changed must be exactly the
  // rows translated.
  EXPECT_EQ(static_cast<size_t>(cambiati), tradotti);
  // Guards against an agreement in which both sides translate little or nothing.
  EXPECT_GT(tradotti, 3000u);

  // Written by hand, from Italian names of the same products.
  const std::pair<const char*, std::optional<std::string>> a_mano[] = {
      {"Guardians Rising Elite Trainer Box", "Set Allenatore Fuoriclasse Guardiani Nascenti"},
      {"Guardians Rising: Hidden Moon Theme Deck", "Guardiani Nascenti: Mazzo tematico Hidden Moon"},
      {"Guardians Rising: Solgaleo  Coin", "Guardiani Nascenti: Moneta Solgaleo"},
      {"Team Up: Blastoise Coin (Torrential Cannon Theme Deck)",
       "Gioco di Squadra: Moneta Blastoise (Mazzo tematico Torrential Cannon)"},
      {"Team Up: Build & Battle Kit", "Gioco di Squadra: Kit Costruisci e Lotta"},
      {"Hidden Fates: Gyarados GX Tin", "Destino Sfuggente: Tin Gyarados GX"},
      {"Hidden Fates Booster", "Busta di espansione Destino Sfuggente"},
      {"Sun & Moon Elite Trainer Box (Solgaleo)", "Set Allenatore Fuoriclasse Sole e Luna (Solgaleo)"},
      {"Ultra Prism: Empoleon Theme Deck", "Ultraprisma: Mazzo tematico Empoleon"},
      {"Base Set: 2-Player Starter Set", "Base Set: Set iniziale 2-Player"},
      {"Pokémon Center Tokyo DX Special Empty Storage Box",
       "Scatola porta carte vuota Pokémon Center Tokyo DX Special"},
      {"Battle Styles: Empty Elite Trainer Box (Rapid Strike)",
       "Battle Styles: Set Allenatore Fuoriclasse vuoto (Rapid Strike)"},
      {"Empty Level Ball Tin", "Tin vuota Level Ball"},
      {"V Strikers Tins: Empoleon V Empty Tin", "Tin V Strikers: Tin vuota Empoleon V"},
      {"XY: Xerneas Coin (Single Pack Blisters) (Rainbow Foil)",
       "XY: Moneta Xerneas (Single Pack Blisters) (Rainbow Foil)"},
      {"Fusion Strike: Blitzle 1-Pack Blister", "Fusion Strike: Blister da 1 busta Blitzle"},
      {"Fusion Strike: Eevee 3-Pack Blister", "Fusion Strike: Blister da 3 buste Eevee"},
      {"Enhanced 2-Pack Blister: Genie Trio ", "Blister potenziato da 2 buste: Genie Trio"},
      {"2007 Spring Collector's Tins: Tyranitar Tin (International)",
       "Tin 2007 Spring Collector's: Tin Tyranitar (International)"},
      {"BREAKthrough Elite Trainer Box (Mega Mewtwo X)", "Set Allenatore Fuoriclasse BREAKthrough (Mega Mewtwo X)"},
      {"WCD 2015: The Flying Hammer", std::nullopt},
  };
  // These names check the rules without relying on the reference, which could share a mistake with
  // the C++ code. In "V Strikers Tins: Empoleon V Empty Tin" each side of the colon is handled by
  // itself: the first gives "Tin V Strikers", and only the second is marked "vuota". The double
  // space in "Solgaleo  Coin" and the one at the end of "Genie Trio " must disappear.
  for (const auto& [en, it] : a_mano) {
    // Checked before nostri[en], which would add an empty entry for a name not in the catalogue.
    // The "WCD 2015" case expects an empty result and would then pass without its product.
    ASSERT_TRUE(nostri.count(en)) << en;
    EXPECT_EQ(nostri[en], it) << en;
  }
  // On the real catalogue too, a second run finds each row already as it should be and changes
  // none.
  EXPECT_EQ(applica(s.db), 0);
}
