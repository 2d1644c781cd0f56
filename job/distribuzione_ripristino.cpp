/*
 * Carries matches over a from-scratch rematch. istantanea copies the id and blueprint links into
 * temporary tables; after the matching, ripristina drops the old links that names or numbers
 * disprove and writes back those that still fit. Both calls need the same connection, and each
 * ripristina needs a new snapshot, since it drops the tables at its end. Blueprint links go back
 * first, then the ids, and last the objects that lost a blueprint are filled in. Names and numbers
 * come from one Dati, and rows confirmed as manuale are exempt from the name, number and expansion
 * tests.
 */
#include "job/distribuzione_ripristino.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/importers/cardtrader_testo.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "core/testo.h"
#include "core/testo_somiglianza.h"

namespace core::distribuzione {

namespace {

using core::importers::cardtrader_testo::_nome_base;
using core::importers::cardtrader_testo::_norm_num;

const core::log::Logger& log() { return core::log::logger("distribuzione"); }

std::string n(long long v) { return core::numeri::testo(v); }

// Bytes outside A to Z are left alone, so UTF-8 text stays intact and the result does not depend
// on the locale.
std::string minuscolo_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Either expansion id begins with the other, ASCII case ignored.
bool prefissi(const std::string& a, const std::string& b) {
  // "sv1" and "SV1a" agree, while "sv1a" and "sv1b" do not. An empty id would agree with
  // everything, so callers deal with unlinked expansions before asking.
  const auto x = minuscolo_ascii(a), y = minuscolo_ascii(b);
  return x.starts_with(y) || y.starts_with(x);
}

// The same test in SQL; SQLite's lower() folds ASCII letters only.
std::string prefissi_sql(const std::string& a, const std::string& b) {
  // The arguments are column expressions pasted into the query, not values. For 'sv1' and 'SV1a'
  // the first half compares the first three characters, 'SV1', with 'sv1' and holds. A NULL on
  // either side gives NULL, which does not pass a WHERE.
  return "(lower(substr(" + b + ", 1, length(" + a + "))) = lower(" + a + ") OR lower(substr(" + a + ", 1, length(" +
         b + "))) = lower(" + b + "))";
}

// Similarity of two base names: 0.0 when either is empty.
double somiglianza(const std::string& a, const std::string& b) {
  // An empty name stands for an unknown card or product, which must not count as a likeness.
  if (a.empty() || b.empty()) return 0.0;
  return core::testo::ratio(a, b);
}

// The name and number go through the same normalising functions as a Blueprint's, so the two can
// be compared directly.
struct Carta {
  std::string base;    // base name of nome_en
  std::string numero;  // normalised
  std::string espansione;
};

// An empty numero proves nothing and is skipped by the number tests. primo_cm is none when the
// list is empty, NULL or not valid JSON.
struct Blueprint {
  std::string base;
  std::string numero;
  std::optional<std::string> primo_cm;  // first of card_market_ids, as text
  std::optional<long long> espansione_ct;
};

// Names and numbers of everything the discard and the restore compare, read once.
struct Dati {
  std::unordered_map<std::string, Carta> carte;
  std::unordered_map<long long, Blueprint> blueprint;
  std::unordered_map<long long, std::string> prodotti_cm;  // id -> base name
  // CardTrader expansion -> the catalogue set it is linked to (none: unlinked).
  std::unordered_map<long long, std::optional<std::string>> espansioni_ct;

  // Reads the tables as they stand after tonight's matching. The restore changes id_esterni and
  // ct_map but none of the four tables read here, so the maps stay true until it ends.
  explicit Dati(Db& db) {
    SQLite::Statement c(db, "SELECT id, nome_en, numero, espansione_id FROM carte");
    while (c.executeStep())
      carte[c.getColumn(0).getString()] = {_nome_base(c.getColumn(1).getString()),
                                           _norm_num(core::sql::testo_o(c.getColumn(2))), c.getColumn(3).getString()};
    // The id is cast to text because id_esterno is compared as text: '[123, 456]' gives "123". The
    // json_valid test keeps a malformed list from failing the whole query.
    SQLite::Statement b(db,
                        "SELECT id, name, collector_number, CASE WHEN json_valid(card_market_ids) THEN "
                        "CAST(json_extract(card_market_ids, '$[0]') AS TEXT) END, expansion_id FROM ct_blueprints");
    while (b.executeStep())
      blueprint[b.getColumn(0).getInt64()] = {_nome_base(b.getColumn(1).getString()),
                                              _norm_num(core::sql::testo_o(b.getColumn(2))),
                                              core::sql::testo_o(b.getColumn(3)), core::sql::intero_o(b.getColumn(4))};
    SQLite::Statement p(db, "SELECT id, nome FROM cm_products");
    while (p.executeStep()) prodotti_cm[p.getColumn(0).getInt64()] = _nome_base(p.getColumn(1).getString());
    // An empty link is read as none; kept as an empty string it would pass as a prefix of every
    // set id.
    SQLite::Statement e(db, "SELECT id, NULLIF(espansione_id, '') FROM ct_expansions");
    while (e.executeStep()) espansioni_ct[e.getColumn(0).getInt64()] = core::sql::testo_o(e.getColumn(1));
  }

  // The pointer leads into the map, so it is good for as long as this Dati; null means the card is
  // no longer in the catalogue.
  const Carta* carta(const std::string& id) const {
    const auto it = carte.find(id);
    return it == carte.end() ? nullptr : &it->second;
  }
  // External ids are text: none, or one that does not parse as an integer, gives null just like an
  // unknown blueprint.
  const Blueprint* bp(const std::optional<std::string>& id) const {
    const auto k = id ? core::numeri::leggi_intero(*id) : std::nullopt;
    if (!k) return nullptr;
    const auto it = blueprint.find(*k);
    return it == blueprint.end() ? nullptr : &it->second;
  }
  bool prodotto_cm(const std::optional<std::string>& id) const {
    const auto k = id ? core::numeri::leggi_intero(*id) : std::nullopt;
    return k && prodotti_cm.contains(*k);
  }
  // The base name of the product an external id names, empty when there is none.
  std::string nome_prodotto(const std::string& fonte, const std::optional<std::string>& id) const {
    // Any other source is looked up among the Cardmarket products; the snapshot holds rows of
    // these two sources only.
    if (fonte == "cardtrader") {
      const auto* b = bp(id);
      return b ? b->base : "";
    }
    const auto k = id ? core::numeri::leggi_intero(*id) : std::nullopt;
    if (!k) return "";
    const auto it = prodotti_cm.find(*k);
    return it == prodotti_cm.end() ? "" : it->second;
  }
  std::string nome_carta(const std::string& id) const {
    const auto* c = carta(id);
    return c ? c->base : "";
  }
};

// Drops from the snapshot the old matches that tonight's matching evidently corrected.
void scarta_corretti(Db& db, const Dati& d) {
  // A card's automatic match whose id differs between the snapshot and tonight, either side
  // possibly without an id.
  struct Cambio {
    std::string carta, fonte;
    std::optional<std::string> vecchio, nuovo;
  };
  std::vector<Cambio> cambi;
  {
    // A card with no row at all tonight is not joined, so its old match stays in the snapshot and
    // may come back. IS NOT treats NULL as a value: a lost or gained id counts as a change, and a
    // row with no conferma counts as automatic.
    SQLite::Statement q(db,
                        "SELECT p.oggetto_id, p.fonte, p.id_esterno, c.id_esterno FROM _prima_id p JOIN id_esterni c "
                        "ON c.oggetto_tipo = p.oggetto_tipo AND c.oggetto_id = p.oggetto_id AND c.fonte = p.fonte "
                        "WHERE p.oggetto_tipo = 'carta' AND p.conferma IS NOT 'manuale' "
                        "AND c.id_esterno IS NOT p.id_esterno");
    while (q.executeStep())
      cambi.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), core::sql::testo_o(q.getColumn(2)),
                       core::sql::testo_o(q.getColumn(3))});
  }
  std::set<std::pair<std::string, std::string>> scartati;
  // By names.
  for (const auto& c : cambi) {
    // Both limits must be met: new 0.9 and old 0.3 discard the old match, new 0.9 and old 0.6 keep
    // it. An old product that is gone scores 0, so a good new name is then enough.
    const auto nome = d.nome_carta(c.carta);
    if (somiglianza(nome, d.nome_prodotto(c.fonte, c.nuovo)) >= 0.8 &&
        somiglianza(nome, d.nome_prodotto(c.fonte, c.vecchio)) < 0.5)
      scartati.insert({c.carta, c.fonte});
  }
  // Proven pairs: a normal blueprint whose number is the card's.
  std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> provate;
  {
    // Later rows overwrite earlier ones in provate, so of two proven blueprints of a card the one
    // with the higher rowid stands.
    SQLite::Statement q(db,
                        "SELECT blueprint_id, oggetto_id FROM ct_map WHERE oggetto_tipo = 'carta' "
                        "AND variante = 'normal' ORDER BY rowid");
    while (q.executeStep()) {
      const long long id = q.getColumn(0).getInt64();
      const auto b = d.blueprint.find(id);
      const auto* c = d.carta(q.getColumn(1).getString());
      if (b == d.blueprint.end() || !c || b->second.numero.empty() || b->second.numero != c->numero) continue;
      provate[q.getColumn(1).getString()] = {n(id), b->second.primo_cm};
    }
  }
  // By numbers.
  for (const auto& c : cambi) {
    const auto p = provate.find(c.carta);
    if (p == provate.end() || !c.nuovo) continue;
    // If blueprint 700 lists '[123, 456]' and bears the card's number, it proves 700 for
    // CardTrader and 123 for Cardmarket. A new id equal to the proven one makes the old one a
    // mistake.
    const auto& atteso = c.fonte == "cardtrader" ? std::optional<std::string>(p->second.first) : p->second.second;
    if (atteso && *atteso == *c.nuovo) scartati.insert({c.carta, c.fonte});
  }

  // A blueprint that moved from one card to another, with both cards.
  struct Spostato {
    long long bp;
    std::string vecchia, nuova;
  };
  std::vector<Spostato> spostati;
  {
    SQLite::Statement q(db,
                        "SELECT p.blueprint_id, p.oggetto_id, c.oggetto_id FROM _prima_ct p JOIN ct_map c "
                        "ON c.blueprint_id = p.blueprint_id WHERE p.oggetto_tipo = 'carta' AND p.conferma IS NOT "
                        "'manuale' AND c.oggetto_tipo = 'carta' AND c.oggetto_id IS NOT p.oggetto_id");
    while (q.executeStep())
      spostati.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString()});
  }
  std::set<long long> bp_scartati;
  std::set<std::pair<long long, std::string>> lasciate;  // discarded blueprint, its old card
  long long n_bp = 0;
  for (const auto& s : spostati) {
    const auto b = d.blueprint.find(s.bp);
    if (b == d.blueprint.end()) continue;
    const auto* vecchia = d.carta(s.vecchia);
    const auto* nuova = d.carta(s.nuova);
    const double sim_nuova = somiglianza(nuova ? nuova->base : "", b->second.base);
    const double sim_vecchia = somiglianza(vecchia ? vecchia->base : "", b->second.base);
    const auto& num = b->second.numero;
    // The number decides when only the new card has it and its name fits no worse: for blueprint
    // number 25, old card 26 and new card 25, equal similarities are enough to discard the old
    // link.
    if (!num.empty() && nuova && num == nuova->numero && (!vecchia || num != vecchia->numero) &&
        sim_nuova >= sim_vecchia) {
      bp_scartati.insert(s.bp);
      ++n_bp;
    }
    // Names alone also decide, with the limits used for ids above: 0.85 for the new card against
    // 0.4 for the old one.
    if (sim_nuova >= 0.8 && sim_vecchia < 0.5) {
      bp_scartati.insert(s.bp);
      ++n_bp;
    }
    // The old card is kept beside the blueprint because the deletion below has to name the object
    // whose ids go.
    if (bp_scartati.contains(s.bp)) lasciate.insert({s.bp, s.vecchia});
  }

  // Once its row is out of _prima_id an old match cannot be a candidate, so tonight's id stays on
  // the card.
  SQLite::Statement via_id(db, "DELETE FROM _prima_id WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = ?");
  for (const auto& [carta, fonte] : scartati) {
    via_id.bind(1, carta);
    via_id.bind(2, fonte);
    via_id.exec();
    via_id.reset();
  }
  // The old card's ids that came with a discarded blueprint would give it back to that card.
  SQLite::Statement via_bp(db,
                           "DELETE FROM _prima_id WHERE oggetto_tipo = 'carta' AND oggetto_id = ?1 AND conferma IS "
                           "NOT 'manuale' AND ((fonte = 'cardtrader' AND id_esterno = ?2) OR (fonte = 'cardmarket' "
                           "AND id_esterno = ?3))");
  // The lookup with at cannot throw, because only blueprints found in d.blueprint entered
  // lasciate. One without a first Cardmarket id binds NULL, which equals nothing, so just the
  // CardTrader row can go.
  for (const auto& [bp, carta] : lasciate) {
    via_bp.bind(1, carta);
    via_bp.bind(2, n(bp));
    core::sql::lega(via_bp, 3, d.blueprint.at(bp).primo_cm);
    via_bp.exec();
    via_bp.reset();
  }
  SQLite::Statement via_ct(db, "DELETE FROM _prima_ct WHERE blueprint_id = ?");
  for (const long long bp : bp_scartati) {
    via_ct.bind(1, static_cast<int64_t>(bp));
    via_ct.exec();
    via_ct.reset();
  }
  if (!scartati.empty() || n_bp > 0)
    log().info("abbinamenti vecchi corretti dal nuovo matching: " + n(static_cast<long long>(scartati.size())) +
               " id, " + n(n_bp) + " blueprint");
}

// An old row of id_esterni. identica is set when tonight's matching gave the object the same id
// again, which leaves nothing to restore.
struct RigaId {
  std::string tipo, oggetto, fonte;
  std::optional<std::string> esterno, url, conferma, aggiornato;
  bool identica = false;
};

using Oggetto = std::pair<std::string, std::string>;

// Tonight's blueprints of each card: their first Cardmarket id and the set their expansion is
// linked to. Read before the restore moves any of them.
using Mappe = std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>>;
Mappe mappe_di_stanotte(Db& db, const Dati& d) {
  Mappe mappe;
  SQLite::Statement q(db, "SELECT blueprint_id, oggetto_id FROM ct_map WHERE oggetto_tipo = 'carta'");
  while (q.executeStep()) {
    const auto b = d.blueprint.find(q.getColumn(0).getInt64());
    // A blueprint without a Cardmarket id, or of an expansion with no linked set, gives no
    // evidence on where a product belongs. Leaving it out makes the check below pass such cards.
    if (b == d.blueprint.end() || !b->second.primo_cm || !b->second.espansione_ct) continue;
    const auto e = d.espansioni_ct.find(*b->second.espansione_ct);
    if (e == d.espansioni_ct.end() || !e->second) continue;
    mappe[q.getColumn(1).getString()].emplace_back(*b->second.primo_cm, *e->second);
  }
  return mappe;
}

// Decides the old rows to put back on the whole set of them: a row comes back unless, once every
// row that comes back is in place, another object would still hold its id. So two cards that
// swapped their products tonight both get theirs back.
long long ripristina_id(Db& db, const Dati& d, const Mappe& mappe, bool con_cm, bool con_bp) {
  std::vector<RigaId> righe;
  {
    // Rows are read in snapshot order, which later decides between two that claim one id. IS in
    // the EXISTS makes two missing ids count as identical.
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, updated_at, EXISTS "
                        "(SELECT 1 FROM id_esterni c WHERE c.oggetto_tipo = p.oggetto_tipo AND c.oggetto_id = "
                        "p.oggetto_id AND c.fonte = p.fonte AND c.id_esterno IS p.id_esterno) FROM _prima_id p "
                        "ORDER BY rowid");
    while (q.executeStep())
      righe.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                       core::sql::testo_o(q.getColumn(3)), core::sql::testo_o(q.getColumn(4)),
                       core::sql::testo_o(q.getColumn(5)), core::sql::testo_o(q.getColumn(6)),
                       q.getColumn(7).getInt() != 0});
  }
  // Tells whether the old id still lies in the card's set. Lack of evidence mostly passes; hand
  // rows and objects other than cards are not tested.
  const auto coerente = [&](const RigaId& r) {
    if (r.conferma == "manuale" || r.tipo != "carta") return true;
    const auto* carta = d.carta(r.oggetto);
    if (r.fonte == "cardmarket") {
      const auto m = mappe.find(r.oggetto);
      if (m == mappe.end() || !carta) return true;
      // If tonight's blueprint with first product 123 belongs to set "sv2" and the card to "sv1",
      // an old id 123 is refused; with "sv1a" it passes.
      for (const auto& [primo, esp] : m->second)
        if (r.esterno && primo == *r.esterno && esp != carta->espansione && !prefissi(esp, carta->espansione))
          return false;
      return true;
    }
    const auto* b = d.bp(r.esterno);
    if (!b) return true;
    // The blueprint is known here, so a missing card or expansion means the link cannot be
    // confirmed, and the row is refused.
    if (!carta || !b->espansione_ct) return false;
    const auto e = d.espansioni_ct.find(*b->espansione_ct);
    if (e == d.espansioni_ct.end()) return false;
    // An expansion not linked to any set cannot contradict the card's.
    return !e->second || prefissi(*e->second, carta->espansione);
  };
  // The product must still exist, for hand rows too. The test is dropped when the source's table
  // is empty, since it would then refuse every old id of that source.
  const auto valida = [&](const RigaId& r) {
    if (r.fonte == "cardmarket") return !con_cm || d.prodotto_cm(r.esterno);
    return !con_bp || d.bp(r.esterno) != nullptr;
  };
  std::vector<const RigaId*> candidate;
  for (const auto& r : righe)
    if (!r.identica && valida(r) && coerente(r)) candidate.push_back(&r);

  // Each object's id of each source as tonight left it.
  std::map<std::pair<Oggetto, std::string>, std::string> stanotte;
  {
    // Rows without an id are left out because they hold nothing another object could want.
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, fonte, id_esterno FROM id_esterni WHERE fonte IN "
                        "('cardmarket', 'cardtrader') AND id_esterno IS NOT NULL");
    while (q.executeStep())
      stanotte[{{q.getColumn(0).getString(), q.getColumn(1).getString()}, q.getColumn(2).getString()}] =
          q.getColumn(3).getString();
  }
  // A hand row always comes back; an automatic one does not when an object that keeps its row
  // would hold its id, or an earlier row that comes back gives it to another object. A row that
  // does not come back keeps tonight's id on its object, which may refuse another row in turn.
  std::vector<bool> torna(candidate.size(), true);
  using Chiave = std::pair<std::string, std::string>;  // (source, id)
  // Repeats until a round refuses nothing. An entry of torna goes from true to false and not back,
  // so the loop ends after at most one round more than there are candidates.
  for (bool cambiato = true; cambiato;) {
    cambiato = false;
    // fissi holds the ids with a settled owner in this round, primo the first automatic row to
    // claim each id. Both are rebuilt every round, because a refusal gives an object its id of
    // tonight back.
    std::map<Chiave, std::set<Oggetto>> fissi;
    std::map<Chiave, size_t> primo;
    std::set<std::pair<Oggetto, std::string>> sostituiti;
    for (size_t i = 0; i < candidate.size(); ++i) {
      if (!torna[i]) continue;
      const RigaId& r = *candidate[i];
      // Noted before the id is looked at: an old row without an id replaces tonight's row as well,
      // and so frees the id that row held.
      sostituiti.insert({{r.tipo, r.oggetto}, r.fonte});
      if (!r.esterno) continue;
      if (r.conferma == "manuale")
        fissi[{r.fonte, *r.esterno}].insert({r.tipo, r.oggetto});
      else
        primo.try_emplace({r.fonte, *r.esterno}, i);
    }
    // Say C holds 1 tonight and keeps it. A's old row for 1 is refused, so A keeps tonight's 2,
    // and in the next round B's old row for 2 is refused too. Had A and B merely swapped ids,
    // neither id would be entered here.
    for (const auto& [chiave, id] : stanotte)
      if (!sostituiti.contains(chiave)) fissi[{chiave.second, id}].insert(chiave.first);
    for (size_t i = 0; i < candidate.size(); ++i) {
      const RigaId& r = *candidate[i];
      if (!torna[i] || r.conferma == "manuale" || !r.esterno) continue;
      const Chiave k{r.fonte, *r.esterno};
      const Oggetto o{r.tipo, r.oggetto};
      // An id held by the same object is no obstacle; one owner that is another object is enough
      // to refuse the row.
      const auto f = fissi.find(k);
      const bool di_altri =
          f != fissi.end() && std::any_of(f->second.begin(), f->second.end(), [&](const Oggetto& x) { return x != o; });
      // The key is present, since this row was still returning when primo was filled in this
      // round. If rows 0 and 3 claim one id for different objects, row 0 stays and row 3 is
      // refused.
      const RigaId& p = *candidate[primo.at(k)];
      if (di_altri || Oggetto{p.tipo, p.oggetto} != o) {
        torna[i] = false;
        cambiato = true;
      }
    }
  }

  // The old conferma and updated_at are written back with the id, so a restored row does not look
  // like one matched tonight.
  SQLite::Statement ins(db,
                        "INSERT OR REPLACE INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, "
                        "conferma, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  long long inseriti = 0;
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (!torna[i]) continue;
    const RigaId& r = *candidate[i];
    ins.bind(1, r.tipo);
    ins.bind(2, r.oggetto);
    ins.bind(3, r.fonte);
    core::sql::lega(ins, 4, r.esterno);
    core::sql::lega(ins, 5, r.url);
    core::sql::lega(ins, 6, r.conferma);
    core::sql::lega(ins, 7, r.aggiornato);
    ins.exec();
    ins.reset();
    ++inseriti;
  }
  return inseriti;
}

// A blueprint that the restore takes off an object, and that object.
struct Lasciato {
  long long bp;
  Oggetto oggetto;
};

// Collects the old links that may return, notes which objects lose a blueprint to them, clears the
// places they need and inserts them. Returns the rows inserted and adds the losers to lasciati.
long long ripristina_ct(Db& db, std::vector<Lasciato>& lasciati) {
  db.exec("DROP TABLE IF EXISTS temp._vecchi_ct");
  // The inner joins drop links whose blueprint or expansion is gone. With an expansion linked to
  // "sv1a", a card of "sv1" gets its link back, a card of "sv2" only by a manuale row. A card no
  // longer in the catalogue keeps its link only while the expansion is unlinked.
  db.exec(
      "CREATE TEMP TABLE _vecchi_ct AS SELECT p.* FROM _prima_ct p "
      "JOIN ct_blueprints b ON b.id = p.blueprint_id JOIN ct_expansions e ON e.id = b.expansion_id "
      "LEFT JOIN carte c ON p.oggetto_tipo = 'carta' AND c.id = p.oggetto_id "
      "WHERE p.oggetto_tipo IS NOT 'carta' OR (c.id IS NULL AND NULLIF(e.espansione_id, '') IS NULL) "
      "OR (c.id IS NOT NULL AND (p.conferma = 'manuale' OR NULLIF(e.espansione_id, '') IS NULL OR " +
      prefissi_sql("e.espansione_id", "c.espansione_id") + "))");
  // The queries below look up _vecchi_ct once per row of ct_map, by object and variant or by
  // blueprint; the two indexes serve those lookups.
  db.exec("CREATE INDEX temp._vecchi_ct_oggetto ON _vecchi_ct (oggetto_tipo, oggetto_id, variante)");
  db.exec("CREATE INDEX temp._vecchi_ct_bp ON _vecchi_ct (blueprint_id)");
  {
    // Tonight's rows that go: a blueprint going back to another object, or an object and variant
    // going back to another blueprint.
    SQLite::Statement q(db,
                        "SELECT m.blueprint_id, m.oggetto_tipo, m.oggetto_id FROM ct_map m WHERE m.oggetto_id IS NOT "
                        "NULL AND (EXISTS (SELECT 1 FROM _vecchi_ct v WHERE v.blueprint_id = m.blueprint_id AND "
                        "(v.oggetto_tipo IS NOT m.oggetto_tipo OR v.oggetto_id IS NOT m.oggetto_id)) OR EXISTS "
                        "(SELECT 1 FROM _vecchi_ct v WHERE v.oggetto_tipo = m.oggetto_tipo AND v.oggetto_id = "
                        "m.oggetto_id AND v.variante IS m.variante AND v.blueprint_id <> m.blueprint_id))");
    // Read before the deletion and the insertion, which remove the very rows that tell who held
    // each blueprint.
    while (q.executeStep())
      lasciati.push_back({q.getColumn(0).getInt64(), {q.getColumn(1).getString(), q.getColumn(2).getString()}});
  }
  // If blueprint 10 returns to a card's normal variant and tonight put 11 there, the row of 11
  // must go, or the card would have two normal blueprints.
  db.exec(
      "DELETE FROM ct_map WHERE EXISTS (SELECT 1 FROM _vecchi_ct v WHERE v.oggetto_tipo = ct_map.oggetto_tipo "
      "AND v.oggetto_id = ct_map.oggetto_id AND v.variante IS ct_map.variante "
      "AND v.blueprint_id <> ct_map.blueprint_id)");
  // Links already equal to tonight's are skipped, so the count covers real changes and those rows
  // keep tonight's conferma and updated_at.
  const long long inseriti = db.exec(
      "INSERT OR REPLACE INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, updated_at) "
      "SELECT v.blueprint_id, v.oggetto_tipo, v.oggetto_id, v.variante, v.conferma, v.updated_at FROM _vecchi_ct v "
      "WHERE NOT EXISTS (SELECT 1 FROM ct_map m WHERE m.blueprint_id = v.blueprint_id AND m.oggetto_tipo IS "
      "v.oggetto_tipo AND m.oggetto_id IS v.oggetto_id AND m.variante IS v.variante)");
  db.exec("DROP TABLE temp._vecchi_ct");
  return inseriti;
}

// The ids that came tonight with a blueprint the restore took off an object leave that object
// with it: its automatic CardTrader id of that blueprint and Cardmarket id of its first product.
void togli_lasciati(Db& db, const Dati& d, const std::vector<Lasciato>& lasciati) {
  // Left in place, these ids would count as tonight's holdings of the losing object and refuse the
  // old rows of the rightful one. If blueprint 10 with first product 123 goes back to card A, card
  // C loses its automatic ids 10 and 123.
  SQLite::Statement q(db,
                      "DELETE FROM id_esterni WHERE oggetto_tipo = ?1 AND oggetto_id = ?2 AND conferma IS NOT "
                      "'manuale' AND ((fonte = 'cardtrader' AND id_esterno = ?3) OR (fonte = 'cardmarket' AND "
                      "id_esterno = ?4))");
  for (const auto& l : lasciati) {
    const auto b = d.blueprint.find(l.bp);
    q.bind(1, l.oggetto.first);
    q.bind(2, l.oggetto.second);
    q.bind(3, n(l.bp));
    core::sql::lega(q, 4, b == d.blueprint.end() ? std::nullopt : b->second.primo_cm);
    q.exec();
    q.reset();
  }
}

// An object left without a CardTrader id that still has a normal blueprint takes that one's ids,
// where it has none and no other object holds them.
void ricompleta_lasciati(Db& db, const Dati& d, const std::vector<Lasciato>& lasciati) {
  const std::string ora = core::db::now_iso();
  // With several normal blueprints left, the one with the highest rowid is taken.
  SQLite::Statement altro(db,
                          "SELECT blueprint_id FROM ct_map WHERE oggetto_tipo = ? AND oggetto_id = ? AND variante = "
                          "'normal' ORDER BY rowid DESC LIMIT 1");
  // Inserts nothing when the object already has a row for that source, even one without an id, or
  // when the id is already on some object. Existing rows are therefore not overwritten.
  SQLite::Statement ins(db,
                        "INSERT INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, conferma, updated_at) "
                        "SELECT ?1, ?2, ?3, ?4, 'auto', ?5 WHERE NOT EXISTS (SELECT 1 FROM id_esterni WHERE "
                        "(oggetto_tipo = ?1 AND oggetto_id = ?2 AND fonte = ?3) OR (fonte = ?3 AND id_esterno = ?4))");
  const auto dai = [&](const Oggetto& o, const char* fonte, const std::string& id) {
    ins.bind(1, o.first);
    ins.bind(2, o.second);
    ins.bind(3, fonte);
    ins.bind(4, id);
    ins.bind(5, ora);
    ins.exec();
    ins.reset();
  };
  // An object that lost several blueprints appears several times in lasciati; it is handled once.
  std::set<Oggetto> visti;
  for (const auto& l : lasciati) {
    if (!visti.insert(l.oggetto).second) continue;
    altro.bind(1, l.oggetto.first);
    altro.bind(2, l.oggetto.second);
    const auto bp = altro.executeStep() ? std::optional<long long>(altro.getColumn(0).getInt64()) : std::nullopt;
    // Reset after the value has been copied out, and also when no row was found, so that the next
    // object can bind its own values.
    altro.reset();
    if (!bp) continue;
    // Each source is tried on its own: an object that kept its CardTrader id may still receive the
    // Cardmarket one.
    dai(l.oggetto, "cardtrader", n(*bp));
    if (const auto b = d.blueprint.find(*bp); b != d.blueprint.end() && b->second.primo_cm)
      dai(l.oggetto, "cardmarket", *b->second.primo_cm);
  }
}

// The table name is joined into the query text, so it has to be a fixed name, as both callers
// pass.
long long conta(Db& db, const char* tabella) {
  return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + tabella).getInt64();
}

}  // namespace

// Must run before the first step that changes id_esterni or ct_map. Dropping the tables first lets
// it replace a snapshot left by a run that did not reach the end of ripristina.
void istantanea(Db& db) {
  db.exec("DROP TABLE IF EXISTS temp._prima_id");
  db.exec("DROP TABLE IF EXISTS temp._prima_ct");
  // The copy is made in rowid order, so the order of the original rows survives in the copy and
  // can settle rival claims to an id.
  db.exec(
      "CREATE TEMP TABLE _prima_id AS SELECT * FROM id_esterni WHERE fonte IN ('cardmarket', 'cardtrader') "
      "ORDER BY rowid");
  db.exec("CREATE TEMP TABLE _prima_ct AS SELECT * FROM ct_map ORDER BY blueprint_id");
  db.exec("CREATE INDEX temp._prima_ct_bp ON _prima_ct (blueprint_id)");
}

// Returns the rows restored per table, with no entry for a table where none were; an empty map
// means nothing had to come back.
std::map<std::string, long long> ripristina(Db& db) {
  const long long n_cm = conta(db, "cm_products");
  const long long n_bp = conta(db, "ct_blueprints");
  const Dati d(db);
  // Changes only the temporary snapshot, so it can stay outside the transaction that covers
  // id_esterni and ct_map.
  scarta_corretti(db, d);
  std::map<std::string, long long> conteggi;
  core::db::Transazione t(db);
  const auto mappe = mappe_di_stanotte(db, d);
  // The blueprints first: the ids that came with one it moves leave their object before the old
  // ids are weighed.
  std::vector<Lasciato> lasciati;
  // With no blueprints tonight ct_map is left as it is and lasciati stays empty, so togli_lasciati
  // and ricompleta_lasciati have nothing to do.
  if (n_bp > 0)
    if (const long long k = ripristina_ct(db, lasciati)) conteggi["ct_map"] = k;
  togli_lasciati(db, d, lasciati);
  if (const long long k = ripristina_id(db, d, mappe, n_cm > 0, n_bp > 0)) conteggi["id_esterni"] = k;
  // Comes after the old ids are back, so that it fills only the gaps they leave and takes no id
  // that one of them needs.
  ricompleta_lasciati(db, d, lasciati);
  t.commit();
  // Dropped after the commit; a further call without a new istantanea would find no table to read.
  db.exec("DROP TABLE temp._prima_id");
  db.exec("DROP TABLE temp._prima_ct");
  return conteggi;
}

}  // namespace core::distribuzione
