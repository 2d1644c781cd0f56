/*
 * Keeps purchase orders in acquisti and their money in movimenti, where costs are negative
 * amounts: a 'spesa' row for shipping, 'acquisto' rows for the items, which are held in possessi.
 * The functions that change an order run in one transaction and share one timestamp between the
 * rows they write, so order and movements change together. Deleting means setting deleted_at, so
 * queries for live rows filter on it. Item changes finish with ricalcola_totale, which derives the
 * order total again from the movements left live, before the commit. Carrier recognition and
 * tracking links work on text alone, without the database.
 */
#include "core/acquisti.h"

#include <algorithm>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/regex.h"
#include "core/ripiego.h"
#include "core/sql.h"
#include "core/testo.h"

namespace core::acquisti {

namespace {

using core::sql::intero_o;
using core::sql::lega;
using core::sql::reale_o;
using core::sql::testo_o;

using core::numeri::round2;
using core::ripiego::o_nulla;
using core::ripiego::oppure;

// leggi_ordine reads these columns by position, so adding or moving one here means renumbering the
// indexes there.
constexpr const char* COLONNE_ORDINE =
    "id, data, venditore, canale, totale, spedizione, tracking, corriere, stato, note, ct_order_id, "
    "created_at, updated_at, deleted_at";

// Expects a statement already stepped onto a row whose columns are COLONNE_ORDINE. A NULL total
// reads as 0, while a NULL shipping cost stays empty, so "not given" and "zero" remain distinct
// for shipping.
Ordine leggi_ordine(SQLite::Statement& q) {
  Ordine o;
  o.id = q.getColumn(0).getString();
  o.data = q.getColumn(1).getString();
  o.venditore = testo_o(q.getColumn(2));
  o.canale = testo_o(q.getColumn(3));
  o.totale = q.getColumn(4).isNull() ? 0.0 : q.getColumn(4).getDouble();
  o.spedizione = reale_o(q.getColumn(5));
  o.tracking = testo_o(q.getColumn(6));
  o.corriere = testo_o(q.getColumn(7));
  o.stato = q.getColumn(8).getString();
  o.note = testo_o(q.getColumn(9));
  o.ct_order_id = intero_o(q.getColumn(10));
  o.created_at = q.getColumn(11).getString();
  o.updated_at = q.getColumn(12).getString();
  o.deleted_at = testo_o(q.getColumn(13));
  return o;
}

// The shipping movement of an order, stamped like the order's own write.
void scrivi_spedizione(Db& db, const std::string& aid, double spedizione, const std::string& data,
                       const std::optional<std::string>& venditore, const std::string& ts) {
  // The pair tipo 'spesa' and description 'Spedizione' is how aggiorna finds this row again to
  // replace it; change either text in both places. No possesso_id is set, so removing a single
  // item leaves shipping alone.
  SQLite::Statement q(db,
                      "INSERT INTO movimenti (id, data, tipo, importo, descrizione, controparte, acquisto_id, "
                      "created_at, updated_at) VALUES (?, ?, 'spesa', ?, 'Spedizione', ?, ?, ?, ?)");
  q.bind(1, core::db::new_id());
  q.bind(2, data);
  // Money going out is stored negative: a shipping cost of 5.90 becomes -5.90.
  q.bind(3, round2(-spedizione));
  lega(q, 4, venditore);
  q.bind(5, aid);
  q.bind(6, ts);
  q.bind(7, ts);
  q.exec();
}

// These fields are bound as rounded numbers by aggiorna; the other editable ones go through
// come_testo.
bool numerico(std::string_view campo) { return campo == "totale" || campo == "spedizione"; }

// No value and empty text both give an empty result, which is stored as NULL. Text that cannot be
// read as a number throws instead of being stored as zero, and the message names the field.
std::optional<double> come_numero(std::string_view campo, const prezzi::Valore& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* d = std::get_if<double>(&v)) return round2(*d);
  if (const auto* n = std::get_if<long long>(&v)) return round2(static_cast<double>(*n));
  const auto& s = std::get<std::string>(v);
  if (s.empty()) return std::nullopt;
  if (auto x = core::numeri::leggi_numero(s)) return round2(*x);
  throw Errore("importo non valido per " + std::string(campo) + ": " + s);
}

// Numbers are turned into text, so a numeric tracking code is accepted too. An absent value falls
// through to the end and gives an empty result.
std::optional<std::string> come_testo(const prezzi::Valore& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return o_nulla(*s);
  if (const auto* d = std::get_if<double>(&v)) return core::numeri::testo(*d);
  if (const auto* n = std::get_if<long long>(&v)) return core::numeri::testo(*n);
  return std::nullopt;
}

// Percent-encoding of a URL path part: unreserved characters and "/" stay as they are.
std::string codifica_url(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 held in a signed char would shift to a negative
  // index into hex. Each byte is encoded on its own, so "é" in UTF-8, bytes C3 and A9, becomes
  // "%C3%A9".
  for (unsigned char c : s) {
    const bool libero = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-' || c == '~' || c == '/';
    if (libero) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace

// Gives the carrier key for a tracking number, or nothing when no pattern fits. Case and spacing
// do not matter, because the number is uppercased and stripped of spaces before matching.
std::optional<std::string> riconosci_corriere(std::string_view tracking) {
  std::string compatto;
  for (char32_t c : core::testo::decodifica(core::testo::maiuscolo(tracking)))
    if (!core::testo::spazio(c)) compatto += core::testo::codifica(std::u32string_view(&c, 1));
  if (compatto.empty()) return std::nullopt;
  // First match wins: 12 digits are FedEx's before anyone else's, JJD before SDA's three letters.
  static const std::vector<std::pair<Regex, const char*>> regole = [] {
    // The patterns are built once, on the first call. Order decides where they overlap: "JD" plus
    // 12 digits fits both the dhl and the gls pattern, and dhl wins by coming earlier.
    std::vector<std::pair<Regex, const char*>> r;
    r.emplace_back(Regex(R"(1Z[0-9A-Z]{16})"), "ups");
    r.emplace_back(Regex(R"((?:JJD|JVGL|JD)\d{9,}|\d{10})"), "dhl");
    r.emplace_back(Regex(R"(\d{12}|\d{15}|\d{20,22})"), "fedex");
    r.emplace_back(Regex(R"([A-Z]{2}\d{9}IT)"), "poste");
    r.emplace_back(Regex(R"(\d{13})"), "poste");
    r.emplace_back(Regex(R"(\d{3}[A-Z]{3}\d{9})"), "brt");
    r.emplace_back(Regex(R"([A-Z]{2}\d{12})"), "gls");
    r.emplace_back(Regex(R"([A-Z]{3}\d{9,})"), "sda");
    r.emplace_back(Regex(R"(\d{24})"), "inpost");
    return r;
  }();
  // The whole number has to match, not a part of it; otherwise the ten-digit dhl pattern would
  // also claim the longer numeric codes.
  for (const auto& [re, chiave] : regole)
    if (re.intero(compatto)) return std::string(chiave);
  return std::nullopt;
}

// Gives no link without a usable tracking number. A missing or unknown carrier still gets one,
// through the last entry of CORRIERI, so that entry must stay the general fallback and the list
// must not be empty.
std::optional<std::string> url_tracking(const std::optional<std::string>& corriere,
                                        const std::optional<std::string>& tracking) {
  if (ripiego::vuoto(tracking)) return std::nullopt;
  const std::string numero = core::testo::rifila(*tracking);
  if (numero.empty()) return std::nullopt;
  const Corriere* scelto = &CORRIERI.back();
  for (const auto& c : CORRIERI)
    if (corriere && c.chiave == *corriere) scelto = &c;
  std::string pagina(scelto->pagina);
  // Every page in CORRIERI must contain "{n}": without it find returns npos and replace throws.
  // The 3 is the length of that marker.
  pagina.replace(pagina.find("{n}"), 3, codifica_url(numero));
  return pagina;
}

// Writes the order and, if shipping is not zero, its movement, then returns the new id. A blank
// date becomes the first ten characters of the timestamp, and a blank state becomes "ordinato". A
// carrier given by the caller is kept; it is guessed from the tracking number only when blank.
std::string crea(Db& db, const NuovoOrdine& o) {
  const std::string ts = core::db::now_iso();
  const std::string id = core::db::new_id();
  const auto tracking = o_nulla(o.tracking);
  auto corriere = o_nulla(o.corriere);
  if (tracking && !corriere) corriere = riconosci_corriere(*tracking);
  const std::string data = oppure({o.data}, ts.substr(0, 10));
  const auto venditore = o_nulla(o.venditore);
  const double spedizione = round2(o.spedizione);
  core::db::Transazione t(db);
  SQLite::Statement q(db,
                      "INSERT INTO acquisti (id, data, venditore, canale, totale, spedizione, tracking, corriere, "
                      "stato, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, id);
  q.bind(2, data);
  lega(q, 3, venditore);
  lega(q, 4, o_nulla(o.canale));
  q.bind(5, round2(o.totale));
  q.bind(6, spedizione);
  lega(q, 7, tracking);
  lega(q, 8, corriere);
  q.bind(9, oppure({o.stato}, "ordinato"));
  lega(q, 10, o_nulla(o.note));
  q.bind(11, ts);
  q.bind(12, ts);
  q.exec();
  // The test uses the rounded cost, so 0.004 counts as zero and no movement is written. The
  // movement repeats the order's date and seller.
  if (spedizione != 0) scrivi_spedizione(db, id, spedizione, data, venditore, ts);
  t.commit();
  return id;
}

// Changes only the fields present in campi; names outside CAMPI_MODIFICABILI are ignored. With no
// usable field or no such order it returns without writing.
void aggiorna(Db& db, const std::string& aid, const Campi& campi) {
  Campi scelti;
  for (const auto& [nome, valore] : campi)
    if (std::find(CAMPI_MODIFICABILI.begin(), CAMPI_MODIFICABILI.end(), nome) != CAMPI_MODIFICABILI.end())
      scelti.emplace(nome, valore);
  if (scelti.empty()) return;
  const auto prima = acquisto(db, aid);
  if (!prima) return;

  auto it_tracking = scelti.find("tracking");
  if (it_tracking != scelti.end()) {
    const auto tracking = come_testo(it_tracking->second);
    auto it_corriere = scelti.find("corriere");
    // A carrier that is present but blank counts as missing, so a form sending an empty carrier
    // beside a new tracking number still gets the guess. If nothing is recognised, the stored
    // carrier is kept. Clearing the tracking number does not touch the carrier.
    const bool senza_corriere = it_corriere == scelti.end() || !come_testo(it_corriere->second);
    if (tracking && senza_corriere) {
      auto c = riconosci_corriere(*tracking);
      if (!c) c = prima->corriere;
      scelti["corriere"] = c ? prezzi::Valore(*c) : prezzi::Valore();
    }
  }

  // The SET clause names only columns of the fixed list; every value is bound.
  std::string sql = "UPDATE acquisti SET ";
  // Values are collected in the same order as their placeholders. With two fields, they bind at 1
  // and 2, the timestamp at 3 and the id at 4.
  std::vector<std::pair<std::string, prezzi::Valore>> valori;
  for (const auto& nome : CAMPI_MODIFICABILI) {
    auto it = scelti.find(nome);
    if (it == scelti.end()) continue;
    // A date and a state cannot be blank: an empty one leaves the stored value.
    if ((nome == "data" || nome == "stato") && !come_testo(it->second)) continue;
    sql += std::string(nome) + " = ?, ";
    valori.emplace_back(std::string(nome), it->second);
  }
  // Reached when the request held nothing but a blank date or state; updated_at then stays as it
  // was.
  if (valori.empty()) return;
  sql += "updated_at = ? WHERE id = ?";

  const std::string ts = core::db::now_iso();
  core::db::Transazione t(db);
  SQLite::Statement q(db, sql);
  int i = 1;
  for (const auto& [nome, valore] : valori) {
    // come_numero can throw here, before the UPDATE has run, so an unreadable amount changes
    // nothing.
    if (numerico(nome))
      lega(q, i++, come_numero(nome, valore));
    else
      lega(q, i++, come_testo(valore));
  }
  q.bind(i++, ts);
  q.bind(i, aid);
  q.exec();

  // Shipping is replaced, not edited: the live movement is marked deleted and a new one written. A
  // cost set to zero or cleared therefore leaves no live shipping movement.
  if (scelti.count("spedizione")) {
    SQLite::Statement via(
        db,
        "UPDATE movimenti SET deleted_at = ?, updated_at = ? WHERE acquisto_id = ? AND tipo = 'spesa' "
        "AND descrizione = 'Spedizione' AND deleted_at IS NULL");
    via.bind(1, ts);
    via.bind(2, ts);
    via.bind(3, aid);
    via.exec();
    // The order is read again inside the transaction, so the new movement takes the date and
    // seller this same call may have changed, and the cost already rounded.
    const auto dopo = acquisto(db, aid);
    const double spedizione = dopo && dopo->spedizione ? *dopo->spedizione : 0.0;
    if (spedizione != 0) scrivi_spedizione(db, aid, spedizione, dopo->data, dopo->venditore, ts);
  }
  t.commit();
}

// Marks the order and its live movements of every type, shipping included, as deleted with one
// timestamp. Items go too only if con_articoli is set; otherwise they stay live and keep their
// acquisto_id.
void elimina(Db& db, const std::string& aid, bool con_articoli) {
  const std::string ts = core::db::now_iso();
  core::db::Transazione t(db);
  SQLite::Statement q(db, "UPDATE acquisti SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL");
  q.bind(1, ts);
  q.bind(2, ts);
  q.bind(3, aid);
  if (q.exec() == 0) return;  // missing or already deleted: its rows are left as they are
  std::vector<std::string> tabelle = {"movimenti"};
  if (con_articoli) tabelle.emplace_back("possessi");
  for (const auto& tabella : tabelle) {
    SQLite::Statement u(
        db, "UPDATE " + tabella + " SET deleted_at = ?, updated_at = ? WHERE acquisto_id = ? AND deleted_at IS NULL");
    u.bind(1, ts);
    u.bind(2, ts);
    u.bind(3, aid);
    u.exec();
  }
  t.commit();
}

// Takes one item out of the order along with its movements. Both ids must match, so an item
// belonging to another order is left untouched.
void togli_articolo(Db& db, const std::string& aid, const std::string& possesso_id) {
  const std::string ts = core::db::now_iso();
  core::db::Transazione t(db);
  SQLite::Statement p(db,
                      "UPDATE possessi SET deleted_at = ?, updated_at = ? WHERE id = ? AND acquisto_id = ? "
                      "AND deleted_at IS NULL");
  SQLite::Statement m(db,
                      "UPDATE movimenti SET deleted_at = ?, updated_at = ? WHERE possesso_id = ? AND acquisto_id = ? "
                      "AND deleted_at IS NULL");
  // Both statements take their four parameters in the same order, which is what lets one loop bind
  // them.
  for (auto* q : {&p, &m}) {
    q->bind(1, ts);
    q->bind(2, ts);
    q->bind(3, possesso_id);
    q->bind(4, aid);
    q->exec();
  }
  // Must follow the two updates, since it sums only the movements still live.
  ricalcola_totale(db, aid);
  t.commit();
}

// Sets the unit price of an item and replaces its purchase movements to match. An unknown item
// returns before anything is written.
void cambia_prezzo_articolo(Db& db, const std::string& aid, const std::string& possesso_id,
                            std::optional<double> prezzo_unit, bool stima) {
  const std::string ts = core::db::now_iso();
  core::db::Transazione t(db);
  SQLite::Statement leggi(db, "SELECT quantita FROM possessi WHERE id = ?");
  leggi.bind(1, possesso_id);
  if (!leggi.executeStep()) return;
  const long long attuale = leggi.getColumn(0).isNull() ? 0 : leggi.getColumn(0).getInt64();

  SQLite::Statement u(db, "UPDATE possessi SET prezzo_pagato = ?, costo_stimato = ?, updated_at = ? WHERE id = ?");
  lega(u, 1, prezzo_unit);
  u.bind(2, stima ? 1 : 0);
  u.bind(3, ts);
  u.bind(4, possesso_id);
  u.exec();

  // The cost covers the copies the replaced movements covered, sold or opened ones included;
  // only a line that was never booked falls back to the copies it holds now.
  SQLite::Statement conta(db,
                          "SELECT COUNT(*), COALESCE(SUM(quantita), 0) FROM movimenti WHERE possesso_id = ? "
                          "AND acquisto_id = ? AND tipo = 'acquisto' AND deleted_at IS NULL");
  // This count has to run before the old movements are marked deleted, or it would find none.
  // Example: 3 copies were booked and 1 has since been sold, so the item holds 2; the new cost
  // still covers 3.
  conta.bind(1, possesso_id);
  conta.bind(2, aid);
  conta.executeStep();
  const long long coperte = conta.getColumn(1).getInt64();
  const long long quantita = conta.getColumn(0).getInt64() > 0 && coperte > 0 ? coperte : attuale;

  SQLite::Statement via(db,
                        "UPDATE movimenti SET deleted_at = ?, updated_at = ? WHERE possesso_id = ? AND acquisto_id = ? "
                        "AND tipo = 'acquisto' AND deleted_at IS NULL");
  via.bind(1, ts);
  via.bind(2, ts);
  via.bind(3, possesso_id);
  via.bind(4, aid);
  via.exec();

  // An empty or zero price books nothing: the old movements are gone by now and the item adds
  // nothing to the total.
  if (prezzo_unit && *prezzo_unit != 0 && quantita > 0) {
    const auto ordine = acquisto(db, aid);
    bilancio::registra_acquisto(db, possesso_id, prezzo_unit, quantita,
                                {.data = ordine ? std::optional(ordine->data) : std::nullopt,
                                 .controparte = ordine ? ordine->venditore : std::nullopt,
                                 .acquisto_id = aid});
  }
  ricalcola_totale(db, aid);
  t.commit();
}

// Lists live orders, newest date first, with ties broken by creation time. In SQLite a negative
// limit means no limit, and zero gives an empty list.
std::vector<Ordine> elenco(Db& db, long long limite) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_ORDINE +
                              " FROM acquisti WHERE deleted_at IS NULL ORDER BY data DESC, created_at DESC LIMIT ?");
  q.bind(1, static_cast<int64_t>(limite));
  std::vector<Ordine> r;
  while (q.executeStep()) r.push_back(leggi_ordine(q));
  return r;
}

// Finds deleted orders as well, unlike elenco; callers that care must check deleted_at.
std::optional<Ordine> acquisto(Db& db, const std::string& aid) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_ORDINE + " FROM acquisti WHERE id = ?");
  q.bind(1, aid);
  if (!q.executeStep()) return std::nullopt;
  return leggi_ordine(q);
}

std::vector<Articolo> articoli(Db& db, const std::string& aid) {
  // The type test sits in the join conditions, not in WHERE, so an item whose card or product is
  // not found still appears, only without those details. At most one of the two joins can match a
  // row, which lets COALESCE pick the expansion from either. The rowid settles the order of items
  // created at the same instant.
  SQLite::Statement q(db,
                      "SELECT po.id, po.oggetto_tipo, po.oggetto_id, po.quantita, po.prezzo_pagato, po.variante, "
                      "po.condizione, po.lingua, po.stato, po.costo_stimato, ca.nome_it, ca.nome_en, pr.nome_it, "
                      "pr.nome_en, ca.numero, es.nome_it, es.nome_en "
                      "FROM possessi po "
                      "LEFT JOIN carte ca ON po.oggetto_tipo = 'carta' AND ca.id = po.oggetto_id "
                      "LEFT JOIN prodotti pr ON po.oggetto_tipo = 'prodotto' AND pr.id = po.oggetto_id "
                      "LEFT JOIN espansioni es ON es.id = COALESCE(ca.espansione_id, pr.espansione_id) "
                      "WHERE po.acquisto_id = ? AND po.deleted_at IS NULL ORDER BY po.created_at, po.rowid");
  q.bind(1, aid);
  std::vector<Articolo> r;
  while (q.executeStep()) {
    Articolo a;
    a.possesso_id = q.getColumn(0).getString();
    a.oggetto_tipo = q.getColumn(1).getString();
    a.oggetto_id = q.getColumn(2).getString();
    a.quantita = q.getColumn(3).isNull() ? 0 : q.getColumn(3).getInt64();
    a.prezzo_pagato = reale_o(q.getColumn(4));
    a.variante = testo_o(q.getColumn(5));
    a.condizione = testo_o(q.getColumn(6));
    a.lingua = testo_o(q.getColumn(7));
    a.stato = testo_o(q.getColumn(8));
    a.costo_stimato = !q.getColumn(9).isNull() && q.getColumn(9).getInt64() != 0;
    // The Italian name is preferred to the English one, for cards and products alike.
    a.nome = oppure(
        {testo_o(q.getColumn(10)), testo_o(q.getColumn(11)), testo_o(q.getColumn(12)), testo_o(q.getColumn(13))});
    a.numero = testo_o(q.getColumn(14));
    a.espansione = oppure({testo_o(q.getColumn(15)), testo_o(q.getColumn(16))});
    r.push_back(std::move(a));
  }
  return r;
}

// Sums the live 'acquisto' movements with the sign turned: -30.00 and -12.50 give 42.50. Shipping
// is of type 'spesa' and stays out. It overwrites a total entered by hand, and opens no
// transaction of its own, so callers run it inside theirs.
double ricalcola_totale(Db& db, const std::string& aid) {
  SQLite::Statement s(db,
                      "SELECT SUM(-importo) FROM movimenti WHERE acquisto_id = ? AND tipo = 'acquisto' "
                      "AND deleted_at IS NULL");
  s.bind(1, aid);
  s.executeStep();
  // SUM over no rows is NULL, so an order with no purchase movements left gets a total of 0.
  const double totale = s.getColumn(0).isNull() ? 0.0 : s.getColumn(0).getDouble();
  SQLite::Statement u(db, "UPDATE acquisti SET totale = ?, updated_at = ? WHERE id = ?");
  u.bind(1, round2(totale));
  u.bind(2, core::db::now_iso());
  u.bind(3, aid);
  u.exec();
  // The returned sum is not rounded; the stored one is.
  return totale;
}

}  // namespace core::acquisti
