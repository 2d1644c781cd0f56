/*
 * Reduces free text from CardTrader to forms that can be compared: grading company and vote, plain
 * names, set codes, collector numbers, card variants and product types. The functions work on
 * their arguments alone, with patterns and lookup tables declared elsewhere, and most chain a few
 * text replacements whose order matters. The JSON overload of grado gathers text for the text
 * overload, and numero_vero relies on _norm_num to compare numbers written differently.
 */
#include "core/importers/cardtrader_testo.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/regex.h"
#include "core/testo.h"

namespace core::importers::cardtrader_testo {

namespace {

// Built on the first call and then shared; initialisation of a local static is thread-safe.
const core::Regex& pattern() {
  static const core::Regex r(PATTERN_GRADO, true);
  return r;
}

// Only a JSON true counts: the text "true" or the number 1 gives false.
bool vero(const json& o, std::string_view chiave) {
  const auto it = o.find(chiave);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Needs both groups of the match: the first is looked up in lower case in ENTI to get the company,
// the second is the vote, with a decimal comma turned into a point, so "9,5" becomes "9.5".
std::optional<Grado> grado(std::string_view testo) {
  const auto m = pattern().cerca(testo);
  if (!m || !m->gruppi.at(1) || !m->gruppi.at(2)) return std::nullopt;
  const std::string token = core::testo::minuscolo(*m->gruppi[1]);
  for (const auto& [chiave, ente] : ENTI) {
    if (chiave != token) continue;
    std::string voto = *m->gruppi[2];
    for (char& c : voto)
      if (c == ',') c = '.';
    return Grado{std::string(ente), voto};
  }
  // Case-folding can match a token that lower-cases to none of ours (a long s): no company.
  return std::nullopt;
}

std::optional<Grado> grado(const json& offerta) {
  if (offerta.is_string()) return grado(offerta.get_ref<const std::string&>());
  if (!offerta.is_object()) return std::nullopt;
  std::string testo;
  for (const char* chiave : {"description", "graded_note", "name_en"}) {
    const auto it = offerta.find(chiave);
    if (it == offerta.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    // The space keeps the last word of one field from fusing with the first word of the next.
    if (!testo.empty()) testo += ' ';
    testo += it->get_ref<const std::string&>();
  }
  return grado(testo);
}

bool gradata(const json& offerta) {
  if (!offerta.is_object()) return false;
  if (vero(offerta, "graded")) return true;
  auto it = offerta.find("properties_hash");
  // properties is consulted only if properties_hash is missing or null; an empty properties_hash
  // object still takes precedence.
  if (it == offerta.end() || it->is_null()) it = offerta.find("properties");
  return it != offerta.end() && it->is_object() && vero(*it, "graded");
}

namespace {

const core::Regex& re(const char* pattern, bool ignora_maiuscole = false) {
  return core::Regex::compilata(pattern, ignora_maiuscole);
}

// Expects lower-case input: capitals are dropped, not converted, so "Pikachu" would give "ikachu".
// Spaces, punctuation and the bytes of accented letters go too.
std::string solo_alfanumerici(std::string_view s) {
  std::string out;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

// Values that are not text come back as their JSON form, so the number 25 gives "25". A missing
// key, a null or a container that is no object gives none.
std::optional<std::string> testo_di(const json& o, std::string_view chiave) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(chiave);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// "007" becomes "7"; a text of zeros alone, or an empty one, becomes "0".
std::string senza_zeri_iniziali(const std::string& cifre) {
  const auto i = cifre.find_first_not_of('0');
  return i == std::string::npos ? "0" : cifre.substr(i);
}

}  // namespace

std::string _norm(std::string_view testo) {
  using core::testo::sostituisci;
  // The accent must be replaced before solo_alfanumerici, which would drop the letter altogether.
  std::string s = sostituisci(sostituisci(core::testo::minuscolo(testo), "é", "e"), "&", " ");
  s = re(PATTERN_POKEMON_TCG).sostituisci(s, " ");
  s = re(PATTERN_EX_INIZIALE).sostituisci(s, " ");
  s = re(PATTERN_BARRA_FINALE).sostituisci(s, "");
  s = solo_alfanumerici(s);
  // Runs once the spaces are gone, so "Sword & Shield" and "Sword and Shield" both end as
  // "swordshield". The letters are removed inside longer words too, which makes the result a key
  // for comparison, not a name to show.
  return sostituisci(sostituisci(s, "and", ""), "the", "");
}

// "SV 1 Plus" becomes "sv1+".
std::string _norm_code(std::string_view codice) {
  using core::testo::sostituisci;
  return sostituisci(sostituisci(core::testo::minuscolo(codice), " ", ""), "plus", "+");
}

// Keeps what precedes the slash, then strips leading zeros from the pattern's second group only,
// leaving the text around it. A number the pattern does not match in full is returned trimmed and
// in lower case; no number gives an empty text.
std::string _norm_num(std::optional<std::string_view> numero) {
  if (!numero) return "";
  const std::string s = core::testo::minuscolo(core::testo::rifila(numero->substr(0, numero->find('/'))));
  const auto m = re(PATTERN_NUMERO).intero(s);
  if (!m) return s;
  return *m->gruppi[1] + senza_zeri_iniziali(*m->gruppi[2]) + *m->gruppi[3];
}

std::string _nome_base(std::string_view nome) {
  std::string s = re(PATTERN_PARENTESI).sostituisci(nome, "");
  s = re(PATTERN_LIVELLO).sostituisci(s, "");
  s = re(PATTERN_DELTA).sostituisci(s, "");
  // Two passes, because removing one match can expose another; each pass trims first, as earlier
  // removals can leave spaces at the ends.
  for (int volta = 0; volta < 2; ++volta) s = re(PATTERN_PROPRIETARIO).sostituisci(core::testo::rifila(s), "");
  return solo_alfanumerici(core::testo::minuscolo(s));
}

std::optional<std::string> numero_vero(const json& blueprint) {
  const auto numero = testo_di(blueprint, "collector_number");
  const auto versione = testo_di(blueprint, "version");
  if (versione) {
    if (const auto m = re(PATTERN_POKEDEX).cerca(*versione)) {
      const std::optional<std::string_view> n = numero ? std::optional<std::string_view>(*numero) : std::nullopt;
      // Both sides lose their leading zeros before the comparison, so "025" in the version equals
      // "25" as collector number, and the number is then reported as none. An absent number gives
      // "", which never equals the right side, as that is at least "0".
      if (_norm_num(n) == senza_zeri_iniziali(*m->gruppi[1])) return std::nullopt;
    }
  }
  return numero;
}

// The first entry of _VARIANT_SUFFIX that matches wins, so the table's order matters. The name is
// cut where the match starts, dropping all that follows; without a match it comes back untouched.
std::pair<std::string, std::optional<std::string>> _split_variant(std::string_view nome) {
  for (const auto& suffisso : _VARIANT_SUFFIX) {
    if (const auto m = re(suffisso.pattern).cerca(nome))
      return {core::testo::rifila(nome.substr(0, m->inizio)), std::string(suffisso.variante)};
  }
  return {std::string(nome), std::nullopt};
}

// Two different outcomes must be kept apart: "other" for a missing or unlisted category, none for
// a category the table lists without a type. Keys match anywhere in the text, and the first in
// table order wins.
std::optional<std::string> _tipo_for(std::optional<std::string_view> categoria) {
  if (!categoria) return "other";
  const std::string s = core::testo::minuscolo(*categoria);
  for (const auto& [chiave, tipo] : CATEGORY_TIPO) {
    if (s.find(chiave) == std::string::npos) continue;
    if (!tipo) return std::nullopt;
    return std::string(*tipo);
  }
  return "other";
}

// A variant given for the expansion overrides the blueprint's own text. The plain "reverse" test
// comes after the ball tests, so "Reverse Master Ball" gives "reverse_masterball".
std::string _bp_variant(const json& blueprint, std::optional<std::string_view> variante_espansione) {
  if (variante_espansione) return std::string(*variante_espansione);
  const std::string s = core::testo::minuscolo(testo_di(blueprint, "version").value_or("") + " " +
                                               testo_di(blueprint, "name").value_or(""));
  if (s.find("master ball") != std::string::npos) return "reverse_masterball";
  if (s.find("poke ball") != std::string::npos || s.find("poké ball") != std::string::npos) return "reverse_pokeball";
  if (s.find("reverse") != std::string::npos) return "reverse";
  return "normal";
}

}  // namespace core::importers::cardtrader_testo
