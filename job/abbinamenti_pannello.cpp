/*
 * Links catalogue cards to Cardmarket products and CardTrader blueprints, in two separate passes.
 * Decisions made by hand are read from JSON and applied in one transaction through Applicatore,
 * which keeps id_esterni and ct_map in step. The other pass loads the staged tables into memory in
 * Pannello and builds JSON texts: one for each expansion with cards and a file name of its own, an
 * index and a search list. Cards without a link get suggestions, ranked on normalised names and
 * numbers. The texts are returned in a map, and the caller decides where they go.
 */
#include "job/abbinamenti_pannello.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/catalogo.h"
#include "core/importers/cardtrader.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/regex.h"
#include "core/ripiego.h"
#include "core/sql.h"
#include "core/storico.h"
#include "core/testo.h"
#include "core/testo_somiglianza.h"

namespace core::abbinamenti_pannello {

namespace {

using core::ripiego::oppure;
using core::sql::testo_o;

// Bounds three things in the suggestion methods: the best of the pool, the same-name entries
// considered, and the merged list that goes to the panel.
constexpr size_t TAGLIO = 2 * N_SUGG;
// Added for entries of the card's own expansion. A pool entry with similarity 0.9 scores 1.05 and
// so goes before an exact name from elsewhere, which scores 1.0.
constexpr double BONUS_POOL = 0.15;
// Lets an equal collector number outweigh the name: similarity 0.5 with the same number scores
// 1.1, above an exact name with another number at 1.0.
constexpr double BONUS_NUMERO = 0.6;

const core::log::Logger& registro() { return core::log::logger("abbinamenti"); }

// The first id of a staged `card_market_ids` text, as text; anything unreadable lists none.
std::optional<std::string> primo_cardmarket(const std::optional<std::string>& testo) {
  if (!testo) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so falls out at the next test.
  const auto ids = Json::parse(*testo, nullptr, false);
  if (!ids.is_array() || ids.empty()) return std::nullopt;
  return core::importers::cardtrader::testo_json(ids.front());
}

// ---- applying decisions ----

struct Applicatore {
  Db& db;
  // Taken once for the whole batch, so the rows written by one call of applica_decisioni share one
  // updated_at.
  std::string ts;

  bool carta_esiste(const std::string& carta) {
    SQLite::Statement q(db, "SELECT 1 FROM carte WHERE id = ?");
    q.bind(1, carta);
    return q.executeStep();
  }

  // With `sostituisci` a row that conflicts on a unique key is replaced whole, so a url stored in
  // it becomes NULL. Without it the existing row wins and nothing is written, which is how
  // automatic fallbacks avoid overwriting a row that is already there.
  void scrivi_id(const std::string& carta, const std::string& fonte, const std::string& id, const char* conferma,
                 bool sostituisci) {
    SQLite::Statement q(db, std::string(sostituisci ? "INSERT OR REPLACE" : "INSERT OR IGNORE") +
                                " INTO id_esterni (oggetto_tipo, oggetto_id, fonte, id_esterno, url, conferma, "
                                "updated_at) VALUES ('carta', ?, ?, ?, NULL, ?, ?)");
    q.bind(1, carta);
    q.bind(2, fonte);
    q.bind(3, id);
    q.bind(4, conferma);
    q.bind(5, ts);
    q.exec();
  }

  // Without `solo_id` the delete covers whatever ids the card has from that source; with it, that
  // one id. Rows confirmed by hand go only when `anche_manuale` is true.
  void togli_id(const std::string& carta, const std::string& fonte, const std::optional<std::string>& solo_id,
                bool anche_manuale) {
    std::string sql = "DELETE FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND fonte = ?";
    if (solo_id) sql += " AND id_esterno = ?";
    // IS NOT also matches a NULL `conferma`, so such rows are deleted as automatic ones; with <>
    // the comparison would give NULL and they would stay.
    if (!anche_manuale) sql += " AND conferma IS NOT 'manuale'";
    SQLite::Statement q(db, sql);
    q.bind(1, carta);
    q.bind(2, fonte);
    if (solo_id) q.bind(3, *solo_id);
    q.exec();
  }

  void cardmarket(const std::string& carta, const std::optional<std::string>& id) {
    // No id means the match is cleared, even one set by hand.
    if (!id) {
      togli_id(carta, "cardmarket", std::nullopt, true);
      return;
    }
    // Other cards lose this product if they had it automatically. A card linked to it by hand
    // keeps its row, so two cards can share a product when both were decided by hand.
    SQLite::Statement q(db,
                        "DELETE FROM id_esterni WHERE oggetto_tipo = 'carta' AND oggetto_id <> ? AND fonte = "
                        "'cardmarket' AND id_esterno = ? AND conferma IS NOT 'manuale'");
    q.bind(1, carta);
    q.bind(2, *id);
    q.exec();
    scrivi_id(carta, "cardmarket", *id, "manuale", true);
  }

  struct Staged {
    std::optional<std::string> cardmarket;  // first listed Cardmarket id
    std::optional<std::string> immagine;
  };
  // An empty result means that the blueprint is not staged; a staged one without Cardmarket ids or
  // image still gives a Staged with empty fields.
  std::optional<Staged> blueprint(long long bid) {
    SQLite::Statement q(db, "SELECT card_market_ids, image_url FROM ct_blueprints WHERE id = ?");
    q.bind(1, static_cast<int64_t>(bid));
    if (!q.executeStep()) return std::nullopt;
    return Staged{primo_cardmarket(testo_o(q.getColumn(0))), testo_o(q.getColumn(1))};
  }

  // False when the blueprint is not staged.
  bool cardtrader(const std::string& carta, const std::optional<std::string>& id, const std::string& var) {
    // Clearing takes away the card's blueprints of every variant, whatever `var` says, and its
    // CardTrader id even if set by hand.
    if (!id) {
      SQLite::Statement m(db, "DELETE FROM ct_map WHERE oggetto_tipo = 'carta' AND oggetto_id = ?");
      m.bind(1, carta);
      m.exec();
      togli_id(carta, "cardtrader", std::nullopt, true);
      return true;
    }
    // Text that is no whole number and a blueprint that is not staged both end here, before the
    // first write, so a refused decision leaves the store as it was.
    const auto bid = core::numeri::leggi_intero(*id);
    const auto bp = bid ? blueprint(*bid) : std::nullopt;
    if (!bp) return false;
    // The text is rebuilt from the number, so the id stored and compared in id_esterni does not
    // depend on how the decision spelt it.
    const std::string testo_bid = core::numeri::testo(*bid);

    SQLite::Statement h(db, "SELECT oggetto_id FROM ct_map WHERE blueprint_id = ? AND oggetto_tipo = 'carta'");
    h.bind(1, static_cast<int64_t>(*bid));
    if (h.executeStep()) {
      // The holder's id is copied before the reset, which ends the read before lascia starts
      // writing.
      const std::string titolare = h.getColumn(0).getString();
      h.reset();
      // Called while ct_map still gives the blueprint to its old holder, which is why the query in
      // lascia has to exclude it. Deciding the same card again skips this step.
      if (titolare != carta) lascia(titolare, *bid, testo_bid, *bp);
    }
    // The blueprint is this card's now: a hand row of it on another object, left by an earlier
    // decision, would give two objects one blueprint.
    SQLite::Statement altrove(db,
                              "DELETE FROM id_esterni WHERE fonte = 'cardtrader' AND id_esterno = ? AND NOT "
                              "(oggetto_tipo = 'carta' AND oggetto_id = ?)");
    altrove.bind(1, testo_bid);
    altrove.bind(2, carta);
    altrove.exec();

    // A variant of a card keeps one blueprint. If the card has 100 as "normal" and is now given
    // 200 as "normal", the row of 100 goes; rows under other variants stay.
    SQLite::Statement d(db,
                        "DELETE FROM ct_map WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND variante = ? AND "
                        "blueprint_id <> ?");
    d.bind(1, carta);
    d.bind(2, var);
    d.bind(3, static_cast<int64_t>(*bid));
    d.exec();
    SQLite::Statement m(db,
                        "INSERT OR REPLACE INTO ct_map (blueprint_id, oggetto_tipo, oggetto_id, variante, conferma, "
                        "updated_at) VALUES (?, 'carta', ?, ?, 'manuale', ?)");
    m.bind(1, static_cast<int64_t>(*bid));
    m.bind(2, carta);
    m.bind(3, var);
    m.bind(4, ts);
    m.exec();
    // id_esterni takes the blueprint of the "normal" variant; for another variant this method
    // records the link in ct_map alone.
    if (var == "normal") scrivi_id(carta, "cardtrader", testo_bid, "manuale", true);
    // The staged image fills an empty alternative image and never replaces one that is already
    // there.
    if (!core::ripiego::vuoto(bp->immagine)) {
      SQLite::Statement u(db, "UPDATE carte SET img_url_alt = ? WHERE id = ? AND COALESCE(img_url_alt, '') = ''");
      u.bind(1, *bp->immagine);
      u.bind(2, carta);
      u.exec();
    }
    return true;
  }

  // The previous holder of a blueprint gives up the ids it had from it and falls back on its
  // remaining normal blueprint.
  void lascia(const std::string& titolare, long long bid, const std::string& testo_bid, const Staged& bp) {
    // Passing false spares rows set by hand. For Cardmarket they really stay; a CardTrader one is
    // removed right after by the `altrove` delete in cardtrader().
    togli_id(titolare, "cardtrader", testo_bid, false);
    if (bp.cardmarket) togli_id(titolare, "cardmarket", bp.cardmarket, false);
    // The row being taken away is still in the table, so it is excluded by id. Among several
    // remaining blueprints the lowest id is chosen, which makes the result repeatable.
    SQLite::Statement q(db,
                        "SELECT blueprint_id FROM ct_map WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND "
                        "variante = 'normal' AND blueprint_id <> ? ORDER BY blueprint_id LIMIT 1");
    q.bind(1, titolare);
    q.bind(2, static_cast<int64_t>(bid));
    // With no other normal blueprint the previous holder gets no replacement ids.
    if (!q.executeStep()) return;
    const long long altro = q.getColumn(0).getInt64();
    q.reset();
    // Written as "auto" and without replacing, so a surviving row that conflicts with it is kept.
    scrivi_id(titolare, "cardtrader", core::numeri::testo(altro), "auto", false);
    // The fallback blueprint may be mapped without being staged, or list no Cardmarket id; then
    // just the CardTrader id is restored.
    if (const auto s = blueprint(altro); s && s->cardmarket)
      scrivi_id(titolare, "cardmarket", *s->cardmarket, "auto", false);
  }
};

// ---- the panel's files ----

struct ProdottoCm {
  long long id = 0;
  std::optional<std::string> nome;
  std::optional<long long> espansione;  // Cardmarket expansion
  // Filled for singles; for other products it stays empty, as they are not offered as suggestions.
  std::string norm;
};

struct EspansioneCm {
  std::optional<std::string> nome;
  // The expansion's own image code or, failing that, the code of the linked catalogue expansion;
  // it completes the image address in img_cm.
  std::optional<std::string> codice_img;
};

struct BlueprintCt {
  long long id = 0;
  std::optional<long long> espansione;  // CardTrader expansion
  std::optional<std::string> nome, numero, versione, nome_espansione, immagine, lingua;
  bool singolo = false;
  // Normalised name and number, filled for singles and empty otherwise.
  std::string norm, num;
};

// One ct_map row of a card; a card can have several, since each blueprint has its own row.
struct RigaCt {
  long long blueprint = 0;
  std::optional<std::string> variante, conferma;
};

struct Candidato {
  // An index and not a pointer, so the score lists stay small and the record is looked up when the
  // output is built.
  size_t indice;  // into the loaded products or blueprints
  double punti;
};

// Stable: equal scores keep the order they came in.
void migliori(std::vector<Candidato>& c) {
  std::stable_sort(c.begin(), c.end(), [](const Candidato& a, const Candidato& b) { return a.punti > b.punti; });
  if (c.size() > TAGLIO) c.resize(TAGLIO);
}

Json nullo_o(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The code points of the two texts in order, a missing one as empty.
bool prima(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return core::testo::confronta(a.value_or(""), b.value_or("")) < 0;
}

// Loading happens in the constructor and scrivi() then works on the loaded data, reading only
// expansions and cards from the store. It keeps references to the store and the options, so both
// must outlive it.
class Pannello {
 public:
  Pannello(Db& db, const OpzioniPrepara& o) : db_(db), o_(o) { carica(); }

  FilePannello scrivi();

 private:
  void carica();
  Json record_cm(long long pid) const;
  Json record_cm_id(const std::string& id) const;
  Json record_ct(long long bid) const;
  Json suggerimenti_cm(const std::string& n, const std::vector<size_t>& pool,
                       const std::unordered_set<size_t>& nel_pool) const;
  Json suggerimenti_ct(const std::string& n, const std::string& k, bool giapponese, const std::vector<size_t>& pool,
                       const std::unordered_set<size_t>& nel_pool) const;
  std::optional<std::string> img_cm(const ProdottoCm& p) const;

  Db& db_;
  const OpzioniPrepara& o_;
  std::string cm_img_;

  std::map<long long, EspansioneCm> esp_cm_;
  std::map<std::string, std::vector<long long>> cm_di_esp_;  // catalogue expansion -> Cardmarket ones, table order
  std::vector<ProdottoCm> prodotti_;                         // every staged product, table order
  // Product id to index in prodotti_. The maps hold indices because the vector moves its elements
  // as it grows during loading.
  std::unordered_map<long long, size_t> prodotto_;
  std::map<long long, std::vector<size_t>> singoli_di_;  // Cardmarket expansion -> its singles
  // Normalised name to the singles that have it, which finds exact names in any expansion without
  // scanning them all.
  std::unordered_map<std::string, std::vector<size_t>> singoli_per_nome_;

  std::map<std::string, std::vector<long long>> ct_di_esp_;  // catalogue expansion -> CardTrader ones
  std::vector<BlueprintCt> blueprint_;                       // every staged blueprint, table order
  std::unordered_map<long long, size_t> blueprint_per_id_;
  std::map<long long, std::vector<size_t>> singoli_ct_di_;
  std::unordered_map<std::string, std::vector<size_t>> singoli_ct_per_nome_;

  // An id that is NULL in the table is kept here as empty text, which scrivi() treats as no match.
  std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> cm_attuale_;  // id, conferma
  std::unordered_map<std::string, std::vector<RigaCt>> ct_attuale_;
};

// The queries on products, blueprints and expansions follow the table's row order. Because the
// later sorts are stable, that order decides between equal scores and equal names, so it affects
// what the panel shows.
void Pannello::carica() {
  cm_img_ = CM_IMG();
  {
    SQLite::Statement q(db_,
                        "SELECT x.id, x.nome, x.espansione_id, x.codice_img, e.codice FROM cm_expansions x "
                        "LEFT JOIN espansioni e ON e.id = x.espansione_id ORDER BY x.rowid");
    while (q.executeStep()) {
      const long long id = q.getColumn(0).getInt64();
      esp_cm_[id] = {testo_o(q.getColumn(1)), oppure({testo_o(q.getColumn(3)), testo_o(q.getColumn(4))})};
      // An expansion not linked to the catalogue stays in esp_cm_, where records still find its
      // name, but it feeds no card's pool.
      if (const auto esp = testo_o(q.getColumn(2))) cm_di_esp_[*esp].push_back(id);
    }
  }
  {
    SQLite::Statement q(db_, "SELECT id, nome, id_expansion, singolo FROM cm_products ORDER BY rowid");
    while (q.executeStep()) {
      ProdottoCm p;
      p.id = q.getColumn(0).getInt64();
      p.nome = testo_o(q.getColumn(1));
      p.espansione = core::sql::intero_o(q.getColumn(2));
      // A product whose flag is missing counts as a single; a blueprint without a category,
      // further down, does not.
      const bool singolo = q.getColumn(3).isNull() || q.getColumn(3).getInt64() == 1;
      // The index is the position that the product will have after the push_back at the end of the
      // loop, so nothing may be added to the vector in between.
      const size_t i = prodotti_.size();
      prodotto_[p.id] = i;
      if (singolo) {
        p.norm = _norm(p.nome.value_or(""));
        if (p.espansione) singoli_di_[*p.espansione].push_back(i);
        singoli_per_nome_[p.norm].push_back(i);
      }
      // Moved last: the maps above are filled from its fields, which must not be read after the
      // move.
      prodotti_.push_back(std::move(p));
    }
  }
  {
    SQLite::Statement q(db_,
                        "SELECT id, espansione_id FROM ct_expansions WHERE COALESCE(espansione_id, '') <> '' "
                        "ORDER BY rowid");
    while (q.executeStep()) ct_di_esp_[q.getColumn(1).getString()].push_back(q.getColumn(0).getInt64());
  }
  {
    SQLite::Statement q(db_,
                        "SELECT id, expansion_id, name, collector_number, version, expansion_name, image_url, lingua, "
                        "category_name = 'Pokémon Singles' FROM ct_blueprints ORDER BY rowid");
    while (q.executeStep()) {
      BlueprintCt b;
      b.id = q.getColumn(0).getInt64();
      b.espansione = core::sql::intero_o(q.getColumn(1));
      b.nome = testo_o(q.getColumn(2));
      b.numero = testo_o(q.getColumn(3));
      b.versione = testo_o(q.getColumn(4));
      b.nome_espansione = testo_o(q.getColumn(5));
      b.immagine = testo_o(q.getColumn(6));
      b.lingua = testo_o(q.getColumn(7));
      // Comparing a NULL category gives NULL, which is read as not a single.
      b.singolo = !q.getColumn(8).isNull() && q.getColumn(8).getInt64() == 1;
      const size_t i = blueprint_.size();
      blueprint_per_id_[b.id] = i;
      if (b.singolo) {
        b.norm = _norm(b.nome.value_or(""));
        // Stored in the same form as the card's number, so that suggerimenti_ct can compare the
        // two as plain text.
        b.num = _num(b.numero.value_or(""));
        if (b.espansione) singoli_ct_di_[*b.espansione].push_back(i);
        singoli_ct_per_nome_[b.norm].push_back(i);
      }
      blueprint_.push_back(std::move(b));
    }
  }
  {
    SQLite::Statement q(db_,
                        "SELECT oggetto_id, id_esterno, conferma FROM id_esterni WHERE oggetto_tipo = 'carta' AND "
                        "fonte = 'cardmarket'");
    while (q.executeStep())
      cm_attuale_[q.getColumn(0).getString()] = {testo_o(q.getColumn(1)).value_or(""), testo_o(q.getColumn(2))};
  }
  {
    // Ordered by blueprint, so a card's links appear in the same order at each run.
    SQLite::Statement q(db_,
                        "SELECT oggetto_id, blueprint_id, variante, conferma FROM ct_map WHERE oggetto_tipo = 'carta' "
                        "AND oggetto_id IS NOT NULL ORDER BY blueprint_id");
    while (q.executeStep())
      ct_attuale_[q.getColumn(0).getString()].push_back(
          {q.getColumn(1).getInt64(), testo_o(q.getColumn(2)), testo_o(q.getColumn(3))});
  }
}

std::optional<std::string> Pannello::img_cm(const ProdottoCm& p) const {
  // There is no image when the product has no expansion, the expansion is not staged or it has no
  // code.
  if (!p.espansione) return std::nullopt;
  const auto e = esp_cm_.find(*p.espansione);
  if (e == esp_cm_.end() || !e->second.codice_img) return std::nullopt;
  const std::string pid = core::numeri::testo(p.id);
  // With code ABC and product 123 the template of CM_IMG ends in "/ABC/123/123.jpg".
  std::string s = core::testo::sostituisci(cm_img_, "{code}", *e->second.codice_img);
  return core::testo::sostituisci(s, "{pid}", pid);
}

Json Pannello::record_cm(long long pid) const {
  Json r;
  r["id"] = pid;
  const auto i = prodotto_.find(pid);
  // A link can name a product that is not staged. The record then has the same keys, with
  // "idProduct 123" as its name for id 123 and null for the rest.
  if (i == prodotto_.end()) {
    r["nome"] = "idProduct " + core::numeri::testo(pid);
    r["esp"] = nullptr;
    r["img"] = nullptr;
    return r;
  }
  const ProdottoCm& p = prodotti_[i->second];
  r["nome"] = nullo_o(p.nome);
  std::optional<std::string> esp;
  if (p.espansione)
    if (const auto e = esp_cm_.find(*p.espansione); e != esp_cm_.end()) esp = e->second.nome;
  r["esp"] = nullo_o(esp);
  r["img"] = nullo_o(img_cm(p));
  return r;
}

// A current id that is no whole number cannot name a product: its record says so in its text.
Json Pannello::record_cm_id(const std::string& id) const {
  if (const auto pid = core::numeri::leggi_intero(id)) return record_cm(*pid);
  Json r;
  r["id"] = id;
  r["nome"] = "idProduct " + id;
  r["esp"] = nullptr;
  r["img"] = nullptr;
  return r;
}

Json Pannello::record_ct(long long bid) const {
  Json r;
  r["id"] = bid;
  const auto i = blueprint_per_id_.find(bid);
  // For a blueprint that is not staged the record has just an id and a made-up name; number,
  // version, expansion and image are absent, not null.
  if (i == blueprint_per_id_.end()) {
    r["nome"] = "blueprint " + core::numeri::testo(bid);
    return r;
  }
  const BlueprintCt& b = blueprint_[i->second];
  r["nome"] = nullo_o(b.nome);
  r["num"] = nullo_o(b.numero);
  r["ver"] = nullo_o(b.versione);
  r["esp"] = nullo_o(b.nome_espansione);
  r["img"] = nullo_o(b.immagine);
  return r;
}

// Candidates come from two places: the best of the card's expansion by similarity, then products
// of the same normalised name from any expansion. Merged and ranked again, an exact name in the
// pool scores 1.15, a 0.9 name in the pool 1.05 and an exact name elsewhere 1.0, in that order.
Json Pannello::suggerimenti_cm(const std::string& n, const std::vector<size_t>& pool,
                               const std::unordered_set<size_t>& nel_pool) const {
  std::vector<Candidato> vicini;
  vicini.reserve(pool.size());
  for (size_t i : pool) vicini.push_back({i, _sim(prodotti_[i].norm, n)});
  migliori(vicini);
  std::vector<Candidato> tutti;
  // A product found in both places is kept once, with the score from the pool.
  std::unordered_set<long long> visti;
  for (const auto& c : vicini)
    if (visti.insert(prodotti_[c.indice].id).second) tutti.push_back({c.indice, c.punti + BONUS_POOL});
  if (const auto s = singoli_per_nome_.find(n); s != singoli_per_nome_.end()) {
    // The limit counts entries looked at, including those already seen, and takes them in table
    // order.
    for (size_t j = 0; j < s->second.size() && j < TAGLIO; ++j) {
      const size_t i = s->second[j];
      if (!visti.insert(prodotti_[i].id).second) continue;
      // The names are equal here, so the similarity is 1.0, or 0.0 when the name is empty. A pool
      // entry cut from the shortlist can return this way and must still get its bonus.
      tutti.push_back({i, _sim(prodotti_[i].norm, n) + (nel_pool.count(i) ? BONUS_POOL : 0.0)});
    }
  }
  migliori(tutti);
  Json out = Json::array();
  for (const auto& c : tutti) out.push_back(record_cm(prodotti_[c.indice].id));
  return out;
}

// Works as suggerimenti_cm does, with the collector number added to the score and a language
// filter on the same-name entries.
Json Pannello::suggerimenti_ct(const std::string& n, const std::string& k, bool giapponese,
                               const std::vector<size_t>& pool, const std::unordered_set<size_t>& nel_pool) const {
  // An empty number earns no bonus, otherwise two missing numbers would count as a match.
  auto punti = [&](const BlueprintCt& b) { return _sim(b.norm, n) + (!k.empty() && k == b.num ? BONUS_NUMERO : 0.0); };
  // Applied to same-name blueprints alone; those of the card's expansion enter whatever their
  // language. One without a language is admitted for any card.
  auto lingua_ammessa = [&](const BlueprintCt& b) {
    if (core::ripiego::vuoto(b.lingua)) return true;
    return giapponese ? *b.lingua == "jp" : (*b.lingua == "en" || *b.lingua == "it");
  };
  std::vector<Candidato> vicini;
  vicini.reserve(pool.size());
  for (size_t i : pool) vicini.push_back({i, punti(blueprint_[i])});
  migliori(vicini);
  std::vector<Candidato> tutti;
  std::unordered_set<long long> visti;
  for (const auto& c : vicini)
    if (visti.insert(blueprint_[c.indice].id).second) tutti.push_back({c.indice, c.punti + BONUS_POOL});
  if (const auto s = singoli_ct_per_nome_.find(n); s != singoli_ct_per_nome_.end()) {
    size_t presi = 0;
    for (size_t i : s->second) {
      // Counts blueprints that passed the language test, so entries in other languages do not use
      // up the limit.
      if (presi == TAGLIO) break;
      const BlueprintCt& b = blueprint_[i];
      if (!lingua_ammessa(b)) continue;
      ++presi;
      if (!visti.insert(b.id).second) continue;
      tutti.push_back({i, punti(b) + (nel_pool.count(i) ? BONUS_POOL : 0.0)});
    }
  }
  migliori(tutti);
  Json out = Json::array();
  for (const auto& c : tutti) out.push_back(record_ct(blueprint_[c.indice].id));
  return out;
}

struct EspansioneCatalogo {
  std::string id;
  std::string nome;
  std::optional<std::string> regione, uscita;
};

struct CartaCatalogo {
  std::string id;
  std::optional<std::string> numero;
  std::string nome;
  // Present when the Italian name is not empty and differs from `nome`, so the panel does not show
  // one name twice.
  std::optional<std::string> nome_it;
  std::optional<std::string> img;
};

// The main address is preferred, with its first "/high." turned into "/low.", so "x/high.webp"
// becomes "x/low.webp". The alternative serves when the main one is missing or empty and is
// returned unchanged.
std::optional<std::string> immagine_pannello(const std::optional<std::string>& url,
                                             const std::optional<std::string>& alt) {
  if (core::ripiego::vuoto(url)) return alt;
  std::string s = *url;
  if (const auto p = s.find("/high."); p != std::string::npos) s.replace(p, 6, "/low.");
  return s;
}

FilePannello Pannello::scrivi() {
  std::vector<EspansioneCatalogo> espansioni;
  {
    // The first sort key is 0 for a dated expansion and 1 for one without a date, so the newest
    // come first and the undated last; the id settles equal dates.
    SQLite::Statement q(db_,
                        "SELECT id, nome_it, nome_en, nome_locale, regione, data_uscita FROM espansioni "
                        "ORDER BY COALESCE(data_uscita, '') = '', data_uscita DESC, id");
    while (q.executeStep())
      espansioni.push_back({q.getColumn(0).getString(),
                            oppure({testo_o(q.getColumn(1)), testo_o(q.getColumn(2)), testo_o(q.getColumn(3))}, ""),
                            testo_o(q.getColumn(4)), testo_o(q.getColumn(5))});
  }
  std::unordered_map<std::string, std::vector<CartaCatalogo>> carte;
  {
    // The order within an expansion is kept by the grouping below and becomes the order of its
    // cards in the file.
    SQLite::Statement q(db_,
                        "SELECT id, espansione_id, numero, nome_en, nome_it, nome_locale, img_url, img_url_alt "
                        "FROM carte WHERE espansione_id IS NOT NULL ORDER BY espansione_id, numero_ord, numero, id");
    while (q.executeStep()) {
      CartaCatalogo c;
      c.id = q.getColumn(0).getString();
      c.numero = testo_o(q.getColumn(2));
      c.nome = oppure({testo_o(q.getColumn(3)), testo_o(q.getColumn(4)), testo_o(q.getColumn(5))}, "");
      if (const auto it = testo_o(q.getColumn(4)); !core::ripiego::vuoto(it) && *it != c.nome) c.nome_it = it;
      c.img = immagine_pannello(testo_o(q.getColumn(6)), testo_o(q.getColumn(7)));
      carte[q.getColumn(1).getString()].push_back(std::move(c));
    }
  }

  // Expansions whose ids come to one file name get none: neither may overwrite the other.
  std::map<std::string, std::vector<std::string>> per_nome;
  // An expansion without cards gets no file and so cannot clash. The name must be built just as it
  // is for out.file below, or a clash would go unnoticed.
  for (const auto& e : espansioni)
    if (carte.count(e.id)) per_nome["esp/" + core::storico::radice_sicura(e.id) + ".json"].push_back(e.id);
  std::unordered_set<std::string> senza_file;
  for (const auto& [nome, ids] : per_nome) {
    if (ids.size() < 2) continue;
    for (const auto& id : ids) {
      senza_file.insert(id);
      registro().warning("espansione «" + id + "» senza file per il pannello: " + nome +
                         " è anche il nome di un'altra espansione");
    }
  }

  // An empty earlier set means that there is nothing to compare with, so nothing is marked as new;
  // otherwise a first run would mark the whole catalogue.
  const bool carte_note = !o_.carte_prima.empty();
  const bool esp_note = !o_.esp_prima.empty();
  FilePannello out;
  Riepilogo& r = out.riepilogo;
  Json indice_esp = Json::array();
  Json cerca = Json::array();

  for (const auto& e : espansioni) {
    const auto ce = carte.find(e.id);
    // Expansions skipped here are also absent from the index, the search list and the totals.
    if (ce == carte.end() || senza_file.count(e.id)) continue;

    std::vector<size_t> pool_cm, pool_ct;
    Json cm_esp = Json::array();
    std::optional<std::string> cm_code;
    const auto lc = cm_di_esp_.find(e.id);
    if (lc != cm_di_esp_.end()) {
      for (long long x : lc->second) {
        // The lookup cannot fail: carica() enters an expansion in esp_cm_ before it lists its id
        // in cm_di_esp_.
        const EspansioneCm& ec = esp_cm_.at(x);
        cm_esp.push_back(nullo_o(ec.nome));
        // Several Cardmarket expansions can belong to one catalogue expansion; the first one with
        // a code, in table order, gives it.
        if (!cm_code && ec.codice_img) cm_code = ec.codice_img;
        if (const auto s = singoli_di_.find(x); s != singoli_di_.end())
          pool_cm.insert(pool_cm.end(), s->second.begin(), s->second.end());
      }
    }
    const auto lt = ct_di_esp_.find(e.id);
    if (lt != ct_di_esp_.end())
      for (long long x : lt->second)
        if (const auto s = singoli_ct_di_.find(x); s != singoli_ct_di_.end())
          pool_ct.insert(pool_ct.end(), s->second.begin(), s->second.end());
    // The suggestion methods ask for membership once per same-name entry, so it is kept as a set
    // beside the ordered pool.
    const std::unordered_set<size_t> nel_cm(pool_cm.begin(), pool_cm.end());
    const std::unordered_set<size_t> nel_ct(pool_ct.begin(), pool_ct.end());
    // A missing region compares as different and so counts as not Japanese.
    const bool giapponese = e.regione == "JP";

    int senza_cm = 0, senza_ct = 0, nuove = 0;
    Json righe = Json::array();
    for (const CartaCatalogo& c : ce->second) {
      const bool nuova = carte_note && !o_.carte_prima.count(c.id);
      Json riga;
      riga["id"] = c.id;
      riga["num"] = nullo_o(c.numero);
      riga["nome"] = c.nome;
      riga["img"] = nullo_o(c.img);
      riga["nuova"] = nuova;
      if (c.nome_it) riga["nome_it"] = *c.nome_it;

      // Normalised once and used for both sources; it must come from _norm, as the keys of the
      // name maps do.
      const std::string n = _norm(c.nome);
      bool da_abbinare = false;
      const auto att = cm_attuale_.find(c.id);
      // The order of the cases matters: a current link wins over the mark that the card does not
      // exist there, and suggestions are computed when neither applies. An id of "" or "0" counts
      // as no link.
      if (att != cm_attuale_.end() && !att->second.first.empty() && att->second.first != "0") {
        Json rec = record_cm_id(att->second.first);
        rec["c"] = nullo_o(att->second.second);
        riga["cm"] = std::move(rec);
      } else if (o_.non_esiste.count({c.id, "cardmarket"})) {
        riga["cm_no"] = true;
      } else {
        riga["cm_sugg"] = suggerimenti_cm(n, pool_cm, nel_cm);
        ++senza_cm;
        da_abbinare = true;
      }

      const auto righe_ct = ct_attuale_.find(c.id);
      // One row of any variant is enough for the card to count as linked; suggestions are not
      // computed for variants still without one.
      if (righe_ct != ct_attuale_.end()) {
        Json lista = Json::array();
        for (const RigaCt& m : righe_ct->second) {
          Json rec = record_ct(m.blueprint);
          rec["var"] = nullo_o(m.variante);
          rec["c"] = nullo_o(m.conferma);
          lista.push_back(std::move(rec));
        }
        riga["ct"] = std::move(lista);
      } else if (o_.non_esiste.count({c.id, "cardtrader"})) {
        riga["ct_no"] = true;
      } else {
        riga["ct_sugg"] = suggerimenti_ct(n, _num(c.numero.value_or("")), giapponese, pool_ct, nel_ct);
        ++senza_ct;
        da_abbinare = true;
      }

      if (nuova) {
        ++nuove;
        // A new card counts once here even when both links are missing, while senza_cm and
        // senza_ct count each source by itself.
        if (da_abbinare) ++r.nuove_da_abbinare;
      }
      righe.push_back(std::move(riga));
      // Read by position to keep the list short: id, name, expansion and number, as in
      // ["sv01-001","Pineco","sv01","1"].
      cerca.push_back(Json::array({c.id, c.nome, e.id, nullo_o(c.numero)}));
    }

    std::vector<const ProdottoCm*> cm;
    // The pointers stay valid because prodotti_ does not change after loading.
    for (size_t i : pool_cm) cm.push_back(&prodotti_[i]);
    std::stable_sort(cm.begin(), cm.end(),
                     [](const ProdottoCm* a, const ProdottoCm* b) { return prima(a->nome, b->nome); });
    Json lista_cm = Json::array();
    for (const auto* p : cm) lista_cm.push_back(Json::array({p->id, nullo_o(p->nome)}));

    std::vector<const BlueprintCt*> ct;
    for (size_t i : pool_ct) ct.push_back(&blueprint_[i]);
    std::stable_sort(ct.begin(), ct.end(), [](const BlueprintCt* a, const BlueprintCt* b) {
      // Numbers are compared as text, so "10" comes before "2"; equal numbers are ordered by name.
      const int k = core::testo::confronta(a->numero.value_or(""), b->numero.value_or(""));
      return k != 0 ? k < 0 : prima(a->nome, b->nome);
    });
    Json lista_ct = Json::array();
    for (const auto* b : ct)
      lista_ct.push_back(Json::array({b->id, nullo_o(b->nome), nullo_o(b->numero), nullo_o(b->versione)}));

    Json doc;
    doc["id"] = e.id;
    doc["nome"] = e.nome;
    doc["regione"] = nullo_o(e.regione);
    doc["uscita"] = nullo_o(e.uscita);
    doc["cm_code"] = nullo_o(cm_code);
    doc["cm_esp"] = std::move(cm_esp);
    // Counted before the rows are moved into the document, since the index entry and the summary
    // need the number afterwards.
    const int n_carte = static_cast<int>(righe.size());
    doc["carte"] = std::move(righe);
    doc["cm"] = std::move(lista_cm);
    doc["ct"] = std::move(lista_ct);
    out.file["esp/" + core::storico::radice_sicura(e.id) + ".json"] = core::sincronia::testo_compatto(doc);

    const bool nuova_esp = esp_note && !o_.esp_prima.count(e.id);
    if (nuova_esp) r.espansioni_nuove.push_back({e.id, e.nome, n_carte});
    r.senza_cm += senza_cm;
    r.senza_ct += senza_ct;
    r.carte_nuove += nuove;
    Json voce;
    voce["id"] = e.id;
    voce["nome"] = e.nome;
    voce["regione"] = nullo_o(e.regione);
    voce["uscita"] = nullo_o(e.uscita);
    voce["carte"] = n_carte;
    voce["senza_cm"] = senza_cm;
    voce["senza_ct"] = senza_ct;
    voce["nuove"] = nuove;
    voce["nuova"] = nuova_esp;
    // True when at least one Cardmarket expansion is linked, even if it has no singles.
    voce["cm_mappata"] = lc != cm_di_esp_.end();
    voce["ct_mappata"] = lt != ct_di_esp_.end();
    indice_esp.push_back(std::move(voce));
  }

  Json indice;
  indice["creato"] = core::db::now_iso();
  Json varianti = Json::array();
  for (const auto v : VARIANTI) varianti.push_back(std::string(v));
  indice["varianti"] = std::move(varianti);
  // Must come after the loop, which is where the totals are added up.
  indice["riepilogo"] = in_json(r);
  indice["espansioni"] = std::move(indice_esp);
  out.file["indice.json"] = core::sincronia::testo_compatto(indice);
  out.file["cerca.json"] = core::sincronia::testo_compatto(cerca);
  // Two of the files are the index and the search list, so they are taken off the count of
  // expansions.
  registro().info("file del pannello: " + core::numeri::testo(static_cast<long long>(out.file.size() - 2)) +
                  " espansioni, " + core::numeri::testo(static_cast<long long>(r.senza_cm)) +
                  " carte senza Cardmarket, " + core::numeri::testo(static_cast<long long>(r.senza_ct)) +
                  " senza CardTrader");
  return out;
}

// Removes zeros that open a run of digits and have a digit after them: "001" becomes "1" and
// "tg05" becomes "tg5", while "0" and "100" stay as they are.
const core::Regex& zeri_iniziali() {
  static const core::Regex r(R"((?<!\d)0+(?=\d))");
  return r;
}

// Python's re.sub(r"\[.*?\]|\(.*?\)", " ", s): each bracket with the nearest closing one on its
// line, an unclosed one kept.
std::string senza_parentesi(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char apre = s[i];
    if (apre == '[' || apre == '(') {
      const char chiude = apre == '[' ? ']' : ')';
      // Brackets do not nest: "(a (b) c)" loses "(a (b)" and keeps " c)".
      size_t j = i + 1;
      while (j < s.size() && s[j] != chiude && s[j] != '\n') ++j;
      if (j < s.size() && s[j] == chiude) {
        out += ' ';
        // Continues after the closing bracket, since the loop's own increment steps over it.
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::string CM_IMG() { return core::catalogo::indirizzi().cardmarket_img + "/51/{code}/{pid}/{pid}.jpg"; }

// Each element gives one decision, so positions match those of the input. An element that cannot
// be used gives an empty decision, which applica_decisioni passes over; a value that is no list
// gives an empty result.
std::vector<Decisione> leggi_decisioni(const Json& lista) {
  std::vector<Decisione> out;
  if (!lista.is_array()) return out;
  for (const auto& v : lista) {
    Decisione d;
    if (!v.is_object()) {
      out.push_back(d);
      continue;
    }
    auto campo = [&](const char* k) -> const Json* {
      const auto i = v.find(k);
      // A null field counts as missing. For `id` that has a meaning: the decision clears the
      // match.
      return i == v.end() || i->is_null() ? nullptr : &*i;
    };
    bool valida = true;
    if (const Json* c = campo("carta")) d.carta = core::importers::cardtrader::testo_json(*c);
    if (const Json* f = campo("fonte")) {
      if (f->is_string())
        d.fonte = f->get<std::string>();
      else
        valida = false;
    }
    if (const Json* i = campo("id")) {
      d.id = core::importers::cardtrader::testo_json(*i);
      // An id that is present but cannot be read must make the whole decision invalid; left empty
      // it would be taken as a request to clear the match.
      if (!d.id) valida = false;
    }
    if (const Json* x = campo("var")) {
      if (x->is_string())
        d.var = x->get<std::string>();
      else
        valida = false;
    }
    if (!valida) d = {};
    out.push_back(std::move(d));
  }
  return out;
}

// Decisions run in order inside one transaction, and a later one sees the effects of those before
// it. A refused decision is reported in `scartate` and does not undo the others; an exception
// leaves the function before anything is logged.
Esito applica_decisioni(Db& db, const std::vector<Decisione>& decisioni) {
  Esito esito;
  core::db::in_transazione(db, [&] {
    Applicatore a{db, core::db::now_iso()};
    for (const Decisione& d : decisioni) {
      // Decisions without a card or with another source are passed over without being counted as
      // applied or discarded.
      if (core::ripiego::vuoto(d.carta) || (d.fonte != "cardmarket" && d.fonte != "cardtrader")) continue;
      const std::string& carta = *d.carta;
      if (!a.carta_esiste(carta)) {
        esito.scartate.push_back(carta + ": carta non trovata");
        continue;
      }
      if (d.fonte == "cardmarket") {
        a.cardmarket(carta, d.id);
      } else if (!a.cardtrader(carta, d.id, core::ripiego::oppure({d.var}, "normal"))) {
        // The id is present here, because cardtrader() returns false only after it has tested for
        // one.
        esito.scartate.push_back(carta + ": blueprint CardTrader " + *d.id + " non esiste");
        continue;
      }
      ++esito.applicate;
    }
  });
  for (const auto& s : esito.scartate) registro().warning("decisione scartata: " + s);
  return esito;
}

Json in_json(const Riepilogo& r) {
  Json j;
  j["senza_cm"] = r.senza_cm;
  j["senza_ct"] = r.senza_ct;
  j["nuove_da_abbinare"] = r.nuove_da_abbinare;
  j["carte_nuove"] = r.carte_nuove;
  Json nuove = Json::array();
  for (const auto& e : r.espansioni_nuove) {
    Json x;
    x["id"] = e.id;
    x["nome"] = e.nome;
    x["carte"] = e.carte;
    nuove.push_back(std::move(x));
  }
  j["espansioni_nuove"] = std::move(nuove);
  return j;
}

FilePannello prepara(Db& db, const OpzioniPrepara& opzioni) { return Pannello(db, opzioni).scrivi(); }

// Gives the form in which names are compared: ASCII lower case, bracketed parts dropped, and
// anything but letters and digits reduced to single blanks. "Pikachu & Zekrom-GX [x]" becomes
// "pikachu zekrom gx".
std::string _norm(std::string_view testo) {
  std::string s = core::testo::solo_ascii(testo);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  s = senza_parentesi(s);
  s = core::testo::sostituisci(s, "-gx", " gx");
  s = core::testo::sostituisci(s, "-ex", " ex");
  std::string out;
  bool blank = false;
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The blank is written when the next letter or digit arrives, so the result has none at
      // either end.
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    } else {
      blank = true;  // "&" among them
    }
  }
  return out;
}

std::string _num(std::string_view testo) {
  // Keeps the part before the slash, or the whole text when there is none: "001/198" gives "1" and
  // "TG05/TG30" gives "tg5".
  const std::string prima_barra(testo.substr(0, testo.find('/')));
  return zeri_iniziali().sostituisci(core::testo::minuscolo(core::testo::rifila(prima_barra)), "");
}

double _sim(std::string_view a, std::string_view b) {
  // Two empty names score zero and not one, so entries without a usable name do not look like
  // perfect matches.
  if (a.empty() || b.empty()) return 0.0;
  if (a == b) return 1.0;
  return core::testo::ratio(a, b);
}

}  // namespace core::abbinamenti_pannello
