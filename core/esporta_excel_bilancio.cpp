// The accounts workbook: the ledger of a chosen period and kinds, the purchase orders with their
// lines, the openings with the cards found, the explanation of the trend, the valued collection
// and a summary whose period figures are formulas over the ledger sheet.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/acquisti.h"
#include "core/collezione.h"
#include "core/esporta_excel.h"
#include "core/esporta_excel_interno.h"
#include "core/numeri.h"
#include "core/report.h"
#include "core/ripiego.h"

namespace core::esporta_excel {

using namespace interno;

namespace {

// Both bounds are inclusive and an unset one imposes no limit. The comparison is plain text order,
// which matches date order as long as both sides are written year first with padded months and
// days: "2024-03-09" sorts before "2024-03-10". The ledger query applies the same test in SQL.
bool nel_periodo(const std::string& data, const Selezione& s) {
  if (s.da && data < *s.da) return false;
  if (s.a && data > *s.a) return false;
  return true;
}

bool scelta(const Selezione& s, const char* sezione) { return s.sezioni.count(sezione) > 0; }

// Writes a formula cell with the result it computes (a number, or the empty text).
void formula(FoglioLista& f, int r, int k, const std::string& testo, const Cella& risultato) {
  // The column index k picks the body format, so it must lie within the sheet's column table. The
  // result is stored next to the formula, so a viewer that doesn't recalculate still shows a
  // figure.
  const xlsx::Formato fmt = f.corpo[static_cast<std::size_t>(k)];
  if (const auto* d = std::get_if<double>(&risultato))
    f.foglio->formula(r, k, testo, *d, fmt);
  else
    f.foglio->formula(r, k, testo, std::string(), fmt);
}

// Dates, texts and empty cells give no number rather than zero, which lets a caller tell "nothing
// to multiply" from a real 0.
std::optional<double> numero_di(const Cella& c) {
  if (const auto* d = std::get_if<double>(&c)) return *d;
  if (const auto* i = std::get_if<long long>(&c)) return static_cast<double>(*i);
  return std::nullopt;
}

constexpr std::array<Colonna, 11> COL_MOVIMENTI = {{
    {"Data", 11, DATA},
    {"Tipo", 14, {}},
    {"Descrizione", 30, {}},
    {"Controparte", 20, {}},
    {"Oggetto", 28, {}},
    {"Espansione", 22, {}},
    {"Quantità", 9, CONTEGGIO},
    {"Entrata", 12, EURO},
    {"Uscita", 12, EURO},
    {"Importo", 12, EURO},
    {"Note", 26, {}},
}};

// scrivi_acquisti addresses these columns by index, and its row formula by letter: L is index 11
// (quantity), M is 12 (unit price), and the product goes to index 14.
constexpr std::array<Colonna, 17> COL_ACQUISTI = {{
    {"Data ordine", 11, DATA},
    {"Venditore", 20, {}},
    {"Canale", 12, {}},
    {"Stato", 11, {}},
    {"Tracking", 22, {}},
    {"Corriere", 12, {}},
    {"Articolo", 30, {}},
    {"Espansione", 22, {}},
    {"Numero", 8, {}},
    {"Condizione", 9, {}},
    {"Lingua", 7, {}},
    {"Quantità", 9, CONTEGGIO},
    {"Prezzo (cad.)", 12, EURO},
    {"Stima", 7, {}},
    {"Totale riga", 12, EURO},
    {"Spedizione ordine", 12, EURO},
    {"Note ordine", 24, {}},
}};

// The formulas of scrivi_aperture use the letters D (cost), F (value of the cards) and G (yield),
// so a column inserted before them would shift what they read.
constexpr std::array<Colonna, 8> COL_APERTURE = {{
    {"Data", 11, DATA},
    {"Sigillato", 32, {}},
    {"Aperti", 8, CONTEGGIO},
    {"Costo", 12, EURO},
    {"Carte trovate", 10, CONTEGGIO},
    {"Valore carte", 12, EURO},
    {"Resa", 12, EURO},
    {"Resa %", 10, PCT},
}};

// Columns H and J are summed from the "Aperture" sheet as well as used here, so their position and
// the sheet's name are part of those formulas.
constexpr std::array<Colonna, 10> COL_CARTE_TROVATE = {{
    {"Data apertura", 11, DATA},
    {"Sigillato", 30, {}},
    {"Carta", 26, {}},
    {"Espansione", 22, {}},
    {"Numero", 8, {}},
    {"Rarità", 16, {}},
    {"Variante", 12, {}},
    {"Quantità", 9, CONTEGGIO},
    {"Valore (cad.)", 12, EURO},
    {"Valore totale", 12, EURO},
}};

// Column F is computed as E minus D for the first group of rows and holds a plain amount for the
// cash entries below them.
constexpr std::array<Colonna, 6> COL_ANDAMENTO = {{
    {"Voce", 40, {}},
    {"Dettaglio", 26, {}},
    {"Quantità", 9, CONTEGGIO},
    {"Pagato", 12, EURO},
    {"Vale oggi", 12, EURO},
    {"Differenza", 12, EURO},
}};

// "Movimenti"; returns the zero-based last data row (0 without movements) and its rows.
std::pair<int, std::vector<RigaFoglio>> scrivi_movimenti(xlsx::Cartella& c, Stili& s,
                                                         const std::vector<MovimentoSelezionato>& movimenti) {
  // Row 0 holds the headings, so data starts at row 1. The rows are also kept in memory, because
  // the totals and the summary take their stored results from them.
  FoglioLista f = foglio(c, s, "Movimenti", COL_MOVIMENTI);
  std::vector<RigaFoglio> righe;
  int r = 1;
  for (const auto& m : movimenti) {
    // Rows are counted from zero here but from one inside a formula: the first data row, r = 1, is
    // "2" in the text.
    const std::string x = n(r + 1);
    RigaFoglio v{cella_data(m.data),
                 std::string(bilancio::etichetta(bilancio::TIPI, m.tipo)),
                 testo_o_vuoto(m.descrizione),
                 testo_o_vuoto(ripiego::oppure({m.controparte, m.a_vend})),
                 testo_o_vuoto(m.oggetto),
                 testo_o_vuoto(m.espansione),
                 m.quantita ? Cella{*m.quantita} : Cella{},
                 std::monostate{},
                 std::monostate{},
                 m.importo,
                 testo_o_vuoto(m.note)};
    // Written while positions 7 and 8 are still empty, so riga puts no value there and the two
    // formulas fill those cells afterwards.
    riga(f, r, v);
    // The signed amount is split into two positive columns: -12.50 gives 0 under Entrata and 12.50
    // under Uscita. The values are put back into v so that later sums over the kept rows include
    // them.
    v[7] = m.importo > 0 ? m.importo : 0.0;
    v[8] = m.importo < 0 ? -m.importo : 0.0;
    formula(f, r, 7, "=IF(J" + x + ">0,J" + x + ",0)", v[7]);
    formula(f, r, 8, "=IF(J" + x + "<0,-J" + x + ",0)", v[8]);
    righe.push_back(std::move(v));
    ++r;
  }
  // With three movements r ends at 4 and this is 3, which is spreadsheet row 4. The summary's
  // ranges end there and so leave out the totals row written just below.
  const int ultima = r - 1;
  f.foglio->filtro(0, 0, std::max(ultima, 0), static_cast<int>(COL_MOVIMENTI.size()) - 1);
  totali(f, s, r, {"Entrata", "Uscita", "Importo"}, righe);
  return {ultima, std::move(righe)};
}

// Writes one row for each line of an order and repeats the order's own fields on them, so that a
// filter on seller or state keeps whole rows meaningful. The period is tested here, on the order's
// date, after the orders have been read.
void scrivi_acquisti(Db& db, xlsx::Cartella& c, Stili& s, const Selezione& sel) {
  FoglioLista f = foglio(c, s, "Acquisti", COL_ACQUISTI);
  std::vector<RigaFoglio> righe;
  int r = 1;
  // The largest possible limit is passed so that the list isn't cut short.
  for (const auto& o : acquisti::elenco(db, std::numeric_limits<long long>::max())) {
    if (!nel_periodo(o.data, sel)) continue;
    Cella corriere = std::monostate{};
    if (!ripiego::vuoto(o.corriere)) {
      // The stored key is the fallback: it is shown as it is when no entry of CORRIERI matches,
      // and replaced by the label otherwise.
      corriere = *o.corriere;
      for (const auto& k : acquisti::CORRIERI)
        if (k.chiave == *o.corriere) corriere = std::string(k.etichetta);
    }
    // Six cells, matching the first six columns; the line's own cells start at index 6.
    const RigaFoglio testa{
        cella_data(o.data),
        testo_o_vuoto(o.venditore),
        ripiego::vuoto(o.canale) ? Cella{} : Cella{std::string(bilancio::etichetta(acquisti::CANALI, *o.canale))},
        std::string(bilancio::etichetta(acquisti::STATI, o.stato)),
        testo_o_vuoto(o.tracking),
        corriere};
    auto linee = acquisti::articoli(db, o.id);
    // An order without lines still gets one row, otherwise its shipping cost and notes would
    // vanish from the sheet. The flag keeps quantity and estimate blank on that row, so it adds
    // nothing to the quantity total.
    const bool senza = linee.empty();
    if (senza) linee.push_back(acquisti::Articolo{.nome = "(nessun articolo)"});
    for (std::size_t i = 0; i < linee.size(); ++i) {
      const auto& a = linee[i];
      const std::string x = n(r + 1);
      RigaFoglio v = testa;
      // Widens the copied header to all columns with empty cells, which the assignments by index
      // below depend on.
      v.resize(COL_ACQUISTI.size());
      v[6] = testo_o_vuoto(a.nome);
      v[7] = testo_o_vuoto(a.espansione);
      v[8] = testo_o_vuoto(a.numero);
      v[9] = testo_o_vuoto(a.condizione);
      v[10] = testo_o_vuoto(a.lingua);
      if (!senza) v[11] = a.quantita;
      v[12] = numero_o_vuoto(a.prezzo_pagato);
      if (!senza && a.costo_stimato) v[13] = std::string("Sì");
      // Shipping belongs to the order, not to the line. Written on the first row alone, a cost of
      // 5 on an order with three lines adds 5 to the column total instead of 15.
      if (i == 0) {
        if (o.spedizione && *o.spedizione != 0) v[15] = *o.spedizione;
        v[16] = testo_o_vuoto(o.note);
      }
      riga(f, r, v);
      const auto q = numero_di(v[11]);
      const auto p = numero_di(v[12]);
      // The stored result follows the formula's own rule: 3 pieces at 4.50 give 13.50, and a
      // missing quantity or price gives the empty text, not 0.
      v[14] = (q && p) ? Cella{*q * *p} : Cella{std::string()};
      formula(f, r, 14, "=IF(OR(L" + x + "=\"\",M" + x + "=\"\"),\"\",L" + x + "*M" + x + ")", v[14]);
      righe.push_back(std::move(v));
      ++r;
    }
  }
  f.foglio->filtro(0, 0, std::max(r - 1, 0), static_cast<int>(COL_ACQUISTI.size()) - 1);
  totali(f, s, r, {"Quantità", "Totale riga", "Spedizione ordine"}, righe);
}

// Fills two sheets side by side, with ra and rc as their next free rows. The cards of an opening
// are written first, in consecutive rows, because the opening's own row sums exactly that block.
void scrivi_aperture(Db& db, xlsx::Cartella& c, Stili& s, const Selezione& sel, const std::string& fonte) {
  FoglioLista fa = foglio(c, s, "Aperture", COL_APERTURE);
  FoglioLista fc = foglio(c, s, "Carte trovate", COL_CARTE_TROVATE);
  std::vector<RigaFoglio> righe_a, righe_c;
  int ra = 1, rc = 1;
  for (const auto& ap : bilancio::aperture(db, fonte)) {
    if (!nel_periodo(ap.data, sel)) continue;
    // Marks where this opening's cards begin. If it is 4 and three cards follow, rc becomes 7 and
    // the block is spreadsheet rows 5 to 7, hence prima + 1 and rc in the range below.
    const int prima = rc;
    double carte = 0, valore = 0;
    for (const auto& ct : ap.carte_lista) {
      const std::string x = n(rc + 1);
      RigaFoglio v{cella_data(ap.data),
                   testo_o_vuoto(ap.nome),
                   ct.nome,
                   testo_o_vuoto(ct.espansione),
                   testo_o_vuoto(ct.numero),
                   testo_o_vuoto(ct.rarita),
                   ripiego::vuoto(ct.variante)
                       ? Cella{}
                       : Cella{std::string(bilancio::etichetta(collezione::VARIANTI_LABEL, *ct.variante))},
                   ct.quantita,
                   numero_o_vuoto(ct.valore),
                   std::monostate{}};
      riga(fc, rc, v);
      // A card without a value shows an empty total and counts as 0 in the opening's value, yet
      // its quantity is still counted among the cards found.
      v[9] = ct.valore ? Cella{static_cast<double>(ct.quantita) * *ct.valore} : Cella{std::string()};
      formula(fc, rc, 9, "=IF(I" + x + "=\"\",\"\",H" + x + "*I" + x + ")", v[9]);
      carte += static_cast<double>(ct.quantita);
      valore += numero_di(v[9]).value_or(0);
      righe_c.push_back(std::move(v));
      ++rc;
    }
    const std::string x = n(ra + 1);
    RigaFoglio v{cella_data(ap.data), testo_o_vuoto(ap.nome), ap.aperte, ap.costo};
    // Just the four known cells are written at this point; v is widened afterwards to hold the
    // computed ones for the totals.
    riga(fa, ra, v);
    v.resize(COL_APERTURE.size());
    // Without cards the range would run backwards, for example H5:H4, and a spreadsheet reads that
    // as H4:H5, picking up rows of other openings. Plain zeros are written instead.
    if (rc > prima) {
      const std::string da = n(prima + 1), a = n(rc);
      v[4] = carte;
      v[5] = valore;
      formula(fa, ra, 4, "=SUM('Carte trovate'!H" + da + ":H" + a + ")", v[4]);
      formula(fa, ra, 5, "=SUM('Carte trovate'!J" + da + ":J" + a + ")", v[5]);
    } else {
      v[4] = 0.0;
      v[5] = 0.0;
      fa.foglio->numero(ra, 4, 0, fa.corpo[4]);
      fa.foglio->numero(ra, 5, 0, fa.corpo[5]);
    }
    v[6] = valore - ap.costo;
    // A zero cost has no percentage, so the cell shows nothing instead of a division error. With a
    // cost of 40 and cards worth 30 the yield is -10 and the ratio -0.25.
    v[7] = ap.costo != 0 ? Cella{(valore - ap.costo) / ap.costo} : Cella{std::string()};
    formula(fa, ra, 6, "=F" + x + "-D" + x, v[6]);
    formula(fa, ra, 7, "=IF(OR(D" + x + "=\"\",D" + x + "=0),\"\",G" + x + "/D" + x + ")", v[7]);
    righe_a.push_back(std::move(v));
    ++ra;
  }
  fa.foglio->filtro(0, 0, std::max(ra - 1, 0), static_cast<int>(COL_APERTURE.size()) - 1);
  fc.foglio->filtro(0, 0, std::max(rc - 1, 0), static_cast<int>(COL_CARTE_TROVATE.size()) - 1);
  // The percentage column is left out because adding up ratios of separate openings gives no
  // meaningful figure.
  totali(fa, s, ra, {"Aperti", "Costo", "Carte trovate", "Valore carte", "Resa"}, righe_a);
  totali(fc, s, rc, {"Quantità", "Valore totale"}, righe_c);
}

// Takes no selection, so the period and kinds chosen for the ledger don't restrict this sheet.
void scrivi_andamento(Db& db, xlsx::Cartella& c, Stili& s, const std::string& fonte) {
  FoglioLista f = foglio(c, s, "Andamento", COL_ANDAMENTO);
  const auto sp = bilancio::spiegazione(db, fonte);
  std::vector<RigaFoglio> righe;
  int r = 1;
  for (const auto& l : sp.righe) {
    const std::string x = n(r + 1);
    std::string dettaglio = l.set;
    if (!l.nota.empty()) dettaglio += " · " + l.nota;
    RigaFoglio v{l.nome, dettaglio, l.quantita, l.pagato, l.valore, std::monostate{}};
    riga(f, r, v);
    v[5] = l.valore - l.pagato;
    formula(f, r, 5, "=E" + x + "-D" + x, v[5]);
    righe.push_back(std::move(v));
    ++r;
  }
  // Cash entries have no paid or current value to subtract, so their amount goes straight into the
  // difference column, where the total adds it to the rows above.
  for (const auto& [etichetta, importo] : sp.altre) {
    RigaFoglio v{etichetta, std::string("voce di cassa"), std::monostate{}, std::monostate{}, std::monostate{},
                 importo};
    riga(f, r, v);
    righe.push_back(std::move(v));
    ++r;
  }
  totali(f, s, r, {"Pagato", "Vale oggi", "Differenza"}, righe, "Come sta andando");
}

}  // namespace

// Both the preview and the workbook get their movements here, so they apply the same filter.
// Deleted rows and the kind "apertura" are left out, and the result is ordered by date, then by
// creation time.
std::vector<MovimentoSelezionato> movimenti_selezionati(Db& db, const Selezione& selezione) {
  std::vector<MovimentoSelezionato> out;
  std::vector<std::string> tipi;
  for (const auto& t : selezione.tipi)
    if (t != "apertura") tipi.push_back(t);
  // No kind chosen means no movements, not all of them.
  if (tipi.empty()) return out;
  // Three kinds give "?,?,?": just the placeholders enter the SQL text, and the kinds themselves
  // are bound as values.
  std::string segnaposti;
  for (std::size_t i = 0; i < tipi.size(); ++i) segnaposti += i ? ",?" : "?";
  // The left joins keep movements that have no owned item or purchase. The loop below reads the
  // columns by position, so a change to this list must be matched there.
  SQLite::Statement q(db,
                      "SELECT m.id, m.data, m.tipo, m.importo, m.descrizione, m.controparte, m.possesso_id, "
                      "m.scambio_id, m.quantita, m.note, m.acquisto_id, m.created_at, m.updated_at, m.deleted_at, "
                      "ca.nome_it, ca.nome_en, pr.nome_it, pr.nome_en, es.nome_it, es.nome_en, a.venditore "
                      "FROM movimenti m "
                      "LEFT JOIN possessi p ON p.id = m.possesso_id "
                      "LEFT JOIN carte ca ON p.oggetto_tipo = 'carta' AND ca.id = p.oggetto_id "
                      "LEFT JOIN prodotti pr ON p.oggetto_tipo = 'prodotto' AND pr.id = p.oggetto_id "
                      "LEFT JOIN espansioni es ON es.id = COALESCE(ca.espansione_id, pr.espansione_id) "
                      "LEFT JOIN acquisti a ON a.id = m.acquisto_id "
                      "WHERE m.deleted_at IS NULL AND (?1 IS NULL OR m.data >= ?1) AND (?2 IS NULL OR m.data <= ?2) "
                      "AND m.tipo <> 'apertura' AND m.tipo IN (" +
                          segnaposti + ") ORDER BY m.data, m.created_at");
  // The period is ?1 and ?2; the kinds' placeholders, written after them, are numbered from 3.
  if (selezione.da)
    q.bind(1, *selezione.da);
  else
    q.bind(1);
  // An unset bound is bound as NULL, which makes its IS NULL test true and lifts that limit.
  if (selezione.a)
    q.bind(2, *selezione.a);
  else
    q.bind(2);
  for (std::size_t i = 0; i < tipi.size(); ++i) q.bind(static_cast<int>(i) + 3, tipi[i]);
  while (q.executeStep()) {
    MovimentoSelezionato m;
    m.id = q.getColumn(0).getString();
    m.data = q.getColumn(1).getString();
    m.tipo = q.getColumn(2).getString();
    m.importo = q.getColumn(3).getDouble();
    m.descrizione = testo_col(q, 4);
    m.controparte = testo_col(q, 5);
    m.possesso_id = testo_col(q, 6);
    m.scambio_id = testo_col(q, 7);
    // A null quantity stays unset, so the sheet shows an empty cell instead of 0.
    if (!q.getColumn(8).isNull()) m.quantita = q.getColumn(8).getInt64();
    m.note = testo_col(q, 9);
    m.acquisto_id = testo_col(q, 10);
    m.created_at = q.getColumn(11).getString();
    m.updated_at = q.getColumn(12).getString();
    m.deleted_at = testo_col(q, 13);
    // At most one of the card and product joins finds a row, since each requires a different
    // oggetto_tipo; within each, the Italian name is offered before the English one.
    m.oggetto = ripiego::oppure({testo_col(q, 14), testo_col(q, 15), testo_col(q, 16), testo_col(q, 17)});
    m.espansione = ripiego::oppure({testo_col(q, 18), testo_col(q, 19)});
    m.a_vend = testo_col(q, 20);
    out.push_back(std::move(m));
  }
  return out;
}

// The figures of the selection and the overall picture are combined here, but bilancio::riepilogo
// receives no period or kinds, so that part doesn't change with the selection.
Anteprima anteprima(Db& db, const Selezione& selezione, const std::string& fonte) {
  Anteprima p;
  double entrate = 0, uscite = 0;
  for (const auto& m : movimenti_selezionati(db, selezione)) {
    ++p.n;
    if (m.importo > 0) entrate += m.importo;
    // Subtracting a negative amount makes the outgoings a positive sum. A movement of exactly 0
    // enters neither side but is still counted in n.
    if (m.importo < 0) uscite -= m.importo;
    p.per_tipo[m.tipo] += m.importo;
  }
  p.entrate = numeri::round2(entrate);
  p.uscite = numeri::round2(uscite);
  // The balance is taken from the unrounded sums, so it may differ slightly from the difference of
  // the two rounded figures.
  p.saldo = numeri::round2(entrate - uscite);
  p.riepilogo = bilancio::riepilogo(db, fonte);
  return p;
}

// Builds the sheets in a fixed order whatever the order of the selection, then fills the summary
// and saves. The names in esito.fogli follow the order in which the sheets are created.
EsitoBilancio esporta_bilancio(Db& db, const std::string& percorso, const Selezione& sel, const std::string& fonte,
                               const Progresso& progresso) {
  const auto avvisa = [&](const char* foglio, std::int64_t fatte, std::int64_t righe) {
    if (progresso) progresso(foglio, fatte, righe);
  };
  Lettura lettura(db);
  // Read even when neither the ledger nor the summary is chosen, because the result reports the
  // number of movements.
  const auto movimenti = movimenti_selezionati(db, sel);
  xlsx::Cartella c(percorso);
  Stili s(c);
  EsitoBilancio esito{static_cast<long long>(movimenti.size()), {}};

  // The summary sheet is created first, to come before the others, but filled last: its formulas
  // need the last row of the ledger. Until then the pointer also records that it was chosen.
  xlsx::Foglio* riepilogo = nullptr;
  if (scelta(sel, "riepilogo")) {
    riepilogo = &c.foglio("Riepilogo");
    esito.fogli.push_back("Riepilogo");
  }
  int ultima_mov = 0;
  std::vector<RigaFoglio> righe_mov;
  // Choosing the summary alone still writes the ledger, because the summary's formulas refer to it
  // and would break without that sheet.
  if (scelta(sel, "movimenti") || riepilogo) {
    // This local n hides the function n() used for row numbers inside the block.
    const auto n = static_cast<std::int64_t>(movimenti.size());
    avvisa("Movimenti", 0, n);
    std::tie(ultima_mov, righe_mov) = scrivi_movimenti(c, s, movimenti);
    avvisa("Movimenti", n, n);
    esito.fogli.push_back("Movimenti");
  }
  if (scelta(sel, "acquisti")) {
    avvisa("Acquisti", 0, 0);
    scrivi_acquisti(db, c, s, sel);
    esito.fogli.push_back("Acquisti");
  }
  if (scelta(sel, "aperture")) {
    avvisa("Aperture", 0, 0);
    scrivi_aperture(db, c, s, sel, fonte);
    esito.fogli.push_back("Aperture");
    esito.fogli.push_back("Carte trovate");
  }
  if (scelta(sel, "andamento")) {
    avvisa("Andamento", 0, 0);
    scrivi_andamento(db, c, s, fonte);
    esito.fogli.push_back("Andamento");
  }
  if (scelta(sel, "collezione")) {
    // Passes the callback on instead of calling avvisa, since this sheet reports its own progress
    // copy by copy.
    scrivi_collezione(c, s, "Collezione", db, fonte, std::nullopt, false, {.progresso = progresso});
    esito.fogli.push_back("Collezione");
  }
  // A workbook must contain at least one sheet, so an empty selection gets a blank one; it isn't
  // listed in the result.
  if (esito.fogli.empty()) c.foglio("Foglio1");

  if (riepilogo) {
    xlsx::Foglio& f = *riepilogo;
    f.larghezza(0, 38);
    f.larghezza(1, 20);
    f.testo(0, 0, "Brivalto · Bilancio", s.titolo());
    std::string periodo = sel.da ? "dal " + data_italiana(*sel.da) + " " : "dall'inizio ";
    // "a oggi" is wording for an open end: no upper bound is applied, so movements dated in the
    // future are included.
    periodo += sel.a ? "al " + data_italiana(*sel.a) : "a oggi";
    std::string voci;
    for (const auto& [k, l] : TIPI_MOV)
      if (sel.tipi.count(std::string(k))) voci += (voci.empty() ? "" : ", ") + std::string(l);
    // Three lines from row 2 return 5 as the next free row; the increment after it leaves that row
    // blank.
    int r = meta(f, s, 2,
                 {{"Esportato il", adesso()}, {"Periodo", periodo}, {"Voci incluse", voci.empty() ? "nessuna" : voci}});
    ++r;

    // Period figures over the remembered rows of "Movimenti"; with none there is nothing to sum.
    const std::string u = n(ultima_mov + 1);
    // Without movements the last row is 0 and a range would read J2:J1, which takes in the heading
    // and totals rows. An empty formula makes voce write the plain number.
    const bool dati = ultima_mov >= 1;
    auto formula_se = [&](const std::string& t) { return dati ? t : std::string(); };
    for (const auto& [k, l] : TIPI_MOV) {
      if (!sel.tipi.count(std::string(k))) continue;
      // The criterion must be the label written in the ledger's Tipo column, so it comes from the
      // same table, bilancio::TIPI. The label l from TIPI_MOV serves for display.
      const std::string etichetta(bilancio::etichetta(bilancio::TIPI, k));
      double tot = 0;
      for (const auto& m : movimenti)
        if (m.tipo == k) tot += m.importo;
      voce(f, s, r++, std::string(l),
           formula_se("=SUMIFS(Movimenti!J2:J" + u + ",Movimenti!B2:B" + u + ",\"" + etichetta + "\")"), tot, EURO);
    }
    voce(f, s, r++, "Totale entrate", formula_se("=SUM(Movimenti!H2:H" + u + ")"), somma(righe_mov, 7), EURO);
    voce(f, s, r++, "Totale uscite", formula_se("=SUM(Movimenti!I2:I" + u + ")"), somma(righe_mov, 8), EURO);
    voce(f, s, r++, "Saldo del periodo", formula_se("=SUM(Movimenti!J2:J" + u + ")"), somma(righe_mov, 9), EURO);
    // COUNTA counts text as well as dates, so a date that couldn't be parsed and was kept as text
    // still counts.
    voce(f, s, r++, "Numero movimenti", formula_se("=COUNTA(Movimenti!A2:A" + u + ")"),
         static_cast<double>(movimenti.size()), CONTEGGIO);
    ++r;

    const auto rp = bilancio::riepilogo(db, fonte);
    f.testo(r++, 0, "Situazione complessiva (oggi, senza filtri)", s.voce_titolo());
    f.commento(r, 2,
               "Valori calcolati da Brivalto al momento dell'esportazione (listino " + fonte +
                   "); non cambiano se modifichi i fogli.",
               "Brivalto");
    // These are fixed figures that no sheet formula yields, so they are written as numbers, in the
    // blue variant of the value style that sets them apart from the formulas above.
    const std::vector<std::tuple<const char*, double, std::string_view>> situazione = {
        {"La collezione vale oggi", rp.valore_collezione, EURO},
        {"Come sta andando", rp.andamento(), EURO},
        {"Cassa", rp.cassa(), EURO},
        {"Budget iniziale", rp.budget, EURO},
        {"Copie con costo noto", static_cast<double>(rp.copie_con_costo), CONTEGGIO},
        {"Copie totali", static_cast<double>(rp.copie_totali), CONTEGGIO}};
    for (const auto& [etichetta, valore, formato] : situazione) {
      f.testo(r, 0, etichetta, s.voce());
      f.numero(r, 1, valore, s.voce_valore(formato, true));
      ++r;
    }
  }
  avvisa(SALVATAGGIO, 0, 0);
  // Must come after the last write to any sheet, the summary included.
  c.salva();
  return esito;
}

}  // namespace core::esporta_excel
