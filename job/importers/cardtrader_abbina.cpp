/*
 * Pairs staged CardTrader blueprints with catalogue cards, passes sealed products to their own
 * writer, and records the pairings, external ids and images. `match_blueprints` clears the
 * automatic pairings, loads the catalogue once into `Indici`, and tries to place single cards one
 * at a time by number and name. Those left over are then paired as groups, first among namesakes
 * and then by base name and Pokédex number in sets outside the West. The results are written in
 * one transaction. After its commit, `_pass2_global` looks across all expansions for Western cards
 * that still have no Cardmarket id.
 */
#include "job/importers/cardtrader_abbina.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "core/errore.h"
#include "core/importers/cardtrader.h"
#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/regex.h"
#include "core/sql.h"
#include "core/testo.h"
#include "core/testo_somiglianza.h"

namespace core::importers::cardtrader_abbina {

namespace {

using core::importers::cardtrader::json;
using core::importers::cardtrader::testo_json;
using core::importers::cardtrader_staging::BlueprintCT;
namespace ct = core::importers::cardtrader_testo;

const core::Regex& re(const char* pattern, bool ignora_maiuscole = false) {
  return core::Regex::compilata(pattern, ignora_maiuscole);
}

// `per_nome` returns this by reference for an unknown key, so it has to outlive the call.
const std::vector<size_t> NESSUNA;

bool comincia(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The key and its forms without one trailing special mark. "infernape4" ends in "e4" as well as
// in "4": only the leftmost cut would leave "infernap", never the plain "infernape".
std::vector<std::string_view> senza_suffisso(std::string_view chiave) {
  static constexpr std::array<std::string_view, 9> SUFFISSI = {"e4", "gl",       "fb",        "g",   "c",
                                                               "4",  "goldstar", "prismstar", "star"};
  std::vector<std::string_view> forme = {chiave};
  // Cutting from the left tries the longer endings first and keeps a form for each one that fits:
  // "infernape4" gives "infernape4", "infernap" and "infernape". The forms are views into the key,
  // which must outlive them.
  for (size_t i = 0; i < chiave.size(); ++i)
    for (const auto s : SUFFISSI)
      if (chiave.size() - i == s.size() && chiave.substr(i) == s) forme.push_back(chiave.substr(0, i));
  return forme;
}

// The first run of digits of a collector number, 0 when it has none.
long long prime_cifre(const std::optional<std::string>& numero) {
  if (!numero) return 0;
  const auto m = re(R"(\d+)").cerca(*numero);
  if (!m) return 0;
  // Digits that do not read as an integer also count as 0, so such a blueprint sorts before the
  // numbered ones in `omonimi`.
  return core::numeri::leggi_intero(*m->gruppi[0]).value_or(0);
}

}  // namespace

// A missing number or version is written as JSON null rather than left out, so the readers in
// `cardtrader_testo` find all three keys present.
json come_json(const BlueprintCT& bp) {
  json j = {{"name", bp.name}};
  j["collector_number"] = bp.collector_number ? json(*bp.collector_number) : json();
  j["version"] = bp.version ? json(*bp.version) : json();
  return j;
}

// Takes only the first id of the JSON list: "[12, 34]" gives the text of 12 and "[]" gives
// nothing. Text that does not parse, the empty string included, and JSON that is not a list both
// raise an error quoting the text.
std::optional<std::string> primo_cardmarket(const std::string& testo) {
  json ids;
  try {
    ids = json::parse(testo);
  } catch (const json::parse_error&) {
    throw core::Errore("card_market_ids non valido: " + testo);
  }
  if (!ids.is_array()) throw core::Errore("card_market_ids non valido: " + testo);
  if (ids.empty()) return std::nullopt;
  return testo_json(ids[0]);
}

// The steps run in this order because later patterns depend on earlier ones. Bracketed remarks go
// first, so that "Prism Star (Holo)" ends in "Prism Star" by the time the pattern anchored to the
// end looks for it. Square brackets lose only their marks, which keeps the letter of "Unown [A]".
std::string clean_name(std::string_view testo) {
  std::string s = re(R"(\([^)]*\))").sostituisci(testo, "");
  // The lookbehind asks for text before the mark, since everything from the mark onwards is
  // dropped. A name that begins with δ would otherwise be emptied; the next line takes off just
  // that leading mark.
  s = re(R"((?<=\S)\s*(?:δ|delta\s+species).*)", true).sostituisci(s, "");
  s = re(R"(^\s*δ\s*)").sostituisci(s, "");
  s = re(R"([\[\]])").sostituisci(s, "");
  // Removes a level such as "Lv.X" or "Lv. 45", with the spaces before it.
  s = re(R"(\s*\blv\.?\s*(?:x|[0-9]+))", true).sostituisci(s, "");
  // "Basic" goes only when exactly one word stands between it and "Energy": "Basic Fire Energy"
  // becomes "Fire Energy", while "Basic Energy" stays whole.
  s = re(R"(^\s*basic\s+(?=\S+\s+energy\b))", true).sostituisci(s, "");
  s = re(R"(\s*\b(?:prism|gold)\s+star\s*$)", true).sostituisci(s, "");
  s = re(R"(\s+)").sostituisci(s, " ");
  return ct::_norm(core::testo::rifila(s));
}

// Two keys agree when any of their forms coincide, so a mark may be missing on either side or
// differ: "charizardg" and "charizard4" meet at "charizard". Keys that both begin with "unown"
// agree whatever follows, so the letter does not tell them apart here.
bool same_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto fa = senza_suffisso(a), fb = senza_suffisso(b);
  for (const auto x : fa)
    if (std::find(fb.begin(), fb.end(), x) != fb.end()) return true;
  return comincia(a, "unown") && comincia(b, "unown");
}

// The words "1st Edition" or "First Edition" in the version or the name count only when
// `_bp_variant` answers "normal"; any other variant it finds is kept. `_pass2_global` relies on
// this result to leave such prints out.
std::string variante_carta(const BlueprintCT& bp) {
  std::string v = ct::_bp_variant(come_json(bp), bp.variante);
  if (v == "normal" && re(R"(\b(?:1st|first)\s*edition\b)", true).cerca(bp.version.value_or("") + " " + bp.name))
    v = "firstEdition";
  return v;
}

// Reads the sets and then the cards in rowid order. That order matters, because sibling sets are
// searched in the order they are listed and the first card read keeps a number that two cards
// share.
Indici::Indici(core::Db& db) {
  {
    SQLite::Statement q(db, "SELECT id, regione FROM espansioni ORDER BY rowid");
    std::vector<std::string> ids;
    while (q.executeStep()) {
      const std::string id = q.getColumn(0).getString();
      regione_.emplace(id, core::sql::testo_o(q.getColumn(1)).value_or(""));
      ids.push_back(id);
    }
    for (const auto& id : ids) {
      std::optional<std::string> base;
      if (id.size() >= 2) {
        const auto fine = std::string_view(id).substr(id.size() - 2);
        // A set whose id ends this way is a sibling of the set without those two letters:
        // "swsh9tg" is listed under "swsh9". Other ids are tried for a dash followed by one or two
        // lower-case letters, so "abc-a" is listed under "abc".
        if (fine == "tg" || fine == "gg" || fine == "sv" || fine == "tk") base = id.substr(0, id.size() - 2);
      }
      if (!base)
        if (auto m = re(R"(-[a-z]{1,2}$)").cerca(id)) base = id.substr(0, m->inizio);
      if (base) fratelli_[*base].push_back(id);
    }
    // Fixed pairs that the id endings do not give. They are added after the derived siblings,
    // hence searched later, and one already listed is not repeated.
    for (const auto& [base, fratello] : SIBLING_ALIASES) {
      auto& lista = fratelli_[std::string(base)];
      if (std::find(lista.begin(), lista.end(), fratello) == lista.end()) lista.emplace_back(fratello);
    }
  }
  SQLite::Statement q(db, "SELECT id, espansione_id, numero, nome_en, dex_id, numero_ord FROM carte ORDER BY rowid");
  while (q.executeStep()) {
    Carta c;
    c.id = q.getColumn(0).getString();
    c.set = q.getColumn(1).getString();
    const auto numero = core::sql::testo_o(q.getColumn(2));
    c.nome_en = q.getColumn(3).getString();
    c.chiave = ct::_norm(c.nome_en);
    c.base = ct::_nome_base(c.nome_en);
    c.dex_id = core::sql::intero_o(q.getColumn(4));
    c.numero_ord = core::sql::intero_o(q.getColumn(5)).value_or(0);
    // The maps hold positions in `carte_`, not pointers, because the vector still grows and may
    // move its elements. The position is taken before the card is appended.
    const size_t i = carte_.size();
    const std::string chiave_numero = ct::_norm_num(numero);
    // `emplace` leaves an existing entry alone, so of two cards with the same set and number the
    // earlier row wins. The name maps below keep all the cards instead, since their counts decide
    // whether a name is unambiguous.
    numero_.emplace(std::make_pair(c.set, chiave_numero), i);
    // A number with a letter prefix is also filed without it: "tg12" can be found as "12". Step E
    // of `trova` uses this when the full number finds nothing.
    if (auto m = re(R"(^[a-z]+(?=[0-9]))").cerca(chiave_numero))
      senza_prefisso_.emplace(std::make_pair(c.set, chiave_numero.substr(m->fine)), i);
    nome_[{c.set, c.chiave}].push_back(i);
    base_[{c.set, c.base}].push_back(i);
    carte_.push_back(std::move(c));
  }
}

const std::vector<std::string>& Indici::fratelli(const std::string& set) const {
  static const std::vector<std::string> nessuno;
  auto it = fratelli_.find(set);
  return it == fratelli_.end() ? nessuno : it->second;
}

// The set itself comes first, so its own cards win over those of its siblings.
std::vector<std::string> Indici::ricerca(const std::string& set) const {
  std::vector<std::string> r = {set};
  const auto& f = fratelli(set);
  r.insert(r.end(), f.begin(), f.end());
  return r;
}

// Both an unknown set and one without a region count as not Western, which makes `trova` trust the
// number more than the name there.
bool Indici::occidentale(const std::string& set) const {
  auto it = regione_.find(set);
  return it != regione_.end() && it->second == "INT";
}

const std::vector<size_t>& Indici::per_nome(const std::string& set, const std::string& chiave) const {
  auto it = nome_.find({set, chiave});
  return it == nome_.end() ? NESSUNA : it->second;
}

const Indici::Carta* Indici::per_numero(const std::string& set, const std::string& chiave) const {
  auto it = numero_.find({set, chiave});
  return it == numero_.end() ? nullptr : &carte_[it->second];
}

const Indici::Carta* Indici::per_numero_senza_prefisso(const std::string& set, const std::string& chiave) const {
  auto it = senza_prefisso_.find({set, chiave});
  return it == senza_prefisso_.end() ? nullptr : &carte_[it->second];
}

// Gives a card only when exactly one in the set has this key. Two namesakes give null, so a name
// alone does not choose between them.
const Indici::Carta* Indici::unica(const std::string& set, const std::string& chiave) const {
  const auto& l = per_nome(set, chiave);
  return l.size() == 1 ? &carte_[l[0]] : nullptr;
}

// Tries the steps A to G from the strongest evidence to the weakest and returns the first card
// found with the letter of its step. Moving a step changes the pairings, because each relies on
// the earlier ones having failed.
std::optional<Indici::Trovata> Indici::trova(const std::string& set, std::optional<std::string_view> numero,
                                             std::string_view nome, std::optional<std::string_view> versione) const {
  const std::string nk = ct::_norm_num(numero);
  const std::string bk = clean_name(nome);
  const auto trovata = [](const Carta* c, char passo) { return std::optional<Trovata>(Trovata{c->id, passo}); };
  const auto& sib = fratelli(set);

  // A number such as "tg12" is looked for in the siblings before the set itself. In a Western
  // sibling the name must agree as well; elsewhere the number is enough.
  if (!nk.empty() && re(R"(^[a-z]{1,2}[0-9])").cerca(nk))  // A
    for (const auto& s : sib)
      if (const Carta* c = per_numero(s, nk))
        if (!occidentale(s) || bk.empty() || same_name(c->chiave, bk)) return trovata(c, 'A');

  // The set has no card with this lettered number, so the number is ignored and a sibling's only
  // card of that name is taken.
  if (!nk.empty() && nk[0] >= 'a' && nk[0] <= 'z' && !per_numero(set, nk))  // B
    for (const auto& s : sib)
      if (const Carta* c = unica(s, bk)) return trovata(c, 'B');

  if (!nk.empty())  // C
    if (const Carta* c = per_numero(set, nk); c && !bk.empty() && same_name(clean_name(c->nome_en), bk))
      return trovata(c, 'C');

  // The number is missing or has not matched together with the name. A name that only one card of
  // the set bears is enough here, even against a different number.
  if (const Carta* c = unica(set, bk)) return trovata(c, 'D');

  if (!nk.empty()) {  // E
    const auto lista = ricerca(set);
    // The first set that has the number settles the search: every path below returns, so later
    // sets are not tried by number, nor are steps F and G reached.
    for (const auto& s : lista) {
      const Carta* c = per_numero(s, nk);
      if (!c) c = per_numero_senza_prefisso(s, nk);
      if (!c) continue;
      if (!occidentale(s) && !bk.empty() && !c->chiave.empty() && !same_name(c->chiave, bk)) {
        const std::string base = ct::_nome_base(nome);
        // Outside the West names are often spelled differently, so a base name at least half alike
        // still leaves the number in charge. Below 0.5 the name is followed instead: its only card
        // in the set, or among several the one whose number the version gives, as 32 in "32/100".
        // Several namesakes without that help give nothing, and with no namesake the number's card
        // is kept.
        if (core::testo::ratio(c->base, base) < 0.5) {
          auto it = base_.find({s, base});
          const size_t omonimi = it == base_.end() ? 0 : it->second.size();
          if (omonimi == 1) return trovata(&carte_[it->second[0]], 'E');
          if (versione)
            if (auto m = re(R"(([0-9]{1,3})/[0-9]+)").cerca(*versione))
              if (const Carta* v = per_numero(s, ct::_norm_num(*m->gruppi[1])); v && v->base == base)
                return trovata(v, 'E');
          if (omonimi > 1) return std::nullopt;
        }
        return trovata(c, 'E');
      }
      if (!occidentale(s) || bk.empty() || same_name(c->chiave, bk)) return trovata(c, 'E');
      // In a Western set the number met another name, so the name is followed if it is unique in
      // the set or a sibling. Otherwise the search ends without a card.
      for (const auto& s2 : lista)
        if (const Carta* u = unica(s2, bk)) return trovata(u, 'E');
      return std::nullopt;
    }
  }

  // Reads a number written inside the name, as in "Pikachu 25/102", which gives 25. It searches
  // the raw name, because `clean_name` would have dropped a number in parentheses. The card found
  // is accepted without comparing names.
  if (auto m = re(R"(\b([A-Za-z]{0,3}[0-9]{1,4}[a-z]?)\s*/[0-9]+)").cerca(nome)) {  // F
    const std::string k = ct::_norm_num(*m->gruppi[1]);
    for (const auto& s : ricerca(set))
      if (const Carta* c = per_numero(s, k)) return trovata(c, 'F');
  }

  for (const auto& s : sib)  // G
    if (const Carta* c = unica(s, bk)) return trovata(c, 'G');
  return std::nullopt;
}

std::optional<std::string> Indici::find_card(const std::string& set, std::optional<std::string_view> numero,
                                             std::string_view nome, std::optional<std::string_view> versione) const {
  auto t = trova(set, numero, nome, versione);
  if (!t) return std::nullopt;
  return t->carta;
}

namespace {

// Blueprint id -> card id of the pairings for blueprints no pass places.
using Coppie = std::map<long long, std::string>;

// The pointer leads into the list of staged blueprints, which must outlive this and stay
// unchanged.
struct Singola {
  const BlueprintCT* bp;
  std::optional<std::string> numero;  // numero_vero
};

// The blueprint must have a linked expansion, since it is read without a check. Both loops of
// `match_blueprints` ask through here, so a blueprint put among the free ones in the first is not
// placed directly in the second.
std::optional<std::string> posto(const Indici& ix, const Singola& s) {
  return ix.find_card(*s.bp->espansione, s.numero, s.bp->name, s.bp->version);
}

// The Pokédex number a blueprint's version names ("No.032"), if any.
std::optional<long long> dex_di(const BlueprintCT& bp) {
  static const core::Regex pokedex(ct::PATTERN_POKEDEX);
  if (!bp.version) return std::nullopt;
  const auto m = pokedex.cerca(*bp.version);
  if (!m) return std::nullopt;
  return core::numeri::leggi_intero(*m->gruppi[1]);
}

// Pairs the blueprint with the only remaining candidate of the Pokédex number its version names,
// and takes that card out of the candidates.
bool per_dex(const BlueprintCT& bp, std::vector<const Indici::Carta*>& rimaste, Coppie& r) {
  const auto dex = dex_di(bp);
  if (!dex) return false;
  // `dex` has a value by now, so a card without a Pokédex number never equals it.
  const auto stessa = [&](const Indici::Carta* c) { return c->dex_id == dex; };
  if (std::count_if(rimaste.begin(), rimaste.end(), stessa) != 1) return false;
  const auto c = std::find_if(rimaste.begin(), rimaste.end(), stessa);
  r.emplace(bp.id, (*c)->id);
  rimaste.erase(c);
  return true;
}

// Pairs blueprints that share a set and a cleaned name with equally many cards of that name. The
// set is tried first, then its siblings, and the first whose count agrees is used. A lone
// blueprint is skipped, and so is a group no set matches in number.
Coppie omonimi(const Indici& ix, const std::vector<Singola>& libere) {
  std::map<std::pair<std::string, std::string>, std::vector<const BlueprintCT*>> gruppi;
  std::vector<std::pair<std::string, std::string>> ordine;
  for (const auto& s : libere) {
    std::pair<std::string, std::string> k{*s.bp->espansione, clean_name(s.bp->name)};
    auto& g = gruppi[k];
    if (g.empty()) ordine.push_back(k);
    g.push_back(s.bp);
  }
  Coppie r;
  for (const auto& k : ordine) {
    auto bps = gruppi[k];
    if (bps.size() < 2) continue;
    for (const auto& s : ix.ricerca(k.first)) {
      const auto& carte = ix.per_nome(s, k.second);
      if (carte.size() != bps.size()) continue;
      std::vector<const Indici::Carta*> rimaste;
      for (size_t i : carte) rimaste.push_back(&ix.carte()[i]);
      // CardTrader's collector numbers of such blueprints follow no order of the set's: where every
      // one names its Pokémon, that number decides.
      std::vector<const BlueprintCT*> resto;
      const bool tutte_col_dex = std::all_of(bps.begin(), bps.end(), [](const BlueprintCT* b) { return dex_di(*b); });
      for (const auto* bp : bps)
        if (!tutte_col_dex || !per_dex(*bp, rimaste, r)) resto.push_back(bp);
      std::stable_sort(resto.begin(), resto.end(), [](const BlueprintCT* a, const BlueprintCT* b) {
        return prime_cifre(a->collector_number) < prime_cifre(b->collector_number);
      });
      std::sort(rimaste.begin(), rimaste.end(),
                [](const Indici::Carta* a, const Indici::Carta* b) { return a->id < b->id; });
      // Both lists have the same length here: they started equal and each success of `per_dex`
      // took one from both. With three blueprints and three cards, one pairing by Pokédex number
      // leaves two and two.
      for (size_t i = 0; i < resto.size(); ++i) r.emplace(resto[i]->id, rimaste[i]->id);
      break;
    }
  }
  return r;
}

// Works on sets outside the West and groups by base name, without looking at siblings. One
// blueprint facing one card is paired at once. Larger groups go by Pokédex number first, and here
// a blueprint that names one is used even if the others do not.
Coppie _abbina_per_pokedex(const Indici& ix, const std::vector<Singola>& libere) {
  std::map<std::pair<std::string, std::string>, std::vector<const Indici::Carta*>> candidate;
  for (const auto& c : ix.carte())
    if (!ix.occidentale(c.set)) candidate[{c.set, c.base}].push_back(&c);
  std::map<std::pair<std::string, std::string>, std::vector<const BlueprintCT*>> gruppi;
  std::vector<std::pair<std::string, std::string>> ordine;
  for (const auto& s : libere) {
    if (ix.occidentale(*s.bp->espansione)) continue;
    std::pair<std::string, std::string> k{*s.bp->espansione, ct::_nome_base(s.bp->name)};
    auto& g = gruppi[k];
    if (g.empty()) ordine.push_back(k);
    g.push_back(s.bp);
  }
  Coppie r;
  for (const auto& k : ordine) {
    auto it = candidate.find(k);
    if (it == candidate.end() || it->second.empty()) continue;
    auto rimaste = it->second;
    const auto& bps = gruppi[k];
    if (rimaste.size() == 1 && bps.size() == 1) {
      r.emplace(bps[0]->id, rimaste[0]->id);
      continue;
    }
    std::vector<const BlueprintCT*> da_parte;
    for (const auto* bp : bps)
      if (!per_dex(*bp, rimaste, r)) da_parte.push_back(bp);
    // What remains is paired in order, blueprint ids against card order numbers, only when the two
    // counts agree. Two blueprints facing three cards stay unpaired, as nothing tells which card
    // is missing.
    if (!da_parte.empty() && da_parte.size() == rimaste.size()) {
      std::stable_sort(da_parte.begin(), da_parte.end(),
                       [](const BlueprintCT* a, const BlueprintCT* b) { return a->id < b->id; });
      std::stable_sort(rimaste.begin(), rimaste.end(),
                       [](const Indici::Carta* a, const Indici::Carta* b) { return a->numero_ord < b->numero_ord; });
      for (size_t i = 0; i < da_parte.size(); ++i) r.emplace(da_parte[i]->id, rimaste[i]->id);
    }
  }
  return r;
}

// Gives a CardTrader and a Cardmarket id to Western cards that have no Cardmarket id yet, and
// returns how many it served. Blueprints are indexed by name and number over all expansions, then
// narrowed to those whose expansion answers to the card's set.
long long _pass2_global(core::Db& db) {
  struct Occidentale {
    std::string id, numero, nome_en, set, set_en, set_it;
  };
  std::vector<Occidentale> carte;
  {
    SQLite::Statement q(db,
                        "SELECT c.id, c.numero, c.nome_en, c.espansione_id, e.nome_en, e.nome_it FROM carte c "
                        "LEFT JOIN espansioni e ON e.id = c.espansione_id WHERE c.regione = 'INT' AND NOT EXISTS "
                        "(SELECT 1 FROM id_esterni x WHERE x.oggetto_tipo = 'carta' AND x.oggetto_id = c.id "
                        "AND x.fonte = 'cardmarket') ORDER BY c.rowid");
    while (q.executeStep())
      carte.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                       q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString()});
  }
  if (carte.empty()) return 0;
  std::map<std::string, std::string> set_di_nome;
  {
    SQLite::Statement q(db,
                        "SELECT name, espansione_id FROM ct_expansions WHERE espansione_id IS NOT NULL ORDER BY rowid");
    while (q.executeStep()) set_di_nome[q.getColumn(0).getString()] = q.getColumn(1).getString();
  }
  struct Candidata {
    std::string cardmarket, espansione;
    long long blueprint;
    std::optional<std::string> immagine;
    std::optional<std::string> collegata;  // the catalogue set its expansion is linked to
  };
  std::map<std::pair<std::string, std::string>, std::vector<Candidata>> indice;
  {
    SQLite::Statement q(db,
                        "SELECT b.id, b.name, b.collector_number, b.expansion_name, b.card_market_ids, b.image_url, "
                        "b.version, e.variante, e.espansione_id FROM ct_blueprints b LEFT JOIN ct_expansions e ON e.id "
                        "= b.expansion_id "
                        "WHERE b.category_name LIKE '%single%' AND b.card_market_ids IS NOT NULL "
                        "AND b.card_market_ids NOT IN ('[]', '') ORDER BY b.rowid");
    while (q.executeStep()) {
      const auto cm = primo_cardmarket(q.getColumn(4).getString());
      if (!cm) continue;
      // A 1st Edition print is another Cardmarket product than the plain card of its number.
      BlueprintCT bp;
      bp.name = q.getColumn(1).getString();
      bp.collector_number = core::sql::testo_o(q.getColumn(2));
      bp.version = core::sql::testo_o(q.getColumn(6));
      bp.variante = core::sql::testo_o(q.getColumn(7));
      if (variante_carta(bp) == "firstEdition") continue;
      const std::string nome = re(R"(\([^)]*\))").sostituisci(q.getColumn(1).getString(), "");
      indice[{ct::_norm(nome), ct::_norm_num(core::sql::testo_o(q.getColumn(2)))}].push_back(
          {*cm, q.getColumn(3).getString(), q.getColumn(0).getInt64(), core::sql::testo_o(q.getColumn(5)),
           core::sql::testo_o(q.getColumn(8))});
    }
  }
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  core::importers::cardtrader_staging::ScriviEsterno esterno(db);
  // A blueprint already in the map, by hand or from the main pass, keeps its row.
  SQLite::Statement mappa(db,
                          "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
                          "VALUES (?1, 'carta', ?2, 'normal', 'auto', ?3) ON CONFLICT(blueprint_id) DO NOTHING");
  SQLite::Statement immagine(db, "UPDATE carte SET img_url_alt = ?2 WHERE id = ?1 AND img_url_alt IS NULL");
  long long contate = 0;
  for (const auto& c : carte) {
    auto it = indice.find({ct::_norm(c.nome_en), ct::_norm_num(c.numero)});
    if (it == indice.end()) continue;
    const std::string en = ct::_norm(c.set_en), it_ = ct::_norm(c.set_it);
    std::vector<const Candidata*> valide;
    std::set<std::string> distinte;
    for (const auto& k : it->second) {
      // An expansion linked to another set prints other cards, whatever its name says: "Jungle | JP"
      // is "Jungle" to the name key.
      bool conta;
      if (k.collegata) {
        conta = *k.collegata == c.set;
      } else {
        const std::string n = ct::_norm(k.espansione);
        // An expansion without a link of its own may share its name with one that has a link; that
        // link then counts. If several linked expansions bear the name, the last row read is used.
        auto s = set_di_nome.find(k.espansione);
        conta = n == en || n == it_ || (s != set_di_nome.end() && s->second == c.set);
      }
      if (conta) {
        valide.push_back(&k);
        distinte.insert(k.cardmarket);
      }
    }
    // Only one distinct Cardmarket id may remain. Two blueprints that both say 100 are accepted,
    // and the earlier row supplies the blueprint id and the image; 100 and 200 leave the card
    // alone. The test also guarantees that `valide` is not empty below.
    if (distinte.size() != 1) continue;
    const Candidata& k = *valide[0];
    esterno("carta", c.id, "cardmarket", k.cardmarket);
    esterno("carta", c.id, "cardtrader", core::numeri::testo(k.blueprint));
    // SQLite accepts new bindings on a statement that has run only after a reset.
    mappa.reset();
    mappa.bind(1, static_cast<int64_t>(k.blueprint));
    mappa.bind(2, c.id);
    mappa.bind(3, ora);
    mappa.exec();
    if (k.immagine) {
      immagine.reset();
      immagine.bind(1, c.id);
      immagine.bind(2, *k.immagine);
      immagine.exec();
    }
    ++contate;
  }
  t.commit();
  return contate;
}

}  // namespace

// Rebuilds the automatic pairings from scratch; rows with any other confirmation survive the
// deletion. The deletion is a transaction of its own, and it also takes automatic Cardmarket ids,
// whichever step wrote them.
CTStats match_blueprints(core::Db& db) {
  CTStats stats;
  core::db::in_transazione(db, [&] {
    db.exec("DELETE FROM ct_map WHERE conferma = 'auto'");
    db.exec("DELETE FROM id_esterni WHERE fonte IN ('cardtrader', 'cardmarket') AND conferma = 'auto'");
  });
  const Indici ix(db);
  const auto staged = core::importers::cardtrader_staging::blueprints_staged(db);

  // The first loop only collects the single cards that cannot be placed directly. The group passes
  // compare counts, so they need the complete list before anything is written.
  std::vector<Singola> singole, libere;
  for (const auto& bp : staged) {
    if (ct::_tipo_for(bp.category_name) || !bp.espansione) continue;
    Singola s{&bp, ct::numero_vero(come_json(bp))};
    if (!posto(ix, s)) libere.push_back(s);
  }
  const Coppie per_omonimia = omonimi(ix, libere);
  const Coppie per_pokedex = _abbina_per_pokedex(ix, libere);

  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  core::importers::cardtrader_staging::ScriviEsterno esterno(db);
  core::importers::cardtrader_staging::ScriviProdotto sigillato(db);
  // `IS NOT` rather than `<>` lets a row without a confirmation be updated too, while one set by
  // hand keeps its card.
  SQLite::Statement mappa(db,
                          "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
                          "VALUES (?1, 'carta', ?2, ?3, 'auto', ?4) ON CONFLICT(blueprint_id) DO UPDATE SET "
                          "oggetto_tipo = excluded.oggetto_tipo, oggetto_id = excluded.oggetto_id, "
                          "variante = excluded.variante, updated_at = excluded.updated_at "
                          "WHERE ct_map.conferma IS NOT 'manuale'");
  // A normal print replaces the image already there, whereas any other variant only fills an empty
  // one. Whatever the order of the blueprints, the normal print's image therefore prevails.
  SQLite::Statement immagine(db, "UPDATE carte SET img_url_alt = ?2 WHERE id = ?1 AND (img_url_alt IS NULL OR ?3)");
  for (const auto& bp : staged) {
    const auto cardmarket = primo_cardmarket(bp.card_market_ids);
    if (const auto tipo = ct::_tipo_for(bp.category_name)) {
      sigillato(bp, *tipo, stats);
      continue;
    }
    std::optional<std::string> carta;
    // The direct placement comes first, then the pairing among namesakes, then the one by Pokédex
    // number. A blueprint without a linked expansion skips all three and counts as unpaired.
    if (bp.espansione) {
      carta = posto(ix, {&bp, ct::numero_vero(come_json(bp))});
      if (!carta)
        if (auto it = per_omonimia.find(bp.id); it != per_omonimia.end()) carta = it->second;
      if (!carta)
        if (auto it = per_pokedex.find(bp.id); it != per_pokedex.end()) carta = it->second;
    }
    if (!carta) {
      ++stats.carte_non_abbinate;
      continue;
    }
    const std::string variante = variante_carta(bp);
    mappa.reset();
    mappa.bind(1, static_cast<int64_t>(bp.id));
    mappa.bind(2, *carta);
    mappa.bind(3, variante);
    mappa.bind(4, ora);
    mappa.exec();
    if (bp.image_url) {
      immagine.reset();
      immagine.bind(1, *carta);
      immagine.bind(2, *bp.image_url);
      immagine.bind(3, variante == "normal" ? 1 : 0);
      immagine.exec();
    }
    // Other variants get their row in the map but give the card no external ids, because their
    // Cardmarket product may be a different one from the plain card's.
    if (variante == "normal") {
      esterno("carta", *carta, "cardtrader", core::numeri::testo(bp.id));
      if (cardmarket) esterno("carta", *carta, "cardmarket", *cardmarket);
    }
    ++stats.carte_abbinate;
  }
  t.commit();
  // Runs after the commit because it opens a transaction of its own and selects cards by the
  // Cardmarket ids just written. It adds one for each card served, while the loop above counts one
  // for each blueprint.
  stats.carte_abbinate += _pass2_global(db);
  return stats;
}

}  // namespace core::importers::cardtrader_abbina
