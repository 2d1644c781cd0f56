/*
 * Builds an .xlsx workbook through libxlsxwriter and puts it in place as a finished file. Cartella
 * owns the library's workbook, hands out Foglio objects for the sheets and shared formats for the
 * styles, and Foglio turns each call into a cell write. Text is checked or mended before it
 * reaches the library, and most library errors become Errore with the sheet's title. Nothing is
 * written to disk until salva(), which closes the workbook into a temporary file and renames it.
 * Sheets and formats live inside the workbook, so they must not be used after salva() has closed
 * it.
 */
#include "core/xlsx.h"

#include <locale.h>
#include <xlsxwriter.h>

#include <cmath>
#include <random>
#include <system_error>

#include "core/errore.h"

namespace fs = std::filesystem;

namespace core::xlsx {

namespace {

// The spreadsheet's limits: characters in a cell, characters in a link address.
constexpr std::size_t MAX_TESTO = 32767;
constexpr std::size_t MAX_INDIRIZZO = 2079;

// Valid UTF-8 cut to at most MAX_TESTO code points; stray bytes become U+FFFD so the sheet's
// XML stays readable.
std::string testo_valido(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t punti = 0;
  std::size_t i = 0;
  while (i < s.size() && punti < MAX_TESTO) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. A lone
    // continuation byte such as 0x80 gives 0 and counts as stray.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // 0xC0 and 0xC1 could only spell an ASCII character in two bytes, which UTF-8 forbids.
    if (ok && n == 2 && c < 0xC2) ok = false;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so what follows a broken lead is read afresh: E2 41 becomes
      // U+FFFD and then "A", while a truncated E2 82 becomes two U+FFFD.
      ++i;
    }
    ++punti;
  }
  return out;
}

// Valid UTF-8 without NUL bytes and within the cell limit (counted in bytes, which is enough).
bool valido(std::string_view s) {
  // A text never has more code points than bytes, so passing here proves it fits. The reverse does
  // not hold: 20000 two-byte letters are 40000 bytes and fail, then testo_valido returns them
  // unchanged.
  if (s.size() > MAX_TESTO) return false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length test must come before the loop below, which reads up to s[i + n - 1].
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Decides between a hyperlink and plain text in Foglio::link. Spaces and control characters are
// refused anywhere in the address, and the scheme matches in any letter case.
bool indirizzo_web(std::string_view s) {
  if (s.size() > MAX_INDIRIZZO) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  auto inizia = [&](std::string_view pre) {
    if (s.size() <= pre.size()) return false;
    for (std::size_t i = 0; i < pre.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))) != pre[i]) return false;
    return true;
  };
  return inizia("http://") || inizia("https://");
}

// Turns a library result into an exception that names the sheet. An index outside the sheet ends
// here too: row -1 is cast to 4294967295, which the library rejects.
void controlla(lxw_error e, const std::string& foglio) {
  if (e != LXW_NO_ERROR) throw Errore("errore nel foglio «" + foglio + "»: " + lxw_strerror(e));
}

// Numbers in the file's XML are printed with the C library, which follows the locale: under an
// Italian locale 1.5 would come out as "1,5" and spoil the file. The guard switches this thread
// alone to the C locale while the library writes.
class LocaleC {
 public:
  // If the C locale cannot be created, c_ is null and the guard changes nothing, on entry or on
  // exit.
  LocaleC() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_) prima_ = uselocale(c_);
  }
  ~LocaleC() {
    if (c_) {
      // The earlier locale goes back first, because freeing one still in use by the thread is
      // undefined behaviour.
      uselocale(prima_);
      freelocale(c_);
    }
  }
  // A copy would free the same locale twice.
  LocaleC(const LocaleC&) = delete;
  LocaleC& operator=(const LocaleC&) = delete;

 private:
  locale_t c_;
  locale_t prima_ = nullptr;
};

// Eight hex digits give 16^8, about 4.3 billion, suffixes, so two saves to the same destination
// hardly ever share a temporary name.
std::string suffisso_casuale() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> d(0, 15);
  std::string s;
  for (int i = 0; i < 8; ++i) s += "0123456789abcdef"[d(rd)];
  return s;
}

std::string messaggio(const fs::path& p, const std::string& motivo) {
  return "Impossibile scrivere il file «" + p.string() + "»: " + motivo;
}

}  // namespace

std::optional<Data> leggi_data(std::string_view s) {
  // The length is checked first because every index below is fixed. Anything after the tenth
  // character is ignored: "2024-02-29T10:00" gives 29 February 2024.
  if (s.size() < 10) return std::nullopt;
  auto cifre = [&](std::size_t da, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = da; i < da + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const auto a = cifre(0, 4), m = cifre(5, 2), g = cifre(8, 2);
  if (!a || !m || !g || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Spreadsheet dates start in 1900.
  if (*a < 1900 || *m < 1 || *m > 12 || *g < 1) return std::nullopt;
  static constexpr int GIORNI[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is divisible by 400 and has a 29 February; 1900 is divisible by 100 but not by 400 and
  // has none.
  const bool bisestile = (*a % 4 == 0 && *a % 100 != 0) || *a % 400 == 0;
  const int max = GIORNI[*m - 1] + (*m == 2 && bisestile ? 1 : 0);
  if (*g > max) return std::nullopt;
  return Data{*a, *m, *g};
}

std::string lettere(int colonna) {
  std::string s;
  // Letters have no zero digit, hence the n - 1 at each step. For column 27, n is 28: 27 % 26
  // gives B, n becomes 1, then 0 % 26 gives A, so the result is "AB".
  for (int n = colonna + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// ---- Foglio ---------------------------------------------------------------------------------

Foglio::Foglio(Cartella& cartella, lxw_worksheet* ws, std::string titolo)
    : cartella_(cartella), ws_(ws), titolo_(std::move(titolo)) {}

// A string_view need not end in NUL, but the library takes C strings. The pointer holds only until
// the next call, so a method must not use two results of this at once.
const char* Foglio::terminato(std::string_view s) {
  buffer_.assign(s);
  return buffer_.c_str();
}

void Foglio::testo(int r, int c, std::string_view s, Formato f) {
  if (s.empty()) return vuota(r, c, f);
  // Clean texts (nearly all) go as they are; the others are mended first.
  const char* t = valido(s) ? terminato(s) : terminato(testo_valido(s));
  controlla(worksheet_write_string(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), t, f), titolo_);
}

void Foglio::numero(int r, int c, double v, Formato f) {
  // The library would write "INF" or "NAN", which no spreadsheet reads: the file would not open.
  if (!std::isfinite(v)) return vuota(r, c, f);
  controlla(worksheet_write_number(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), v, f), titolo_);
}

void Foglio::data(int r, int c, const Data& d, Formato f) {
  // With the time at zero the cell holds a whole day number, 45292 for 2024-01-01. It looks like a
  // date only when f carries a date number format.
  lxw_datetime dt{d.anno, d.mese, d.giorno, 0, 0, 0.0};
  controlla(worksheet_write_datetime(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), &dt, f), titolo_);
}

void Foglio::vuota(int r, int c, Formato f) {
  if (!f) return;
  controlla(worksheet_write_blank(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), f), titolo_);
}

void Foglio::formula(int r, int c, std::string_view formula, double risultato, Formato f) {
  // No stored result rather than one that spoils the file; a spreadsheet computes its own.
  if (!std::isfinite(risultato)) return this->formula(r, c, formula, std::string_view(), f);
  controlla(worksheet_write_formula_num(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), terminato(formula),
                                        f, risultato),
            titolo_);
}

void Foglio::formula(int r, int c, std::string_view formula, std::string_view risultato, Formato f) {
  // The result has its own string because terminato's single buffer is taken by the formula in the
  // same call.
  const std::string t = testo_valido(risultato);
  controlla(worksheet_write_formula_str(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), terminato(formula),
                                        f, t.c_str()),
            titolo_);
}

void Foglio::link(int r, int c, std::string_view indirizzo, Formato stile_link, Formato stile_testo) {
  if (indirizzo_web(indirizzo)) {
    const lxw_error e = worksheet_write_url(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                            terminato(indirizzo), stile_link);
    // Past the sheet's limit of links (or an address the library refuses) the text remains.
    if (e == LXW_NO_ERROR) return;
  }
  // Also reached by an empty address, which testo turns into a blank cell with stile_testo.
  testo(r, c, indirizzo, stile_testo);
}

void Foglio::commento(int r, int c, const std::string& testo, const std::string& autore) {
  const std::string t = testo_valido(testo);
  std::string a = testo_valido(autore);
  // The empty braces zero the other options, leaving them at the library's defaults.
  lxw_comment_options o{};
  o.author = a.data();
  controlla(worksheet_write_comment_opt(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), t.c_str(), &o),
            titolo_);
}

void Foglio::larghezza(int colonna, double larghezza) {
  controlla(
      worksheet_set_column(ws_, static_cast<lxw_col_t>(colonna), static_cast<lxw_col_t>(colonna), larghezza, nullptr),
      titolo_);
}

void Foglio::altezza(int r, double altezza, Formato f) {
  controlla(worksheet_set_row(ws_, static_cast<lxw_row_t>(r), altezza, f), titolo_);
}

// The library call returns no error code, so there is nothing to check. blocca(1, 0) keeps just
// the first row in view.
void Foglio::blocca(int r, int c) { worksheet_freeze_panes(ws_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c)); }

// Both corners are included: filtro(0, 0, 10, 3) covers A1:D11, with the buttons on row r1.
void Foglio::filtro(int r1, int c1, int r2, int c2) {
  controlla(worksheet_autofilter(ws_, static_cast<lxw_row_t>(r1), static_cast<lxw_col_t>(c1),
                                 static_cast<lxw_row_t>(r2), static_cast<lxw_col_t>(c2)),
            titolo_);
}

// ---- Cartella -------------------------------------------------------------------------------

Cartella::Cartella(fs::path destinazione) : destinazione_(std::move(destinazione)) {
  // The temporary file sits beside the destination because a rename cannot cross file systems. For
  // "conti.xlsx" the folder is "." and the name looks like "~conti.xlsx.1a2b3c4d.tmp".
  const fs::path cartella = destinazione_.has_parent_path() ? destinazione_.parent_path() : fs::path(".");
  std::string nome(1, '~');
  nome.append(destinazione_.filename().string()).append(".").append(suffisso_casuale()).append(".tmp");
  temporaneo_ = cartella / nome;
  wb_ = workbook_new(temporaneo_.string().c_str());
  if (!wb_) throw Errore(messaggio(destinazione_, "memoria insufficiente"));
}

Cartella::~Cartella() {
  // wb_ is still set only if salva() never reached workbook_close; this frees the memory without
  // writing a file.
  if (wb_) lxw_workbook_free(wb_);
  std::error_code ec;
  fs::remove(temporaneo_, ec);
}

Foglio& Cartella::foglio(const std::string& titolo) {
  lxw_worksheet* ws = workbook_add_worksheet(wb_, titolo.c_str());
  // The library returns null for a title it refuses, such as a duplicate or one over 31
  // characters.
  if (!ws) throw Errore("impossibile aggiungere il foglio «" + titolo + "»");
  // Each sheet is held by pointer so that references already handed out stay valid when the vector
  // grows.
  fogli_.push_back(std::make_unique<Foglio>(*this, ws, titolo));
  return *fogli_.back();
}

Formato Cartella::formato(const Stile& s) {
  // Cells with equal styles get the same pointer, so changing a returned format would change them
  // all.
  if (auto it = formati_.find(s); it != formati_.end()) return it->second;
  lxw_format* f = workbook_add_format(wb_);
  format_set_font_name(f, FONT);
  format_set_font_size(f, s.dimensione);
  if (s.grassetto) format_set_bold(f);
  if (s.corsivo) format_set_italic(f);
  if (s.sottolineato) format_set_underline(f, LXW_UNDERLINE_SINGLE);
  if (s.colore) format_set_font_color(f, static_cast<lxw_color_t>(*s.colore));
  if (s.sfondo) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, static_cast<lxw_color_t>(*s.sfondo));
  }
  if (s.bordo_sopra) {
    format_set_top(f, LXW_BORDER_THIN);
    format_set_top_color(f, static_cast<lxw_color_t>(*s.bordo_sopra));
  }
  if (!s.formato.empty()) format_set_num_format(f, s.formato.c_str());
  if (s.a_capo) format_set_text_wrap(f);
  if (s.centro_verticale) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  formati_.emplace(s, f);
  return f;
}

void Cartella::salva() {
  // One save per workbook: once workbook_close has run, with either outcome, a further call ends
  // here.
  if (!wb_) throw Errore(messaggio(destinazione_, "la cartella di lavoro è già stata salvata"));
  std::error_code ec;
  const fs::path cartella = temporaneo_.parent_path();
  // Both folder checks come before the workbook is closed, so after either exception it is still
  // intact and salva() can be called again.
  if (!fs::is_directory(cartella, ec)) throw Errore(messaggio(destinazione_, "la cartella non esiste"));
  if (fs::is_directory(destinazione_, ec)) throw Errore(messaggio(destinazione_, "al suo posto c'è una cartella"));
  lxw_error e;
  {
    LocaleC c;
    e = workbook_close(wb_);  // frees the workbook whatever the outcome
  }
  // Without this the destructor would free the workbook a second time.
  wb_ = nullptr;
  if (e != LXW_NO_ERROR) {
    fs::remove(temporaneo_, ec);
    throw Errore(messaggio(destinazione_, "la cartella non è scrivibile o il disco è pieno"));
  }
  // Replaces a file already at the destination. If the rename fails that file stays as it was, and
  // the error is ErrorePermesso whatever the cause.
  fs::rename(temporaneo_, destinazione_, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(temporaneo_, ec2);
    throw ErrorePermesso(messaggio(destinazione_, "il file è aperto in un altro programma o non è scrivibile"));
  }
}

}  // namespace core::xlsx
