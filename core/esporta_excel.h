#pragma once
// The two Excel workbooks: the collection (every held copy with its catalogue data, price paid,
// value and market prices, grouped by expansion, under a summary sheet) and the accounts (the
// ledger of a chosen period and kinds, the purchase orders, the openings, the explanation of the
// trend, the valued collection and a summary). Totals are spreadsheet formulas so they follow
// the user's corrections; list prices are those of the moment of the export. Nothing is written
// to the store.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bilancio.h"
#include "core/db.h"
#include "core/prezzi.h"
#include "core/progresso.h"
#include "core/xlsx.h"

namespace core::esporta_excel {

using Voce = bilancio::Voce;

// Number formats.
inline constexpr std::string_view EURO = "€ #,##0.00;[Red]-€ #,##0.00;-";
inline constexpr std::string_view PCT = "0.0%;[Red]-0.0%;-";
inline constexpr std::string_view DATA = "dd/mm/yyyy";
inline constexpr std::string_view CONTEGGIO = "0";

// One column of a list sheet: title, width and number format (empty for none).
struct Colonna {
  std::string_view titolo;
  double larghezza = 10;
  std::string_view formato;
};

// One value of a sheet row: empty, number, text or date.
using Cella = std::variant<std::monostate, long long, double, std::string, xlsx::Data>;
using RigaFoglio = std::vector<Cella>;

// Sealed-product kinds as the workbook names them (other kinds keep their code).
inline constexpr std::array<Voce, 6> TIPI_PROD = {{{"booster", "Bustina"},
                                                   {"box", "Box"},
                                                   {"bundle", "ETB / bundle"},
                                                   {"tin", "Tin"},
                                                   {"deck", "Mazzo"},
                                                   {"other", "Altro"}}};

// The 51 columns of a collection sheet, A to AY.
inline constexpr std::array<Colonna, 51> COL_INTEST = {{
    {"ID copia", 12, {}},
    {"Collezione", 14, {}},
    {"Tipo", 10, {}},
    {"Nome", 28, {}},
    {"Nome inglese", 24, {}},
    {"Nome originale (JP)", 18, {}},
    {"Espansione", 26, {}},
    {"Codice set", 10, {}},
    {"Serie", 18, {}},
    {"Regione", 9, {}},
    {"Uscita set", 11, DATA},
    {"Numero", 9, {}},
    {"Carte nel set", 9, {}},
    {"Rarità", 16, {}},
    {"Categoria", 12, {}},
    {"Tipo sigillato", 12, {}},
    {"Variante", 12, {}},
    {"Condizione", 13, {}},
    {"Lingua", 8, {}},
    {"Gradata", 10, {}},
    {"Quantità", 9, CONTEGGIO},
    {"Origine", 14, {}},
    {"Prezzo pagato (cad.)", 13, EURO},
    {"Prezzo stimato", 9, {}},
    {"Pagato totale", 13, EURO},
    {"Valore listino (cad.)", 13, EURO},
    {"Fonte valore", 11, {}},
    {"Valore totale", 13, EURO},
    {"Differenza", 13, EURO},
    {"Differenza %", 11, PCT},
    {"Cardmarket trend", 12, EURO},
    {"Cardmarket minimo", 12, EURO},
    {"Cardmarket media 7 gg", 12, EURO},
    {"Cardmarket media 30 gg", 12, EURO},
    {"CardTrader minimo", 12, EURO},
    {"Data listino", 11, DATA},
    {"In vendita", 9, {}},
    {"Prezzo di vendita", 12, EURO},
    {"Data acquisto", 11, DATA},
    {"Ordine: venditore", 18, {}},
    {"Ordine: canale", 12, {}},
    {"Ordine: data", 11, DATA},
    {"Aperto da (sigillato)", 26, {}},
    {"ID Cardmarket", 11, {}},
    {"ID CardTrader", 11, {}},
    {"Link Cardmarket", 30, {}},
    {"Link CardTrader", 30, {}},
    {"Immagine", 30, {}},
    {"Note", 26, {}},
    {"Inserita il", 11, DATA},
    {"Modificata il", 11, DATA},
}};

inline constexpr const char* SENZA_ESPANSIONE = "(senza espansione)";

// One row per held copy row (narrowed to the collection when given), by expansion name, number
// and name; 51 values in the order of COL_INTEST with the formula columns left empty.
std::vector<RigaFoglio> righe_collezione(Db& db, const std::string& fonte = prezzi::FONTE_DEFAULT,
                                         const std::optional<std::string>& collezione_id = std::nullopt);

struct EsitoCollezione {
  long long righe = 0;       // copy rows written
  long long espansioni = 0;  // expansion groups
};

// Where a workbook's writing has got to: the title of the sheet being written with its rows
// written of its rows, then SALVATAGGIO (0 of 0) while the file is put together. A collection
// sheet's row counts a third for its own columns, a third for its share of the copies' valuation
// and the objects' reads, a third for the rest, and the reports come every few hundredths of a
// second while those reads are waited for, always on the caller's thread. A callback that throws
// stops the export there, the reads too; the error passes on and no file is left at the path.
inline constexpr const char* SALVATAGGIO = "";

// Writes the collection workbook to the path, replacing any file there only once it is complete.
EsitoCollezione esporta_collezione(Db& db, const std::string& percorso,
                                   const std::string& fonte = prezzi::FONTE_DEFAULT,
                                   const std::optional<std::string>& collezione_id = std::nullopt,
                                   const Progresso& progresso = {});

// ---- the accounts workbook ------------------------------------------------------------------

// The sections that can be chosen, with the text the export dialog shows.
inline constexpr std::array<Voce, 6> SEZIONI = {{{"riepilogo", "Riepilogo con i totali"},
                                                 {"movimenti", "Tutti i movimenti (entrate e uscite)"},
                                                 {"acquisti", "Ordini di acquisto con gli articoli"},
                                                 {"aperture", "Aperture dei sigillati con le carte trovate"},
                                                 {"andamento", "Come sta andando, riga per riga"},
                                                 {"collezione", "Collezione valorizzata"}}};

// The movement kinds that can be chosen, with their plural labels; openings are never listed.
inline constexpr std::array<Voce, 6> TIPI_MOV = {{{"acquisto", "Acquisti"},
                                                  {"vendita", "Vendite"},
                                                  {"spesa", "Spese"},
                                                  {"scambio", "Conguagli scambi"},
                                                  {"budget", "Budget"},
                                                  {"altro", "Altro"}}};

// The user's choice: sections, movement kinds and an inclusive period (YYYY-MM-DD).
struct Selezione {
  std::set<std::string> sezioni = {"riepilogo", "movimenti", "acquisti", "aperture", "andamento", "collezione"};
  std::set<std::string> tipi = {"acquisto", "vendita", "spesa", "scambio", "budget", "altro"};
  std::optional<std::string> da;
  std::optional<std::string> a;
};

// A selected movement: every column of movimenti and the names around it.
struct MovimentoSelezionato {
  std::string id;
  std::string data;
  std::string tipo;
  double importo = 0;
  std::optional<std::string> descrizione;
  std::optional<std::string> controparte;
  std::optional<std::string> possesso_id;
  std::optional<std::string> scambio_id;
  std::optional<long long> quantita;
  std::optional<std::string> note;
  std::optional<std::string> acquisto_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  std::optional<std::string> oggetto;     // name of the copy's card or product
  std::optional<std::string> espansione;  // that object's expansion
  std::optional<std::string> a_vend;      // seller of the movement's purchase order
};

// The live preview of a selection.
struct Anteprima {
  long long n = 0;
  double entrate = 0;                      // sum of the positive amounts, to cents
  double uscite = 0;                       // minus the sum of the negative amounts, to cents
  double saldo = 0;                        // entrate - uscite of the unrounded sums, to cents
  std::map<std::string, double> per_tipo;  // kind -> sum of its amounts, unrounded
  bilancio::Riepilogo riepilogo;           // over all data, not filtered
};

// The live movements of the chosen kinds (never openings) within the period, by date, then
// creation.
std::vector<MovimentoSelezionato> movimenti_selezionati(Db& db, const Selezione& selezione);

Anteprima anteprima(Db& db, const Selezione& selezione, const std::string& fonte = prezzi::FONTE_DEFAULT);

struct EsitoBilancio {
  long long movimenti = 0;         // selected movements
  std::vector<std::string> fogli;  // sheet titles in order
};

// Writes the accounts workbook to the path, replacing any file there only once it is complete.
EsitoBilancio esporta_bilancio(Db& db, const std::string& percorso, const Selezione& selezione = {},
                               const std::string& fonte = prezzi::FONTE_DEFAULT, const Progresso& progresso = {});

}  // namespace core::esporta_excel
