#include "job/importers/cardtrader_prezzi.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/importers/cardtrader_testo.h"
#include "core/numeri.h"
#include "core/sql.h"

namespace core::importers::cardtrader_prezzi {

namespace {

using core::importers::cardtrader::campo;
using core::importers::cardtrader::intero;
using core::importers::cardtrader::json;
using core::importers::cardtrader::testo_json;
namespace ct = core::importers::cardtrader_testo;

struct Mappato {
  std::string tipo;
  std::string id;
  std::string variante;
};

// An offer with an amount to read: a price object or CardTrader's price in cents.
bool ha_prezzo(const json& offerta) {
  return offerta.is_object() && (!campo(offerta, "price").is_null() || !campo(offerta, "price_cents").is_null());
}

bool in_euro(const json& offerta) {
  const json& valuta = campo(campo(offerta, "price"), "currency");
  return valuta.is_null() || valuta == "EUR";
}

// The statements of the price upsert, one per column of the fixed map: no column name ever
// comes from CardTrader's texts.
class Prezzi {
 public:
  explicit Prezzi(core::Db& db) {
    for (const char* c : {"low", "low_reverse", "low_holo"})
      q_.emplace(c, SQLite::Statement(db, std::string("INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, "
                                                      "data, valuta, ") +
                                              c +
                                              ", n_offerte) VALUES (?1, ?2, 'cardtrader', ?3, 'EUR', ?4, ?5) "
                                              "ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET " +
                                              c + " = excluded." + c + ", n_offerte = excluded.n_offerte"));
  }
  void scrivi(const Mappato& m, const std::string& oggi, double prezzo, long long offerte) {
    auto& q = q_.at(std::string(colonna_prezzo(m.variante)));
    q.reset();
    q.bind(1, m.tipo);
    q.bind(2, m.id);
    q.bind(3, oggi);
    q.bind(4, prezzo);
    q.bind(5, static_cast<int64_t>(offerte));
    q.exec();
  }

 private:
  std::map<std::string, SQLite::Statement> q_;
};

}  // namespace

std::string_view colonna_prezzo(std::string_view variante) {
  for (const auto& [v, colonna] : _VAR_COL)
    if (v == variante) return colonna;
  return "low";
}

CTStats refresh_prices(core::Db& db, CardTraderClient& client, const core::Progresso& progress) {
  CTStats stats;
  std::map<long long, Mappato> mappa;
  {
    SQLite::Statement q(db,
                        "SELECT blueprint_id, oggetto_tipo, oggetto_id, variante FROM ct_map "
                        "WHERE oggetto_tipo IS NOT NULL AND oggetto_id IS NOT NULL ORDER BY rowid");
    while (q.executeStep())
      mappa.emplace(q.getColumn(0).getInt64(),
                    Mappato{q.getColumn(1).getString(), q.getColumn(2).getString(), q.getColumn(3).getString()});
  }
  std::vector<long long> espansioni;
  {
    SQLite::Statement q(db, "SELECT id FROM ct_expansions WHERE espansione_id IS NOT NULL ORDER BY rowid");
    while (q.executeStep()) espansioni.push_back(q.getColumn(0).getInt64());
  }
  const std::string oggi = core::db::now_iso().substr(0, 10);

  // Cleared on its own: a failure further on leaves no graded offer of an earlier day behind.
  db.exec("DELETE FROM offerte_gradate WHERE fonte = 'cardtrader'");

  Prezzi prezzi(db);
  SQLite::Statement gradata(db,
                            "INSERT INTO offerte_gradate (oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, "
                            "id_esterno, paese, data) VALUES (?1, ?2, ?3, ?4, ?5, 'cardtrader', ?6, ?7, ?8)");
  const auto totale = static_cast<std::int64_t>(espansioni.size());
  std::int64_t numero = 0;
  for (const long long esp : espansioni) {
    ++numero;
    if (progress) progress("CT prezzi", numero, totale);
    json mercato;
    try {
      mercato = client.marketplace(esp);
    } catch (const std::exception& e) {
      stats.errori.push_back("marketplace " + core::numeri::testo(esp) + ": " + e.what());
      continue;
    }

    core::db::Transazione t(db);
    for (const auto& [chiave, offerte] : mercato.items()) {
      const auto bp = core::numeri::leggi_intero(chiave);
      if (!bp) continue;
      const auto it = mappa.find(*bp);
      if (it == mappa.end() || !offerte.is_array() || offerte.empty() || it->second.variante == "firstEdition")
        continue;
      const Mappato& m = it->second;

      std::optional<double> minimo;
      long long quante = 0;
      for (const auto& o : offerte) {
        if (!ha_prezzo(o) || !in_euro(o)) continue;
        const double prezzo = core::numeri::round2(core::importers::cardtrader::euro(o, "price"));
        if (ct::gradata(o)) {
          if (m.tipo != "carta") continue;
          const auto g = ct::grado(o);
          if (!g) continue;
          auto paese = testo_json(campo(campo(o, "user"), "country_code"));
          if (paese && paese->empty()) paese.reset();
          gradata.reset();
          gradata.bind(1, m.tipo);
          gradata.bind(2, m.id);
          gradata.bind(3, g->ente);
          gradata.bind(4, g->voto);
          gradata.bind(5, prezzo);
          gradata.bind(6, testo_json(campo(o, "id")).value_or(""));
          core::sql::lega(gradata, 7, paese);
          gradata.bind(8, oggi);
          gradata.exec();
          ++stats.gradate;
          continue;
        }
        minimo = minimo ? std::min(*minimo, prezzo) : prezzo;
        const long long q = intero(campo(o, "quantity")).value_or(0);
        quante += q == 0 ? 1 : q;
      }
      if (!minimo) continue;
      prezzi.scrivi(m, oggi, *minimo, quante);
      ++stats.prezzi;
    }
    t.commit();
  }
  return stats;
}

}  // namespace core::importers::cardtrader_prezzi
