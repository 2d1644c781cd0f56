#include "job/prezzi_del_giorno.h"

#include <algorithm>
#include <set>

#include "core/sql.h"
#include "job/importers/cardmarket.h"

namespace core::prezzi_giorno {

namespace {

namespace cm = core::importers::cardmarket;
using chi_prezza::Oggetto;

// Removes an object's rows of a source before a day (or of that day only), the rows removed.
class Togli {
 public:
  Togli(Db& db, const char* fonte, const char* confronto)
      : q_(db, std::string("DELETE FROM prezzi_mercato WHERE oggetto_tipo = ?1 AND oggetto_id = ?2 AND fonte = '") +
                   fonte + "' AND data " + confronto + " ?3") {}
  long long operator()(const Oggetto& o, const std::string& giorno) {
    q_.reset();
    q_.bind(1, o.first);
    q_.bind(2, o.second);
    q_.bind(3, giorno);
    return q_.exec();
  }

 private:
  SQLite::Statement q_;
};

void scrivi_cardmarket(Db& db, const cm::GuidaPrezzi& guida, const Listino& listino, const chi_prezza::ChiPrezza& ora,
                       std::set<Oggetto> cambiati, Scritti& s) {
  Togli prima_del(db, "cardmarket", "<"), del(db, "cardmarket", "=");
  cambiati.merge(chi_prezza::cambiati_cardmarket(listino.prima, ora));
  for (const auto& o : cambiati) {
    s.superati += prima_del(o, guida.giorno());
    if (!guida.figura(ora.prodotto(o))) s.superati += del(o, guida.giorno());
  }
  // A row of the same day from TCGdex is overwritten; its offer count stays.
  SQLite::Statement q(db,
                      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, avg7, "
                      "avg30, low_reverse, trend_reverse, low_holo, trend_holo, n_offerte) "
                      "VALUES (?1, ?2, 'cardmarket', ?3, 'EUR', ?4, ?5, ?6, ?7, ?8, ?9, ?8, ?9, NULL) "
                      "ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET low = excluded.low, "
                      "trend = excluded.trend, avg7 = excluded.avg7, avg30 = excluded.avg30, "
                      "low_reverse = excluded.low_reverse, trend_reverse = excluded.trend_reverse, "
                      "low_holo = excluded.low_holo, trend_holo = excluded.trend_holo");
  for (const auto& [o, id] : ora.cardmarket) {
    const cm::FiguraCM* f = guida.figura(ora.prodotto(o));
    if (!f) continue;
    q.reset();
    q.bind(1, o.first);
    q.bind(2, o.second);
    q.bind(3, guida.giorno());
    core::sql::lega(q, 4, f->low);
    core::sql::lega(q, 5, f->trend);
    core::sql::lega(q, 6, f->avg7);
    core::sql::lega(q, 7, f->avg30);
    core::sql::lega(q, 8, f->low_holo);
    core::sql::lega(q, 9, f->trend_holo);
    q.exec();
    ++s.cardmarket;
  }
}

void scrivi_cardtrader(Db& db, const MercatoCT& m, const Listino& listino, const chi_prezza::ChiPrezza& ora,
                       Scritti& s) {
  SQLite::Statement oggi(db, "DELETE FROM prezzi_mercato WHERE fonte = 'cardtrader' AND data = ?");
  oggi.bind(1, m.giorno);
  oggi.exec();
  Togli prima_del(db, "cardtrader", "<");
  for (const auto& o : chi_prezza::cambiati_cardtrader(listino.prima, ora)) s.superati += prima_del(o, m.giorno);
  db.exec("DELETE FROM offerte_gradate WHERE fonte = 'cardtrader'");

  SQLite::Statement riga(db,
                         "INSERT OR REPLACE INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, "
                         "low_reverse, low_holo, n_offerte) VALUES (?1, ?2, 'cardtrader', ?3, 'EUR', ?4, ?5, ?6, ?7)");
  SQLite::Statement gradata(db,
                            "INSERT INTO offerte_gradate (oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, "
                            "id_esterno, paese, data) VALUES (?1, ?2, ?3, ?4, ?5, 'cardtrader', ?6, ?7, ?8)");
  for (const auto& [o, blueprint] : ora.cardtrader) {
    for (const auto& b : blueprint)
      if (const auto f = m.figure.find(b.id); f != m.figure.end() && f->second.prezzo) ++s.blueprint;
    if (const auto r = riga_ct(blueprint, m)) {
      riga.reset();
      riga.bind(1, o.first);
      riga.bind(2, o.second);
      riga.bind(3, m.giorno);
      core::sql::lega(riga, 4, r->low);
      core::sql::lega(riga, 5, r->low_reverse);
      core::sql::lega(riga, 6, r->low_holo);
      riga.bind(7, static_cast<int64_t>(r->offerte));
      riga.exec();
      ++s.cardtrader;
    }
    // Graded offers are kept for cards only.
    if (o.first != "carta") continue;
    for (const auto& b : blueprint) {
      const auto f = m.figure.find(b.id);
      if (f == m.figure.end()) continue;
      for (const auto& g : f->second.gradate) {
        gradata.reset();
        gradata.bind(1, o.first);
        gradata.bind(2, o.second);
        gradata.bind(3, g.ente);
        gradata.bind(4, g.voto);
        gradata.bind(5, g.prezzo);
        gradata.bind(6, g.id);
        core::sql::lega(gradata, 7, g.paese);
        gradata.bind(8, m.giorno);
        gradata.exec();
        ++s.gradate;
      }
    }
  }
}

}  // namespace

std::optional<RigaCT> riga_ct(const std::vector<chi_prezza::Blueprint>& blueprint, const MercatoCT& mercato) {
  std::vector<std::pair<const FiguraCT*, const std::string*>> letti;
  for (const auto& b : blueprint)
    if (const auto f = mercato.figure.find(b.id); f != mercato.figure.end() && f->second.prezzo)
      letti.emplace_back(&f->second, &b.colonna);
  if (letti.empty()) return std::nullopt;
  std::stable_sort(letti.begin(), letti.end(),
                   [](const auto& a, const auto& b) { return a.first->ordine < b.first->ordine; });
  RigaCT r;
  for (const auto& [f, colonna] : letti) {
    auto& c = *colonna == "low_reverse" ? r.low_reverse : *colonna == "low_holo" ? r.low_holo : r.low;
    c = f->prezzo;
    r.offerte = f->offerte;
  }
  return r;
}

Scritti scrivi(Db& db, const Listino& listino, const std::set<Oggetto>& anche) {
  Scritti s;
  if (!listino.guida && !listino.cardtrader) return s;
  // Read before the transaction: a broken guide stops the step before anything is written.
  std::optional<cm::GuidaPrezzi> guida;
  if (listino.guida) guida.emplace(*listino.guida);
  const auto ora = chi_prezza::leggi(db);
  core::db::Transazione t(db);
  if (guida) scrivi_cardmarket(db, *guida, listino, ora, anche, s);
  if (listino.cardtrader) scrivi_cardtrader(db, *listino.cardtrader, listino, ora, s);
  t.commit();
  return s;
}

}  // namespace core::prezzi_giorno
