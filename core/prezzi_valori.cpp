// Totals of many copies and value snapshots: the copies are valued in a batch (three statements),
// applying the same rule as valore_possesso.

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "core/collezione.h"
#include "core/filo.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "core/prezzi_interno.h"
#include "core/sql.h"

namespace core::prezzi {

namespace interno {

namespace {

using core::sql::Passo;

// The objects of a batch by kind and id, in an open-addressing table of their indices. Every
// price row and offer read looks its object up, tens of thousands of them: a node per key
// would spend those lookups on cache misses and the key on an allocation.
class IndiceOggetti {
 public:
  // The object's index, the next one when it is new (then `second` is true).
  std::pair<size_t, bool> aggiungi(std::string_view tipo, std::string_view id) {
    if (2 * (chiavi_.size() + 1) > celle_.size()) cresci();
    const size_t h = hash_di(tipo, id);
    size_t i = h & (celle_.size() - 1);
    for (;; i = (i + 1) & (celle_.size() - 1)) {
      const Cella& c = celle_[i];
      if (c.indice == VUOTA) break;
      if (c.hash == h && uguale(c.indice, tipo, id)) return {c.indice, false};
    }
    celle_[i] = {h, chiavi_.size()};
    chiavi_.emplace_back(std::string(tipo), std::string(id));
    return {chiavi_.size() - 1, true};
  }
  std::optional<size_t> trova(std::string_view tipo, std::string_view id) const {
    if (celle_.empty()) return std::nullopt;
    const size_t h = hash_di(tipo, id);
    for (size_t i = h & (celle_.size() - 1);; i = (i + 1) & (celle_.size() - 1)) {
      const Cella& c = celle_[i];
      if (c.indice == VUOTA) return std::nullopt;
      if (c.hash == h && uguale(c.indice, tipo, id)) return c.indice;
    }
  }
  size_t size() const { return chiavi_.size(); }
  std::pair<std::string_view, std::string_view> chiave(size_t i) const { return {chiavi_[i].first, chiavi_[i].second}; }

 private:
  static constexpr size_t VUOTA = static_cast<size_t>(-1);
  struct Cella {
    size_t hash = 0;
    size_t indice = VUOTA;
  };
  static size_t hash_di(std::string_view tipo, std::string_view id) {
    const std::hash<std::string_view> h;
    return h(id) ^ (h(tipo) * 0x9E3779B97F4A7C15ull);
  }
  bool uguale(size_t i, std::string_view tipo, std::string_view id) const {
    return chiavi_[i].second == id && chiavi_[i].first == tipo;
  }
  void cresci() {
    std::vector<Cella> vecchie(std::max<size_t>(64, celle_.size() * 2));
    vecchie.swap(celle_);
    for (const Cella& c : vecchie) {
      if (c.indice == VUOTA) continue;
      size_t i = c.hash & (celle_.size() - 1);
      while (celle_[i].indice != VUOTA) i = (i + 1) & (celle_.size() - 1);
      celle_[i] = c;
    }
  }
  std::vector<Cella> celle_;
  std::vector<std::pair<std::string, std::string>> chiavi_;
};

// What a valuation reads of one object: its newest price row of each source and, once one of
// its copies is graded, its offers.
using Offerta = std::tuple<std::string, std::string, double, long long>;  // ente, voto, prezzo, rowid
struct Oggetto {
  std::vector<Prezzo> prezzi;
  std::vector<Offerta> offerte;
  bool prezzi_letti = false;
  bool offerte_lette = false;
};

// Up to this many objects not met yet are read by a list of their keys; more by the copies'
// condition, as a first valuation reads them.
constexpr std::size_t PER_CHIAVE = 1000;

std::string json_oggetti(const std::vector<std::pair<std::string_view, std::string_view>>& chiavi) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& [tipo, id] : chiavi) a.push_back({tipo, id});
  return a.dump();
}

// A valuation's reports, every few hundred rows, each a look for the stop.
class Resoconto {
 public:
  explicit Resoconto(const Progresso& progresso) : p_(progresso) {}
  void ora(std::size_t fatto, std::size_t totale) const {
    if (p_) p_(VALUTAZIONE, static_cast<std::int64_t>(fatto), static_cast<std::int64_t>(totale));
  }
  void riga(std::size_t fatto, std::size_t totale) {
    if (p_ && ++righe_ % PASSO == 0) ora(fatto, totale);
  }

 private:
  static constexpr std::size_t PASSO = 512;
  const Progresso& p_;
  std::size_t righe_ = 0;
};

// Prices or offers read by object, for a valuation's objects to take once it has met them.
struct Letti {
  IndiceOggetti indice;
  std::vector<std::vector<Prezzo>> prezzi;
  std::vector<std::vector<Offerta>> offerte;
  size_t di(std::string_view tipo, std::string_view id) {
    const auto [i, nuovo] = indice.aggiungi(tipo, id);
    if (nuovo) {
      prezzi.emplace_back();
      offerte.emplace_back();
    }
    return i;
  }
};

// The newest price rows of each source of the objects whose key is `in_oggetti` (" IN (…)").
void leggi_prezzi(Db& db, const std::string& in_oggetti, const Parametri& parametri, Letti& letti) {
  attuali(db, "(v.oggetto_tipo, v.oggetto_id)" + in_oggetti, parametri,
          [&](std::string_view tipo, std::string_view id) { return &letti.prezzi[letti.di(tipo, id)]; });
}

// The graded offers of the objects whose key is `in_oggetti`; none in a store without them.
void leggi_offerte(Db& db, const std::string& in_oggetti, const Parametri& parametri, Letti& letti,
                   const std::function<void()>& passo = {}) {
  try {
    Passo q(db,
            "SELECT o.oggetto_tipo, o.oggetto_id, o.ente, o.voto, o.prezzo, o.rowid FROM offerte_gradate o"
            " WHERE (o.oggetto_tipo, o.oggetto_id)" +
                in_oggetti,
            parametri);
    while (q.riga()) {
      letti.offerte[letti.di(q.testo(0), q.testo(1))].emplace_back(std::string(q.testo(2)), std::string(q.testo(3)),
                                                                   q.reale(4), q.intero(5));
      if (passo) passo();
    }
  } catch (const SQLite::Exception& e) {
    if (!tabella_mancante(db, e)) throw;
  }
}

}  // namespace

}  // namespace interno

struct PrezziNoti::Dati {
  interno::IndiceOggetti indice;
  std::vector<interno::Oggetto> oggetti;
};

PrezziNoti::PrezziNoti() : d_(std::make_unique<Dati>()) {}
PrezziNoti::~PrezziNoti() = default;
void PrezziNoti::svuota() { *d_ = Dati{}; }
std::size_t PrezziNoti::oggetti() const { return d_->oggetti.size(); }
const std::vector<Prezzo>* PrezziNoti::prezzi(std::string_view oggetto_tipo, std::string_view oggetto_id) const {
  const auto i = d_->indice.trova(oggetto_tipo, oggetto_id);
  if (!i || !d_->oggetti[*i].prezzi_letti) return nullptr;
  return &d_->oggetti[*i].prezzi;
}

namespace interno {

std::vector<CopiaValutata> valuta_copie(Db& db, const std::string& condizione, const Parametri& parametri,
                                        const std::string& fonte, PrezziNoti* noti, bool contate,
                                        const Progresso& progresso) {
  // Three statements whatever the number of copies: the copy rows, the prices of the objects
  // they hold and the offers of the objects held graded. The objects already known to `noti`
  // are not read again.
  // The copies as they are read, and beside each its fields and object: the values are filled in
  // place at the end.
  struct Campi {
    CampiCopia campi;
    size_t oggetto = 0;
  };
  PrezziNoti propri;
  PrezziNoti::Dati& d = (noti ? *noti : propri).dati();
  const db::InLettura lettura(db);
  Resoconto resoconto(progresso);
  resoconto.ora(0, 0);
  // A first valuation of many copies reads the prices and the offers of every object held on
  // connections of their own, beside the copies: in turn those reads were most of the time to
  // the first page's figures. The prices, the longest, are read in two halves of the objects'
  // keys, split where the copy rows' keys are.
  std::vector<Db> altre;
  if (contate && d.oggetti.empty()) altre = db::gemelle(db, 3);
  std::array<Letti, 3> a_lato;
  std::array<std::optional<Filo>, 3> fili;
  if (altre.size() == 3) {
    const auto mezzo = collezione::oggetto_a_meta(db);
    const auto tenute = [&](const std::string& piu) {
      return " IN (SELECT p.oggetto_tipo, p.oggetto_id FROM possessi p WHERE (" + condizione + ")" + piu + ")";
    };
    Parametri con_mezzo = parametri;
    std::array<std::string, 2> meta = {tenute(""), ""};
    if (mezzo) {
      con_mezzo.emplace_back(":mezzo_tipo", mezzo->first);
      con_mezzo.emplace_back(":mezzo_id", mezzo->second);
      meta = {tenute(" AND (p.oggetto_tipo, p.oggetto_id) < (:mezzo_tipo, :mezzo_id)"),
              tenute(" AND (p.oggetto_tipo, p.oggetto_id) >= (:mezzo_tipo, :mezzo_id)")};
    }
    for (size_t i = 0; i < 2; ++i)
      if (!meta[i].empty())
        fili[i].emplace([&, i, a = std::move(altre[i]), in = meta[i], par = con_mezzo]() mutable {
          leggi_prezzi(a, in, par, a_lato[i]);
        });
    fili[2].emplace(
        [&, a = std::move(altre[2]), in = tenute(" AND p.graded IS NOT NULL AND p.graded <> ''")]() mutable {
          leggi_offerte(a, in, parametri, a_lato[2]);
        });
  }
  std::vector<CopiaValutata> out;
  std::vector<Campi> righe;
  std::vector<size_t> da_prezzare, da_offrire;
  if (contate) {
    // Grown by doubling, both would be moved and their memory touched anew several times.
    Passo n(db, "SELECT COUNT(*) FROM possessi p WHERE " + condizione, parametri);
    const auto quante = n.riga() ? static_cast<size_t>(n.intero(0)) : 0;
    out.reserve(quante);
    righe.reserve(quante);
  }
  {
    Passo q(db,
            "SELECT p.id, p.oggetto_tipo, p.oggetto_id, p.quantita, p.prezzo_pagato, p.variante, p.graded,"
            " p.valore_fonte, p.valore_personale FROM possessi p WHERE " +
                condizione,
            parametri);
    std::vector<char> visto(d.oggetti.size(), 0);  // 1: asked for prices, 2: for offers too
    while (q.riga()) {
      CopiaValutata& c = out.emplace_back();
      Campi& g = righe.emplace_back();
      c.id = q.testo(0);
      c.oggetto_tipo = q.testo(1);
      c.oggetto_id = q.testo(2);
      c.quantita = q.intero(3);
      c.prezzo_pagato = q.reale_o_nulla(4);
      if (!q.testo(5).empty()) g.campi.variante = q.testo(5);
      g.campi.graded = q.testo_o_nulla(6);
      g.campi.valore_fonte = q.testo_o_nulla(7);
      g.campi.valore_personale = q.reale_o_nulla(8);
      const auto [i, nuovo] = d.indice.aggiungi(c.oggetto_tipo, c.oggetto_id);
      if (nuovo) d.oggetti.emplace_back();
      if (visto.size() < d.oggetti.size()) visto.resize(d.oggetti.size(), 0);
      const Oggetto& o = d.oggetti[i];
      if (!visto[i]) {
        visto[i] = 1;
        if (!o.prezzi_letti) da_prezzare.push_back(i);
      }
      if (visto[i] == 1 && g.campi.graded && !g.campi.graded->empty()) {
        visto[i] = 2;
        if (!o.offerte_lette) da_offrire.push_back(i);
      }
      g.oggetto = i;
      resoconto.riga(0, 0);
    }
  }
  // The objects to price are the measure of the reports from here on.
  const std::size_t da_leggere = da_prezzare.size();
  if (fili[2]) {
    // The objects met in the copies take what was read beside them.
    for (auto& f : fili)
      if (f) f->attendi();
    for (size_t i : da_prezzare) {
      const auto [tipo, id] = d.indice.chiave(i);
      for (size_t k = 0; k < 2; ++k)
        if (const auto j = a_lato[k].indice.trova(tipo, id)) d.oggetti[i].prezzi = std::move(a_lato[k].prezzi[*j]);
      d.oggetti[i].prezzi_letti = true;
    }
    for (size_t i : da_offrire) {
      const auto [tipo, id] = d.indice.chiave(i);
      if (const auto j = a_lato[2].indice.trova(tipo, id)) d.oggetti[i].offerte = std::move(a_lato[2].offerte[*j]);
      d.oggetti[i].offerte_lette = true;
    }
    da_prezzare.clear();
    da_offrire.clear();
  }
  if (righe.empty()) {
    resoconto.ora(da_leggere, da_leggere);
    return {};
  }
  // The keys of the objects still to read, as a list for PER_LISTA.
  const auto lista_di = [&](const std::vector<size_t>& quali) {
    std::vector<std::pair<std::string_view, std::string_view>> chiavi;
    chiavi.reserve(quali.size());
    for (size_t i : quali) chiavi.push_back(d.indice.chiave(i));
    return json_oggetti(chiavi);
  };
  constexpr const char* PER_LISTA =
      " IN (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(:oggetti))";

  // Many objects are read by the copies' condition, through the object index: a pass over the
  // whole table would read the price rows of every object nobody holds (most of the catalogue).
  // Few are read by a list of their keys.
  if (!da_prezzare.empty()) {
    const bool per_lista = da_prezzare.size() <= PER_CHIAVE;
    std::size_t letti = 0;
    attuali(db,
            std::string("(v.oggetto_tipo, v.oggetto_id)") +
                (per_lista ? std::string(PER_LISTA)
                           : " IN (SELECT p.oggetto_tipo, p.oggetto_id FROM possessi p WHERE " + condizione + ")"),
            per_lista ? Parametri{{":oggetti", lista_di(da_prezzare)}} : parametri,
            [&](std::string_view tipo, std::string_view id) -> std::vector<Prezzo>* {
              const auto i = d.indice.trova(tipo, id);
              if (!i || d.oggetti[*i].prezzi_letti) return nullptr;
              // An object's rows come one after the other: its first one finds it without prices.
              if (d.oggetti[*i].prezzi.empty()) ++letti;
              resoconto.riga(letti, da_leggere);
              return &d.oggetti[*i].prezzi;
            });
    for (size_t i : da_prezzare) d.oggetti[i].prezzi_letti = true;
  }
  resoconto.ora(da_leggere, da_leggere);

  if (!da_offrire.empty()) {
    const bool per_lista = da_offrire.size() <= PER_CHIAVE;
    Letti letti;
    leggi_offerte(db,
                  per_lista ? std::string(PER_LISTA)
                            : " IN (SELECT p.oggetto_tipo, p.oggetto_id FROM possessi p WHERE (" + condizione +
                                  ") AND p.graded IS NOT NULL AND p.graded <> '')",
                  per_lista ? Parametri{{":oggetti", lista_di(da_offrire)}} : parametri, letti,
                  [&] { resoconto.riga(da_leggere, da_leggere); });
    for (size_t i : da_offrire) {
      Oggetto& o = d.oggetti[i];
      const auto [tipo, id] = d.indice.chiave(i);
      if (const auto j = letti.indice.trova(tipo, id); j && !o.offerte_lette) o.offerte = std::move(letti.offerte[*j]);
      o.offerte_lette = true;
    }
  }

  for (size_t k = 0; k < righe.size(); ++k) {
    resoconto.riga(da_leggere, da_leggere);
    const Campi& g = righe[k];
    const Oggetto& o = d.oggetti[g.oggetto];
    out[k].valore = valore_copia(
        g.campi, fonte,
        [&](const EnteVoto& ev) {
          // Cheapest first, as offerte_gradate lists them.
          std::vector<std::pair<double, long long>> scelte;
          for (const auto& [ente, voto, prezzo, rowid] : o.offerte)
            if (ente == ev.ente && voto == ev.voto) scelte.emplace_back(prezzo, rowid);
          std::sort(scelte.begin(), scelte.end());
          std::vector<double> prezzi;
          for (const auto& s : scelte) prezzi.push_back(s.first);
          return prezzi;
        },
        [&](const std::string& variante) { return valore_unitario(o.prezzi, variante, fonte); });
  }
  resoconto.ora(da_leggere, da_leggere);
  return out;
}

}  // namespace interno

using namespace interno;

namespace {
std::string json_ids(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }
}  // namespace

std::vector<ValoreCopia> valori_possesso(Db& db, const std::optional<std::vector<std::string>>& ids,
                                         const OpzioniValorePossessi& opzioni) {
  if (ids && ids->empty()) return {};
  // With ids the rows are found by key: left to itself SQLite walks every live row through the
  // deleted_at index and tests each against the list.
  std::string cond =
      ids ? "+p.deleted_at IS NULL AND p.id IN (SELECT value FROM json_each(:ids))" : "p.deleted_at IS NULL";
  if (opzioni.collezione_id) cond += " AND p.collezione_id = :coll";
  const std::string lista = ids ? json_ids(*ids) : std::string();
  Parametri par;
  if (ids) par.emplace_back(":ids", lista);
  if (opzioni.collezione_id) par.emplace_back(":coll", *opzioni.collezione_id);
  return valuta_copie(db, cond, par, opzioni.fonte, opzioni.noti, !ids, opzioni.progresso);
}

ValorePossessi valore_possessi(Db& db, const std::optional<std::vector<std::string>>& ids,
                               const OpzioniValorePossessi& opzioni) {
  if (ids && ids->empty()) return {};
  double valore = 0, pagato = 0;
  ValorePossessi r;
  for (const auto& c : valori_possesso(db, ids, opzioni)) {
    r.copie = numeri::somma_limitata(r.copie, c.quantita);
    pagato += c.prezzo_pagato.value_or(0.0) * static_cast<double>(c.quantita);
    if (c.valore)
      valore += *c.valore * static_cast<double>(c.quantita);
    else
      r.senza_valore = numeri::somma_limitata(r.senza_valore, c.quantita);
  }
  r.valore = numeri::round2(valore);
  r.pagato = numeri::round2(pagato);
  return r;
}

std::string crea_snapshot(Db& db, const std::vector<std::string>& ids, const std::optional<std::string>& nome,
                          const std::string& fonte) {
  const std::string id = db::new_id();
  const std::string ts = db::now_iso();
  std::unordered_map<std::string, CopiaValutata> valutate;
  if (!ids.empty()) {
    const std::string lista = json_ids(ids);
    for (auto& c : valuta_copie(db, "+p.deleted_at IS NULL AND p.id IN (SELECT value FROM json_each(:ids))",
                                {{":ids", lista}}, fonte))
      valutate.emplace(c.id, std::move(c));
  }
  std::vector<const CopiaValutata*> righe;
  std::unordered_set<std::string> viste;
  double totale = 0;
  long long copie = 0;
  for (const auto& pid : ids) {
    // A copy row listed twice is valued once.
    if (!viste.insert(pid).second) continue;
    const auto it = valutate.find(pid);
    if (it == valutate.end() || !it->second.valore) continue;
    righe.push_back(&it->second);
    totale += static_cast<double>(it->second.quantita) * *it->second.valore;
    copie = numeri::somma_limitata(copie, it->second.quantita);
  }
  db::in_transazione(db, [&] {
    SQLite::Statement s(db,
                        "INSERT INTO snapshot(id, nome, data, fonte, totale, n_oggetti, created_at, updated_at) "
                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, id);
    if (nome)
      s.bind(2, *nome);
    else
      s.bind(2);
    s.bind(3, ts);
    s.bind(4, fonte);
    s.bind(5, numeri::round2(totale));
    s.bind(6, static_cast<int64_t>(copie));
    s.bind(7, ts);
    s.bind(8, ts);
    s.exec();
    SQLite::Statement r(
        db, "INSERT INTO snapshot_righe(snapshot_id, possesso_id, quantita, prezzo_unit) VALUES(?, ?, ?, ?)");
    for (const auto* c : righe) {
      r.bind(1, id);
      r.bind(2, c->id);
      r.bind(3, static_cast<int64_t>(c->quantita));
      r.bind(4, *c->valore);
      r.exec();
      r.reset();
    }
  });
  return id;
}

std::vector<Snapshot> snapshots(Db& db) {
  SQLite::Statement q(db,
                      "SELECT id, nome, data, fonte, totale, n_oggetti, created_at, updated_at FROM snapshot "
                      "WHERE deleted_at IS NULL ORDER BY data DESC, id");
  std::vector<Snapshot> out;
  while (q.executeStep()) {
    Snapshot s;
    s.id = q.getColumn(0).getString();
    if (!q.getColumn(1).isNull()) s.nome = q.getColumn(1).getString();
    s.data = q.getColumn(2).getString();
    s.fonte = q.getColumn(3).getString();
    s.totale = q.getColumn(4).getDouble();
    s.n_oggetti = q.getColumn(5).getInt64();
    s.created_at = q.getColumn(6).getString();
    s.updated_at = q.getColumn(7).getString();
    out.push_back(std::move(s));
  }
  return out;
}

void elimina_snapshot(Db& db, const std::string& snapshot_id) {
  SQLite::Statement q(db, "UPDATE snapshot SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL");
  q.bind(1, db::now_iso());
  q.bind(2, snapshot_id);
  q.exec();
}

std::vector<RigaConfronto> confronta_snapshot(Db& db, const std::string& snapshot_id, const std::string& fonte) {
  std::unordered_map<std::string, CopiaValutata> oggi;
  for (auto& c : valuta_copie(db, "p.id IN (SELECT possesso_id FROM snapshot_righe WHERE snapshot_id = :snap)",
                              {{":snap", snapshot_id}}, fonte))
    oggi.emplace(c.id, std::move(c));
  SQLite::Statement q(
      db, "SELECT possesso_id, quantita, prezzo_unit FROM snapshot_righe WHERE snapshot_id = ? ORDER BY rowid");
  q.bind(1, snapshot_id);
  std::vector<RigaConfronto> out;
  while (q.executeStep()) {
    const auto it = oggi.find(q.getColumn(0).getString());
    if (it == oggi.end()) continue;  // the copy row is gone altogether
    RigaConfronto r;
    r.possesso_id = it->second.id;
    r.oggetto_tipo = it->second.oggetto_tipo;
    r.oggetto_id = it->second.oggetto_id;
    r.quantita = q.getColumn(1).getInt64();
    r.allora = q.getColumn(2).getDouble();
    r.oggi = it->second.valore;
    if (r.oggi) r.delta = numeri::round2(*r.oggi - r.allora);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace core::prezzi
