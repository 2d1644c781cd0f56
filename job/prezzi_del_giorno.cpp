/*
 * Writes a night's prices into prezzi_mercato and notes in prezzi_origine which external id gave
 * each object's newest row. With those notes a price can be told apart from one of a product the
 * object no longer holds. scrivi does the work in one transaction: the Cardmarket guide, the
 * TCGdex relay, CardTrader, then, for a full list, empty rows over prices whose id is not held any
 * more. ricorda_prima notes the origin of rows that lack one, from the ids held earlier, so it has
 * to run before scrivi for those prices to survive.
 */
#include "job/prezzi_del_giorno.h"

#include <algorithm>
#include <set>

#include "core/numeri.h"
#include "core/sql.h"

namespace core::prezzi_giorno {

namespace {

using chi_prezza::Oggetto;

// A row counts as empty when all eight price columns are null; the currency and the offer count do
// not matter. The alias p must be prezzi_mercato in the query that uses this text.
const char* const VUOTA_SQL =
    "p.low IS NULL AND p.trend IS NULL AND p.avg7 IS NULL AND p.avg30 IS NULL AND p.low_reverse IS NULL AND "
    "p.trend_reverse IS NULL AND p.low_holo IS NULL AND p.trend_holo IS NULL";

std::string oggi() { return core::db::now_iso().substr(0, 10); }

// What gave a CardTrader row: blueprints and their columns, "4201:low,4203:low_reverse".
std::string da_ct(const std::vector<chi_prezza::Blueprint>& blueprint, const MercatoCT* solo_con_figura = nullptr) {
  std::vector<std::string> parti;
  for (const auto& b : blueprint) {
    if (solo_con_figura) {
      // With a market given, a blueprint that has no price in it is left out, so the origin names
      // only those that gave a figure.
      const auto f = solo_con_figura->figure.find(b.id);
      if (f == solo_con_figura->figure.end() || !f->second.prezzo) continue;
    }
    parti.push_back(core::numeri::testo(b.id) + ":" + b.colonna);
  }
  // Sorting and dropping repeats makes the text the same whatever order the blueprints come in.
  std::sort(parti.begin(), parti.end());
  parti.erase(std::unique(parti.begin(), parti.end()), parti.end());
  std::string r;
  for (const auto& p : parti) r += (r.empty() ? "" : ",") + p;
  return r;
}

// Notes the external id behind a price row. The table's key has no date, so each write replaces
// the earlier note for that object and source. The statement is prepared in the constructor, so
// prezzi_origine must exist by then.
class Origine {
 public:
  explicit Origine(Db& db)
      : q_(db,
           "INSERT OR REPLACE INTO prezzi_origine (oggetto_tipo, oggetto_id, fonte, data, id_esterno) VALUES "
           "(?, ?, ?, ?, ?)") {}
  void operator()(const Oggetto& o, const std::string& fonte, const std::string& data,
                  const std::optional<std::string>& da) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset. A reset
    // keeps the old values, so every parameter is bound again.
    q_.reset();
    q_.bind(1, o.first);
    q_.bind(2, o.second);
    q_.bind(3, fonte);
    q_.bind(4, data);
    core::sql::lega(q_, 5, da);
    q_.exec();
  }

 private:
  SQLite::Statement q_;
};

// An empty row of the day: the object's newest row says it has no price of that source, and its
// older rows, of the product it held, stay for the price history.
class Vuota {
 public:
  explicit Vuota(Db& db)
      : q_(db,
           "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta) VALUES (?1, ?2, ?3, ?4, "
           "'EUR') ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET low = NULL, trend = NULL, "
           "avg7 = NULL, avg30 = NULL, low_reverse = NULL, trend_reverse = NULL, low_holo = NULL, trend_holo = "
           "NULL, n_offerte = NULL"),
        origine_(db) {}
  void operator()(const Oggetto& o, const std::string& fonte, const std::string& giorno) {
    q_.reset();
    q_.bind(1, o.first);
    q_.bind(2, o.second);
    q_.bind(3, fonte);
    q_.bind(4, giorno);
    q_.exec();
    // The note without an id replaces that of the former product, which no longer describes the
    // newest row.
    origine_(o, fonte, giorno, std::nullopt);
  }

 private:
  SQLite::Statement q_;
  Origine origine_;
};

void scrivi_cardmarket(Db& db, const GuidaPrezzi& guida, const chi_prezza::ChiPrezza& ora, Origine& origine,
                       Scritti& s) {
  // A row of the same day from TCGdex is overwritten; its offer count stays.
  SQLite::Statement q(db,
                      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, avg7, "
                      "avg30, low_reverse, trend_reverse, low_holo, trend_holo, n_offerte) "
                      "VALUES (?1, ?2, 'cardmarket', ?3, 'EUR', ?4, ?5, ?6, ?7, ?8, ?9, ?8, ?9, NULL) "
                      "ON CONFLICT(oggetto_tipo, oggetto_id, fonte, data) DO UPDATE SET low = excluded.low, "
                      "trend = excluded.trend, avg7 = excluded.avg7, avg30 = excluded.avg30, "
                      "low_reverse = excluded.low_reverse, trend_reverse = excluded.trend_reverse, "
                      "low_holo = excluded.low_holo, trend_holo = excluded.trend_holo");
  // Nothing stands as newer than the guide's figure of the product held: a relay dated after it,
  // or an empty row of a night without the guide.
  SQLite::Statement dopo(db,
                         "DELETE FROM prezzi_mercato WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = "
                         "'cardmarket' AND data > ?");
  for (const auto& [o, id] : ora.cardmarket) {
    const auto prodotto = ora.prodotto(o);
    const FiguraCM* f = guida.figura(prodotto);
    // An object whose product is not in the guide gets no row here, and its older rows stay as
    // they are.
    if (!f) continue;
    q.reset();
    q.bind(1, o.first);
    q.bind(2, o.second);
    q.bind(3, guida.giorno());
    core::sql::lega(q, 4, f->low);
    core::sql::lega(q, 5, f->trend);
    core::sql::lega(q, 6, f->avg7);
    core::sql::lega(q, 7, f->avg30);
    // Parameters 8 and 9 each fill two columns: the holo low also goes into low_reverse, and the
    // holo trend into trend_reverse.
    core::sql::lega(q, 8, f->low_holo);
    core::sql::lega(q, 9, f->trend_holo);
    q.exec();
    dopo.reset();
    dopo.bind(1, o.first);
    dopo.bind(2, o.second);
    dopo.bind(3, guida.giorno());
    dopo.exec();
    origine(o, "cardmarket", guida.giorno(), core::numeri::testo(*prodotto));
    ++s.cardmarket;
  }
}

// TCGdex's relay of a card's Cardmarket prices: only for a card that holds a Cardmarket product,
// and behind the guide's figure of that product when the guide has one tonight.
void scrivi_tcgdex(Db& db, const Listino& listino, const chi_prezza::ChiPrezza& ora, Origine& origine, Scritti& s) {
  if (listino.tcgdex.empty()) return;
  SQLite::Statement q(db,
                      "INSERT INTO prezzi_mercato (oggetto_tipo, oggetto_id, fonte, data, valuta, low, trend, avg7, "
                      "avg30, low_reverse, trend_reverse, low_holo, trend_holo, n_offerte) VALUES ('carta', ?1, "
                      "'cardmarket', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL) ON CONFLICT(oggetto_tipo, "
                      "oggetto_id, fonte, data) DO UPDATE SET low = excluded.low, trend = excluded.trend, avg7 = "
                      "excluded.avg7, avg30 = excluded.avg30, low_reverse = excluded.low_reverse, trend_reverse = "
                      "excluded.trend_reverse, low_holo = excluded.low_holo, trend_holo = excluded.trend_holo");
  SQLite::Statement ultima(db,
                           "SELECT MAX(data) FROM prezzi_mercato WHERE oggetto_tipo = 'carta' AND oggetto_id = ? AND "
                           "fonte = 'cardmarket'");
  for (const auto& r : listino.tcgdex) {
    const Oggetto o{"carta", r.carta};
    const auto prodotto = ora.prodotto(o);
    if (!prodotto) continue;
    // When the guide has a figure for the product, a relay of the guide's own day or later is
    // skipped, while one from the day before is still written as history. The dates are compared
    // as text.
    if (listino.guida && listino.guida->figura(prodotto) && r.data.compare(listino.guida->giorno()) >= 0) continue;
    ultima.reset();
    ultima.bind(1, r.carta);
    const auto prima = ultima.executeStep() ? core::sql::testo_o(ultima.getColumn(0)) : std::nullopt;
    q.reset();
    q.bind(1, r.carta);
    q.bind(2, r.data);
    core::sql::lega(q, 3, r.valuta);
    // The values go to parameters 4 to 11, so they must come in the column order of the INSERT,
    // from low to trend_holo, and be no more than eight.
    for (size_t i = 0; i < r.valori.size(); ++i) core::sql::lega(q, 4 + static_cast<int>(i), r.valori[i]);
    q.exec();
    // There is one note per object and source, and it belongs to the newest row. A relay older
    // than that row is stored without touching the note.
    if (!prima || r.data.compare(*prima) >= 0) origine(o, "cardmarket", r.data, core::numeri::testo(*prodotto));
    ++s.tcgdex;
  }
}

void scrivi_cardtrader(Db& db, const MercatoCT& m, const chi_prezza::ChiPrezza& ora, Origine& origine, Scritti& s) {
  // The day's rows are removed first, so that a second run on the same day leaves none for an
  // object that has no price any more. Graded offers carry no history: the whole set of this
  // source is replaced.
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
    // The count is per object, so a blueprint held by two objects counts twice.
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
      origine(o, "cardtrader", m.giorno, da_ct(blueprint, &m));
      ++s.cardtrader;
    }
    // Graded offers are kept for cards only.
    if (o.first != "carta") continue;
    // This pass does not ask for a price: a blueprint with graded offers alone still has them
    // stored.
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

// Splits at commas: "4201:low,4203:low_reverse" gives two parts, and an empty text gives none. A
// comma at the end adds no empty part.
std::vector<std::string> dividi(const std::string& s) {
  std::vector<std::string> r;
  size_t da = 0;
  while (da < s.size()) {
    const auto virgola = s.find(',', da);
    const auto fine = virgola == std::string::npos ? s.size() : virgola;
    r.push_back(s.substr(da, fine - da));
    da = fine + 1;
  }
  return r;
}

}  // namespace

// The day to put on an empty row: that of the source's own data when it answered, else the list's
// day, else today.
std::string Listino::giorno_di(const std::string& fonte) const {
  if (fonte == "cardmarket" && guida) return guida->giorno();
  if (fonte == "cardtrader" && cardtrader) return cardtrader->giorno;
  return giorno.empty() ? oggi() : giorno;
}

// Merges the prices of an object's blueprints into one row, or gives none when no blueprint has a
// price.
std::optional<RigaCT> riga_ct(const std::vector<chi_prezza::Blueprint>& blueprint, const MercatoCT& mercato) {
  std::vector<std::pair<const FiguraCT*, const std::string*>> letti;
  for (const auto& b : blueprint)
    if (const auto f = mercato.figure.find(b.id); f != mercato.figure.end() && f->second.prezzo)
      letti.emplace_back(&f->second, &b.colonna);
  if (letti.empty()) return std::nullopt;
  std::stable_sort(letti.begin(), letti.end(),
                   [](const auto& a, const auto& b) { return a.first->ordine < b.first->ordine; });
  RigaCT r;
  // Later figures overwrite earlier ones in the same column, so the highest ordine wins: with low
  // at 3 for ordine 1 and at 5 for ordine 2, low ends at 5. The offer count is that of the last
  // figure read, not a sum. On equal ordine the stable sort keeps the blueprints' order.
  for (const auto& [f, colonna] : letti) {
    auto& c = *colonna == "low_reverse" ? r.low_reverse : *colonna == "low_holo" ? r.low_holo : r.low;
    c = f->prezzo;
    r.offerte = f->offerte;
  }
  return r;
}

void prepara_origine(Db& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS prezzi_origine (oggetto_tipo TEXT NOT NULL, oggetto_id TEXT NOT NULL, fonte TEXT "
      "NOT NULL, data TEXT NOT NULL, id_esterno TEXT, PRIMARY KEY (oggetto_tipo, oggetto_id, fonte)) WITHOUT ROWID");
}

// Gives the newest row of each object and source, with its day, whether it is empty, and the id
// noted for it. The join on the date matters: a note from another day does not count, and the row
// comes back as not noted.
std::map<Chiave, Ultima> ultime(Db& db) {
  prepara_origine(db);
  std::map<Chiave, Ultima> r;
  // The newest day of each group from the key's index alone, then that one row by its key.
  SQLite::Statement q(db,
                      std::string("SELECT u.oggetto_tipo, u.oggetto_id, u.fonte, u.data, ") + VUOTA_SQL +
                          ", o.data IS NOT NULL, o.id_esterno FROM (SELECT oggetto_tipo, oggetto_id, fonte, MAX(data) "
                          "AS data FROM prezzi_mercato WHERE fonte IN ('cardmarket', 'cardtrader') GROUP BY "
                          "oggetto_tipo, oggetto_id, fonte) u JOIN prezzi_mercato p ON p.oggetto_tipo = u.oggetto_tipo "
                          "AND p.oggetto_id = u.oggetto_id AND p.fonte = u.fonte AND p.data = u.data LEFT JOIN "
                          "prezzi_origine o ON o.oggetto_tipo = u.oggetto_tipo AND o.oggetto_id = u.oggetto_id AND "
                          "o.fonte = u.fonte AND o.data = u.data");
  while (q.executeStep())
    r[{{q.getColumn(0).getString(), q.getColumn(1).getString()}, q.getColumn(2).getString()}] = {
        q.getColumn(3).getString(), q.getColumn(4).getInt() != 0, q.getColumn(5).getInt() != 0,
        core::sql::testo_o(q.getColumn(6))};
  return r;
}

void ricorda_prima(Db& db, const chi_prezza::ChiPrezza& prima) {
  const auto righe = ultime(db);
  core::db::Transazione t(db);
  Origine origine(db);
  for (const auto& [k, u] : righe) {
    // A row already noted keeps its note, and an empty one has no price to explain.
    if (u.nota || u.vuota) continue;
    std::optional<std::string> da;
    if (k.second == "cardmarket") {
      if (const auto p = prima.prodotto(k.first)) da = core::numeri::testo(*p);
    } else if (const auto it = prima.cardtrader.find(k.first); it != prima.cardtrader.end()) {
      // Which blueprint gave the old price is not recorded, so all those held are listed.
      // dato_da_tenuto then wants every one of them still held, and losing one is enough to empty
      // the price.
      da = da_ct(it->second);
    }
    // A price that no id gave stays unknown: the night's end empties it.
    if (da) origine(k.first, k.second, u.data, da);
  }
  t.commit();
}

bool dato_da_tenuto(const chi_prezza::ChiPrezza& ora, const Chiave& k, const std::optional<std::string>& da) {
  if (!da) return false;
  if (k.second == "cardmarket") {
    const auto p = ora.prodotto(k.first);
    // p is tested first because two empty optionals compare equal, and an object without a product
    // would otherwise match an unreadable id.
    return p && core::numeri::leggi_intero(*da) == p;
  }
  const auto it = ora.cardtrader.find(k.first);
  if (it == ora.cardtrader.end()) return false;
  const auto parti = dividi(*da);
  if (parti.empty()) return false;
  // Each part must match a held blueprint in both id and column. For "4201:low,4203:low_reverse",
  // an object that now holds only 4201, or holds 4203 under low, gives false. Blueprints held
  // beyond those listed do no harm.
  for (const auto& p : parti) {
    const auto due = p.find(':');
    if (due == std::string::npos) return false;
    const auto id = core::numeri::leggi_intero(p.substr(0, due));
    const std::string colonna = p.substr(due + 1);
    if (!id || std::none_of(it->second.begin(), it->second.end(),
                            [&](const chi_prezza::Blueprint& b) { return b.id == *id && b.colonna == colonna; }))
      return false;
  }
  return true;
}

Scritti scrivi(Db& db, const Listino& listino, const std::set<Oggetto>& anche) {
  Scritti s;
  prepara_origine(db);
  core::db::Transazione t(db);
  const auto ora = chi_prezza::leggi(db);
  Origine origine(db);
  // The guide goes before the relay, because it deletes Cardmarket rows dated after its own day
  // and the relay then decides what may be added beside it.
  if (listino.guida) scrivi_cardmarket(db, *listino.guida, ora, origine, s);
  scrivi_tcgdex(db, listino, ora, origine, s);
  if (listino.cardtrader) scrivi_cardtrader(db, *listino.cardtrader, ora, origine, s);

  // A partial list ends here: it writes the prices it brought and empties nothing.
  if (!listino.tutti) {
    t.commit();
    return s;
  }
  // Whatever answered tonight: every newest row is of the id the object holds, or empty.
  Vuota vuota(db);
  // Read after tonight's writes, so fresh prices are judged by the notes just made for them.
  const auto righe = ultime(db);
  for (const auto& [k, u] : righe) {
    if (u.vuota || (u.nota && dato_da_tenuto(ora, k, u.da))) continue;
    // The empty row must be the newest one. If the source's day is the 10th and the newest row is
    // of the 12th, the empty row takes the 12th and clears that row's prices; if the newest row is
    // of the 8th, it stays as history.
    const std::string giorno = std::max(listino.giorno_di(k.second), u.data);
    vuota(k.first, k.second, giorno);
    ++s.vuote[k.second];
    s.svuotati.push_back(k);
  }
  // An object that lost its product or blueprint tonight and has no row says so too.
  auto cambiati = chi_prezza::cambiati_cardmarket(listino.prima, ora);
  // The objects passed in by the caller join the Cardmarket set only.
  cambiati.insert(anche.begin(), anche.end());
  for (const auto& [fonte, oggetti] : {std::pair<std::string, const std::set<Oggetto>*>{"cardmarket", &cambiati},
                                       std::pair<std::string, const std::set<Oggetto>*>{"cardtrader", nullptr}}) {
    const auto persi = oggetti ? *oggetti : chi_prezza::cambiati_cardtrader(listino.prima, ora);
    // An object present in righe was settled by the loop above, so only those without a row are
    // left. They add to the count in vuote but not to svuotati, which lists rows that had a price
    // to lose.
    for (const auto& o : persi)
      if (!righe.contains({o, fonte})) {
        vuota(o, fonte, listino.giorno_di(fonte));
        ++s.vuote[fonte];
      }
  }
  t.commit();
  return s;
}

}  // namespace core::prezzi_giorno
