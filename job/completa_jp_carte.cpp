// The cards that Japanese sets lack, made from CardTrader's unplaced blueprints.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <set>

#include "core/catalogo.h"
#include "core/errore.h"
#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "core/testo.h"
#include "job/completa_jp.h"
#include "job/completa_jp_interno.h"
#include "job/importers/cardtrader_abbina.h"
#include "job/pokedex.h"

namespace core::completa_jp {

namespace {

using core::importers::cardtrader_staging::BlueprintCT;
using interno::json;
using interno::re;
namespace ct = core::importers::cardtrader_testo;
using core::importers::cardtrader_abbina::come_json;
using core::importers::cardtrader_abbina::primo_cardmarket;

// A printed fraction: "012/080", "SV012/SV-P" is not one, "12a / 80" is.
constexpr const char* FRAZIONE = R"((?<![\w.])([A-Za-z]{0,3}[0-9]{1,3}[a-z]?)\s*/\s*[A-Za-z]{0,3}[0-9]+)";

std::string alfanumerici(std::string_view s) {
  std::string r;
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) r += c;
  return r;
}

using NumeriDex = std::map<std::string, long long>;

// The Pokédex names, lower-cased and cut to letters and digits, to their numbers (a later entry
// wins); built again only when the data folder gives another Pokédex.
std::shared_ptr<const NumeriDex> pokedex() {
  // The cache and the address it was built from are static, and the mutex guards both. The
  // shared_ptr keeps a caller's map alive even if another thread rebuilds the cache.
  static std::mutex m;
  static const core::pokedex::Pokedex* letto = nullptr;
  static std::shared_ptr<const NumeriDex> nomi;
  const core::pokedex::Pokedex& px = core::pokedex::carica();
  std::lock_guard guardia(m);
  if (nomi && letto == &px) return nomi;
  auto r = std::make_shared<NumeriDex>();
  for (const auto& [numero, nome] : px.voci()) (*r)[alfanumerici(core::testo::minuscolo(nome))] = numero;
  nomi = std::move(r);
  letto = &px;
  return nomi;
}

// The bare name without its trailing special mark, the leftmost one that reaches the end.
std::string senza_suffisso(const std::string& base) {
  // The scan runs from the left, so the longest mark wins: "charizardvmax" stops at "vmax" and
  // gives "charizard". A name that is nothing but a mark is returned whole.
  static constexpr std::array<std::string_view, 16> SUFFISSI = {
      "lvx", "ex", "gx", "v", "vmax", "vstar", "break", "legend", "prime", "star", "g", "gl", "fb", "c", "e4", "4"};
  for (size_t i = 0; i < base.size(); ++i)
    for (const auto s : SUFFISSI)
      if (base.size() - i == s.size() && std::string_view(base).substr(i) == s)
        return i == 0 ? base : base.substr(0, i);
  return base;
}

std::optional<long long> dex_in_versione(const BlueprintCT& bp) {
  if (!bp.version) return std::nullopt;
  const auto m = re(ct::PATTERN_POKEDEX).cerca(*bp.version);
  if (!m) return std::nullopt;
  return core::numeri::leggi_intero(*m->gruppi[1]);
}

// The word "energy" decides first, even when there is a Pokédex number; otherwise having such a
// number is what separates "Pokemon" from "Trainer".
std::string categoria(const std::string& nome, const std::optional<long long>& dex) {
  if (re(R"(\benergy\b)", true).cerca(nome)) return "Energy";
  return dex ? "Pokemon" : "Trainer";
}

// The sort key: "012" gives 12, "SV012" gives 1012 so that lettered numbers follow the plain ones,
// and "12a" stays 12 because it starts with a digit. Without usable digits the Pokédex number
// serves, and failing that 9000.
long long numero_ord(const std::optional<std::string>& numero, const std::optional<long long>& dex) {
  if (numero)
    if (const auto m = re(R"([0-9]+)").cerca(*numero))
      if (const auto cifre = core::numeri::leggi_intero(*m->gruppi[0]))
        return *cifre + (re(R"(^[^\W\d_])").cerca(*numero) ? 1000 : 0);
  return dex.value_or(9000);
}

// Without a printed number, Pokédex number 25 becomes "No.025" and 1000 becomes "No.1000"; with
// neither, a dash is stored.
std::string numero_stampato(const std::optional<std::string>& numero, const std::optional<long long>& dex) {
  if (numero) return *numero;
  if (!dex) return "—";
  std::string cifre = core::numeri::testo(*dex);
  if (cifre.size() < 3) cifre.insert(0, 3 - cifre.size(), '0');
  return "No." + cifre;
}

}  // namespace

std::optional<std::string> _numero(const BlueprintCT& bp) {
  if (const auto vero = ct::numero_vero(come_json(bp))) {
    // The text before the slash is the number, so "012/080" gives "012"; without a slash the whole
    // text counts. A form such as "No. 25" is refused, since that is how numero_stampato writes
    // Pokédex numbers, not places in the set.
    const std::string s = core::testo::rifila(std::string_view(*vero).substr(0, vero->find('/')));
    if (!s.empty() && !re(R"(No\.?\s*[0-9]+)", true).intero(s)) return s;
  }
  // The version is put before the name, so a fraction found there wins.
  const std::string testo = bp.version.value_or("") + " " + bp.name;
  if (const auto m = re(FRAZIONE).cerca(testo)) return *m->gruppi[1];
  return std::nullopt;
}

std::string _pulisci_nome(std::string_view nome) {
  // Matches one final parenthesis holding a fraction or the word holo in any case: "Pikachu
  // (012/080)" and "Pikachu (Reverse Holo)" both become "Pikachu", while "Pikachu (Promo)" stays
  // whole.
  static const std::string coda = std::string(R"(\s*\((?:\s*)") + R"([A-Za-z]{0,3}[0-9]{1,3}[a-z]?\s*/\s*\w+\s*)" +
                                  R"(|[^()]*\b(?i:holo)\b[^()]*)\)\s*$)";
  const std::string s = re(coda.c_str()).sostituisci(nome, "");
  return core::testo::rifila(re(R"(\s+)").sostituisci(s, " "));
}

std::optional<long long> _dex_da_nome(std::string_view nome) {
  const auto px = pokedex();
  // The whole name is tried first because a real name can end like a mark: "calyrex" cut at "ex"
  // would become "calyr".
  const std::string base = ct::_nome_base(nome);
  if (auto it = px->find(base); it != px->end()) return it->second;
  if (auto it = px->find(senza_suffisso(base)); it != px->end()) return it->second;
  return std::nullopt;
}

// Finds or creates a card for the unmapped blueprints of Japanese sets and records each pair in
// ct_map. All writes share one transaction, so a failure leaves no set half done, and a later run
// skips what is already mapped.
StatCarte completa_carte(core::Db& db) {
  std::map<std::string, std::string> regione_di;
  {
    SQLite::Statement q(db, "SELECT id, regione FROM espansioni");
    while (q.executeStep()) regione_di.emplace(q.getColumn(0).getString(), q.getColumn(1).getString());
  }
  std::set<long long> mappati;
  {
    SQLite::Statement q(db, "SELECT blueprint_id FROM ct_map");
    while (q.executeStep()) mappati.insert(q.getColumn(0).getInt64());
  }
  auto staged = core::importers::cardtrader_staging::blueprints_staged(db);
  // Blueprints without a variant go first, then by id, so that the base one creates the card and a
  // variant with the same number joins it.
  std::stable_sort(staged.begin(), staged.end(), [](const BlueprintCT& a, const BlueprintCT& b) {
    if (a.variante.has_value() != b.variante.has_value()) return !a.variante.has_value();
    return a.id < b.id;
  });
  // The map sorts by set id, so ordine keeps the order of first appearance. The lists hold
  // pointers into staged, which must not be resized or sorted from here on.
  std::vector<std::string> ordine;
  std::map<std::string, std::vector<const BlueprintCT*>> per_set;
  for (const auto& bp : staged) {
    if (!bp.espansione || ct::_tipo_for(bp.category_name) || mappati.count(bp.id)) continue;
    auto r = regione_di.find(*bp.espansione);
    if (r == regione_di.end() || r->second != "JP") continue;
    auto& lista = per_set[*bp.espansione];
    if (lista.empty()) ordine.push_back(*bp.espansione);
    lista.push_back(&bp);
  }

  StatCarte stats;
  core::db::Transazione t(db);
  const std::string ora = core::db::now_iso();
  SQLite::Statement carte(db, "SELECT id, numero FROM carte WHERE espansione_id = ?1 ORDER BY rowid");
  SQLite::Statement esiste(db, "SELECT 1 FROM carte WHERE id = ?1");
  SQLite::Statement nuova(db,
                          "INSERT INTO carte (id, espansione_id, numero, numero_ord, nome_en, rarita, categoria, "
                          "varianti, regione, img_url, img_url_alt, dex_id, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '{\"normal\": 1}', 'JP', ?8, ?8, ?9, ?10) "
                          "ON CONFLICT(id) DO NOTHING");
  SQLite::Statement rarita(db, "SELECT rarity FROM ct_blueprints WHERE id = ?1");
  SQLite::Statement mappa(db,
                          "INSERT INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
                          "VALUES (?1, 'carta', ?2, ?3, 'auto', ?4) ON CONFLICT(blueprint_id) DO NOTHING");
  SQLite::Statement immagine(db, "UPDATE carte SET img_url_alt = ?2 WHERE id = ?1 AND img_url_alt IS NULL");
  std::vector<std::string> completati;

  for (const auto& set : ordine) {
    std::map<std::string, std::string> per_numero;
    std::set<std::string> ids;
    carte.reset();
    carte.bind(1, set);
    while (carte.executeStep()) {
      const std::string id = carte.getColumn(0).getString();
      const auto numero = core::sql::testo_o(carte.getColumn(1));
      per_numero[ct::_norm_num(numero)] = id;
      ids.insert(id);
    }
    // Fixed before any card is added: a set that starts empty goes on accepting unnumbered
    // blueprints through the whole loop, even as ids fills up.
    const bool vuoto = ids.empty();
    bool completato = false;

    for (const BlueprintCT* bp : per_set[set]) {
      const auto numero = _numero(*bp);
      const std::string nome = _pulisci_nome(bp->name);
      // The id of a card named after its blueprint: set "jp-ct5" and blueprint 77 give
      // "jp-ct5-ct77". A blueprint without a number can match an existing card only through this
      // id.
      const std::string id_ct = set + "-ct" + core::numeri::testo(bp->id);
      std::optional<std::string> carta;
      if (numero) {
        if (auto it = per_numero.find(ct::_norm_num(*numero)); it != per_numero.end()) carta = it->second;
      } else if (ids.count(id_ct)) {
        carta = id_ct;
      }
      if (!carta) {
        // A variant without a number cannot be tied to its base card, and an unnumbered blueprint
        // in a set that already had cards may be one of them, so neither creates a card.
        if (bp->variante && !numero) continue;
        if (!vuoto && !numero) continue;
        auto dex = dex_in_versione(*bp);
        if (!dex) dex = _dex_da_nome(nome);
        std::string id = numero ? set + "-" + *numero : id_ct;
        if (numero) {
          esiste.reset();
          esiste.bind(1, id);
          // The id built from the number may belong to a card whose stored number differs; the
          // blueprint's own id then avoids the clash.
          if (ids.count(id) || esiste.executeStep()) id = id_ct;
        }
        rarita.reset();
        rarita.bind(1, static_cast<int64_t>(bp->id));
        std::optional<std::string> rar;
        if (rarita.executeStep()) rar = core::sql::testo_o(rarita.getColumn(0));
        const std::string stampato = numero_stampato(numero, dex);
        nuova.reset();
        nuova.bind(1, id);
        nuova.bind(2, set);
        nuova.bind(3, stampato);
        nuova.bind(4, static_cast<int64_t>(numero_ord(numero, dex)));
        nuova.bind(5, nome);
        core::sql::lega(nuova, 6, rar);
        nuova.bind(7, categoria(nome, dex));
        core::sql::lega(nuova, 8, bp->image_url);
        core::sql::lega(nuova, 9, dex);
        nuova.bind(10, ora);
        // Zero rows means the id was already there: the blueprint is still mapped to it, but no
        // card is counted.
        if (nuova.exec() > 0) {
          ++stats.carte_create;
          completato = true;
        }
        ids.insert(id);
        // Lets a later blueprint with the same number map to this card instead of making a second
        // one.
        per_numero[ct::_norm_num(stampato)] = id;
        carta = id;
      }

      const std::string variante = core::importers::cardtrader_abbina::variante_carta(*bp);
      mappa.reset();
      mappa.bind(1, static_cast<int64_t>(bp->id));
      mappa.bind(2, *carta);
      mappa.bind(3, variante);
      mappa.bind(4, ora);
      mappa.exec();
      // Only a null alternative image is filled, so one stored earlier stays.
      if (bp->image_url) {
        immagine.reset();
        immagine.bind(1, *carta);
        immagine.bind(2, *bp->image_url);
        immagine.exec();
      }
      // Only a blueprint of the normal variant passes its CardTrader and Cardmarket ids to the
      // card; the others are tied to it through ct_map alone.
      if (variante == "normal") {
        core::importers::cardtrader_staging::_upsert_ext(db, "carta", *carta, "cardtrader",
                                                         core::numeri::testo(bp->id));
        if (const auto cm = primo_cardmarket(bp->card_market_ids))
          core::importers::cardtrader_staging::_upsert_ext(db, "carta", *carta, "cardmarket", *cm);
      }
      ++stats.abbinate;
    }
    if (completato) completati.push_back(set);
  }

  // Raises the stored total but never lowers it: with 42 cards, a null or 40 becomes 42, while 102
  // stays.
  SQLite::Statement stampate(db,
                             "UPDATE espansioni SET tot_stampate = n, updated_at = ?2 FROM "
                             "(SELECT count(*) AS n FROM carte WHERE espansione_id = ?1) "
                             "WHERE id = ?1 AND coalesce(tot_stampate, 0) < n");
  for (const auto& set : completati) {
    ++stats.espansioni;
    stampate.reset();
    stampate.bind(1, set);
    stampate.bind(2, ora);
    stampate.exec();
  }
  t.commit();
  return stats;
}

}  // namespace core::completa_jp
