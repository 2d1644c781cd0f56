#pragma once
// Shared by the two workbooks' source files only: the common styles, the list-sheet functions
// and the collection sheet, which the accounts workbook reuses.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/esporta_excel.h"
#include "core/ripiego.h"
#include "core/sql.h"
#include "core/xlsx.h"

namespace core::esporta_excel::interno {

inline std::optional<std::string> testo_col(SQLite::Statement& q, int i) { return sql::testo_o(q.getColumn(i)); }
inline std::optional<double> numero_col(SQLite::Statement& q, int i) { return sql::reale_o(q.getColumn(i)); }

// A missing or empty value is no cell at all.
inline Cella testo_o_vuoto(const std::optional<std::string>& s) {
  if (ripiego::vuoto(s)) return std::monostate{};
  return *s;
}
inline Cella numero_o_vuoto(const std::optional<double>& d) {
  if (!d) return std::monostate{};
  return *d;
}

// Column indices of COL_INTEST used by the code.
enum ColCollezione : int {
  K_ID = 0,
  K_TIPO = 2,
  K_ESPANSIONE = 6,
  K_CODICE = 7,
  K_USCITA = 10,
  K_NUMERO = 11,
  K_QUANTITA = 20,      // U
  K_PAGATO = 22,        // W
  K_PAGATO_TOT = 24,    // Y
  K_VALORE = 25,        // Z
  K_VALORE_TOT = 27,    // AB
  K_DIFF = 28,          // AC
  K_DIFF_PCT = 29,      // AD
  K_DATA_LISTINO = 35,  // AJ
  K_LINK_CM = 45,       // AT
  K_LINK_CT = 46,       // AU
  K_IMMAGINE = 47,      // AV
};

// One read transaction around all the reads of an export, when the caller holds none: the
// workbook shows a single state of the store, and the many small reads share one lock instead
// of taking and dropping it each.
class Lettura {
 public:
  explicit Lettura(Db& db);
  ~Lettura();
  Lettura(const Lettura&) = delete;
  Lettura& operator=(const Lettura&) = delete;

 private:
  static constexpr long long MMAP = 1LL << 30;
  Db& db_;
  bool aperta_ = false;
  long long mmap_ = 0;
};

// The styles both workbooks share, made once per workbook.
class Stili {
 public:
  explicit Stili(xlsx::Cartella& c) : c_(c) {}
  xlsx::Formato intestazione();
  xlsx::Formato corpo(std::string_view formato = {});
  xlsx::Formato totale_etichetta();
  // A value (or blank) cell of a totals row; General when the column has no format.
  xlsx::Formato totale(std::string_view formato = {});
  xlsx::Formato chiave();
  xlsx::Formato valore();
  xlsx::Formato link();
  xlsx::Formato titolo();
  xlsx::Formato voce();
  xlsx::Formato voce_valore(std::string_view formato = {}, bool blu = false);
  xlsx::Formato voce_titolo();
  xlsx::Formato nota();

 private:
  xlsx::Cartella& c_;
};

// A list sheet: its columns and the body format of each.
struct FoglioLista {
  xlsx::Foglio* foglio = nullptr;
  std::span<const Colonna> colonne;
  std::vector<xlsx::Formato> corpo;  // missing values are no cells at all
};

// The sheet with its header row (row 0), column widths and panes frozen below the header.
FoglioLista foglio(xlsx::Cartella& c, Stili& s, const std::string& titolo, std::span<const Colonna> colonne);

// One row of values with the body font and each column's number format.
void riga(FoglioLista& f, int r, const RigaFoglio& valori);

// Zero-based index and letter of the column with that title.
int indice(std::span<const Colonna> colonne, std::string_view titolo);
std::string col(std::span<const Colonna> colonne, std::string_view titolo);

// A spreadsheet row number (1-based) as formula text.
std::string n(int r);

// Sum of the numeric cells of a column.
double somma(const std::vector<RigaFoglio>& righe, int colonna);

// The totals row at row r (zero-based; the data are rows 1 to r-1): a SUBTOTAL of each named
// column, whose result is computed from `dati`. With no data rows the totals are plain zeros
// (a range from row 2 to row 1 would take in the header and the totals row itself).
void totali(FoglioLista& f, Stili& s, int r, const std::vector<std::string_view>& colonne,
            const std::vector<RigaFoglio>& dati, std::string_view etichetta = "Totale");

// A stored date or timestamp as a spreadsheet date; unreadable text stays text, empty stays
// empty. Its name is its own: a plain `data(text)` would resolve to std::data and write text.
Cella cella_data(std::string_view testo);
// YYYY-MM-DD as DD/MM/YYYY; other texts unchanged.
std::string data_italiana(const std::string& testo);

struct Linea {
  std::string chiave;
  Cella valore;
};
// Key/value lines from row r; returns the next free row.
int meta(xlsx::Foglio& f, Stili& s, int r, const std::vector<Linea>& linee);

// A summary line: label and value (a formula with its result, or a plain value).
void voce(xlsx::Foglio& f, Stili& s, int r, const std::string& etichetta, const std::string& formula, double risultato,
          std::string_view formato);

// The collection sheet of these rows (from righe_collezione). The returned rows carry the
// results of the per-row formulas, for the totals that read them.
struct FoglioCollezione {
  int ultima = 0;  // zero-based index of the last data row (0 without rows)
  std::vector<RigaFoglio> righe;
};
FoglioCollezione scrivi_collezione(xlsx::Cartella& c, Stili& s, const std::string& titolo,
                                   std::vector<RigaFoglio> righe, bool link);

// Local date and time as DD/MM/YYYY HH:MM.
std::string adesso();
// First letter in capitals, the rest in lower case (cardmarket -> Cardmarket).
std::string capitale(std::string_view s);

}  // namespace core::esporta_excel::interno
