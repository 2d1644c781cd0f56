#include "job/prezzi_del_giorno.h"

#include <algorithm>
#include <set>

#include "core/sql.h"
#include "job/importers/cardmarket.h"

namespace core::prezzi_giorno {

namespace {

namespace cm = core::importers::cardmarket;
using chi_prezza::Oggetto;

// An empty row of the day: the object's newest row says it has no price of that source, and its
// older rows, of the product it held, stay for the price history.
class Vuota {
 public:
  Vuota(Db& db, const char* fonte)
      : q_(db, std::string("INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta) VALUES "
                           "(?1, ?2, '") +
                   fonte +
                   "', ?3, 'EUR') ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET low = NULL, "
                   "trend = NULL, avg7 = NULL, avg30 = NULL, low_reverse = NULL, trend_reverse = NULL, low_holo = "
                   "NULL, trend_holo = NULL, n_offerte = NULL") {}
  void operator()(const Oggetto& o, const std::string& giorno) {
    q_.reset();
    q_.bind(1, o.first);
    q_.bind(2, o.second);
    q_.bind(3, giorno);
    q_.exec();
  }

 private:
  SQLite::Statement q_;
};

void scrivi_cardmarket(Db& db, const cm::GuidaPrezzi& guida, const Listino& listino, const chi_prezza::ChiPrezza& ora,
                       std::set<Oggetto> cambiati, Scritti& s) {
  Vuota vuota(db, "cardmarket");
  cambiati.merge(chi_prezza::cambiati_cardmarket(listino.prima, ora));
  for (const auto& o : cambiati)
    if (!guida.figura(ora.prodotto(o))) {
      vuota(o, guida.giorno());
      ++s.vuote;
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
  Vuota vuota(db, "cardtrader");
  for (const auto& o : chi_prezza::cambiati_cardtrader(listino.prima, ora)) {
    const auto it = ora.cardtrader.find(o);
    if (it != ora.cardtrader.end() && riga_ct(it->second, m)) continue;
    vuota(o, m.giorno);
    ++s.vuote;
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
