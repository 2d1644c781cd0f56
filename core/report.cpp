/*
 * Builds the money reports from the database: monthly sums, gain per copy, product openings with
 * the cards found in them, a merged timeline, and an explanation of the overall result. aperture
 * joins each opening with the cards that carte_trovate values in one batch, and both timeline and
 * spiegazione reuse it. spiegazione also takes its rows from dettaglio_articoli and adds a
 * balancing entry, so that its parts add up to the figure of riepilogo. Unknown prices count as 0
 * in totals, while the optional fields stay empty.
 */
#include "core/report.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/collezione.h"
#include "core/numeri.h"
#include "core/prezzi_interno.h"
#include "core/ripiego.h"
#include "core/sql.h"

namespace core::bilancio {

namespace {

using core::sql::intero_o;
using core::sql::reale_o;
using core::sql::testo_o;

using core::numeri::round2;
using core::ripiego::oppure;

// The label of a code only when the table has it.
template <std::size_t N>
std::optional<std::string> voce_di(const std::array<Voce, N>& tabella, const std::optional<std::string>& codice) {
  // A missing or unknown code gives nullopt rather than the code itself, which lets timeline fall
  // through to its fixed title.
  if (!codice) return std::nullopt;
  for (const auto& [c, l] : tabella)
    if (c == *codice) return std::string(l);
  return std::nullopt;
}

std::string intero_testo(long long n) { return core::numeri::testo(n); }

// Openings of products still in the catalogue, newest first; the copy row may be deleted.
constexpr const char* SQL_APERTURE =
    "SELECT m.id, m.data, m.possesso_id, m.quantita, po.prezzo_pagato, pr.nome_it, pr.nome_en, pr.img_url, "
    "pr.img_url_alt FROM movimenti m "
    "JOIN possessi po ON po.id = m.possesso_id "
    "JOIN prodotti pr ON po.oggetto_tipo = 'prodotto' AND pr.id = po.oggetto_id "
    "WHERE m.deleted_at IS NULL AND m.tipo = 'apertura' "
    "ORDER BY m.data DESC, m.created_at DESC";

// The cards found in every live opening, by opening id, most valuable first: one read of the
// copy rows and one batch of values, whatever the number of openings.
std::unordered_map<std::string, std::vector<CartaTrovata>> carte_trovate(Db& db, const std::string& fonte) {
  // One condition serves both the valuation and the query below, so the values and the rows are
  // chosen by the same rule. It relies on possessi having the alias p.
  constexpr const char* TROVATE = "p.apertura_id IS NOT NULL AND p.deleted_at IS NULL";
  std::unordered_map<std::string, std::optional<double>> valori;
  for (auto& c : prezzi::interno::valuta_copie(db, TROVATE, {}, fonte)) valori.emplace(std::move(c.id), c.valore);
  SQLite::Statement q(db,
                      "SELECT p.id, p.oggetto_tipo, p.oggetto_id, p.quantita, p.variante, p.apertura_id, "
                      "ca.nome_it, ca.nome_en, ca.nome_locale, ca.numero, ca.rarita, "
                      "es.nome_it, es.nome_en, es.codice FROM possessi p "
                      "LEFT JOIN carte ca ON p.oggetto_tipo = 'carta' AND ca.id = p.oggetto_id "
                      "LEFT JOIN espansioni es ON es.id = ca.espansione_id "
                      "WHERE " +
                          std::string(TROVATE) + " ORDER BY p.rowid");
  std::unordered_map<std::string, std::vector<CartaTrovata>> r;
  while (q.executeStep()) {
    CartaTrovata c;
    c.possesso_id = q.getColumn(0).getString();
    c.tipo = q.getColumn(1).getString();
    c.id = q.getColumn(2).getString();
    c.quantita = intero_o(q.getColumn(3)).value_or(0);
    c.variante = testo_o(q.getColumn(4));
    // The joins are outer joins, so a copy that is not a card, or whose card row is gone, still
    // appears. All its names are then null and the object id stands in.
    c.nome = oppure({testo_o(q.getColumn(6)), testo_o(q.getColumn(7)), testo_o(q.getColumn(8))}, c.id);
    c.numero = testo_o(q.getColumn(9));
    c.rarita = testo_o(q.getColumn(10));
    c.espansione = oppure({testo_o(q.getColumn(11)), testo_o(q.getColumn(12))});
    c.codice = testo_o(q.getColumn(13));
    if (const auto it = valori.find(c.possesso_id); it != valori.end()) c.valore = it->second;
    // A copy without a value adds 0 here but keeps valore empty, so unknown can still be told from
    // worthless. A value of 2.50 with quantity 3 gives 7.50.
    c.valore_tot = round2(c.valore.value_or(0.0) * static_cast<double>(c.quantita));
    r[q.getColumn(5).getString()].push_back(std::move(c));
  }
  for (auto& [id, carte] : r)
    std::stable_sort(carte.begin(), carte.end(), [](const CartaTrovata& a, const CartaTrovata& b) {
      // The order follows the value of one piece, not valore_tot: one card at 5 comes before four
      // at 2. Equal values keep the rowid order of the query, and unvalued cards rank as 0.
      return a.valore.value_or(0.0) > b.valore.value_or(0.0);
    });
  return r;
}

// Free-form types prefer their own description, and a type not listed here shows its code. The
// object name and quantity follow: a sale of 2 pieces of X reads "Vendita · X ×2". An absent or
// zero quantity is left out, but 1 is shown.
std::string titolo_movimento(const Movimento& m) {
  std::string t;
  if (m.tipo == "vendita")
    t = "Vendita";
  else if (m.tipo == "acquisto")
    t = "Acquisto";
  else if (m.tipo == "scambio")
    t = "Scambio";
  else if (m.tipo == "budget")
    t = oppure({m.descrizione}, "Budget");
  else if (m.tipo == "spesa")
    t = oppure({m.descrizione}, "Spesa");
  else if (m.tipo == "altro")
    t = oppure({m.descrizione}, "Movimento");
  else
    t = m.tipo;
  if (!ripiego::vuoto(m.oggetto_nome)) {
    t += " · " + *m.oggetto_nome;
    if (m.quantita && *m.quantita != 0) t += " ×" + intero_testo(*m.quantita);
  }
  return t;
}

}  // namespace

// The first seven characters of a date such as 2024-05-17 give the month 2024-05. Outgoings are
// returned as positive amounts. Positive budget entries are not income, though negative ones still
// count as outgoings. COALESCE is needed because NULL <> 'budget' is not true in SQL and would
// drop untyped income. A month without movements has no entry.
std::vector<Mese> serie_mensile(Db& db) {
  SQLite::Statement q(db,
                      "SELECT substr(data, 1, 7) AS mese, "
                      "SUM(CASE WHEN importo < 0 THEN -importo ELSE 0 END), "
                      "SUM(CASE WHEN importo > 0 AND COALESCE(tipo, '') <> 'budget' THEN importo ELSE 0 END) "
                      "FROM movimenti WHERE deleted_at IS NULL AND data IS NOT NULL GROUP BY mese ORDER BY mese");
  std::vector<Mese> r;
  while (q.executeStep())
    r.push_back({q.getColumn(0).getString(), round2(q.getColumn(1).getDouble()), round2(q.getColumn(2).getDouble())});
  return r;
}

std::vector<DettaglioArticolo> dettaglio_articoli(Db& db, const std::string& fonte, bool solo_con_prezzo) {
  std::vector<DettaglioArticolo> r;
  for (const auto& c : collezione::elenco(db, {.ordina = "nome"})) {
    if (solo_con_prezzo && (!c.prezzo_pagato || *c.prezzo_pagato == 0)) continue;
    DettaglioArticolo d;
    d.possesso_id = c.possesso_id;
    d.nome = c.nome;
    d.espansione = c.espansione;
    d.numero = c.numero;
    d.tipo = c.oggetto_tipo;
    d.origine = c.origine;
    d.quantita = c.quantita;
    d.pagato = c.prezzo_pagato;
    d.valore = prezzi::valore_possesso(db, collezione::come_riga(c), fonte);
    // Differences need both prices, otherwise they stay empty. Paid 4, worth 5, quantity 3 gives
    // diff 1, diff_tot 3 and pct 25. With a paid price of 0 only pct stays empty, which avoids a
    // division by zero. Nothing is rounded here; spiegazione rounds its own rows.
    if (d.valore && d.pagato) {
      d.diff = *d.valore - *d.pagato;
      d.diff_tot = *d.diff * static_cast<double>(d.quantita);
      if (*d.pagato != 0) d.pct = *d.diff / *d.pagato * 100;
    }
    r.push_back(std::move(d));
  }
  return r;
}

std::vector<Apertura> aperture(Db& db, const std::string& fonte) {
  // Columns are read by position, here and in aperture_recenti, so a change to the select list of
  // SQL_APERTURE must keep both readers in step.
  SQLite::Statement q(db, SQL_APERTURE);
  std::vector<Apertura> r;
  while (q.executeStep()) {
    Apertura a;
    a.apertura_id = q.getColumn(0).getString();
    a.data = q.getColumn(1).getString();
    a.possesso_id = q.getColumn(2).getString();
    a.aperte = intero_o(q.getColumn(3)).value_or(0);
    a.prezzo_unit = reale_o(q.getColumn(4));
    a.nome = oppure({testo_o(q.getColumn(5)), testo_o(q.getColumn(6))});
    a.img_url = oppure({testo_o(q.getColumn(7)), testo_o(q.getColumn(8))});
    // The paid price is per piece, so 2 opened at 5.00 cost 10.00. An unknown price makes the cost
    // 0 while prezzo_unit stays empty.
    a.costo = round2(a.prezzo_unit.value_or(0.0) * static_cast<double>(a.aperte));
    r.push_back(std::move(a));
  }
  // Without openings there is nothing to attach cards to, so the valuation of the copies is
  // skipped.
  if (r.empty()) return r;
  auto trovate = carte_trovate(db, fonte);
  for (auto& a : r) {
    if (auto it = trovate.find(a.apertura_id); it != trovate.end()) a.carte_lista = std::move(it->second);
    double valore = 0;
    for (const auto& c : a.carte_lista) {
      a.carte = core::numeri::somma_limitata(a.carte, c.quantita);
      valore += c.valore_tot;
    }
    // The value is the sum of card totals that are already rounded. Against a cost of 10.00, cards
    // of 7.50 and 1.20 give valore 8.70 and resa -1.30. An opening with no recorded cards has
    // value 0 and loses its full cost.
    a.valore = round2(valore);
    a.resa = round2(a.valore - a.costo);
  }
  return r;
}

std::vector<AperturaRecente> aperture_recenti(Db& db, long long limite) {
  // The limit goes after the ORDER BY of the shared query, so the newest openings are kept. SQLite
  // reads a negative LIMIT as no limit. No card is valued here, which keeps this cheaper than
  // aperture, and an unknown quantity stays empty instead of becoming 0.
  SQLite::Statement q(db, std::string(SQL_APERTURE) + " LIMIT ?");
  q.bind(1, static_cast<int64_t>(limite));
  std::vector<AperturaRecente> r;
  while (q.executeStep())
    r.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), intero_o(q.getColumn(3)),
                 oppure({testo_o(q.getColumn(5)), testo_o(q.getColumn(6))}), q.getColumn(2).getString()});
  return r;
}

std::vector<Evento> timeline(Db& db, const std::string& fonte, long long limite) {
  std::vector<Evento> eventi;

  for (const auto& o : acquisti::elenco(db, limite)) {
    Evento e;
    e.tipo = "acquisto";
    e.id = o.id;
    e.data = o.data;
    e.ordine = true;
    e.articoli = acquisti::articoli(db, o.id);
    // Lines sold or taken out lower the first sum; the stored total keeps what was paid.
    double merce = 0;
    for (const auto& a : e.articoli) merce += a.prezzo_pagato.value_or(0.0) * static_cast<double>(a.quantita);
    // The larger of the two sums wins. If the remaining lines give 30 and the stored total is 50,
    // with 5 for shipping, importo becomes -55; the minus sign marks money going out.
    merce = std::max(merce, o.totale);
    e.titolo = oppure({o.venditore, voce_di(acquisti::CANALI, o.canale)}, "Acquisto");
    // This counts order lines, not pieces: one line with quantity 4 reads "1 articoli".
    e.sottotitolo = intero_testo(static_cast<long long>(e.articoli.size())) + " articoli";
    if (!ripiego::vuoto(o.canale)) e.sottotitolo += " · " + std::string(etichetta(acquisti::CANALI, *o.canale));
    e.importo = round2(-(merce + o.spedizione.value_or(0.0)));
    e.spedizione = o.spedizione;
    e.stato = o.stato;
    e.tracking = o.tracking;
    e.corriere = o.corriere;
    e.url_tracking = acquisti::url_tracking(o.corriere, o.tracking);
    e.note = o.note;
    eventi.push_back(std::move(e));
  }

  for (auto& a : aperture(db, fonte)) {
    Evento e;
    e.tipo = "apertura";
    e.id = a.apertura_id;
    e.data = a.data;
    e.titolo = "Hai aperto " + intero_testo(a.aperte) + " × " + a.nome.value_or("");
    e.sottotitolo = intero_testo(a.carte) + " carte trovate";
    // An opening fills costo, valore and resa and leaves importo untouched, because its money was
    // spent when the product was bought.
    e.costo = a.costo;
    e.valore = a.valore;
    e.resa = a.resa;
    e.carte = std::move(a.carte_lista);
    e.possesso_id = a.possesso_id;
    eventi.push_back(std::move(e));
  }

  for (const auto& m : movimenti(db, std::nullopt, limite)) {
    // An order carries its own movements; an opening has its own event.
    if (m.tipo == "apertura" || !ripiego::vuoto(m.acquisto_id)) continue;
    Evento e;
    e.tipo = m.tipo;
    e.id = m.id;
    e.data = m.data;
    e.titolo = titolo_movimento(m);
    for (const auto& parte : {m.controparte, m.note}) {
      if (ripiego::vuoto(parte)) continue;
      // The separator is added only after a first part, so a movement with a note alone does not
      // start with a dot.
      if (!e.sottotitolo.empty()) e.sottotitolo += " · ";
      e.sottotitolo += *parte;
    }
    e.importo = m.importo;
    e.possesso_id = m.possesso_id;
    e.scambio_id = m.scambio_id;
    eventi.push_back(std::move(e));
  }

  // Dates are compared as text, which puts the newest first for year-first dates. On equal dates
  // the stable sort keeps the order of insertion: orders, then openings, then other movements.
  std::stable_sort(eventi.begin(), eventi.end(), [](const Evento& a, const Evento& b) { return a.data > b.data; });
  // The cut comes after the merge, because the three sources together can exceed the limit and the
  // openings are read without one. A negative limit is clamped to 0 before the cast, which would
  // otherwise turn it into a huge size.
  if (static_cast<long long>(eventi.size()) > limite) eventi.resize(static_cast<size_t>(std::max(0LL, limite)));
  return eventi;
}

Spiegazione spiegazione(Db& db, const std::string& fonte) {
  Spiegazione s;
  s.riepilogo = riepilogo(db, fonte);

  for (const auto& d : dettaglio_articoli(db, fonte)) {
    // Pulled cards are counted inside their opening.
    if (!d.pagato || d.origine == std::optional<std::string>("sbustato")) continue;
    const double q = static_cast<double>(d.quantita);
    RigaSpiegazione r;
    r.nome = d.nome + (ripiego::vuoto(d.numero) ? "" : " " + *d.numero);
    r.set = d.espansione.value_or("");
    r.quantita = d.quantita;
    r.pagato = round2(*d.pagato * q);
    r.valore = round2(d.valore.value_or(0.0) * q);
    // A copy with no value shows as a full loss: paid 4 each with quantity 2 gives pagato 8,
    // valore 0 and diff -8. The difference is rounded once from the unrounded prices, not taken
    // from the two rounded amounts.
    r.diff = round2((d.valore.value_or(0.0) - *d.pagato) * q);
    // Any origin other than a purchase, including none, marks the paid price as an estimate.
    r.nota = d.origine == std::optional<std::string>("acquisto") ? "" : "stima";
    s.righe.push_back(std::move(r));
  }
  for (const auto& a : aperture(db, fonte)) {
    // Openings share the row type of the copies: the set field carries the count of cards found
    // and the quantity is the number opened.
    s.righe.push_back({"Apertura " + intero_testo(a.aperte) + " × " + a.nome.value_or(""),
                       intero_testo(a.carte) + " carte trovate", a.aperte, a.costo, a.valore, a.resa, "apertura"});
  }
  std::stable_sort(s.righe.begin(), s.righe.end(),
                   [](const RigaSpiegazione& a, const RigaSpiegazione& b) { return a.diff > b.diff; });

  for (const auto& m : movimenti(db)) {
    // These are the movements whose money is not in the rows above. A purchase tied to a copy is
    // left out because the paid price of copies belongs to the rows, and counting it again would
    // double the cost. Openings and budget entries are left out as well.
    const bool contante = m.tipo == "spesa" || m.tipo == "vendita" || m.tipo == "scambio" || m.tipo == "altro" ||
                          (m.tipo == "acquisto" && ripiego::vuoto(m.possesso_id));
    if (!contante) continue;
    std::string voce = oppure({m.descrizione}, etichetta(TIPI, m.tipo));
    if (!ripiego::vuoto(m.controparte)) voce += " · " + *m.controparte;
    s.altre.emplace_back(std::move(voce), m.importo);
  }

  double pagato = 0, valore = 0, altre = 0;
  for (const auto& r : s.righe) {
    pagato += r.pagato;
    valore += r.valore;
  }
  for (const auto& [voce, importo] : s.altre) altre += importo;
  // What the rows and the other entries do not explain becomes one balancing entry. With andamento
  // 12.00, valore 50, pagato 45 and altre 6.50, residuo is 0.50; altre becomes 7.00, and 5.00 +
  // 7.00 gives 12.00 again. A remainder below one cent gets no entry.
  const double residuo = round2(s.riepilogo.andamento() - (valore - pagato) - altre);
  if (std::abs(residuo) >= 0.01) {
    s.altre.emplace_back(VOCE_CONGUAGLIO, residuo);
    altre += residuo;
  }
  s.tot_pagato = round2(pagato);
  s.tot_valore = round2(valore);
  // Taken from the rounded totals, so the gain matches the two figures returned beside it.
  s.guadagno_carte = round2(s.tot_valore - s.tot_pagato);
  s.altre_tot = round2(altre);
  return s;
}

}  // namespace core::bilancio
