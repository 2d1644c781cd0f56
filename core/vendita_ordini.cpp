// The orders received as a CardTrader seller: stored in ct_ordini, each paid one booked once.
#include <algorithm>

#include "core/bilancio.h"
#include "core/importers/cardtrader.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "core/sql.h"
#include "core/vendita.h"
#include "core/vendita_interno.h"

namespace core::vendita {

namespace {

using core::sql::lega;

using core::importers::cardtrader::campo;
using core::importers::cardtrader::euro;
using core::importers::cardtrader::intero;
using core::importers::cardtrader::testo_json;
using core::ripiego::o_nulla;
using core::ripiego::oppure;
using core::ripiego::oppure_numero;
using json = nlohmann::ordered_json;

constexpr std::size_t MAX_JSON = 20000;

// Exact, case-sensitive match, so an empty state is not paid.
bool pagato(const std::string& stato) {
  return std::find(STATI_PAGATI.begin(), STATI_PAGATI.end(), stato) != STATI_PAGATI.end();
}

// Sells what one order line took of its listed copy.
void vendi_riga(Db& db, const json& riga, const std::string& data, const std::string& controparte) {
  // The listing id may sit on the line or inside its product; a line with neither sells nothing.
  auto listing = intero(campo(riga, "product_id"));
  if (!listing) listing = intero(campo(campo(riga, "product"), "id"));
  if (!listing) return;
  const long long quanti = std::max(1LL, oppure_numero<long long>({intero(campo(riga, "quantity"))}, 1));
  const double prezzo = euro(riga, "price");

  // When several rows share a listing, the oldest one not deleted takes the whole sale, with rowid
  // settling equal times.
  SQLite::Statement q(db,
                      "SELECT id, quantita FROM possessi WHERE ct_product_id = ? AND deleted_at IS NULL "
                      "ORDER BY created_at, rowid LIMIT 1");
  q.bind(1, static_cast<int64_t>(*listing));
  if (!q.executeStep()) return;
  const std::string pid = q.getColumn(0).getString();
  const long long tenute = q.getColumn(1).getInt64();
  // Both columns are copied out by now; the reset ends this read before the same row is written.
  q.reset();
  // An order for 3 with 2 held books 2 and then drops the link; with 5 held it books 3 and keeps
  // it. A row with none left books nothing but still loses the link.
  if (tenute > 0)
    bilancio::vendi(db, pid, prezzo, {.quantita = std::min(quanti, tenute), .data = data, .controparte = controparte});
  // Sold out: the listing is gone from CardTrader too.
  if (quanti >= tenute) interno::lega_inserzione(db, pid, std::nullopt, std::nullopt);
}

// Stores one order and books it when paid and not booked yet; true when booked now. The caller
// holds the transaction, so the sales and the booked mark are written together or not at all.
bool registra_ordine(Db& db, const json& o, long long id, const std::string& ts) {
  const std::string stato = testo_json(campo(o, "state")).value_or("");
  const double totale = core::numeri::round2(oppure_numero<double>({euro(o, "seller_total"), euro(o, "total")}, 0.0));
  // The buyer may be an object with a username or a plain value.
  const json& buyer = campo(o, "buyer");
  const auto acquirente = o_nulla(buyer.is_object() ? testo_json(campo(buyer, "username")) : testo_json(buyer));
  const auto codice = o_nulla(testo_json(campo(o, "code")));
  // Paid day, else created day, else this run's: the first ten characters of an ISO time are the
  // date.
  const std::string data =
      oppure({testo_json(campo(o, "paid_at")), testo_json(campo(o, "created_at"))}, ts).substr(0, 10);
  // Non-ASCII is written as escapes, so the cut below cannot split a character, and invalid UTF-8
  // is replaced instead of throwing.
  std::string testo = o.dump(-1, ' ', true, json::error_handler_t::replace);
  if (testo.size() > MAX_JSON) testo.resize(MAX_JSON);

  SQLite::Statement leggi(db, "SELECT registrato FROM ct_ordini WHERE id = ?");
  leggi.bind(1, static_cast<int64_t>(id));
  const bool registrato = leggi.executeStep() && !leggi.getColumn(0).isNull() && leggi.getColumn(0).getInt64() == 1;
  leggi.reset();

  // On a repeat download registrato, codice, acquirente and data keep their first values.
  // Resetting registrato here would let the next run book the same sales again.
  SQLite::Statement up(
      db,
      "INSERT INTO ct_ordini (id, codice, stato, acquirente, totale, data, registrato, json, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET stato = excluded.stato, totale = excluded.totale, "
      "json = excluded.json, updated_at = excluded.updated_at");
  up.bind(1, static_cast<int64_t>(id));
  lega(up, 2, codice);
  up.bind(3, stato);
  lega(up, 4, acquirente);
  up.bind(5, totale);
  up.bind(6, data);
  up.bind(7, testo);
  up.bind(8, ts);
  up.exec();

  // An unpaid order is stored all the same, and booked by a later run that finds it in a paid
  // state.
  if (registrato || !pagato(stato)) return false;

  const std::string controparte = "CardTrader · " + oppure({acquirente, codice}, core::numeri::testo(id));
  const json& righe = campo(o, "order_items");
  for (const json& riga : righe.is_array() ? righe : json::array())
    if (riga.is_object()) vendi_riga(db, riga, data, controparte);

  // Set even when no line matched a linked copy, so the order is not tried again.
  SQLite::Statement segna(db, "UPDATE ct_ordini SET registrato = 1 WHERE id = ?");
  segna.bind(1, static_cast<int64_t>(id));
  segna.exec();
  return true;
}

}  // namespace

// Anything but an array counts as no orders, and an entry without a usable id is passed over.
long long registra_ordini(Db& db, const json& ordini) {
  const std::string ts = core::db::now_iso();
  long long nuovi = 0;
  for (const json& o : ordini.is_array() ? ordini : json::array()) {
    const auto id = intero(campo(o, "id"));
    if (!id) continue;
    // One order, one transaction: a run cut half-way never books the same sale twice.
    core::db::Transazione t(db);
    const bool prenotato = registra_ordine(db, o, *id, ts);
    t.commit();
    if (prenotato) ++nuovi;
  }
  return nuovi;
}

// The download finishes before the first transaction opens, so a failed one leaves ct_ordini
// untouched.
long long sincronizza_ordini(Db& db, importers::cardtrader::CardTraderClient& client) {
  return registra_ordini(db, client.ordini("seller"));
}

}  // namespace core::vendita
