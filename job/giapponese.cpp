/*
 * Gives non-INT series, sets and cards a readable name, working from the local name in the
 * database. `localizza` does it all in one transaction: series first, then two lookup tables of
 * cleaned CardTrader names, then sets and cards, where a row without one source falls back to the
 * next and at last to `romaji`. The local name is saved in nome_locale and read from there before
 * nome_en, so a second run does not translate its own output. The trainer dictionary is cached per
 * data folder under a mutex.
 */
#include "job/giapponese.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/catalogo.h"
#include "core/regex.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/pokedex.h"

namespace core::giapponese {

namespace fs = std::filesystem;

namespace {

using core::sql::intero_o;
using core::sql::testo_o;

struct Prefisso {
  std::string_view giapponese, inglese;
};

// In order: the first that begins the name wins.
constexpr std::array<Prefisso, 9> _PREFISSI = {{
    {"アローラ", "Alolan"},
    {"ガラル", "Galarian"},
    {"ヒスイ", "Hisuian"},
    {"パルデア", "Paldean"},
    {"わるい", "Dark"},
    {"ひかる", "Shining"},
    {"やさしい", "Light"},
    {"メガ", "M"},
    {"ゲンシ", "Primal"},
}};

// The Pokémon whose own Japanese name begins with a prefix (Meganium is no Mega): for them the
// prefix counts only when it stands before the whole name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> NOMI_CON_PREFISSO = {{
    {"Meganium", "メガニウム"},
    {"Yanmega", "メガヤンマ"},
}};

// The suffixes carried over from the end of a local card name; the match that starts leftmost wins.
const core::Regex& _SUFFISSI() {
  // Only a match that reaches `\z` counts, so "リザードンVMAX" yields VMAX and not the bare V at its
  // start.
  static const core::Regex r("(?:VMAX|VSTAR|V-UNION|BREAK|LEGEND|LV\\.?X|GX|EX|ex|V|SP|☆|δ|◇|★)\\z");
  return r;
}

const core::Regex& barra_finale() {
  static const core::Regex r("\\s*\\|\\s*\\S+\\s*\\z");
  return r;
}

const core::Regex& variante_finale() {
  static const core::Regex r(
      "\\s*-\\s*(?:master\\s*ball|pok[eé]\\s*ball|energy|ball\\s*&\\s*rocket)?\\s*reverse\\s*holo\\s*\\z", true);
  return r;
}

std::string taglia_coda(std::string_view s, const core::Regex& re) {
  if (const auto m = re.cerca(s)) return std::string(s.substr(0, m->inizio));
  return std::string(s);
}

// A CardTrader expansion name without its language bar and its variant suffix.
std::string nome_ct_set(std::string_view nome) {
  // The bar goes first: the variant pattern is anchored to the end and would not see "Reverse
  // Holo" in "Base Set - Reverse Holo | JP" while the bar still follows it.
  return core::testo::rifila(taglia_coda(taglia_coda(nome, barra_finale()), variante_finale()));
}

// A blueprint name without the variant in parentheses that ends it.
std::string nome_ct_carta(std::string_view nome) {
  // Trimmed first, so that a blank after the closing parenthesis does not hide it. The cut is at
  // the first "(": "Pikachu (A) (B)" gives "Pikachu", and "(A)" gives an empty text, which
  // `localizza` skips.
  std::string s = core::testo::rifila(nome);
  if (!s.empty() && s.back() == ')')
    if (const auto p = s.find('('); p != std::string::npos) s = core::testo::rifila(s.substr(0, p));
  return s;
}

std::string senza_fine_spazi(std::string_view s) {
  std::u32string cp = core::testo::decodifica(s);
  while (!cp.empty() && core::testo::spazio(cp.back())) cp.pop_back();
  return core::testo::codifica(cp);
}

// Writes the vowel before KAKASI's long-vowel mark again; the mark goes where no vowel precedes it.
std::string vocali_lunghe(std::string_view segmento) {
  // "riza^don" gives "rizaadon". The test is on the last character written, not read, so "a^^"
  // gives "aaa".
  std::string out;
  for (char c : segmento) {
    if (c != '^') {
      out += c;
    } else if (!out.empty() && std::string_view("aeiouAEIOU").find(out.back()) != std::string_view::npos) {
      out += out.back();
    }
  }
  return out;
}

struct Allenatori {
  std::map<std::string, std::string, std::less<>> nomi, tipi;
};

// The lines after each check rely on `file_non_valido` not returning, so one wrong value stops the
// whole load.
std::map<std::string, std::string, std::less<>> tabella(const nlohmann::ordered_json& doc, const char* chiave) {
  if (!doc.contains(chiave)) pokedex::file_non_valido(FILE_ALLENATORI, std::string("manca la chiave «") + chiave + "»");
  const auto& t = doc.at(chiave);
  if (!t.is_object()) pokedex::file_non_valido(FILE_ALLENATORI, std::string("«") + chiave + "» non è un oggetto");
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [k, v] : t.items()) {
    if (!v.is_string())
      pokedex::file_non_valido(FILE_ALLENATORI,
                               std::string("il valore di «") + k + "» in «" + chiave + "» non è un testo");
    out.emplace(k, v.get<std::string>());
  }
  return out;
}

std::mutex mutex_allenatori;
std::map<fs::path, std::unique_ptr<const Allenatori>> allenatori_letti;

const Allenatori& allenatori() {
  const fs::path cartella = core::catalogo::DATA_DIR();
  std::lock_guard<std::mutex> l(mutex_allenatori);
  auto& a = allenatori_letti[cartella];
  // The slot is filled only when both tables have been read: if one throws, it stays null and the
  // next call tries again. Filled entries are not replaced, so the reference returned stays valid
  // after the lock is released.
  if (!a) {
    const auto doc = pokedex::leggi_dati(FILE_ALLENATORI);
    if (!doc.is_object()) pokedex::file_non_valido(FILE_ALLENATORI, "non è un oggetto");
    a = std::make_unique<const Allenatori>(Allenatori{tabella(doc, "nomi"), tabella(doc, "tipi")});
  }
  return *a;
}

}  // namespace

// One character is enough. The first range also takes in "・" and "ー", and the second covers the
// ideographs of Chinese names too.
bool scrittura_giapponese(std::string_view testo) {
  for (char32_t c : core::testo::decodifica(testo))
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) return true;
  return false;
}

// Joins the converter's segments with single blanks, splits the result again and gives each word a
// capital. A text without Japanese script returns before `segmenti_kakasi`, so it needs neither
// converter nor dictionaries.
std::string romaji(std::string_view testo) {
  if (testo.empty() || !scrittura_giapponese(testo)) return std::string(testo);
  std::string unito;
  for (const auto& s : segmenti_kakasi(testo)) {
    const std::string letto = core::testo::rifila(vocali_lunghe(s));
    if (letto.empty()) continue;
    if (!unito.empty()) unito += ' ';
    unito += letto;
  }
  // "・" separates words; runs of blanks, those around "&" and "/" included, become one.
  unito = core::testo::sostituisci(unito, "・", " ");
  std::string out;
  for (const auto& parola : core::testo::dividi(unito)) {
    if (!out.empty()) out += ' ';
    const unsigned char c = static_cast<unsigned char>(parola[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += parola;
      continue;
    }
    // The first code point is raised, not the first byte, so a word that begins with a symbol or
    // an accented letter is not cut inside a character.
    const std::u32string cp = core::testo::decodifica(parola);
    out += core::testo::maiuscolo(core::testo::codifica(cp.substr(0, 1)));
    out += core::testo::codifica(cp.substr(1));
  }
  return out;
}

std::string nome_da_pokedex(std::string_view locale, std::string_view nome_en) {
  std::string resto = core::testo::rifila(locale);
  std::string prefisso;
  for (const auto& p : _PREFISSI) {
    if (!resto.starts_with(p.giapponese)) continue;
    // "メガニウム" with "Meganium" begins with メガ, but what follows, "ニウム", is not the whole name
    // again, so no prefix is given. "メガメガニウム" has the whole name after the prefix and becomes "M
    // Meganium".
    bool proprio = false;
    for (const auto& [en, jp] : NOMI_CON_PREFISSO)
      if (nome_en == en && jp.starts_with(p.giapponese)) proprio = !resto.substr(p.giapponese.size()).starts_with(jp);
    if (!proprio) prefisso = std::string(p.inglese) + " ";
    break;
  }
  std::vector<std::string> suffissi;
  // Peels one suffix at a time from the end and puts it before those already found, to keep their
  // order: "ピカチュウ☆δ" gives δ, then ☆, and ends as "Pikachu ☆ δ". The blanks must go after each
  // cut, or the next suffix would not touch the end.
  while (const auto m = _SUFFISSI().cerca(resto)) {
    suffissi.insert(suffissi.begin(), resto.substr(m->inizio));
    resto = senza_fine_spazi(resto.substr(0, m->inizio));
  }
  std::string out = prefisso + std::string(nome_en);
  for (const auto& s : suffissi) out += " " + s;
  return out;
}

// The full name is looked up first, so an entry in "nomi" wins over the energy rule. That rule
// builds the name from the type: if "tipi" gives Fire for 炎, "炎エネルギー" becomes "Fire Energy" and
// "基本炎エネルギー" becomes "Basic Fire Energy".
std::optional<std::string> nome_allenatore(std::string_view locale) {
  const Allenatori& a = allenatori();
  const std::string nome = core::testo::rifila(locale);
  if (const auto it = a.nomi.find(nome); it != a.nomi.end()) return it->second;
  constexpr std::string_view BASE = "基本", ENERGIA = "エネルギー";
  if (!nome.ends_with(ENERGIA)) return std::nullopt;
  std::string_view tipo(nome);
  tipo.remove_suffix(ENERGIA.size());
  if (tipo.starts_with(BASE))
    if (const auto it = a.tipi.find(tipo.substr(BASE.size())); it != a.tipi.end())
      return "Basic " + it->second + " Energy";
  if (const auto it = a.tipi.find(tipo); it != a.tipi.end()) return it->second + " Energy";
  return std::nullopt;
}

std::map<std::string, long long> localizza(core::Db& db) {
  std::map<std::string, long long> stats = {
      {"set_ct", 0}, {"set_romaji", 0}, {"carte_ct", 0}, {"carte_dex", 0}, {"carte_romaji", 0}};
  // Loaded before the transaction opens, so an error in reading the Pokédex stops the run with
  // nothing written.
  const pokedex::Pokedex& dex = pokedex::carica();
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();

  {
    // Runs before the romanising pass, which then finds these names free of Japanese script and
    // leaves them. An id absent from `serie` updates no row.
    SQLite::Statement u(db, "UPDATE serie SET nome = ?1 WHERE id = ?2");
    for (const auto& [id, nome] : SERIE_NOMI) {
      u.bind(1, std::string(nome));
      u.bind(2, std::string(id));
      u.exec();
      u.reset();
    }
  }
  {
    // Collected first and written after the walk, since changing `serie` while a SELECT on it is
    // open could disturb the rows still to come.
    std::vector<std::pair<std::string, std::string>> da_scrivere;
    SQLite::Statement q(db, "SELECT id, nome FROM serie WHERE regione <> 'INT' AND nome IS NOT NULL ORDER BY id");
    while (q.executeStep()) {
      const std::string nome = q.getColumn(1).getString();
      if (scrittura_giapponese(nome)) da_scrivere.emplace_back(q.getColumn(0).getString(), romaji(nome));
    }
    SQLite::Statement u(db, "UPDATE serie SET nome = ?1 WHERE id = ?2");
    for (const auto& [id, nome] : da_scrivere) {
      u.bind(1, nome);
      u.bind(2, id);
      u.exec();
      u.reset();
    }
  }

  // The shortest clean CardTrader name of the expansions linked to a set without a variant.
  std::map<std::string, std::string> ct_set;
  {
    SQLite::Statement q(db,
                        "SELECT espansione_id, name FROM ct_expansions WHERE espansione_id IS NOT NULL "
                        "AND COALESCE(variante, '') = '' AND name IS NOT NULL ORDER BY id");
    while (q.executeStep()) {
      const std::string nome = nome_ct_set(q.getColumn(1).getString());
      if (nome.empty()) continue;
      auto [it, nuovo] = ct_set.try_emplace(q.getColumn(0).getString(), nome);
      // Only a strictly shorter name replaces the one held, so among equal lengths the lowest
      // expansion id wins.
      if (!nuovo && core::testo::lunghezza(nome) < core::testo::lunghezza(it->second)) it->second = nome;
    }
  }
  // The clean blueprint name of each card, a normal-variant blueprint first.
  std::map<std::string, std::pair<bool, std::string>> ct_carta;
  {
    SQLite::Statement q(db,
                        "SELECT m.oggetto_id, m.variante, b.name FROM ct_map m JOIN ct_blueprints b "
                        "ON b.id = m.blueprint_id WHERE m.oggetto_tipo = 'carta' AND m.oggetto_id IS NOT NULL "
                        "AND b.name IS NOT NULL ORDER BY m.blueprint_id");
    while (q.executeStep()) {
      const std::string nome = nome_ct_carta(q.getColumn(2).getString());
      if (nome.empty()) continue;
      const bool normale = testo_o(q.getColumn(1)) == "normal";
      auto [it, nuovo] = ct_carta.try_emplace(q.getColumn(0).getString(), normale, nome);
      // The flag tells whether the held name is from a normal variant. The first normal one
      // replaces a name of another variant, and after that nothing does.
      if (!nuovo && normale && !it->second.first) it->second = {true, nome};
    }
  }

  struct Riga {
    std::string id;
    std::string locale;
    std::string leggibile;
  };
  // Table names cannot be bound as parameters, so the name is joined into the SQL; only the two
  // literals below are passed. When nome_locale was empty, it now receives the old nome_en, which
  // the same UPDATE overwrites.
  const auto scrivi = [&](const char* tabella, const std::vector<Riga>& righe) {
    SQLite::Statement u(db, std::string("UPDATE ") + tabella +
                                " SET nome_locale = ?1, nome_en = ?2, nome_it = NULL, updated_at = ?3 WHERE id = ?4");
    for (const auto& r : righe) {
      u.bind(1, r.locale);
      u.bind(2, r.leggibile);
      u.bind(3, ora);
      u.bind(4, r.id);
      u.exec();
      u.reset();
    }
  };

  {
    std::vector<Riga> righe;
    SQLite::Statement q(db,
                        "SELECT id, COALESCE(nome_locale, nome_en) FROM espansioni WHERE regione <> 'INT' "
                        "AND COALESCE(nome_locale, nome_en) IS NOT NULL ORDER BY id");
    while (q.executeStep()) {
      Riga r{q.getColumn(0).getString(), q.getColumn(1).getString(), {}};
      if (const auto it = ct_set.find(r.id); it != ct_set.end()) {
        r.leggibile = it->second;
        ++stats["set_ct"];
      } else {
        r.leggibile = romaji(r.locale);
        ++stats["set_romaji"];
      }
      righe.push_back(std::move(r));
    }
    scrivi("espansioni", righe);
  }
  {
    std::vector<Riga> righe;
    SQLite::Statement q(db,
                        "SELECT id, COALESCE(nome_locale, nome_en), dex_id FROM carte WHERE regione <> 'INT' "
                        "AND COALESCE(nome_locale, nome_en) IS NOT NULL ORDER BY id");
    while (q.executeStep()) {
      Riga r{q.getColumn(0).getString(), q.getColumn(1).getString(), {}};
      const auto numero = intero_o(q.getColumn(2));
      const std::string* en = numero ? dex.nome(*numero) : nullptr;
      // The first source that answers wins, and one counter grows for each card, so the three card
      // counters add up to the rows written. Trainer names count under "carte_dex" along with
      // Pokédex ones.
      if (const auto it = ct_carta.find(r.id); it != ct_carta.end()) {
        r.leggibile = it->second.second;
        ++stats["carte_ct"];
      } else if (en) {
        r.leggibile = nome_da_pokedex(r.locale, *en);
        ++stats["carte_dex"];
      } else if (auto a = nome_allenatore(r.locale)) {
        r.leggibile = std::move(*a);
        ++stats["carte_dex"];
      } else {
        r.leggibile = romaji(r.locale);
        ++stats["carte_romaji"];
      }
      righe.push_back(std::move(r));
    }
    scrivi("carte", righe);
  }

  t.commit();
  return stats;
}

}  // namespace core::giapponese
