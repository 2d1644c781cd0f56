/*
 * Keeps the money side of the collection as signed rows in movimenti, where purchases are
 * negative, and computes the summary figures from them. Every new movement goes through
 * Registratore::registra, which rounds the amount and fills in the date and timestamps. Selling
 * and opening also take copies out of possessi, and do so in one transaction with their movement,
 * so quantities and movements cannot drift apart. Deleting a movement only sets deleted_at, and
 * the sums and lists skip such rows. `riepilogo` gathers the stored sums and the current values of
 * the copies into a Riepilogo, whose methods derive the balances.
 */
#include "core/bilancio.h"

#include <unordered_map>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/prezzi.h"
#include "core/ripiego.h"
#include "core/sql.h"

namespace core::bilancio {

namespace {

using core::ripiego::o_nulla;
using core::sql::intero_o;
using core::sql::lega;
using core::sql::reale_o;
using core::sql::testo_o;

using core::numeri::round2;

// Takes q of the `tenute` copies out of a copy row; the last ones leave it with quantity 0 and
// the closing columns given (a fixed SQL text of this file, never outside input).
void togli_copie(Db& db, const std::string& possesso_id, long long tenute, long long q, const char* chiusura,
                 const std::string& ts) {
  // The callers cap q at `tenute`. Taking 2 of 5 leaves 3 with the row's state untouched; taking 5
  // of 5 closes the row, which stays in the table so that its movements still point at something.
  if (tenute - q <= 0) {
    SQLite::Statement u(db,
                        std::string("UPDATE possessi SET quantita = 0, ") + chiusura + ", updated_at = ? WHERE id = ?");
    u.bind(1, ts);
    u.bind(2, possesso_id);
    u.exec();
  } else {
    SQLite::Statement u(db, "UPDATE possessi SET quantita = quantita - ?, updated_at = ? WHERE id = ?");
    u.bind(1, static_cast<int64_t>(q));
    u.bind(2, ts);
    u.bind(3, possesso_id);
    u.exec();
  }
}

// SUM over no rows returns one row holding NULL, which is read here as 0.
double somma(Db& db, const char* sql) {
  SQLite::Statement q(db, sql);
  return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getDouble() : 0.0;
}

// Called before the transaction opens, so a quantity of 0 or less is refused with nothing touched.
void richiedi_quantita(long long quantita) {
  if (quantita < 1) throw Errore("La quantità deve essere almeno 1 (indicata: " + std::to_string(quantita) + ").");
}

}  // namespace

// `speso` is a positive figure and `scambi` carries its own sign. With a budget of 500, 120 spent,
// 30 earned and -10 from trades, the cash is 400.
double Riepilogo::cassa() const { return round2(budget - speso + incassato + scambi); }

// The value of the collection less the net money put into it: with a value of 300 and the figures
// above, 300 - (120 - 30 + 10) = 200.
double Riepilogo::saldo() const { return round2(valore_collezione - (speso - incassato - scambi)); }

// Equals the budget plus `saldo`, up to rounding: 400 + 300 = 700, as is 500 + 200.
double Riepilogo::patrimonio() const { return round2(cassa() + valore_collezione); }

// Sets the value of the copies with a known cost against the money spent on them. Copies not
// bought through a purchase have a cost that is not in `speso`, so it is taken off separately.
// With 200 of such value, 20 of outside cost and 100 of net spending the result is 80.
double Riepilogo::andamento() const {
  double a = valore_con_costo - costo_fuori_bilancio - (speso - incassato - scambi);
  // Copies without a cost enter only when a starting value exists to compare them with: out of a
  // total value of 300, 100 has no cost, and against a start of 60 this adds 40.
  if (valore_partenza) a += valore_collezione - valore_con_costo - *valore_partenza;
  return round2(a);
}

std::string oggi() { return core::db::now_iso().substr(0, 10); }

// Prepares the INSERT once, so that one Registratore can book many movements without parsing the
// SQL again.
Registratore::Registratore(Db& db)
    : q_(db,
         "INSERT INTO movimenti (id, data, tipo, importo, descrizione, controparte, possesso_id, scambio_id, quantita, "
         "note, acquisto_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") {}

std::string Registratore::registra(const std::string& tipo, double importo, const OpzioniMovimento& o) {
  // A caller that changes a copy row in the same step passes its own timestamp, so the row and the
  // movement carry the same one.
  const std::string ts = o.ts.empty() ? core::db::now_iso() : o.ts;
  const std::string id = core::db::new_id();
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and a reset
  // alone keeps the old values; both calls are needed before the statement is reused.
  q_.reset();
  q_.clearBindings();
  q_.bind(1, id);
  // An empty date counts as none and becomes the day of the timestamp.
  q_.bind(2, o_nulla(o.data).value_or(ts.substr(0, 10)));
  q_.bind(3, tipo);
  q_.bind(4, round2(importo));
  lega(q_, 5, o.descrizione);
  lega(q_, 6, o.controparte);
  // Empty ids are stored as null, so that no movement points at a row with an empty id; the
  // description and the counterparty are written as given.
  lega(q_, 7, o_nulla(o.possesso_id));
  lega(q_, 8, o_nulla(o.scambio_id));
  lega(q_, 9, o.quantita);
  lega(q_, 10, o.note);
  lega(q_, 11, o_nulla(o.acquisto_id));
  q_.bind(12, ts);
  q_.bind(13, ts);
  q_.exec();
  return id;
}

std::optional<std::string> Registratore::registra_acquisto(const std::string& possesso_id,
                                                           std::optional<double> prezzo_unit, long long quantita,
                                                           const OpzioniAcquisto& o) {
  // A copy that cost nothing, or whose price is unknown, gets no movement, and the caller receives
  // no id.
  if (!prezzo_unit || *prezzo_unit <= 0) return std::nullopt;
  // The price is per copy and the sign is turned here: 3 copies at 2.50 are booked as -7.50.
  return registra("acquisto", -(*prezzo_unit * static_cast<double>(quantita)),
                  {.data = o.data,
                   .descrizione = "Acquisto",
                   .controparte = o.controparte,
                   .possesso_id = possesso_id,
                   .quantita = quantita,
                   .acquisto_id = o.acquisto_id});
}

// Prepares a statement for this one movement; code that books many should keep a Registratore.
std::string registra(Db& db, const std::string& tipo, double importo, const OpzioniMovimento& o) {
  return Registratore(db).registra(tipo, importo, o);
}

void elimina(Db& db, const std::string& movimento_id) {
  const std::string ts = core::db::now_iso();
  // The condition on deleted_at keeps the time of the first deletion when the call is repeated.
  // Only the movement changes: the copies of a sale or an opening do not come back, which for
  // openings is the work of annulla_apertura.
  SQLite::Statement q(db, "UPDATE movimenti SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL");
  q.bind(1, ts);
  q.bind(2, ts);
  q.bind(3, movimento_id);
  q.exec();
}

std::vector<Movimento> movimenti(Db& db, const std::optional<std::string>& tipo, long long limite) {
  const bool filtra = tipo && !tipo->empty();
  // The name comes from v_collezione, which lists only held copies, so a movement whose copy was
  // sold, opened or deleted is still returned, but without a name.
  SQLite::Statement q(db, std::string("SELECT m.id, m.data, m.tipo, m.importo, m.descrizione, m.controparte, "
                                      "m.possesso_id, m.scambio_id, m.quantita, m.note, m.acquisto_id, "
                                      "m.created_at, m.updated_at, m.deleted_at, "
                                      "(SELECT v.nome FROM v_collezione v WHERE v.possesso_id = m.possesso_id) "
                                      "FROM movimenti m WHERE m.deleted_at IS NULL") +
                              (filtra ? " AND m.tipo = ?" : "") + " ORDER BY m.data DESC, m.created_at DESC LIMIT ?");
  // The position of the limit depends on the filter: with a type it is the second parameter,
  // without one the first.
  int i = 1;
  if (filtra) q.bind(i++, *tipo);
  q.bind(i, static_cast<int64_t>(limite));
  std::vector<Movimento> out;
  while (q.executeStep()) {
    Movimento m;
    m.id = q.getColumn(0).getString();
    m.data = q.getColumn(1).getString();
    m.tipo = q.getColumn(2).getString();
    m.importo = q.getColumn(3).getDouble();
    m.descrizione = testo_o(q.getColumn(4));
    m.controparte = testo_o(q.getColumn(5));
    m.possesso_id = testo_o(q.getColumn(6));
    m.scambio_id = testo_o(q.getColumn(7));
    m.quantita = intero_o(q.getColumn(8));
    m.note = testo_o(q.getColumn(9));
    m.acquisto_id = testo_o(q.getColumn(10));
    m.created_at = q.getColumn(11).getString();
    m.updated_at = q.getColumn(12).getString();
    m.deleted_at = testo_o(q.getColumn(13));
    m.oggetto_nome = testo_o(q.getColumn(14));
    out.push_back(std::move(m));
  }
  return out;
}

// The two figures treat a missing value differently: no budget leaves the stored one as it is,
// while no collection value clears the stored one.
void imposta_partenza(Db& db, std::optional<double> budget, std::optional<double> valore_collezione,
                      const std::optional<std::string>& data) {
  const std::string giorno = o_nulla(data).value_or(oggi());
  // The old starting budget is retired and the new one booked in one transaction; a failure
  // between the two would otherwise leave none.
  core::db::in_transazione(db, [&] {
    if (budget) {
      const std::string ts = core::db::now_iso();
      SQLite::Statement q(db,
                          "UPDATE movimenti SET deleted_at = ?, updated_at = ? "
                          "WHERE tipo = 'budget' AND descrizione = ? AND deleted_at IS NULL");
      q.bind(1, ts);
      q.bind(2, ts);
      q.bind(3, DESCRIZIONE_BUDGET_INIZIALE);
      q.exec();
      registra(db, "budget", *budget, {.data = giorno, .descrizione = DESCRIZIONE_BUDGET_INIZIALE});
    }
    // The empty text stands for no starting value, and `riepilogo` reads it back that way.
    core::db::set_meta(db, "valore_partenza",
                       valore_collezione ? core::numeri::testo(round2(*valore_collezione)) : std::string());
    core::db::set_meta(db, "data_partenza", giorno);
  });
}

double valore_senza_costo(Db& db, const std::string& fonte) {
  // The held copies without a price paid, valued in one batch and added up in the view's order.
  SQLite::Statement q(db, "SELECT possesso_id, quantita FROM v_collezione WHERE prezzo_pagato IS NULL");
  std::vector<std::pair<std::string, long long>> copie;
  std::vector<std::string> ids;
  while (q.executeStep()) {
    copie.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
    ids.push_back(copie.back().first);
  }
  std::unordered_map<std::string, std::optional<double>> valori;
  for (auto& c : prezzi::valori_possesso(db, ids, {.fonte = fonte})) valori.emplace(std::move(c.id), c.valore);
  double totale = 0;
  for (const auto& [id, quantita] : copie) {
    const auto it = valori.find(id);
    // A copy that has no value, or is absent from the batch, adds 0.
    totale += (it != valori.end() ? it->second.value_or(0.0) : 0.0) * static_cast<double>(quantita);
  }
  return round2(totale);
}

// Adds a movement and leaves earlier ones in place. `riepilogo` sums them, so 500 followed by 100
// makes a budget of 600, and a negative amount lowers it.
std::string imposta_budget(Db& db, double importo, const std::optional<std::string>& data,
                           const std::optional<std::string>& note) {
  return registra(db, "budget", importo, {.data = data, .descrizione = "Budget", .note = note});
}

std::optional<std::string> registra_acquisto(Db& db, const std::string& possesso_id, std::optional<double> prezzo_unit,
                                             long long quantita, const OpzioniAcquisto& o) {
  // The same test as in the method, made early to avoid preparing an INSERT that would not run.
  if (!prezzo_unit || *prezzo_unit <= 0) return std::nullopt;
  return Registratore(db).registra_acquisto(possesso_id, prezzo_unit, quantita, o);
}

std::string vendi(Db& db, const std::string& possesso_id, double prezzo_unit, const OpzioniVendita& o) {
  richiedi_quantita(o.quantita);
  return core::db::in_transazione(db, [&] {
    SQLite::Statement leggi(db, "SELECT quantita FROM possessi WHERE id = ?");
    leggi.bind(1, possesso_id);
    if (!leggi.executeStep()) throw Errore("possesso inesistente");
    const long long tenute = leggi.getColumn(0).getInt64();
    // Asking for more than is held sells what is there: 5 requested with 3 held at 10.00 and 4.00
    // of expenses books 3 × 10 - 4 = 26. The expenses are for the whole sale, not per copy.
    const long long q = std::min(o.quantita, tenute);
    const std::string ts = core::db::now_iso();
    togli_copie(db, possesso_id, tenute, q, "stato = 'venduto', in_vendita = 0", ts);
    return registra(db, "vendita", prezzo_unit * static_cast<double>(q) - o.spese,
                    {.data = o.data,
                     .descrizione = "Vendita",
                     .controparte = o.controparte,
                     .possesso_id = possesso_id,
                     .quantita = q,
                     .ts = ts});
  });
}

std::string apri_sigillato(Db& db, const std::string& possesso_id, long long quantita,
                           const std::optional<std::string>& data) {
  richiedi_quantita(quantita);
  return core::db::in_transazione(db, [&] {
    SQLite::Statement leggi(db, "SELECT quantita, oggetto_tipo FROM possessi WHERE id = ?");
    leggi.bind(1, possesso_id);
    // The row has to be fetched before its type is read, so the order of the two tests matters. An
    // unknown id gives the same error as a row that is not a product.
    if (!leggi.executeStep() || leggi.getColumn(1).getString() != "prodotto")
      throw Errore("non è un prodotto sigillato");
    const long long tenute = leggi.getColumn(0).getInt64();
    const long long q = std::min(quantita, tenute);
    const std::string ts = core::db::now_iso();
    togli_copie(db, possesso_id, tenute, q, "stato = 'aperto'", ts);
    // The amount is 0 because the purchase was already booked; the movement exists for its
    // quantity, which annulla_apertura puts back, and for its id, which possessi.apertura_id
    // refers to.
    return registra(
        db, "apertura", 0.0,
        {.data = data, .descrizione = "Apertura sigillato", .possesso_id = possesso_id, .quantita = q, .ts = ts});
  });
}

void annulla_apertura(Db& db, const std::string& apertura_id) {
  core::db::in_transazione(db, [&] {
    SQLite::Statement leggi(db,
                            "SELECT possesso_id, quantita FROM movimenti "
                            "WHERE id = ? AND tipo = 'apertura' AND deleted_at IS NULL");
    leggi.bind(1, apertura_id);
    // An opening already undone no longer matches, so a second call ends here instead of adding
    // the copies again.
    if (!leggi.executeStep()) return;
    const auto possesso_id = testo_o(leggi.getColumn(0));
    const long long q = intero_o(leggi.getColumn(1)).value_or(1);
    const std::string ts = core::db::now_iso();
    if (possesso_id) {
      // Works for both outcomes of apri_sigillato: a row closed at 0 returns to its quantity and
      // to "posseduto", and a row still holding 3 after 2 were opened goes back to 5.
      SQLite::Statement u(db,
                          "UPDATE possessi SET quantita = quantita + ?, stato = 'posseduto', updated_at = ? "
                          "WHERE id = ?");
      u.bind(1, static_cast<int64_t>(q));
      u.bind(2, ts);
      u.bind(3, *possesso_id);
      u.exec();
    }
    // The copies linked to the opening stay in the collection and only lose their link to it.
    SQLite::Statement sgancia(db, "UPDATE possessi SET apertura_id = NULL, updated_at = ? WHERE apertura_id = ?");
    sgancia.bind(1, ts);
    sgancia.bind(2, apertura_id);
    sgancia.exec();
    SQLite::Statement del(db, "UPDATE movimenti SET deleted_at = ?, updated_at = ? WHERE id = ?");
    del.bind(1, ts);
    del.bind(2, ts);
    del.bind(3, apertura_id);
    del.exec();
  });
}

Riepilogo riepilogo(Db& db, const std::string& fonte) {
  Riepilogo r;
  r.budget = round2(somma(db, "SELECT SUM(importo) FROM movimenti WHERE deleted_at IS NULL AND tipo = 'budget'"));
  // The amounts are negative, so the minus makes `speso` positive. Purchases or expenses with a
  // positive amount are left out of it.
  r.speso = round2(-somma(db,
                          "SELECT SUM(importo) FROM movimenti WHERE deleted_at IS NULL "
                          "AND tipo IN ('acquisto', 'spesa') AND importo < 0"));
  r.incassato = round2(somma(db, "SELECT SUM(importo) FROM movimenti WHERE deleted_at IS NULL AND tipo = 'vendita'"));
  r.scambi = round2(somma(db, "SELECT SUM(importo) FROM movimenti WHERE deleted_at IS NULL AND tipo = 'scambio'"));

  // Every live copy row valued in one batch, as valore_possessi does for the collection's value;
  // the held ones are looked up below (a read per copy row would cost seconds on a large store).
  std::unordered_map<std::string, std::optional<double>> valori;
  double valore_tutte = 0;
  for (auto& c : prezzi::valori_possesso(db, std::nullopt, {.fonte = fonte})) {
    if (c.valore) valore_tutte += *c.valore * static_cast<double>(c.quantita);
    valori.emplace(std::move(c.id), c.valore);
  }
  r.valore_collezione = round2(valore_tutte);
  double costo = 0, valore_con_costo = 0, fuori = 0;
  // The rows of v_collezione, read without the view's catalogue joins, which nothing here needs.
  SQLite::Statement q(db,
                      "SELECT id, quantita, prezzo_pagato, origine FROM possessi "
                      "WHERE deleted_at IS NULL AND stato = 'posseduto'");
  while (q.executeStep()) {
    const long long n = q.getColumn(1).getInt64();
    r.copie_totali = core::numeri::somma_limitata(r.copie_totali, n);
    const auto pagato = reale_o(q.getColumn(2));
    // A copy without a price counts in copie_totali and in the collection's value, but in none of
    // the cost figures; a price of 0 does count as a known cost.
    if (!pagato) continue;
    const double qd = static_cast<double>(n);
    r.copie_con_costo = core::numeri::somma_limitata(r.copie_con_costo, n);
    costo += *pagato * qd;
    // Two copies bought at 5.00 and one from a trade priced 8.00 give a cost of 18, of which 8 is
    // outside the purchases. A missing origin is treated as outside too.
    if (q.getColumn(3).isNull() || q.getColumn(3).getString() != "acquisto") fuori += *pagato * qd;
    const auto it = valori.find(q.getColumn(0).getString());
    valore_con_costo += (it != valori.end() ? it->second.value_or(0.0) : 0.0) * qd;
  }
  r.costo_collezione = round2(costo);
  r.valore_con_costo = round2(valore_con_costo);
  r.costo_fuori_bilancio = round2(fuori);

  if (const auto testo = core::db::get_meta(db, "valore_partenza"); testo && !testo->empty())
    r.valore_partenza = core::numeri::leggi_numero(*testo);
  return r;
}

}  // namespace core::bilancio
