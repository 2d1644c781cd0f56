// Current prices, the value of one copy and of graded copies, price history.
#include "core/prezzi.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/errore.h"
#include "core/numeri.h"
#include "core/prezzi_interno.h"
#include "core/regex.h"
#include "core/testo.h"

namespace core::prezzi {

namespace interno {

namespace {
// Keeps a missing price apart from a price of 0, a difference that the fallbacks below rely on.
std::optional<double> reale(SQLite::Statement& q, int i) {
  const auto c = q.getColumn(i);
  if (c.isNull()) return std::nullopt;
  return c.getDouble();
}
std::string testo_col(SQLite::Statement& q, int i) {
  const auto c = q.getColumn(i);
  return c.isNull() ? std::string() : c.getString();
}
}  // namespace

// Reads eleven consecutive columns starting at `da`, by position only, so the SELECT must list
// them in exactly this order. A null figure stays empty, while a null source or date becomes an
// empty text.
Prezzo prezzo_da(SQLite::Statement& q, int da) {
  Prezzo p;
  p.fonte = testo_col(q, da + 0);
  p.data = testo_col(q, da + 1);
  p.low = reale(q, da + 2);
  p.trend = reale(q, da + 3);
  p.avg7 = reale(q, da + 4);
  p.avg30 = reale(q, da + 5);
  p.low_reverse = reale(q, da + 6);
  p.trend_reverse = reale(q, da + 7);
  p.low_holo = reale(q, da + 8);
  p.trend_holo = reale(q, da + 9);
  if (!q.getColumn(da + 10).isNull()) p.n_offerte = q.getColumn(da + 10).getInt64();
  return p;
}

bool tabella_mancante(Db& db, const SQLite::Exception& e) {
  // Only a store without the table counts as "no offers"; a busy or damaged one is an error.
  const int codice = e.getErrorCode();
  // SQLITE_ERROR is a generic code that also covers faulty SQL, so the absence of the table is
  // then checked directly. If that check itself fails, the answer is false and the callers rethrow
  // the original error.
  if (codice != SQLITE_ERROR) return false;
  try {
    return !db::esiste_tabella(db, "offerte_gradate");
  } catch (const SQLite::Exception&) {
    return false;
  }
}

// Three steps, the first that applies wins: the amount chosen for the copy, the mean of the offers
// with the same company and grade, the value of the ungraded card. The final flag is true only for
// the last. The callbacks run only when their step is reached, so a chosen amount costs no query.
// A source of "personale" or "offerta" without an amount falls through to the offers.
ValoreGradata gradata(const std::string& graded, const OpzioniGradata& o,
                      const std::function<std::vector<double>(const EnteVoto&)>& prezzi_offerte,
                      const std::function<std::optional<double>()>& valore_raw) {
  if ((o.valore_fonte == "personale" || o.valore_fonte == "offerta") && o.valore_personale)
    return {o.valore_personale, o.valore_fonte == "personale" ? "Valore personale" : "Offerta scelta", false};
  std::vector<double> prezzi;
  // A text in which no grade can be read leaves the list empty, which leads to the ungraded value.
  if (const auto ev = ente_voto(graded)) prezzi = prezzi_offerte(*ev);
  if (!prezzi.empty()) {
    double somma = 0;
    for (double p : prezzi) somma += p;
    const auto n = prezzi.size();
    // Offers of 100 and 110.5 for "PSA 10" give 105.25 and "Media di 2 offerte PSA 10".
    return {numeri::round2(somma / static_cast<double>(n)),
            "Media di " + std::to_string(n) + (n == 1 ? " offerta " : " offerte ") + graded, false};
  }
  return {valore_raw(), "Nessuna offerta " + graded + ": valore della carta non gradata", true};
}

// A non-empty graded text sends the copy through gradata. An ungraded copy uses its own amount
// only when the source is "personale"; "offerta" has an effect on graded copies alone.
std::optional<double> valore_copia(const CampiCopia& c, const std::string& fonte,
                                   const std::function<std::vector<double>(const EnteVoto&)>& prezzi_offerte,
                                   const std::function<std::optional<double>(const std::string&)>& unitario) {
  if (c.graded && !c.graded->empty()) {
    OpzioniGradata o{c.variante, c.valore_fonte, c.valore_personale, fonte};
    return gradata(*c.graded, o, prezzi_offerte, [&] { return unitario(c.variante); }).valore;
  }
  if (c.valore_fonte == "personale" && c.valore_personale) return c.valore_personale;
  return unitario(c.variante);
}

}  // namespace interno

using namespace interno;

namespace {

// A 0 in the first column counts as no price: (0, 3.2) gives 3.2. The second is not tested, so
// (null, 0) gives 0, which callers treat as a value found.
std::optional<double> o_else(const std::optional<double>& a, const std::optional<double>& b) {
  // "a else b": the first column unless it is null or 0, then the second unchanged.
  if (a && *a != 0) return a;
  return b;
}

// Null means that the row lacks the column. A column that is present but holds SQL null still
// gives a pointer, and campi_copia depends on that difference. The pointer refers into the row and
// lives no longer than it.
const Valore* campo(const Riga& r, std::string_view nome) {
  const auto it = r.find(nome);
  return it == r.end() ? nullptr : &it->second;
}

// Integers and reals become text, 42 as "42" and 3.0 as "3.0". A missing column or a value of
// another kind gives none.
std::optional<std::string> come_testo(const Valore* v) {
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  if (const auto* i = std::get_if<long long>(v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(v)) return numeri::testo(*d);
  return std::nullopt;
}

// Accepts amounts stored as text too; one that is not wholly a number gives none.
std::optional<double> come_reale(const Valore* v) {
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(v)) return *d;
  if (const auto* i = std::get_if<long long>(v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(v)) return numeri::leggi_numero(*s);
  return std::nullopt;
}

// The result is a UTC date such as "2025-03-01". Year, month and day have fixed widths, so
// comparing such dates as text follows the calendar.
std::string oggi_utc_meno(int giorni) {
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(giorni) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

// Holds one price per source: if the view returned a source twice, the later row would replace the
// earlier.
std::map<std::string, Prezzo> attuale(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  SQLite::Statement q(
      db, std::string("SELECT ") + COLONNE_PREZZO + " FROM v_prezzo_attuale WHERE oggetto_tipo = ? AND oggetto_id = ?");
  q.bind(1, oggetto_tipo);
  q.bind(2, oggetto_id);
  std::map<std::string, Prezzo> out;
  while (q.executeStep()) {
    auto p = prezzo_da(q);
    out[p.fonte] = std::move(p);
  }
  return out;
}

// Tries the requested source first, then Cardmarket, then CardTrader, and returns the first value
// found. `trova` returns null for a source without prices.
std::optional<double> interno::unitario_da(const std::function<const Prezzo*(const std::string&)>& trova,
                                           const std::string& variante, const std::string& fonte) {
  static const std::string CM = "cardmarket", CT = "cardtrader";
  // The requested source is not tried twice: for "cardtrader" the order is cardtrader, cardmarket,
  // and an empty slot that the loop skips.
  const std::array<const std::string*, 3> ordine = {&fonte, fonte == CM ? nullptr : &CM, fonte == CT ? nullptr : &CT};
  for (const std::string* f : ordine) {
    if (!f) continue;
    const Prezzo* p = trova(*f);
    if (!p) continue;
    std::optional<double> c;
    if (variante == "reverse")
      c = o_else(p->trend_reverse, p->low_reverse);
    else if (variante == "holo")
      c = o_else(p->trend_holo, p->low_holo);
    else
      c = o_else(p->trend, p->low);
    // A reverse or holo copy without a price of its own takes the normal price of the same source
    // before another source is tried.
    if (!c && variante != "normal") c = o_else(p->trend, p->low);
    if (c) return c;
  }
  return std::nullopt;
}

std::optional<double> valore_unitario(const std::map<std::string, Prezzo>& prezzi, const std::string& variante,
                                      const std::string& fonte) {
  return unitario_da(
      [&](const std::string& f) -> const Prezzo* {
        const auto it = prezzi.find(f);
        return it == prezzi.end() ? nullptr : &it->second;
      },
      variante, fonte);
}

// The pointer refers to an element of the vector, so it must not be kept once the vector changes.
const Prezzo* di_fonte(const std::vector<Prezzo>& prezzi, std::string_view fonte) {
  for (const auto& p : prezzi)
    if (p.fonte == fonte) return &p;
  return nullptr;
}

std::optional<double> valore_unitario(const std::vector<Prezzo>& prezzi, const std::string& variante,
                                      const std::string& fonte) {
  return unitario_da([&](const std::string& f) { return di_fonte(prezzi, f); }, variante, fonte);
}

// `condizione` becomes part of the SQL text and can name columns through the alias v; its values
// belong in `parametri`. The query sets no order, so rows of one object may arrive with their
// dates mixed.
void attuali(Db& db, const std::string& condizione, const sql::Parametri& parametri, const PrezziDi& prezzi_di,
             Cifre cifre) {
  const bool tutte = cifre == Cifre::tutte;
  sql::Passo q(db,
               std::string("SELECT v.oggetto_tipo, v.oggetto_id, ") +
                   (tutte ? COLONNE_PREZZO_V : "v.fonte, v.data, v.low, v.trend") + " FROM prezzi_mercato v WHERE " +
                   condizione,
               parametri);
  while (q.riga()) {
    // The callback picks the list that receives this object's prices; null skips the row.
    std::vector<Prezzo>* prezzi = prezzi_di(q.testo(0), q.testo(1));
    if (prezzi) prendi_se_piu_nuovo(*prezzi, q, 2, tutte);
  }
}

std::optional<double> valore_unitario(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                      const std::string& variante, const std::string& fonte) {
  return valore_unitario(attuale(db, oggetto_tipo, oggetto_id), variante, fonte);
}

// Splits a graded text into company and grade: "bgs 9,5" gives BGS and 9.5, "Beckett Grading 9"
// gives BGS and 9. Any word of Latin letters passes as a company; no list is consulted.
std::optional<EnteVoto> ente_voto(const std::optional<std::string>& graded) {
  if (!graded) return std::nullopt;
  // White space as Python's str.isspace() sees it, so the pattern reads texts as the stored
  // graded-value box wrote them.
  static const std::string S =
      "[\\t\\n\\x0B\\f\\r\\x1C-\\x1F \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
      "\\x{205F}\\x{3000}]*";
  // The closing \b refuses longer numbers: in "PSA 100" neither "10" nor "1" ends at a word
  // boundary, so there is no match.
  static const Regex re(S + "([A-Za-z]+)" + S + "(?:grading)?" + S + "(10|[1-9](?:[.,]5)?)\\b", true);
  const auto m = re.inizio(*graded);
  if (!m) return std::nullopt;
  // Groups 1 and 2 are not optional in the pattern, so both hold a text whenever there is a match.
  std::string ente = testo::maiuscolo(*(*m)[1]);
  if (ente == "BECKETT" || ente == "BVG") ente = "BGS";
  std::string voto = *(*m)[2];
  // Offers are selected by comparing the grade as text, so "9,5" has to become "9.5" to find them.
  std::replace(voto.begin(), voto.end(), ',', '.');
  return EnteVoto{ente, voto};
}

// Returns the offers of one object, cheapest first, with rowid settling equal prices so that the
// order is repeatable. Leaving out the company or the grade widens the search to all of them.
std::vector<RigaOfferta> offerte_gradate(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                         const std::optional<std::string>& ente,
                                         const std::optional<std::string>& voto) {
  std::vector<RigaOfferta> out;
  try {
    std::string sql =
        "SELECT oggetto_tipo, oggetto_id, ente, voto, prezzo, fonte, id_esterno, paese, data FROM offerte_gradate "
        "WHERE oggetto_tipo = :tipo AND oggetto_id = :id";
    if (ente) sql += " AND ente = :ente";
    if (voto) sql += " AND voto = :voto";
    sql += " ORDER BY prezzo, rowid";
    SQLite::Statement q(db, sql);
    q.bind(":tipo", oggetto_tipo);
    q.bind(":id", oggetto_id);
    // Bound only when its clause was added, because binding a name that the statement lacks
    // throws.
    if (ente) q.bind(":ente", *ente);
    if (voto) q.bind(":voto", *voto);
    while (q.executeStep()) {
      RigaOfferta r;
      r.oggetto_tipo = q.getColumn(0).getString();
      r.oggetto_id = q.getColumn(1).getString();
      r.ente = q.getColumn(2).getString();
      r.voto = q.getColumn(3).getString();
      r.prezzo = q.getColumn(4).getDouble();
      r.fonte = q.getColumn(5).getString();
      r.id_esterno = q.getColumn(6).getString();
      if (!q.getColumn(7).isNull()) r.paese = q.getColumn(7).getString();
      r.data = q.getColumn(8).getString();
      out.push_back(std::move(r));
    }
  } catch (const SQLite::Exception& e) {
    // A store without the offers table answers with an empty list; every other database error goes
    // on to the caller.
    if (!tabella_mancante(db, e)) throw;
    return {};
  }
  return out;
}

std::vector<GradoDisponibile> gradi_disponibili(Db& db, const std::string& oggetto_tipo,
                                                const std::string& oggetto_id) {
  std::vector<GradoDisponibile> out;
  try {
    // The query has no ORDER BY because grades are stored as text, where "10" would sort before
    // "9"; the order is set below.
    SQLite::Statement q(db,
                        "SELECT ente, voto, COUNT(*), AVG(prezzo) FROM offerte_gradate "
                        "WHERE oggetto_tipo = ? AND oggetto_id = ? GROUP BY ente, voto");
    q.bind(1, oggetto_tipo);
    q.bind(2, oggetto_id);
    while (q.executeStep()) {
      GradoDisponibile g;
      g.ente = q.getColumn(0).getString();
      g.voto = q.getColumn(1).getString();
      g.n = q.getColumn(2).getInt64();
      g.media = numeri::round2(q.getColumn(3).getDouble());
      out.push_back(std::move(g));
    }
  } catch (const SQLite::Exception& e) {
    if (!tabella_mancante(db, e)) throw;
    return {};
  }
  // Companies go alphabetically, and within one the highest grade comes first: "10", "9.5", "9".
  // Grades of equal number but different spelling, such as "9" and "9.0", are ordered by their
  // text, so the comparison stays consistent.
  std::stable_sort(out.begin(), out.end(), [](const GradoDisponibile& a, const GradoDisponibile& b) {
    if (a.ente != b.ente) return a.ente < b.ente;
    const auto va = numeri::leggi_numero(a.voto), vb = numeri::leggi_numero(b.voto);
    if (va.has_value() != vb.has_value()) return va.has_value();  // unreadable grades last
    if (va && *va != *vb) return *va > *vb;
    return a.voto < b.voto;
  });
  return out;
}

// Supplies gradata with this object's offers and its ungraded value. The variant and source in
// `opzioni` matter only for the ungraded value; offers are not filtered by them.
ValoreGradata valore_gradata(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                             const std::string& graded, const OpzioniGradata& opzioni) {
  return gradata(
      graded, opzioni,
      [&](const EnteVoto& ev) {
        std::vector<double> prezzi;
        for (const auto& o : offerte_gradate(db, oggetto_tipo, oggetto_id, ev.ente, ev.voto))
          prezzi.push_back(o.prezzo);
        return prezzi;
      },
      [&] { return valore_unitario(db, oggetto_tipo, oggetto_id, opzioni.variante, opzioni.fonte); });
}

// Takes the copy's fields from the row when it has them all, else from the possessi table. The
// variant comes from the row in either case.
CampiCopia interno::campi_copia(Db& db, const Riga& riga) {
  CampiCopia c;
  std::optional<std::string> id;
  if (const auto* v = campo(riga, "possesso_id"))
    id = come_testo(v);
  else if (campo(riga, "id") && campo(riga, "quantita"))
    id = come_testo(campo(riga, "id"));
  const auto* g = campo(riga, "graded");
  const auto* vf = campo(riga, "valore_fonte");
  const auto* vp = campo(riga, "valore_personale");
  // If even one of the three columns is absent and the id is known, all three are read from the
  // table and those in the row are ignored. A column that is present but null does not cause the
  // query. Without an id, the row is used as it is.
  if (id && (!g || !vf || !vp)) {
    SQLite::Statement q(db, "SELECT graded, valore_fonte, valore_personale FROM possessi WHERE id = ?");
    q.bind(1, *id);
    if (q.executeStep()) {
      if (!q.getColumn(0).isNull()) c.graded = q.getColumn(0).getString();
      if (!q.getColumn(1).isNull()) c.valore_fonte = q.getColumn(1).getString();
      if (!q.getColumn(2).isNull()) c.valore_personale = q.getColumn(2).getDouble();
    }
  } else {
    c.graded = come_testo(g);
    c.valore_fonte = come_testo(vf);
    c.valore_personale = come_reale(vp);
  }
  // A missing or empty variant leaves the default of CampiCopia in place.
  if (auto v = come_testo(campo(riga, "variante")); v && !v->empty()) c.variante = *v;
  return c;
}

// The row must name its object: a missing or null oggetto_tipo or oggetto_id throws Errore before
// any query. Offers and market prices are then read only if valore_copia asks for them.
std::optional<double> valore_possesso(Db& db, const Riga& riga, const std::string& fonte) {
  const auto tipo = come_testo(campo(riga, "oggetto_tipo"));
  const auto id = come_testo(campo(riga, "oggetto_id"));
  if (!tipo || !id) throw Errore("riga di possesso senza oggetto_tipo e oggetto_id");
  const CampiCopia c = campi_copia(db, riga);
  return valore_copia(
      c, fonte,
      [&](const EnteVoto& ev) {
        std::vector<double> prezzi;
        for (const auto& o : offerte_gradate(db, *tipo, *id, ev.ente, ev.voto)) prezzi.push_back(o.prezzo);
        return prezzi;
      },
      [&](const std::string& variante) { return valore_unitario(db, *tipo, *id, variante, fonte); });
}

// One point per row that has a trend or a low, oldest first; rows with neither are left out.
// Unlike o_else, a trend of 0 is kept here and does not give way to the low.
std::vector<PuntoStorico> storico(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                                  const std::string& fonte, std::optional<int> giorni) {
  std::string sql =
      "SELECT data, trend, low FROM prezzi_mercato WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = ?";
  if (giorni) sql += " AND data >= ?";
  sql += " ORDER BY data";
  SQLite::Statement q(db, sql);
  q.bind(1, oggetto_tipo);
  q.bind(2, oggetto_id);
  q.bind(3, fonte);
  // The first day is included: with 30, the history starts at the date 30 days before today in
  // UTC.
  if (giorni) q.bind(4, oggi_utc_meno(*giorni));
  std::vector<PuntoStorico> out;
  while (q.executeStep()) {
    std::optional<double> v;
    if (!q.getColumn(1).isNull())
      v = q.getColumn(1).getDouble();
    else if (!q.getColumn(2).isNull())
      v = q.getColumn(2).getDouble();
    if (v) out.push_back({q.getColumn(0).getString(), *v});
  }
  return out;
}

// Turns the current result row into a map keyed by column name or alias. If two columns share a
// name, as two "id" columns in a join may, the last one stays.
Riga riga_da(SQLite::Statement& q) {
  Riga r;
  for (int i = 0; i < q.getColumnCount(); ++i) {
    const auto c = q.getColumn(i);
    // An SQL null matches no branch and is stored as the default Valore, so its key still exists
    // and campo can tell it from a missing column.
    Valore v;
    if (c.isInteger())
      v = static_cast<long long>(c.getInt64());
    else if (c.isFloat())
      v = c.getDouble();
    else if (c.isText() || c.isBlob())
      v = c.getString();
    r[q.getColumnName(i)] = std::move(v);
  }
  return r;
}

}  // namespace core::prezzi
