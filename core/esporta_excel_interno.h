#pragma once
// Shared by the two workbooks' source files only: the common styles, the list-sheet functions
// and the collection sheet, which the accounts workbook reuses.
#include <array>
#include <functional>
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
  explicit Lettura(Db& db) : mappa_(db), lettura_(db) {}

 private:
  // The store mapped for the export, as it was mapped before once the transaction has ended.
  struct Mappa {
    explicit Mappa(Db& db);
    ~Mappa();
    Mappa(const Mappa&) = delete;
    Mappa& operator=(const Mappa&) = delete;
    Db& conn;
    long long prima = 0;
  };
  Mappa mappa_;
  db::InLettura lettura_;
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
// The same with each named column's result given.
struct Somma {
  std::string_view colonna;
  double risultato = 0;
};
void totali(FoglioLista& f, Stili& s, int r, const std::vector<Somma>& somme, std::string_view etichetta = "Totale");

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

// One value of a copy row as it is read: nothing, a text, a number or a date. A text is a view
// into the row's statement or the export's own tables, good until the next row.
struct Valore {
  enum Tipo : unsigned char { nessuno, testo, numero, data };
  Tipo tipo = nessuno;
  std::string_view t;
  double n = 0;
  xlsx::Data d;
};
// The 51 values of COL_INTEST (the formula columns left empty), filled again for every copy.
using RigaCopia = std::array<Valore, COL_INTEST.size()>;

// The columns that come from the object held and the copy's value (Z, AA, AE to AJ, AR to AV),
// read in batches for all the rows; the others are the row's own.
constexpr bool da_oggetto(int k) { return k == 25 || k == 26 || (k >= 30 && k <= 35) || (k >= 43 && k <= 47); }

// The held copy rows of righe_collezione, in its order, in two passes: `propri` gets each row's
// own columns as it is read (those da_oggetto empty), then `dell_oggetto` gets, row by row in
// the same order, the row's index and its columns da_oggetto (the others empty). The batched
// reads run beside the first pass, on connections of their own that read the same state of the
// store, when such can be had (see gemelle in the source). With `progresso`, the copy rows
// counted, then the rows done of them (each counts once both passes and its share of the batched
// reads are done), every few hundred rows and every few hundredths of a second while it waits
// for the reads, always on the caller's thread; a report that throws stops every reading.
void per_ogni_copia(Db& db, const std::string& fonte, const std::optional<std::string>& collezione_id,
                    const std::function<void(const RigaCopia&)>& propri,
                    const std::function<void(std::size_t, const RigaCopia&)>& dell_oggetto,
                    const Progresso& progresso = {});

// The results of a copy row's formulas: Y, AB and AC (none where the cell shows "").
struct Risultati {
  std::optional<double> pagato, valore, differenza;
};

// What the rest of a workbook reads of its collection sheet.
struct FoglioCollezione {
  int ultima = 0;  // zero-based index of the last data row (0 without rows)
  long long righe = 0;
  double copie = 0, pagato = 0, valore = 0, differenza = 0;  // sums of U, Y, AB and AC
  double carte = 0, sigillati = 0;                           // copies by kind
  std::string prima_collezione;                              // the collection of the first row
  std::optional<std::string> ultimo_listino;                 // the latest "Data listino", YYYY-MM-DD
};
// Who else follows the rows of a collection sheet, in per_ogni_copia's two passes: `propri`
// sees each row's own columns with the result of Y, `risultati` then each row's index with all
// its formulas' results.
struct Seguito {
  std::function<void(const RigaCopia&, const Risultati&)> propri;
  std::function<void(std::size_t, const Risultati&)> risultati;
  // The sheet's rows done of its rows, as per_ogni_copia counts them.
  Progresso progresso;
};
// The collection sheet of the copy rows (those of per_ogni_copia), each written as it is read.
FoglioCollezione scrivi_collezione(xlsx::Cartella& c, Stili& s, const std::string& titolo, Db& db,
                                   const std::string& fonte, const std::optional<std::string>& collezione_id, bool link,
                                   const Seguito& anche = {});

// A date as YYYY-MM-DD.
std::string testo_data(const xlsx::Data& d);

// Local date and time as DD/MM/YYYY HH:MM.
std::string adesso();
// First letter in capitals, the rest in lower case (cardmarket -> Cardmarket).
std::string capitale(std::string_view s);

}  // namespace core::esporta_excel::interno
