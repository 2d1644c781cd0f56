// The sheet functions and styles both workbooks share, and the collection sheet.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <tuple>

#include "core/errore.h"
#include "core/esporta_excel_interno.h"
#include "core/testo.h"

namespace core::esporta_excel::interno {

namespace {

// Colours are written as red, green and blue bytes, so 0x0000FF is pure blue.
constexpr std::uint32_t BIANCO = 0xFFFFFF;
constexpr std::uint32_t SCURO = 0x1C1917;
constexpr std::uint32_t FONDO_TOTALI = 0xF5F5F4;
constexpr std::uint32_t BORDO_TOTALI = 0xA8A29E;
constexpr std::uint32_t GRIGIO_CHIAVE = 0x57534E;
constexpr std::uint32_t BLU_LINK = 0x1D4ED8;
constexpr std::uint32_t GRIGIO_NOTA = 0x78716C;
constexpr std::uint32_t BLU = 0x0000FF;

// Serves the sums over kept rows: texts, dates and empty cells yield nothing. A second overload
// further down does the same for Valore.
std::optional<double> numero_di(const Cella& c) {
  if (const auto* d = std::get_if<double>(&c)) return *d;
  if (const auto* i = std::get_if<long long>(&c)) return static_cast<double>(*i);
  return std::nullopt;
}

// `vuota` is the format of an empty cell: none leaves no cell at all.
void scrivi(xlsx::Foglio& f, int r, int c, const Cella& v, xlsx::Formato fmt, xlsx::Formato vuota) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The branches are tested in order and whatever is left is written as a date, so a new
        // alternative in Cella needs its own branch before the last one.
        if constexpr (std::is_same_v<T, std::monostate>)
          f.vuota(r, c, vuota);
        else if constexpr (std::is_same_v<T, long long>)
          f.numero(r, c, static_cast<double>(x), fmt);
        else if constexpr (std::is_same_v<T, double>)
          f.numero(r, c, x, fmt);
        else if constexpr (std::is_same_v<T, std::string>)
          f.testo(r, c, x, fmt);
        else
          f.data(r, c, x, fmt);
      },
      v);
}

}  // namespace

// Remembers the connection's current mapping size and raises it when it is smaller than the
// reading size; a larger setting is left alone.
Lettura::Mappa::Mappa(Db& d) : conn(d), prima(d.execAndGet("PRAGMA mmap_size").getInt64()) {
  // The reads jump about a large store: mapped pages spare a system call for each page read.
  if (prima < db::MAPPA_LETTURA) conn.exec("PRAGMA mmap_size = " + std::to_string(db::MAPPA_LETTURA));
}

// Restores the old size under the same condition that changed it, so the connection must still be
// open here. Exceptions are swallowed because one leaving a destructor would end the program.
Lettura::Mappa::~Mappa() {
  try {
    if (prima < db::MAPPA_LETTURA) conn.exec("PRAGMA mmap_size = " + std::to_string(prima));
  } catch (...) {
  }
}

// ---- styles ---------------------------------------------------------------------------------

xlsx::Formato Stili::intestazione() {
  return c_.formato({.grassetto = true, .colore = BIANCO, .sfondo = SCURO, .a_capo = true, .centro_verticale = true});
}
xlsx::Formato Stili::corpo(std::string_view formato) { return c_.formato({.formato = std::string(formato)}); }
xlsx::Formato Stili::totale_etichetta() {
  return c_.formato({.grassetto = true, .sfondo = FONDO_TOTALI, .bordo_sopra = BORDO_TOTALI});
}
// Replaces an empty number format with "General", the spreadsheet's default, whereas corpo passes
// an empty one through unchanged.
xlsx::Formato Stili::totale(std::string_view formato) {
  return c_.formato({.grassetto = true,
                     .sfondo = FONDO_TOTALI,
                     .bordo_sopra = BORDO_TOTALI,
                     .formato = formato.empty() ? "General" : std::string(formato)});
}
xlsx::Formato Stili::chiave() { return c_.formato({.colore = GRIGIO_CHIAVE}); }
xlsx::Formato Stili::valore() { return c_.formato({.grassetto = true}); }
xlsx::Formato Stili::link() { return c_.formato({.sottolineato = true, .colore = BLU_LINK}); }
xlsx::Formato Stili::titolo() { return c_.formato({.dimensione = 16, .grassetto = true}); }
xlsx::Formato Stili::voce() { return c_.formato({.dimensione = 11}); }
// The blue variant marks figures entered as constants; the default colour stays for the others.
xlsx::Formato Stili::voce_valore(std::string_view formato, bool blu) {
  xlsx::Stile s{.dimensione = 11, .grassetto = true, .formato = std::string(formato)};
  if (blu) s.colore = BLU;
  return c_.formato(s);
}
xlsx::Formato Stili::voce_titolo() { return c_.formato({.dimensione = 11, .grassetto = true}); }
xlsx::Formato Stili::nota() { return c_.formato({.dimensione = 9, .corsivo = true, .colore = GRIGIO_NOTA}); }

// ---- list sheets ----------------------------------------------------------------------------

FoglioLista foglio(xlsx::Cartella& c, Stili& s, const std::string& titolo, std::span<const Colonna> colonne) {
  // The column table is referenced, not copied, so it must outlive the returned value; the
  // constexpr tables do.
  FoglioLista f{&c.foglio(titolo), colonne, {}};
  const xlsx::Formato intest = s.intestazione();
  for (std::size_t i = 0; i < colonne.size(); ++i) {
    const int k = static_cast<int>(i);
    f.foglio->testo(0, k, std::string(colonne[i].titolo), intest);
    f.foglio->larghezza(k, colonne[i].larghezza);
    // One body format is added per column, in order, so corpo and colonne share the same index.
    // The row and formula writers rely on that.
    f.corpo.push_back(s.corpo(colonne[i].formato));
  }
  f.foglio->altezza(0, 30);
  f.foglio->blocca(1, 0);
  return f;
}

// A row may be shorter than the table, leaving the remaining cells untouched, and surplus values
// are ignored. The null format means an empty value leaves no cell, so callers can pass gaps and
// put formulas there afterwards.
void riga(FoglioLista& f, int r, const RigaFoglio& valori) {
  for (std::size_t i = 0; i < valori.size() && i < f.corpo.size(); ++i)
    scrivi(*f.foglio, r, static_cast<int>(i), valori[i], f.corpo[i], nullptr);
}

int indice(std::span<const Colonna> colonne, std::string_view titolo) {
  for (std::size_t i = 0; i < colonne.size(); ++i)
    if (colonne[i].titolo == titolo) return static_cast<int>(i);
  // Titles are compared exactly, accents included. Throwing makes a renamed heading stop the
  // export instead of placing a total under the wrong column.
  throw Errore("colonna «" + std::string(titolo) + "» inesistente");
}

std::string col(std::span<const Colonna> colonne, std::string_view titolo) {
  // Index 9, for example, becomes "J".
  return xlsx::lettere(indice(colonne, titolo));
}

std::string n(int r) { return std::to_string(r); }

// Rows too short to reach the column and cells without a number are skipped, as a spreadsheet's
// SUM skips text, so the stored result agrees with the formula.
double somma(const std::vector<RigaFoglio>& righe, int colonna) {
  double t = 0;
  for (const auto& r : righe)
    if (static_cast<std::size_t>(colonna) < r.size())
      if (auto v = numero_di(r[static_cast<std::size_t>(colonna)])) t += *v;
  return t;
}

// Works out the stored results from the rows kept in memory, then hands over to the overload
// below, which suits callers that summed while writing and kept no rows.
void totali(FoglioLista& f, Stili& s, int r, const std::vector<std::string_view>& colonne,
            const std::vector<RigaFoglio>& dati, std::string_view etichetta) {
  std::vector<Somma> somme;
  for (const auto titolo : colonne) somme.push_back({titolo, somma(dati, indice(f.colonne, titolo))});
  totali(f, s, r, somme, etichetta);
}

void totali(FoglioLista& f, Stili& s, int r, const std::vector<Somma>& somme, std::string_view etichetta) {
  // The whole row is styled first; the label and the sums then overwrite their own cells. In the
  // opposite order the blanks would erase them.
  for (std::size_t i = 0; i < f.colonne.size(); ++i) f.foglio->vuota(r, static_cast<int>(i), s.totale());
  f.foglio->testo(r, 0, etichetta, s.totale_etichetta());
  for (const auto& [titolo, risultato] : somme) {
    const int k = indice(f.colonne, titolo);
    const xlsx::Formato fmt = s.totale(f.colonne[static_cast<std::size_t>(k)].formato);
    // Row 1 directly under the headings means there is no data, and a range would run from row 2
    // back to row 1, so a plain 0 is written.
    if (r <= 1) {
      f.foglio->numero(r, k, 0, fmt);
      continue;
    }
    const std::string l = xlsx::lettere(k);
    // Function 9 of SUBTOTAL adds up the rows a filter leaves visible, so the total follows the
    // filter. With three data rows r is 4: the range ends at row 4 and the total sits in row 5.
    // The stored result is the unfiltered sum.
    f.foglio->formula(r, k, "=SUBTOTAL(9," + l + "2:" + l + n(r) + ")", risultato, fmt);
  }
}

Cella cella_data(std::string_view testo) {
  if (testo.empty()) return std::monostate{};
  // A text that isn't a date falls through to the next line and is kept as text, so the value
  // isn't lost from the sheet.
  if (auto d = xlsx::leggi_data(testo)) return *d;
  return std::string(testo);
}

std::string data_italiana(const std::string& testo) {
  // "2024-03-31" becomes "31/03/2024". Anything that isn't ten characters long or doesn't parse is
  // returned unchanged, which also keeps the fixed positions below within the text.
  if (testo.size() != 10 || !xlsx::leggi_data(testo)) return testo;
  return testo.substr(8, 2) + "/" + testo.substr(5, 2) + "/" + testo.substr(0, 4);
}

// Returns the next free row. The value style is passed for empty values too, so an empty value
// still gets a styled cell.
int meta(xlsx::Foglio& f, Stili& s, int r, const std::vector<Linea>& linee) {
  for (const auto& l : linee) {
    f.testo(r, 0, l.chiave, s.chiave());
    scrivi(f, r, 1, l.valore, s.valore(), s.valore());
    ++r;
  }
  return r;
}

void voce(xlsx::Foglio& f, Stili& s, int r, const std::string& etichetta, const std::string& formula, double risultato,
          std::string_view formato) {
  f.testo(r, 0, etichetta, s.voce());
  // An empty formula is the caller's signal that there is nothing to refer to, and the result is
  // then written as a constant.
  if (formula.empty())
    f.numero(r, 1, risultato, s.voce_valore(formato));
  else
    f.formula(r, 1, formula, risultato, s.voce_valore(formato));
}

// ---- the collection sheet -------------------------------------------------------------------

std::string testo_data(const xlsx::Data& d) {
  char buf[16];
  // Zero padding gives a fixed width, as in "2024-03-05", so these texts sort in date order.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.anno, d.mese, d.giorno);
  return buf;
}

namespace {

std::optional<double> numero_di(const Valore& v) {
  if (v.tipo == Valore::numero) return v.n;
  return std::nullopt;
}

// The formula `modello` of a spreadsheet row, each "#" in it the row's number, in `buffer`.
std::string_view formula_di(std::string& buffer, std::string_view modello, int riga) {
  // For row 12, "U#*W#" becomes "U12*W12". The returned view points into buffer, so it must be
  // used before the next call with the same buffer; reusing one avoids a new string for each
  // formula.
  char numero[16];
  // to_chars adds no terminator, so the digits are appended as the range from numero to fine.
  const auto fine = std::to_chars(numero, numero + sizeof numero, riga).ptr;
  buffer.clear();
  for (const char c : modello)
    if (c == '#')
      buffer.append(numero, fine);
    else
      buffer += c;
  return buffer;
}

// A formula of a copy row with its result, or with "" when it shows nothing.
void formula_riga(xlsx::Foglio& f, int r, int k, std::string_view formula, const std::optional<double>& risultato,
                  xlsx::Formato fmt) {
  // The empty text is stored because the formula itself yields "" when an input is missing; a
  // stored 0 would disagree with it.
  if (risultato)
    f.formula(r, k, formula, *risultato, fmt);
  else
    f.formula(r, k, formula, std::string_view(), fmt);
}

}  // namespace

// Writes the sheet in two passes. The first callback writes a copy's own columns and notes its
// quantity and price; the second adds the columns that depend on the item, along with value and
// difference. The totals build up across both, so the returned figures are complete when
// per_ogni_copia ends.
FoglioCollezione scrivi_collezione(xlsx::Cartella& c, Stili& s, const std::string& titolo, Db& db,
                                   const std::string& fonte, const std::optional<std::string>& collezione_id, bool link,
                                   const Seguito& anche) {
  FoglioLista f = foglio(c, s, titolo, COL_INTEST);
  xlsx::Foglio& ws = *f.foglio;
  const xlsx::Formato fmt_link = s.link();
  FoglioCollezione out;
  std::string testo_formula;
  // What the second pass needs of each row: quantity and price paid.
  std::vector<std::pair<double, std::optional<double>>> quantita_prezzo;
  std::optional<xlsx::Data> ultimo_listino;
  auto scrivi_valore = [&](int r, int k, const Valore& val) {
    const xlsx::Formato fmt = f.corpo[static_cast<std::size_t>(k)];
    switch (val.tipo) {
      case Valore::nessuno:
        break;
      case Valore::testo:
        // Just these three columns can become links, and only on request; an empty address is
        // written as ordinary text.
        if (link && (k == K_LINK_CM || k == K_LINK_CT || k == K_IMMAGINE) && !val.t.empty())
          ws.link(r, k, val.t, fmt_link, fmt);
        else
          ws.testo(r, k, val.t, fmt);
        break;
      case Valore::numero:
        ws.numero(r, k, val.n, fmt);
        break;
      case Valore::data:
        ws.data(r, k, val.d, fmt);
        break;
    }
  };
  auto fmt = [&](int k) { return f.corpo[static_cast<std::size_t>(k)]; };

  std::int64_t totale = 0;
  Progresso progresso;
  // The wrapper puts the sheet's title in place of the name it receives and remembers the latest
  // total for the closing report. Without a callback an empty function is passed on.
  if (anche.progresso)
    progresso = [&](const std::string&, std::int64_t fatto, std::int64_t di) {
      totale = di;
      anche.progresso(titolo, fatto, di);
    };

  per_ogni_copia(
      db, fonte, collezione_id,
      [&](const RigaCopia& v) {
        // The number of rows so far gives the position: the first copy goes to row 1 and its
        // formulas name row 2.
        const int r = static_cast<int>(out.righe) + 1;
        const int x = r + 1;
        // The results the formulas compute, so viewers that show stored results agree.
        const double q = numero_di(v[K_QUANTITA]).value_or(0);
        // A missing price stays distinct from a price of 0: the first leaves the paid total unset
        // and the cell blank, the second gives 0.
        const auto w = numero_di(v[K_PAGATO]);
        Risultati ris;
        if (w) ris.pagato = q * *w;
        // The item's columns and the three results that need its value are left for the second
        // pass.
        for (int k = 0; k < static_cast<int>(COL_INTEST.size()); ++k)
          if (k == K_PAGATO_TOT) {
            formula_riga(ws, r, k, formula_di(testo_formula, "=IF(W#=\"\",\"\",U#*W#)", x), ris.pagato, fmt(k));
          } else if (!da_oggetto(k) && k != K_VALORE_TOT && k != K_DIFF && k != K_DIFF_PCT) {
            scrivi_valore(r, k, v[static_cast<std::size_t>(k)]);
          }
        quantita_prezzo.emplace_back(q, w);
        if (out.righe == 0 && v[1].tipo == Valore::testo) out.prima_collezione = v[1].t;
        ++out.righe;
        out.copie += q;
        if (ris.pagato) out.pagato += *ris.pagato;
        (v[K_TIPO].t == "Carta" ? out.carte : out.sigillati) += q;
        if (anche.propri) anche.propri(v, ris);
      },
      [&](std::size_t i, const RigaCopia& v) {
        const int r = static_cast<int>(i) + 1;
        const int x = r + 1;
        // Indexed without a check, so the first callback must already have run for copy i, and the
        // copies must keep the same numbering in both passes.
        const auto [q, w] = quantita_prezzo[i];
        const auto z = numero_di(v[K_VALORE]);
        Risultati ris;
        if (w) ris.pagato = q * *w;
        if (z) ris.valore = q * *z;
        // For two copies paid 3 and worth 5 each, paid is 6, value 10 and difference 4; the ratio
        // is 4/6, about 0.67. If either price is missing, difference and ratio are unset.
        if (w && z) ris.differenza = q * *z - q * *w;
        std::optional<double> percentuale;
        // A paid total of 0 has no ratio, as in the formula's Y#=0 test.
        if (w && z && q * *w != 0) percentuale = (q * *z - q * *w) / (q * *w);
        for (int k = 0; k < static_cast<int>(COL_INTEST.size()); ++k)
          if (da_oggetto(k)) scrivi_valore(r, k, v[static_cast<std::size_t>(k)]);
        // The letters in these formulas are fixed text while the target columns come from
        // constants, so reordering COL_INTEST means changing both: U is quantity, W and Z the unit
        // prices, Y and AB the totals, AC the difference.
        formula_riga(ws, r, K_VALORE_TOT, formula_di(testo_formula, "=IF(Z#=\"\",\"\",U#*Z#)", x), ris.valore,
                     fmt(K_VALORE_TOT));
        formula_riga(ws, r, K_DIFF, formula_di(testo_formula, "=IF(OR(W#=\"\",Z#=\"\"),\"\",AB#-Y#)", x),
                     ris.differenza, fmt(K_DIFF));
        formula_riga(ws, r, K_DIFF_PCT, formula_di(testo_formula, "=IF(OR(Y#=\"\",Y#=0,AC#=\"\"),\"\",AC#/Y#)", x),
                     percentuale, fmt(K_DIFF_PCT));
        if (ris.valore) out.valore += *ris.valore;
        if (ris.differenza) out.differenza += *ris.differenza;
        // Keeps the latest price date by comparing year, then month, then day; cells that hold no
        // date are ignored.
        if (const auto& d = v[K_DATA_LISTINO]; d.tipo == Valore::data)
          if (!ultimo_listino || std::tie(d.d.anno, d.d.mese, d.d.giorno) >
                                     std::tie(ultimo_listino->anno, ultimo_listino->mese, ultimo_listino->giorno))
            ultimo_listino = d.d;
        if (anche.risultati) anche.risultati(i, ris);
      },
      progresso);
  // The closing report gives the rows written out of at least that many, so progress ends without
  // exceeding its total: 120 rows against an announced 100 report 120 of 120.
  if (anche.progresso) anche.progresso(titolo, out.righe, std::max<std::int64_t>(totale, out.righe));
  if (ultimo_listino) out.ultimo_listino = testo_data(*ultimo_listino);
  const int ultima = static_cast<int>(out.righe);
  out.ultima = ultima;
  ws.filtro(0, 0, std::max(out.ultima, 0), static_cast<int>(COL_INTEST.size()) - 1);
  // The rows weren't kept, so the sums gathered in the two passes are handed over ready made. The
  // row lies directly below the last copy, as the totals formula assumes.
  totali(f, s, ultima + 1,
         std::vector<Somma>{{"Quantità", out.copie},
                            {"Pagato totale", out.pagato},
                            {"Valore totale", out.valore},
                            {"Differenza", out.differenza}});
  return out;
}

std::string adesso() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Uses the machine's local time zone. localtime_r fills the caller's own structure, so no static
  // buffer is shared between threads.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &tm);
  return buf;
}

std::string capitale(std::string_view s) {
  // Works on decoded characters because an accented first letter takes more than one byte in UTF-8
  // and would be cut in half by a byte split. "ÈLITE" becomes "Èlite".
  const std::u32string u = testo::decodifica(testo::minuscolo(s));
  if (u.empty()) return {};
  return testo::maiuscolo(testo::codifica(u.substr(0, 1))) + testo::codifica(u.substr(1));
}

}  // namespace core::esporta_excel::interno
