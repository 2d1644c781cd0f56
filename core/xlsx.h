#pragma once
// A thin layer over libxlsxwriter shared by the workbooks: one cached format per style, text
// cells that are always text (never read as formulas, whatever they begin with), formulas that
// carry their computed result (viewers that do not recalculate show it), hyperlinks only for
// web addresses, numbers written with a point whatever the locale, and the file written under a
// temporary name and moved into place only once it is complete.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errore.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace core::xlsx {

inline constexpr const char* FONT = "Arial";

// The file could not be put in place: it is held open by another program (a spreadsheet) or
// may not be written. Callers tell it apart to ask the user to close the file.
class ErrorePermesso : public Errore {
 public:
  using Errore::Errore;
};

// What a cell looks like; equal styles share one format of the workbook.
struct Stile {
  double dimensione = 10;
  bool grassetto = false;
  bool corsivo = false;
  bool sottolineato = false;
  std::optional<std::uint32_t> colore;       // font colour, 0xRRGGBB
  std::optional<std::uint32_t> sfondo;       // solid fill
  std::optional<std::uint32_t> bordo_sopra;  // thin top border in this colour
  std::string formato;                       // number format; empty is General
  bool a_capo = false;
  bool centro_verticale = false;
  auto operator<=>(const Stile&) const = default;
};

// A format of the workbook, made by Cartella::formato.
using Formato = lxw_format*;

struct Data {
  int anno = 0;
  int mese = 0;
  int giorno = 0;
};

// The first ten characters of a text read as YYYY-MM-DD, when they form a real date.
std::optional<Data> leggi_data(std::string_view s);

// Spreadsheet column letters of a zero-based column index (0 -> A, 26 -> AA).
std::string lettere(int colonna);

class Cartella;

// One sheet. Rows and columns are zero-based, as in the library.
class Foglio {
 public:
  Foglio(Cartella& cartella, lxw_worksheet* ws, std::string titolo);

  const std::string& titolo() const { return titolo_; }

  // Always a text cell; over-long texts are cut at the spreadsheet's limit.
  void testo(int r, int c, std::string_view s, Formato f = nullptr);
  // A figure that is not finite is left blank: no spreadsheet reads one.
  void numero(int r, int c, double v, Formato f = nullptr);
  void data(int r, int c, const Data& d, Formato f = nullptr);
  // A blank cell that keeps its format (nothing at all without one).
  void vuota(int r, int c, Formato f = nullptr);
  // A formula of the program's own (never outside text) with the result it computes to (none
  // stored when that result is not finite).
  void formula(int r, int c, std::string_view formula, double risultato, Formato f = nullptr);
  void formula(int r, int c, std::string_view formula, std::string_view risultato, Formato f = nullptr);
  // A hyperlink for an http:// or https:// address, otherwise the text as it is.
  void link(int r, int c, std::string_view indirizzo, Formato stile_link, Formato stile_testo);
  void commento(int r, int c, const std::string& testo, const std::string& autore);

  void larghezza(int colonna, double larghezza);
  void altezza(int r, double altezza, Formato f = nullptr);
  // Freezes the rows above r and the columns left of c.
  void blocca(int r, int c);
  void filtro(int r1, int c1, int r2, int c2);

 private:
  // `s` as a C string, in a buffer of the sheet's that the next call reuses.
  const char* terminato(std::string_view s);

  Cartella& cartella_;
  lxw_worksheet* ws_;
  std::string titolo_;
  std::string buffer_;
};

// A workbook bound for a path. Nothing appears there until salva() succeeds; a workbook
// destroyed unsaved leaves no file behind and any file already at the path untouched.
class Cartella {
 public:
  explicit Cartella(std::filesystem::path destinazione);
  ~Cartella();
  Cartella(const Cartella&) = delete;
  Cartella& operator=(const Cartella&) = delete;

  // A new sheet at the end.
  Foglio& foglio(const std::string& titolo);
  Formato formato(const Stile& stile);
  // Writes the file; a failure raises core::Errore with an Italian message (ErrorePermesso when
  // the file at the destination cannot be replaced).
  void salva();

  const std::filesystem::path& destinazione() const { return destinazione_; }

 private:
  std::filesystem::path destinazione_;
  std::filesystem::path temporaneo_;
  lxw_workbook* wb_ = nullptr;
  std::vector<std::unique_ptr<Foglio>> fogli_;
  std::map<Stile, Formato> formati_;
};

}  // namespace core::xlsx
