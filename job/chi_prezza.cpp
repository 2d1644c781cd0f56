/*
 * Reads from the store which Cardmarket product and which CardTrader blueprints price each object,
 * then compares two such snapshots to find the objects that lost a former link. The comparisons
 * take the earlier snapshot first, so an object that only gained links is not reported.
 */
#include "job/chi_prezza.h"

#include <algorithm>

#include "core/numeri.h"
#include "core/sql.h"
#include "job/prezzi_del_giorno_fonti.h"

namespace core::chi_prezza {

std::optional<long long> ChiPrezza::prodotto(const Oggetto& o) const {
  const auto it = cardmarket.find(o);
  return it == cardmarket.end() ? std::nullopt : core::numeri::leggi_intero(it->second);
}

ChiPrezza leggi(Db& db) {
  ChiPrezza r;
  {
    SQLite::Statement q(db,
                        "SELECT oggetto_tipo, oggetto_id, id_esterno FROM id_esterni WHERE fonte = 'cardmarket' "
                        "AND id_esterno IS NOT NULL");
    while (q.executeStep())
      r.cardmarket[{q.getColumn(0).getString(), q.getColumn(1).getString()}] = q.getColumn(2).getString();
  }
  // IS NOT keeps the rows whose variante is NULL, which a plain != would drop.
  SQLite::Statement q(db,
                      "SELECT blueprint_id, oggetto_tipo, oggetto_id, variante FROM ct_map WHERE oggetto_tipo IS NOT "
                      "NULL AND oggetto_id IS NOT NULL AND variante IS NOT 'firstEdition' ORDER BY rowid");
  while (q.executeStep())
    r.cardtrader[{q.getColumn(1).getString(), q.getColumn(2).getString()}].push_back(
        {q.getColumn(0).getInt64(), std::string(core::prezzi_giorno::colonna_prezzo(q.getColumn(3).getString()))});
  return r;
}

std::set<Oggetto> cambiati_cardmarket(const ChiPrezza& prima, const ChiPrezza& ora) {
  std::set<Oggetto> r;
  // An old id that gives no number is skipped; otherwise 12 becoming 15, unreadable or missing
  // reports the object.
  for (const auto& [o, id] : prima.cardmarket)
    if (const auto prodotto = prima.prodotto(o); prodotto && ora.prodotto(o) != prodotto) r.insert(o);
  return r;
}

std::set<Oggetto> cambiati_cardtrader(const ChiPrezza& prima, const ChiPrezza& ora) {
  std::set<Oggetto> r;
  for (const auto& [o, vecchi] : prima.cardtrader) {
    const auto it = ora.cardtrader.find(o);
    // Each old link is sought at any position, so {7, 8} becoming {8} reports the object, {8}
    // becoming {7, 8} does not.
    for (const auto& b : vecchi)
      if (it == ora.cardtrader.end() || std::find(it->second.begin(), it->second.end(), b) == it->second.end()) {
        r.insert(o);
        break;
      }
  }
  return r;
}

std::string nome(const Oggetto& o) { return o.first + " " + o.second; }

}  // namespace core::chi_prezza
