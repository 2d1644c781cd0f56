// The import of the orders the user placed as a buyer on CardTrader.
#include <SQLiteCpp/Exception.h>

#include <array>
#include <cmath>
#include <utility>

#include "core/acquisti.h"
#include "core/collezione.h"
#include "core/importers/cardtrader.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "core/testo.h"

namespace core::acquisti {

namespace {

using json = nlohmann::ordered_json;
using core::importers::cardtrader::campo;
using core::importers::cardtrader::euro;
using core::importers::cardtrader::intero;
using core::importers::cardtrader::testo_json;
using core::numeri::round2;
using core::ripiego::o_nulla;
using core::ripiego::oppure;
using core::ripiego::oppure_numero;

// Matched exactly, case included, unlike the languages below: "near mint" finds no row here and
// ends as the fallback of condizione_da_ct.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> COND_DA_CT = {{{"Mint", "MT"},
                                                                                      {"Near Mint", "NM"},
                                                                                      {"Slightly Played", "EX"},
                                                                                      {"Moderately Played", "GD"},
                                                                                      {"Played", "PL"},
                                                                                      {"Poor", "PO"}}};

// Keys in lower case: CardTrader's language is compared without regard to case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> LANG_DA_CT = {{{"it", "IT"},
                                                                                       {"en", "EN"},
                                                                                       {"jp", "JP"},
                                                                                       {"ja", "JP"},
                                                                                       {"fr", "FR"},
                                                                                       {"de", "DE"},
                                                                                       {"es", "ES"},
                                                                                       {"pt", "PT"},
                                                                                       {"ko", "KO"},
                                                                                       {"zh-cn", "ZH"},
                                                                                       {"zh-tw", "ZH"}}};

// Refuses an amount before it is booked. The exception leaves registra_ordine, so
// registra_ordini_cardtrader rolls back the whole order, reports it under its code and goes on
// with the next one. The limit applies to both signs.
void richiedi_importo(double importo) {
  // This test has to come first: a NaN compares false with everything, so it would pass the limit
  // check below.
  if (!std::isfinite(importo)) throw Errore("importo fuori misura");
  if (std::fabs(importo) > core::numeri::IMPORTO_MASSIMO)
    throw Errore("importo fuori misura (" + core::numeri::euro_meno(importo) + ")");
}

// The name the user knows an order by: its code, else CardTrader's id.
std::string codice_ordine(const json& o, long long ct_id) {
  return oppure({testo_json(campo(o, "code"))}, core::numeri::testo(ct_id));
}

// A line's quantity; one copy when it is missing, 0 or below, so that one bad line cannot block
// every later import; the user is told, to correct the copy.
long long quantita_riga(const json& riga, const std::string& codice, EsitoImportazione& esito) {
  const auto q = intero(campo(riga, "quantity"));
  if (q && *q >= 1) return *q;
  std::string nota = "quantità non valida (";
  // A quantity of -3 on a line named "Pikachu" in order AB12 gives "quantità non valida (−3)
  // nell'ordine AB12 per «Pikachu»: contata come 1"; one that intero cannot read gives "mancante"
  // in the brackets.
  nota += !q ? std::string("mancante") : *q < 0 ? "\u2212" + core::numeri::testo(-*q) : core::numeri::testo(*q);
  nota += ") nell'ordine " + codice;
  if (const auto nome = o_nulla(testo_json(campo(riga, "name")))) nota += " per «" + *nome + "»";
  // The note goes into the order's own partial result, so it disappears with the order if a later
  // line makes the import of that order fail.
  esito.errori.push_back(nota + ": contata come 1");
  return 1;
}

// Whether a timestamp or flag of CardTrader's is set (present, not null, not empty, not false).
bool impostato(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return !v.get<std::string>().empty();
  // Numbers, objects and arrays count as set whatever they hold, even 0; `vero` is the stricter
  // test, where 0 is false.
  return true;
}

// Reads a property that may come as a boolean, a number or text. Text is true only when it spells
// "true" in any case, so "1" as text is false while the number 1 is true; null is false.
bool vero(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return core::testo::minuscolo(v.get<std::string>()) == "true";
  return false;
}

// A missing condition and one the table does not know both become "NM", so a line is never refused
// for its condition.
std::string condizione_da_ct(const std::optional<std::string>& c) {
  for (const auto& [ct, codice] : COND_DA_CT)
    if (c && *c == ct) return std::string(codice);
  return "NM";
}

// Lowers the text before the lookup, so "JA" and "jp" both give "JP", and "zh-CN" and "zh-TW" both
// give "ZH". A missing or unknown language becomes "EN".
std::string lingua_da_ct(const std::optional<std::string>& l) {
  if (!l) return "EN";
  const std::string chiave = core::testo::minuscolo(*l);
  for (const auto& [ct, codice] : LANG_DA_CT)
    if (chiave == ct) return std::string(codice);
  return "EN";
}

// The catalogue object sold under a CardTrader blueprint.
std::optional<std::pair<std::string, std::string>> oggetto_del_blueprint(Db& db, const std::string& blueprint) {
  // Several objects may be tied to one blueprint; the lowest rowid wins, so that the choice does
  // not depend on the order in which SQLite happens to return them.
  SQLite::Statement q(db,
                      "SELECT oggetto_tipo, oggetto_id FROM id_esterni WHERE fonte = 'cardtrader' AND id_esterno = ? "
                      "ORDER BY rowid LIMIT 1");
  q.bind(1, blueprint);
  if (!q.executeStep()) return std::nullopt;
  return std::make_pair(q.getColumn(0).getString(), q.getColumn(1).getString());
}

// What registra_ordine needs of a stored order: the state and tracking to compare with
// CardTrader's, and deleted_at to restore it. deleted_at is empty for live orders and set for the
// deleted ones.
struct Trovato {
  std::string id;
  std::optional<std::string> stato;
  std::optional<std::string> tracking;
  std::optional<std::string> deleted_at;
};

// Live orders come oldest first, deleted ones latest deletion first. registra_ordine depends on
// both orders: it refreshes the first live one and restores the first deleted one that still has
// copies.
std::vector<Trovato> ordini_con_ct_id(Db& db, long long ct_id, bool vivi) {
  SQLite::Statement q(
      db, std::string("SELECT id, stato, tracking, deleted_at FROM acquisti WHERE ct_order_id = ? AND ") +
              (vivi ? "deleted_at IS NULL ORDER BY created_at" : "deleted_at IS NOT NULL ORDER BY deleted_at DESC"));
  q.bind(1, static_cast<int64_t>(ct_id));
  std::vector<Trovato> r;
  while (q.executeStep()) {
    Trovato t;
    t.id = q.getColumn(0).getString();
    if (!q.getColumn(1).isNull()) t.stato = q.getColumn(1).getString();
    if (!q.getColumn(2).isNull()) t.tracking = q.getColumn(2).getString();
    if (!q.getColumn(3).isNull()) t.deleted_at = q.getColumn(3).getString();
    r.push_back(std::move(t));
  }
  return r;
}

// Counts rows, not copies: a row sold down to quantity 0 still counts as long as it is not
// deleted, so an order whose copies were all sold is restored rather than booked again.
long long copie_vive(Db& db, const std::string& aid) {
  SQLite::Statement q(db, "SELECT COUNT(*) FROM possessi WHERE acquisto_id = ? AND deleted_at IS NULL");
  q.bind(1, aid);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// Brings back an order deleted while its copies were kept, with the movements deleted with it.
void ripristina(Db& db, const Trovato& t, const std::string& ts) {
  // The equal deleted_at is what ties a movement to the deletion of the order. A movement deleted
  // on its own at another moment has another timestamp and stays deleted. The order must therefore
  // come from the query for deleted rows, where deleted_at is set.
  SQLite::Statement m(
      db, "UPDATE movimenti SET deleted_at = NULL, updated_at = ? WHERE acquisto_id = ? AND deleted_at = ?");
  m.bind(1, ts);
  m.bind(2, t.id);
  m.bind(3, *t.deleted_at);
  m.exec();
  SQLite::Statement o(db, "UPDATE acquisti SET deleted_at = NULL, updated_at = ? WHERE id = ?");
  o.bind(1, ts);
  o.bind(2, t.id);
  o.exec();
}

// CardTrader's link columns are not user edits: updated_at stays as it was.
void lega_ct(Db& db, const std::string& aid, std::optional<long long> ct_id) {
  // Without a ct_id the column becomes null, which cuts the order off from later imports.
  SQLite::Statement q(db, "UPDATE acquisti SET ct_order_id = ? WHERE id = ?");
  if (ct_id)
    q.bind(1, static_cast<int64_t>(*ct_id));
  else
    q.bind(1);
  q.bind(2, aid);
  q.exec();
}

// One order, whole: the caller holds the savepoint around it.
void registra_ordine(Db& db, const json& o, long long ct_id, const std::string& collezione_id, const std::string& ts,
                     EsitoImportazione& esito) {
  const json& spedizione_ct = campo(o, "order_shipping_method");
  const auto tracking = o_nulla(testo_json(campo(spedizione_ct, "tracking_code")));
  const std::string stato = stato_da_ct(o);

  // An order already in the store has only its state, tracking and courier refreshed. Its lines,
  // prices and notes are left alone, so importing the same list twice books nothing twice, and an
  // unchanged order is not written or counted at all.
  if (auto vivi = ordini_con_ct_id(db, ct_id, true); !vivi.empty()) {
    const Trovato& t = vivi.front();
    // A tracking number missing from CardTrader is no reason for an update, while a state that
    // differs from CardTrader's is, even one set by hand.
    if (stato != t.stato.value_or("") || (tracking && tracking != t.tracking)) {
      Campi campi;
      campi["stato"] = stato;
      // The stored number is passed on when CardTrader gives none, because `aggiorna` writes every
      // field in the map and an empty value would erase it.
      const auto nuovo_tracking = tracking ? tracking : t.tracking;
      campi["tracking"] = nuovo_tracking ? prezzi::Valore(*nuovo_tracking) : prezzi::Valore();
      const auto corriere = tracking ? riconosci_corriere(*tracking) : std::nullopt;
      campi["corriere"] = corriere ? prezzi::Valore(*corriere) : prezzi::Valore();
      aggiorna(db, t.id, campi);
      ++esito.aggiornati;
    }
    return;
  }
  // Reached only without a live order. A deleted order whose copies are still in the collection is
  // restored, since booking it anew would add those copies a second time.
  for (const Trovato& t : ordini_con_ct_id(db, ct_id, false)) {
    if (copie_vive(db, t.id) > 0) {
      ripristina(db, t, ts);
      ++esito.nuovi;
      return;
    }
    // With no copies left the old order stays deleted and gives up its link, so that the order
    // created below is the only one holding this ct_id.
    lega_ct(db, t.id, std::nullopt);
  }

  const json& seller = campo(o, "seller");
  // The seller may be an object with a username or a plain value.
  const auto venditore = o_nulla(seller.is_object() ? testo_json(campo(seller, "username")) : testo_json(seller));
  // The payment date comes first, then the creation date, then the time of the import; ten
  // characters keep the day, so "2024-05-03T10:15:00Z" becomes "2024-05-03".
  const std::string data =
      oppure({testo_json(campo(o, "paid_at")), testo_json(campo(o, "created_at"))}, ts).substr(0, 10);
  const double spedizione =
      oppure_numero<double>({euro(spedizione_ct, "buyer_price"), euro(spedizione_ct, "price")}, 0.0);
  const std::string codice = codice_ordine(o, ct_id);
  // Must precede `crea`, which books the shipping movement.
  richiedi_importo(spedizione);
  const std::string aid = crea(db, {.data = data,
                                    .venditore = venditore,
                                    .canale = "cardtrader",
                                    .spedizione = spedizione,
                                    .tracking = tracking,
                                    .corriere = tracking ? riconosci_corriere(*tracking) : std::nullopt,
                                    .stato = stato,
                                    .note = "Ordine CardTrader " + codice});
  // NuovoOrdine has no field for the link, so it is written here. Without it the next import would
  // not find this order and would book it again.
  lega_ct(db, aid, ct_id);

  std::vector<std::string> mancanti;
  double importo_mancanti = 0;
  const json& righe = campo(o, "order_items");
  for (const json& riga : righe.is_array() ? righe : json::array()) {
    if (!riga.is_object()) continue;
    const long long quantita = quantita_riga(riga, codice, esito);
    // The unit price is rounded before it is multiplied, so the limit check, the sum of missing
    // lines and the price on the copy start from the same figure.
    const double prezzo = round2(oppure_numero<double>({euro(riga, "buyer_price"), euro(riga, "price")}, 0.0));
    // Checks the line's total, since a modest price times a huge quantity can still pass the
    // limit.
    richiedi_importo(prezzo * static_cast<double>(quantita));
    const auto blueprint = o_nulla(testo_json(campo(riga, "blueprint_id")));
    // A blueprint of "0" counts as none and is not looked up.
    const auto oggetto = blueprint && *blueprint != "0" ? oggetto_del_blueprint(db, *blueprint) : std::nullopt;
    if (!oggetto) {
      mancanti.push_back(testo_json(campo(riga, "name")).value_or("") + " ×" + core::numeri::testo(quantita));
      // Lines without a catalogue object create no copy, but their cost is gathered here so that
      // the order's total still includes them.
      importo_mancanti += prezzo * static_cast<double>(quantita);
      continue;
    }
    const json& prop = campo(riga, "properties");
    // `unisci` is off and acquisto_id is set so that each line keeps a row of its own belonging to
    // this order. A price of 0 is passed as no price at all.
    collezione::aggiungi(
        db, collezione_id, oggetto->first, oggetto->second,
        {.quantita = quantita,
         .condizione = condizione_da_ct(testo_json(campo(prop, "condition"))),
         .lingua =
             lingua_da_ct(oppure({testo_json(campo(prop, "pokemon_language")), testo_json(campo(prop, "language"))})),
         .variante = vero(campo(prop, "pokemon_reverse")) ? "reverse" : "normal",
         .prezzo_pagato = prezzo != 0 ? std::optional(prezzo) : std::nullopt,
         .data_acquisto = data,
         .origine = "acquisto",
         .controparte = venditore,
         .unisci = false,
         .acquisto_id = aid});
    ++esito.articoli;
  }

  if (!mancanti.empty()) {
    std::string nota = "Ordine CardTrader " + codice + " · non nel catalogo: ";
    for (size_t i = 0; i < mancanti.size(); ++i) nota += (i ? ", " : "") + mancanti[i];
    // Replaces the note given to `crea`, which is why the text starts again with the order's code.
    aggiorna(db, aid, {{"note", nota}});
    // One movement covers all the missing lines: 2 at 1.50 and 1 at 4.00 are booked as -7.00. Its
    // acquisto_id brings it into the order's total.
    if (importo_mancanti != 0)
      bilancio::registra(
          db, "acquisto", -round2(importo_mancanti),
          {.data = data, .descrizione = "Articoli non nel catalogo", .controparte = venditore, .acquisto_id = aid});
    esito.non_trovati.insert(esito.non_trovati.end(), mancanti.begin(), mancanti.end());
  }
  // Has to follow every line and the movement above, because the total is summed from the purchase
  // movements stored by then.
  ricalcola_totale(db, aid);
  ++esito.nuovi;
}

}  // namespace

// The order of the tests decides when several signs are present: a cancelled order that was also
// sent is "problema", and a completed one with a tracking code is "consegnato". A state not
// listed, such as "paid", gives "spedito" if sent_at or a tracking code is set, else "ordinato".
std::string stato_da_ct(const json& o) {
  const std::string stato = core::testo::minuscolo(testo_json(campo(o, "state")).value_or(""));
  if (impostato(campo(o, "cancelled_at")) || stato == "cancelled" || stato == "canceled" || stato == "refunded")
    return "problema";
  if (stato == "complete" || stato == "completed" || stato == "delivered" || stato == "received") return "consegnato";
  if (impostato(campo(o, "sent_at")) || stato == "sent" || stato == "shipped" || stato == "hub_received" ||
      impostato(campo(campo(o, "order_shipping_method"), "tracking_code")))
    return "spedito";
  return "ordinato";
}

EsitoImportazione registra_ordini_cardtrader(Db& db, const json& ordini, const std::string& collezione_id) {
  EsitoImportazione esito;
  // One timestamp serves the whole run: it marks the restored orders and dates the orders that
  // carry no date of their own.
  const std::string ts = core::db::now_iso();
  for (const json& o : ordini.is_array() ? ordini : json::array()) {
    if (!o.is_object()) continue;
    const auto ct_id = intero(campo(o, "id"));
    // The id is the key that recognises an order on the next import, so an entry without one is
    // passed over silently.
    if (!ct_id) continue;
    const json& ruolo = campo(o, "order_as");
    // An order without a role is accepted; one with any role other than "buyer" is skipped.
    if (!ruolo.is_null() && !(ruolo.is_string() && ruolo.get<std::string>() == "buyer")) continue;
    // Each order whole or not at all, so that an interrupted import books it in full next time.
    // An order that cannot be booked is reported and the others go on; a store failure stops.
    EsitoImportazione parziale = esito;
    // The order counts into a copy of the result, which replaces the real one only after the
    // commit. If its third line fails, the two lines already counted vanish together with their
    // rows.
    try {
      core::db::Transazione t(db);
      registra_ordine(db, o, *ct_id, collezione_id, ts, parziale);
      t.commit();
    } catch (const SQLite::Exception&) {
      // SQLite::Exception derives from std::exception, so this handler must stay first; otherwise
      // a store failure would be reported as one refused order and the loop would go on.
      throw;
    } catch (const std::exception& e) {
      // Written to `esito`, not to the copy, which is discarded with the order.
      esito.errori.push_back("Ordine CardTrader " + codice_ordine(o, *ct_id) + " non importato: " + e.what());
      continue;
    }
    esito = std::move(parziale);
  }
  return esito;
}

// The whole list is fetched before the first transaction opens, so no transaction waits on the
// network.
EsitoImportazione importa_cardtrader(Db& db, importers::cardtrader::CardTraderClient& client,
                                     const std::string& collezione_id) {
  const json ordini = client.ordini("buyer");
  return registra_ordini_cardtrader(db, ordini, collezione_id);
}

// With 12 texts and a limit of 10 the result is the heading, ten bulleted lines and "e altri 2".
// The subtraction runs only when there are more texts than the limit, so the unsigned result
// cannot wrap.
std::string testo_errori(const std::vector<std::string>& errori, std::size_t quanti) {
  if (errori.empty()) return {};
  std::string t = "Da controllare:";
  for (std::size_t i = 0; i < errori.size() && i < quanti; ++i) t += "\n• " + errori[i];
  if (errori.size() > quanti) t += "\ne altri " + core::numeri::testo(static_cast<long long>(errori.size() - quanti));
  return t;
}

}  // namespace core::acquisti
