/*
 * Reads CardTrader marketplaces expansion by expansion and reduces each blueprint's offers to one
 * figure. leggi_mercati first loads which expansion owns each staged blueprint, then clears the
 * stored graded offers and hands every offer list it accepts to figura. refresh_prices passes the
 * collected figures on to be written only once all the reading is over, so a marketplace that
 * fails costs its own prices and not the run.
 */
#include "job/importers/cardtrader_prezzi.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/sql.h"
#include "job/prezzi_del_giorno.h"

namespace core::importers::cardtrader_prezzi {

namespace {

using core::importers::cardtrader::campo;
using core::importers::cardtrader::intero;
using core::importers::cardtrader::json;
using core::importers::cardtrader::testo_json;
namespace ct = core::importers::cardtrader_testo;

// An offer with an amount to read: a price object or CardTrader's price in cents.
bool ha_prezzo(const json& offerta) {
  return offerta.is_object() && (!campo(offerta, "price").is_null() || !campo(offerta, "price_cents").is_null());
}

bool in_euro(const json& offerta) {
  const json& valuta = campo(campo(offerta, "price"), "currency");
  // An offer that names no currency counts as euro.
  return valuta.is_null() || valuta == "EUR";
}

core::prezzi_giorno::FiguraCT figura(const json& offerte) {
  core::prezzi_giorno::FiguraCT f;
  for (const auto& o : offerte) {
    if (!ha_prezzo(o) || !in_euro(o)) continue;
    const double prezzo = core::numeri::round2(core::importers::cardtrader::euro(o, "price"));
    if (ct::gradata(o)) {
      const auto g = ct::grado(o);
      // Graded but with no readable grade: dropped, since counting it as a plain copy would
      // distort the lowest price.
      if (!g) continue;
      auto paese = testo_json(campo(campo(o, "user"), "country_code"));
      if (paese && paese->empty()) paese.reset();
      f.gradate.push_back({g->ente, g->voto, prezzo, testo_json(campo(o, "id")).value_or(""), std::move(paese)});
      continue;
    }
    f.prezzo = f.prezzo ? std::min(*f.prezzo, prezzo) : prezzo;
    const long long q = intero(campo(o, "quantity")).value_or(0);
    // A quantity that is missing or zero still stands for one copy.
    f.offerte += q == 0 ? 1 : q;
  }
  return f;
}

}  // namespace

core::prezzi_giorno::MercatoCT leggi_mercati(core::Db& db, CardTraderClient& client, const core::Progresso& progress,
                                             std::vector<std::string>& errori) {
  std::unordered_map<long long, long long> propria;  // blueprint -> its expansion
  {
    SQLite::Statement q(db, "SELECT id, expansion_id FROM ct_blueprints WHERE expansion_id IS NOT NULL");
    while (q.executeStep()) propria[q.getColumn(0).getInt64()] = q.getColumn(1).getInt64();
  }
  std::vector<long long> espansioni;
  {
    SQLite::Statement q(db, "SELECT id FROM ct_expansions WHERE espansione_id IS NOT NULL ORDER BY rowid");
    while (q.executeStep()) espansioni.push_back(q.getColumn(0).getInt64());
  }
  core::prezzi_giorno::MercatoCT m;
  // Taken before the first download, so a run that crosses midnight keeps the day it started on.
  m.giorno = core::db::now_iso().substr(0, 10);

  // Cleared on its own: a failure further on leaves no graded offer of an earlier day behind.
  db.exec("DELETE FROM offerte_gradate WHERE fonte = 'cardtrader'");

  const auto totale = static_cast<std::int64_t>(espansioni.size());
  std::int64_t numero = 0;
  for (const long long esp : espansioni) {
    ++numero;
    if (progress) progress("CT prezzi", numero, totale);
    json mercato;
    try {
      mercato = client.marketplace(esp);
    } catch (const std::exception& e) {
      errori.push_back("marketplace " + core::numeri::testo(esp) + ": " + e.what());
      continue;
    }
    if (!mercato.is_object()) continue;
    for (const auto& [chiave, offerte] : mercato.items()) {
      const auto bp = core::numeri::leggi_intero(chiave);
      if (!bp || !offerte.is_array() || offerte.empty()) continue;
      if (const auto p = propria.find(*bp); p != propria.end()) {
        // A staged blueprint listed under another expansion is noted and skipped, even when its
        // own expansion is not among those read.
        if (p->second != esp) {
          m.doppioni.push_back(core::numeri::testo(*bp) + " in " + core::numeri::testo(esp) + " (è di " +
                               core::numeri::testo(p->second) + ")");
          continue;
        }
      } else if (m.figure.contains(*bp)) {
        continue;
      }
      auto& f = m.figure[*bp] = figura(offerte);
      // The size already includes this entry, so the first figure gets 1 and the order follows the
      // reading.
      f.ordine = static_cast<long long>(m.figure.size());
    }
  }
  return m;
}

CTStats refresh_prices(core::Db& db, CardTraderClient& client, const core::Progresso& progress) {
  CTStats stats;
  core::prezzi_giorno::Listino listino;
  listino.prima = core::chi_prezza::leggi(db);
  listino.cardtrader = leggi_mercati(db, client, progress, stats.errori);
  listino.tutti = false;
  const auto scritti = core::prezzi_giorno::scrivi(db, listino);
  stats.prezzi = scritti.blueprint;
  stats.gradate = scritti.gradate;
  return stats;
}

}  // namespace core::importers::cardtrader_prezzi
