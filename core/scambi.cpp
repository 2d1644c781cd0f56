/*
 * Keeps trades in two tables, scambi for the head and scambi_righe for the lines, and turns a
 * draft into changes of the collection and the ledger. A line gets its price when it is added,
 * typed or looked up, and valuta sums those stored figures, so a later change of the list does not
 * move a trade. Adding, changing or removing a line writes the line and stamps its trade in one
 * transaction. concludi joins the parts: it reads the lines, moves the copies, books the balance
 * and marks the trade concluso, a state that its own first check then refuses.
 */
#include "core/scambi.h"

#include <cmath>

#include "core/bilancio.h"
#include "core/collezione.h"
#include "core/errore.h"
#include "core/numeri.h"
#include "core/ripiego.h"
#include "core/sql.h"

namespace core::scambi {

namespace {

using core::sql::lega;
using core::sql::reale_o;
using core::sql::testo_o;

using core::numeri::round2;
using core::ripiego::o_nulla;

void richiedi_quantita(long long q) {
  if (q < 1)
    throw Errore("La quantità di una riga di scambio deve essere almeno 1 (indicata: " + core::numeri::testo(q) + ").");
}

// Every change of a line is a change of its trade, which is what the sync carries.
void tocca(Db& db, const std::string& scambio_id, const std::string& ts) {
  SQLite::Statement q(db, "UPDATE scambi SET updated_at = ? WHERE id = ?");
  q.bind(1, ts);
  q.bind(2, scambio_id);
  q.exec();
}

// Reads the columns by position, so the indexes here must follow the order of COLONNE_SCAMBIO. A
// null balance is read as 0.
Scambio scambio_da(SQLite::Statement& q) {
  Scambio s;
  s.id = q.getColumn(0).getString();
  s.data = q.getColumn(1).getString();
  s.controparte = testo_o(q.getColumn(2));
  s.note = testo_o(q.getColumn(3));
  s.conguaglio = reale_o(q.getColumn(4)).value_or(0.0);
  s.stato = q.getColumn(5).getString();
  s.created_at = q.getColumn(6).getString();
  s.updated_at = q.getColumn(7).getString();
  s.deleted_at = testo_o(q.getColumn(8));
  return s;
}

// Shared by scambio and elenco; a column added or moved here needs the same change in scambio_da.
constexpr const char* COLONNE_SCAMBIO =
    "id, data, controparte, note, conguaglio, stato, created_at, updated_at, deleted_at";

// The unit price of a new line without a typed price, with where it came from.
std::pair<std::optional<double>, std::optional<std::string>> prezzo_automatico(Db& db, const std::string& oggetto_tipo,
                                                                               const std::string& oggetto_id,
                                                                               const OpzioniRiga& o,
                                                                               const std::string& variante) {
  // An empty grade counts as no grade, so such a line is priced from the list.
  const auto graded = o_nulla(o.graded);
  if (!graded) {
    auto p = prezzi::valore_unitario(db, oggetto_tipo, oggetto_id, variante, o.fonte);
    // Price and source are none together, so a line without a price never names a source.
    if (!p) return {std::nullopt, std::nullopt};
    return {p, o.fonte};
  }
  // A graded line tied to a copy is valued through that copy, any other through the graded offers
  // for its grade. Both are labelled "gradate", not with the caller's source.
  std::optional<double> p;
  if (const auto pid = o_nulla(o.possesso_id)) {
    // The copy's own value: its stored grade, graded value or personal figure.
    prezzi::Riga riga = {
        {"possesso_id", *pid}, {"oggetto_tipo", oggetto_tipo}, {"oggetto_id", oggetto_id}, {"variante", variante}};
    p = prezzi::valore_possesso(db, riga, o.fonte);
  } else {
    const auto v =
        prezzi::valore_gradata(db, oggetto_tipo, oggetto_id, *graded, {.variante = variante, .fonte = o.fonte});
    // Without graded offers the ungraded list price says nothing about this slab.
    if (!v.raw) p = v.valore;
  }
  if (!p) return {std::nullopt, std::nullopt};
  return {p, std::string("gradate")};
}

bool campo_denaro(std::string_view campo) { return campo == "prezzo_unit"; }

// Binds one value with the type its column needs: money as a real to cents (12.346 is stored as
// 12.35), a quantity as an integer, text as it is and monostate as null. The cast of a quantity
// drops no fraction because controlla_quantita has already refused values such as 2.5.
void lega_valore(SQLite::Statement& q, int i, std::string_view campo, const prezzi::Valore& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    q.bind(i);
  } else if (const auto* n = std::get_if<long long>(&v)) {
    if (campo_denaro(campo))
      q.bind(i, static_cast<double>(*n));
    else
      q.bind(i, static_cast<int64_t>(*n));
  } else if (const auto* x = std::get_if<double>(&v)) {
    if (campo_denaro(campo))
      q.bind(i, round2(*x));
    else if (campo == "quantita")
      q.bind(i, static_cast<int64_t>(*x));
    else
      q.bind(i, *x);
  } else {
    q.bind(i, std::get<std::string>(v));
  }
}

// A quantity given to `aggiorna_riga` must be a whole number of at least 1.
void controlla_quantita(const prezzi::Valore& v) {
  if (const auto* n = std::get_if<long long>(&v)) return richiedi_quantita(*n);
  // A quantity may arrive as a real: 2.0 passes as 2, while 2.5 fails the test and falls to the
  // error below, as null and text do.
  if (const auto* x = std::get_if<double>(&v); x && std::trunc(*x) == *x)
    return richiedi_quantita(static_cast<long long>(*x));
  throw Errore("La quantità di una riga di scambio deve essere un numero intero di almeno 1.");
}

// None means that the line does not exist. A line whose trade id is null gives the empty text
// instead, so callers can tell the two apart.
std::optional<std::string> scambio_della_riga(Db& db, const std::string& riga_id) {
  SQLite::Statement q(db, "SELECT scambio_id FROM scambi_righe WHERE id = ?");
  q.bind(1, riga_id);
  if (!q.executeStep()) return std::nullopt;
  return testo_o(q.getColumn(0)).value_or("");
}

}  // namespace

// With 50 received, a balance of -5 and 40 given, the difference is 50 - 5 - 40 = 5.
double Valutazione::differenza() const { return round2(ricevo + conguaglio - do_); }

std::string Valutazione::verdetto() const {
  const double d = differenza();
  // The difference is weighed against what is given: 3 on 40 is 0.075, hence "Equo", while 5 on 40
  // is 0.125 and leans to one side. The floor of 1 avoids a division by zero when nothing is
  // given. A difference of 0 always ends here, so the next line only sees a real sign.
  if (std::fabs(d) / std::max(do_, 1.0) < 0.1) return "Equo";
  return d > 0 ? "Favorevole" : "Sfavorevole";
}

std::string crea(Db& db, const std::optional<std::string>& controparte, const std::optional<std::string>& note) {
  // One timestamp serves the creation, the update and, through its first ten characters, the date.
  // The state is not in the INSERT, so it comes from the column's default.
  const std::string ts = core::db::now_iso();
  const std::string id = core::db::new_id();
  SQLite::Statement q(db,
                      "INSERT INTO scambi (id, data, controparte, note, conguaglio, created_at, updated_at) "
                      "VALUES (?, ?, ?, ?, 0, ?, ?)");
  q.bind(1, id);
  q.bind(2, ts.substr(0, 10));
  lega(q, 3, o_nulla(controparte));
  lega(q, 4, o_nulla(note));
  q.bind(5, ts);
  q.bind(6, ts);
  q.exec();
  return id;
}

// Side, quantity and price are settled before the transaction opens, so the price lookup does not
// lengthen it. The trade's existence is checked inside, together with the insert that relies on
// it.
std::string aggiungi_riga(Db& db, const std::string& scambio_id, const std::string& lato,
                          const std::string& oggetto_tipo, const std::string& oggetto_id, const OpzioniRiga& o) {
  if (lato != LATO_DO && lato != LATO_RICEVO) throw Errore("lato di scambio non valido: " + lato);
  richiedi_quantita(o.quantita);
  const std::string variante = o_nulla(o.variante).value_or("normal");
  std::optional<double> prezzo;
  std::optional<std::string> fonte;
  // A typed 0 is still a typed price: only none starts the automatic lookup.
  if (o.prezzo_unit) {
    prezzo = o.prezzo_unit;
    fonte = "manuale";
  } else {
    std::tie(prezzo, fonte) = prezzo_automatico(db, oggetto_tipo, oggetto_id, o, variante);
  }
  const std::string id = core::db::new_id();
  core::db::in_transazione(db, [&] {
    if (!scambio(db, scambio_id)) throw Errore("scambio inesistente");
    SQLite::Statement q(db,
                        "INSERT INTO scambi_righe (id, scambio_id, lato, oggetto_tipo, oggetto_id, possesso_id, "
                        "quantita, condizione, lingua, variante, graded, prezzo_unit, prezzo_fonte) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, scambio_id);
    q.bind(3, lato);
    q.bind(4, oggetto_tipo);
    q.bind(5, oggetto_id);
    lega(q, 6, o_nulla(o.possesso_id));
    q.bind(7, static_cast<int64_t>(o.quantita));
    lega(q, 8, o_nulla(o.condizione));
    lega(q, 9, o_nulla(o.lingua));
    q.bind(10, variante);
    lega(q, 11, o_nulla(o.graded));
    lega(q, 12, prezzo ? std::optional(round2(*prezzo)) : std::nullopt);
    lega(q, 13, fonte);
    q.exec();
    tocca(db, scambio_id, core::db::now_iso());
  });
  return id;
}

// Builds the UPDATE from the fields present in `campi`. The walk follows CAMPI_RIGA, and `valori`
// collects the values in that same order, so the placeholders and the bindings match.
void aggiorna_riga(Db& db, const std::string& riga_id, const Campi& campi) {
  const auto scambio_id = scambio_della_riga(db, riga_id);
  if (!scambio_id) throw Errore("riga di scambio inesistente");
  // The SET clause is made of the fixed column names only; every value is bound.
  std::string set;
  // Holds pointers into `campi`, which outlives the statement, so no value is copied.
  std::vector<std::pair<std::string_view, const prezzi::Valore*>> valori;
  for (std::string_view campo : CAMPI_RIGA) {
    const auto it = campi.find(campo);
    if (it == campi.end()) continue;
    if (campo == "quantita") controlla_quantita(it->second);
    set += std::string(campo) + " = ?, ";
    valori.emplace_back(campo, &it->second);
  }
  // Without a known field there is no SET clause to run, and the trade keeps its updated_at.
  if (valori.empty()) return;
  const bool prezzo = campi.count("prezzo_unit") > 0;
  // The source is a literal without a placeholder, so it does not shift the bindings. It is
  // written for a null price too.
  if (prezzo) set += "prezzo_fonte = 'manuale', ";
  // Cuts the trailing comma and space: "graded = ?, quantita = ?, " becomes "graded = ?, quantita
  // = ?".
  set.resize(set.size() - 2);
  core::db::in_transazione(db, [&] {
    SQLite::Statement q(db, "UPDATE scambi_righe SET " + set + " WHERE id = ?");
    int i = 1;
    for (const auto& [campo, valore] : valori) lega_valore(q, i++, campo, *valore);
    // After the loop `i` is the next free index: with two fields the id is bound at 3.
    q.bind(i, riga_id);
    q.exec();
    tocca(db, *scambio_id, core::db::now_iso());
  });
}

void rimuovi_riga(Db& db, const std::string& riga_id) {
  // The trade id must be read before the delete, as afterwards nothing links the line to the trade
  // to stamp. A line already gone is no error here, unlike in aggiorna_riga.
  const auto scambio_id = scambio_della_riga(db, riga_id);
  if (!scambio_id) return;
  core::db::in_transazione(db, [&] {
    SQLite::Statement q(db, "DELETE FROM scambi_righe WHERE id = ?");
    q.bind(1, riga_id);
    q.exec();
    tocca(db, *scambio_id, core::db::now_iso());
  });
}

// The tests that build the clause and those that bind the values must stay in the same order. A
// given empty text is stored as empty, whereas crea turns it into null.
void imposta(Db& db, const std::string& scambio_id, const Testata& t) {
  std::string set;
  if (t.controparte) set += "controparte = ?, ";
  if (t.note) set += "note = ?, ";
  if (t.conguaglio) set += "conguaglio = ?, ";
  if (t.data) set += "data = ?, ";
  if (set.empty()) return;
  // updated_at closes the list, so the trailing comma of `set` is needed here and is not cut.
  SQLite::Statement q(db, "UPDATE scambi SET " + set + "updated_at = ? WHERE id = ?");
  int i = 1;
  if (t.controparte) q.bind(i++, *t.controparte);
  if (t.note) q.bind(i++, *t.note);
  if (t.conguaglio) q.bind(i++, round2(*t.conguaglio));
  if (t.data) q.bind(i++, *t.data);
  q.bind(i++, core::db::now_iso());
  q.bind(i, scambio_id);
  q.exec();
}

std::optional<Scambio> scambio(Db& db, const std::string& scambio_id) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_SCAMBIO + " FROM scambi WHERE id = ?");
  q.bind(1, scambio_id);
  if (!q.executeStep()) return std::nullopt;
  return scambio_da(q);
}

// The object type is part of each join condition, so a card and a product with the same id are not
// confused. Left joins keep a line whose catalogue row is gone, with its names as none. NULLIF
// lets an empty Italian name fall through to the English one.
std::vector<RigaScambio> righe(Db& db, const std::string& scambio_id) {
  SQLite::Statement q(db,
                      "SELECT r.id, r.scambio_id, r.lato, r.oggetto_tipo, r.oggetto_id, r.possesso_id, r.quantita, "
                      "r.condizione, r.lingua, r.variante, r.graded, r.prezzo_unit, r.prezzo_fonte, r.note, "
                      "COALESCE(NULLIF(c.nome_it, ''), NULLIF(c.nome_en, ''), NULLIF(p.nome_it, ''), p.nome_en), "
                      "c.numero, COALESCE(NULLIF(e.nome_it, ''), e.nome_en) "
                      "FROM scambi_righe r "
                      "LEFT JOIN carte c ON r.oggetto_tipo = 'carta' AND c.id = r.oggetto_id "
                      "LEFT JOIN prodotti p ON r.oggetto_tipo = 'prodotto' AND p.id = r.oggetto_id "
                      "LEFT JOIN espansioni e ON e.id = COALESCE(c.espansione_id, p.espansione_id) "
                      "WHERE r.scambio_id = ? "
                      "ORDER BY CASE r.lato WHEN 'do' THEN 0 ELSE 1 END, r.rowid");
  q.bind(1, scambio_id);
  std::vector<RigaScambio> out;
  while (q.executeStep()) {
    RigaScambio r;
    r.id = q.getColumn(0).getString();
    r.scambio_id = q.getColumn(1).getString();
    r.lato = q.getColumn(2).getString();
    r.oggetto_tipo = q.getColumn(3).getString();
    r.oggetto_id = q.getColumn(4).getString();
    r.possesso_id = testo_o(q.getColumn(5));
    // A null quantity counts as one copy, as in valuta; the two must agree, since concludi moves
    // copies by this figure and books the totals of the other.
    r.quantita = q.getColumn(6).isNull() ? 1 : q.getColumn(6).getInt64();
    r.condizione = testo_o(q.getColumn(7));
    r.lingua = testo_o(q.getColumn(8));
    r.variante = testo_o(q.getColumn(9));
    r.graded = testo_o(q.getColumn(10));
    r.prezzo_unit = reale_o(q.getColumn(11));
    r.prezzo_fonte = testo_o(q.getColumn(12));
    r.note = testo_o(q.getColumn(13));
    r.nome = testo_o(q.getColumn(14));
    r.numero = testo_o(q.getColumn(15));
    r.espansione = testo_o(q.getColumn(16));
    out.push_back(std::move(r));
  }
  return out;
}

// Sums each side unrounded and rounds once at the end. For an unknown trade id without lines
// everything stays 0.
Valutazione valuta(Db& db, const std::string& scambio_id) {
  Valutazione v;
  if (auto s = scambio(db, scambio_id)) v.conguaglio = s->conguaglio;
  double dare = 0, avere = 0;
  SQLite::Statement q(db, "SELECT lato, quantita, prezzo_unit FROM scambi_righe WHERE scambio_id = ? ORDER BY rowid");
  q.bind(1, scambio_id);
  while (q.executeStep()) {
    const long long quanti = q.getColumn(1).isNull() ? 1 : q.getColumn(1).getInt64();
    if (q.getColumn(2).isNull()) {
      // Counts copies, not lines: an unpriced line of 3 adds 3. It leaves both totals untouched.
      v.senza_prezzo = core::numeri::somma_limitata(v.senza_prezzo, quanti);
      continue;
    }
    const double parziale = q.getColumn(2).getDouble() * static_cast<double>(quanti);
    (q.getColumn(0).getString() == LATO_DO ? dare : avere) += parziale;
  }
  v.do_ = round2(dare);
  v.ricevo = round2(avere);
  return v;
}

// Leaving by an exception before the commit undoes the copies already moved, so every step that
// can fail must stay above it.
void concludi(Db& db, const std::string& scambio_id, const std::string& collezione_id) {
  const std::string ts = core::db::now_iso();
  core::db::Transazione t(db);
  // Read under the write lock, so that two windows cannot conclude the same trade twice.
  const auto s = scambio(db, scambio_id);
  if (!s || s->stato != "bozza") throw Errore("scambio non in bozza");

  for (const RigaScambio& r : righe(db, scambio_id)) {
    if (r.lato == LATO_DO) {
      // A given line without a copy counts in the evaluation but takes nothing out of the
      // collection.
      if (!r.possesso_id) continue;
      // Read afresh for each line, so two lines on the same copy subtract one after the other. A
      // copy row that no longer exists is passed over.
      SQLite::Statement leggi(db, "SELECT quantita, deleted_at IS NOT NULL FROM possessi WHERE id = ?");
      leggi.bind(1, *r.possesso_id);
      const bool esiste = leggi.executeStep();
      // A deleted row is never written again; the whole conclusion is taken back.
      if (esiste && leggi.getColumn(1).getInt() != 0)
        throw Errore("La copia «" + r.nome.value_or(r.oggetto_id) +
                     "» che dai nello scambio è stata eliminata: togli la riga o scegli un'altra copia.");
      // With 3 held, giving 3 or more empties the row at 0, never below, while giving 1 leaves 2.
      // The emptied row is kept, marked scambiato and off sale.
      if (esiste && leggi.getColumn(0).getInt64() - r.quantita <= 0) {
        SQLite::Statement u(db,
                            "UPDATE possessi SET quantita = 0, stato = 'scambiato', in_vendita = 0, updated_at = ? "
                            "WHERE id = ?");
        u.bind(1, ts);
        u.bind(2, *r.possesso_id);
        u.exec();
      } else if (esiste) {
        SQLite::Statement u(db, "UPDATE possessi SET quantita = quantita - ?, updated_at = ? WHERE id = ?");
        u.bind(1, static_cast<int64_t>(r.quantita));
        u.bind(2, ts);
        u.bind(3, *r.possesso_id);
        u.exec();
      }
    } else {
      // The unit price of the line becomes the price paid for the new copy, and stays none when
      // the line has no price. A missing language becomes IT and a missing variant normal.
      collezione::aggiungi(db, collezione_id, r.oggetto_tipo, r.oggetto_id,
                           {.quantita = r.quantita,
                            .condizione = r.condizione,
                            .lingua = o_nulla(r.lingua).value_or("IT"),
                            .variante = o_nulla(r.variante).value_or("normal"),
                            .graded = o_nulla(r.graded),
                            .prezzo_pagato = r.prezzo_unit,
                            .origine = "scambio",
                            .controparte = s->controparte,
                            .unisci = false});
    }
  }

  // Works on the prices stored in the lines, so the moves above do not alter it. The ledger entry
  // is made for a zero balance too, and carries the trade's own date.
  const Valutazione v = valuta(db, scambio_id);
  bilancio::registra(
      db, "scambio", v.conguaglio,
      {.data = s->data,
       .descrizione = "Scambio: do " + core::numeri::fisso(v.do_, 2) + " / ricevo " + core::numeri::fisso(v.ricevo, 2),
       .controparte = s->controparte,
       .scambio_id = scambio_id,
       .note = s->note});

  SQLite::Statement u(db, "UPDATE scambi SET stato = 'concluso', updated_at = ? WHERE id = ?");
  u.bind(1, ts);
  u.bind(2, scambio_id);
  u.exec();
  t.commit();
}

std::vector<Scambio> elenco(Db& db) {
  SQLite::Statement q(db, std::string("SELECT ") + COLONNE_SCAMBIO +
                              " FROM scambi WHERE deleted_at IS NULL ORDER BY data DESC, created_at DESC");
  std::vector<Scambio> out;
  while (q.executeStep()) out.push_back(scambio_da(q));
  return out;
}

// Only a draft changes state, so a concluded trade stays concluso under its deletion mark. The
// test on deleted_at makes a second call do nothing, which keeps the first deletion time.
void elimina(Db& db, const std::string& scambio_id) {
  const std::string ts = core::db::now_iso();
  SQLite::Statement q(db,
                      "UPDATE scambi SET stato = CASE WHEN stato = 'bozza' THEN 'annullato' ELSE stato END, "
                      "deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL");
  q.bind(1, ts);
  q.bind(2, ts);
  q.bind(3, scambio_id);
  q.exec();
}

}  // namespace core::scambi
