// Outside identities of a catalogue object, the links to its marketplace pages and the ordered
// picture candidates of objects and set logos.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/catalogo.h"
#include "core/catalogo_interno.h"
#include "core/errore.h"
#include "core/regex.h"
#include "core/testo.h"

#ifndef BRIVALTO_CORE_DIR
// Builds web addresses and picture candidates from identifiers stored in the catalogue, and finds
// the files shipped with the program. For cards and products, a statement selects the stored ids
// and picture columns and the readers ending in _da turn the current row into links; the single
// reads and link_oggetti differ in their SQL but share those readers, so column order is a
// contract between them. immagini_set needs no database and works from the expansion record, the
// fixed tables and the local logos. Hosts come from the shared indirizzi() object, and the folder
// overrides are shared state behind one mutex. Picture lists are ordered by preference, so the
// order of the push_back calls matters.
#define BRIVALTO_CORE_DIR ""
#endif

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace core::catalogo {

using namespace interno;
namespace fs = std::filesystem;

namespace {

// TCGdex set id -> the Pokémon TCG API's set id, where the regular rule does not apply.
const std::unordered_map<std::string_view, std::string_view>& PTCG_FIXED() {
  // Keys and values are views of string literals, which live as long as the program; an entry
  // built from a temporary string would dangle. Entries that map an id to itself are still needed
  // where ptcg_id's pattern does not cover the id, as with "swsh9tg": without them the set would
  // have no id at all.
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"sv03.5", "sv3pt5"},
      {"sv04.5", "sv4pt5"},
      {"sv06.5", "sv6pt5"},
      {"sv08.5", "sv8pt5"},
      {"sv10.5b", "zsv10pt5"},
      {"sv10.5w", "rsv10pt5"},
      {"sve", "sve"},
      {"svp", "svp"},
      {"swsh3.5", "swsh35"},
      {"swsh4.5", "swsh45"},
      {"swsh4.5sv", "swsh45sv"},
      {"swsh12.5", "swsh12pt5"},
      {"swsh12.5gg", "swsh12pt5gg"},
      {"swsh9tg", "swsh9tg"},
      {"swsh10tg", "swsh10tg"},
      {"swsh11tg", "swsh11tg"},
      {"swsh12tg", "swsh12tg"},
      {"cel25", "cel25"},
      {"cel25cc", "cel25c"},
      {"swshp", "swshp"},
      {"sm3.5", "sm35"},
      {"sm7.5", "sm75"},
      {"sma", "sma"},
      {"sm115", "sm115"},
      {"smp", "smp"},
      {"xy0", "xy0"},
      {"xyp", "xyp"},
      {"g1", "g1"},
      {"dc1", "dc1"},
      {"dv1", "dv1"},
      {"fut2020", "fut20"},
      {"bwp", "bwp"},
      {"dpp", "dpp"},
      {"hsp", "hsp"},
      {"np", "np"},
      {"basep", "basep"},
      {"si1", "si1"},
      {"ru1", "ru1"},
      {"bp", "bp"},
      {"col1", "col1"},
      {"me01", "me1"},
      {"me02", "me2"},
      {"tk-ex-latia", "tk1a"},
      {"tk-ex-latio", "tk1b"},
      {"tk-ex-p", "tk2a"},
      {"tk-ex-m", "tk2b"},
      {"2011bw", "mcd11"},
      {"2012bw", "mcd12"},
      {"2014xy", "mcd14"},
      {"2015xy", "mcd15"},
      {"2016xy", "mcd16"},
      {"2017sm", "mcd17"},
      {"2018sm", "mcd18"},
      {"2019sm", "mcd19"},
      {"2021swsh", "mcd21"},
      {"2022swsh", "mcd22"},
  };
  return m;
}

// A parent set together with its series, because the address built by the tcgdex helper in
// immagini_set needs both as path segments.
struct Famiglia {
  std::string_view serie;
  std::string_view padre;
};

// Sets whose logo is taken from a parent set.
const std::unordered_map<std::string_view, Famiglia>& FAMIGLIA() {
  // Used for logos, not for symbols. For "tk-xy-p" the entry gives series "xy" and parent "xy1",
  // so immagini_set adds the logos of "xy1" after the set's own candidates.
  static const std::unordered_map<std::string_view, Famiglia> m = {
      {"tk-xy-p", {"xy", "xy1"}},     {"tk-xy-su", {"xy", "xy1"}},    {"tk-xy-latia", {"xy", "xy1"}},
      {"tk-xy-latio", {"xy", "xy1"}}, {"tk-xy-b", {"xy", "xy1"}},     {"tk-xy-w", {"xy", "xy1"}},
      {"tk-xy-n", {"xy", "xy1"}},     {"tk-xy-sy", {"xy", "xy1"}},    {"xya", {"xy", "xy1"}},
      {"tk-sm-l", {"sm", "sm1"}},     {"tk-sm-r", {"sm", "sm1"}},     {"tk-bw-e", {"bw", "bw1"}},
      {"tk-bw-z", {"bw", "bw1"}},     {"tk-hs-g", {"hgss", "hgss1"}}, {"tk-hs-r", {"hgss", "hgss1"}},
      {"tk-dp-l", {"dp", "dp1"}},     {"tk-dp-m", {"dp", "dp1"}},     {"tk-ex-p", {"ex", "ex1"}},
      {"tk-ex-m", {"ex", "ex1"}},     {"exu", {"ex", "ex10"}},        {"rc", {"bw", "bw11"}},
      {"mee", {"me", "me01"}},        {"mep", {"base", "basep"}},     {"wp", {"base", "basep"}},
      {"miscp", {"base", "basep"}},   {"bog", {"base", "basep"}},     {"30th", {"me", "30th-c"}},
      {"2023sv", {"mc", "2022swsh"}}, {"2024sv", {"mc", "2022swsh"}},
  };
  return m;
}

const std::unordered_map<std::string_view, std::string_view>& EBAY_COND() {
  // Keys are upper case because url_ebay_venduti raises the condition before looking it up. A code
  // not listed here goes into the search text as it is, in upper case.
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"NM", "near mint"}, {"EX", "excellent"}, {"GD", "good"}, {"LP", "played"}, {"PO", "poor"},
  };
  return m;
}

// The Pokémon TCG API's id of a set: the fixed table, else prefix + number without zeros.
std::optional<std::string> ptcg_id(const std::string& id) {
  // The table is asked before the pattern, so an exception can be added here even for an id the
  // pattern would accept.
  if (auto it = PTCG_FIXED().find(id); it != PTCG_FIXED().end()) return std::string(it->second);
  static const Regex regolare("(sv|swsh|sm|xy|bw|dp|pl|hgss|ex|neo|gym|base|ecard|pop)([0-9]+)");
  const auto m = regolare.intero(id);
  if (!m) return std::nullopt;
  const std::string& cifre = *(*m)[2];
  // "sv03" gives "sv" + "3". When the digits are all zeros one "0" is kept, so the prefix is not
  // left alone.
  const auto i = cifre.find_first_not_of('0');
  return *(*m)[1] + (i == std::string::npos ? std::string("0") : cifre.substr(i));
}

// The base set of a subset id (trainer gallery, galarian gallery, shiny vault, classic collection).
std::optional<std::string> base_subset(const std::string& id) {
  static const std::array<std::string_view, 5> finali = {"tg", "gg", "sv", "cc", "-c"};
  // The endings are two characters long, so at least one character is left for the base id and the
  // subtraction below cannot wrap round. "swsh12tg" gives "swsh12" and "30th-c" gives "30th".
  if (id.size() < 3) return std::nullopt;
  for (auto f : finali)
    if (id.compare(id.size() - f.size(), f.size(), f) == 0) return id.substr(0, id.size() - f.size());
  return std::nullopt;
}

// Letters, digits and the four marks that need no percent-encoding. The unsigned parameter keeps
// UTF-8 bytes from 0x80 up out of these ranges, so they are encoded.
bool non_riservato(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Form encoding of a query value (Python's quote_plus): blanks as "+", the rest from UTF-8.
std::string codifica_query(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (non_riservato(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High half of the byte first: "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One path segment, percent-encoded so a catalogue value cannot walk the address.
std::string codifica_segmento(std::string_view s) {
  std::string out = codifica_query(s);
  std::string r;
  // A real plus sign has already become "%2B", so a "+" found here stands for a blank. In a path
  // it would be read as a literal plus, hence "%20".
  for (char c : out) r += c == '+' ? std::string("%20") : std::string(1, c);
  return r;
}

// Gives the host without user part or port, or empty text when there is no "://"; indirizzo_web
// takes the empty result as a refusal.
std::string host_di(std::string_view url) {
  const auto p = url.find("://");
  if (p == std::string_view::npos) return {};
  auto resto = url.substr(p + 3);
  // The path, query and fragment are cut off first, so that an "@" or ":" inside them is not taken
  // for part of the host.
  resto = resto.substr(0, resto.find_first_of("/?#"));
  if (const auto at = resto.rfind('@'); at != std::string_view::npos) resto = resto.substr(at + 1);
  // An IPv6 host is full of colons, so it is taken up to its closing bracket, brackets included,
  // before the port is cut at the first colon. Without a closing bracket there is no host.
  if (!resto.empty() && resto.front() == '[') {
    const auto chiusa = resto.find(']');
    return chiusa == std::string_view::npos ? std::string() : std::string(resto.substr(0, chiusa + 1));
  }
  return std::string(resto.substr(0, resto.find(':')));
}

// Changes A to Z alone, whatever the locale, and leaves other bytes as they are. That is enough
// for the schemes and host names compared here.
std::string minuscolo_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The whole host must be equal, so a subdomain or a longer name ending the same way does not
// match.
bool bulbapedia(std::string_view url) { return minuscolo_ascii(host_di(url)) == HOST_BULBAPEDIA; }

// A shipped logo as a candidate, when the id names a file inside the logo folder.
std::optional<std::string> logo_locale(const std::string& id) {
  // The id becomes part of a file name, so separators and ".." are refused before the path is
  // built; asset_locale then applies its own checks.
  if (id.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
      id.find("..") != std::string::npos)
    return std::nullopt;
  std::string nome;
  // Logo files spell a plus sign as "plus": an id "a+b" looks for "aplusb.webp".
  for (char c : id) nome += c == '+' ? std::string("plus") : std::string(1, c);
  auto p = asset_locale("loghi/" + nome + ".webp");
  if (!p) return std::nullopt;
  // The prefix tells a local file from the web addresses placed in the same list.
  return "asset:" + *p;
}

// Returns an empty path when the system does not give the program's location, and
// cerca_cartella_core then skips the installed folders.
fs::path cartella_eseguibile() {
  std::error_code ec;
#if defined(__APPLE__)
  uint32_t n = 0;
  // With no room given, this call fails on purpose and stores the needed size in n, which sizes
  // the buffer for the second call.
  _NSGetExecutablePath(nullptr, &n);
  std::string buf(n, '\0');
  if (_NSGetExecutablePath(buf.data(), &n) != 0) return {};
  // The buffer may end in several zero bytes, so the path is read as a C string. Links are
  // resolved so that the folder is that of the real file.
  return fs::weakly_canonical(fs::path(buf.c_str()), ec).parent_path();
#elif defined(_WIN32)
  wchar_t buf[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  if (n == 0) return {};
  return fs::path(std::wstring(buf, n)).parent_path();
#else
  const auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p.parent_path();
#endif
}

// Guards both overrides below. It is not recursive, so code already holding it must not call
// ASSET_DIR or DATA_DIR.
std::mutex mutex_asset;
std::optional<fs::path> asset_imposta;
std::optional<fs::path> dati_imposta;

// A folder of core/ shipped with the program: installed beside it (or in a macOS bundle's
// Resources); else the source tree's, which the build names (any build folder, anywhere).
fs::path cerca_cartella_core(const char* nome) {
  std::error_code ec;
  const fs::path exe = cartella_eseguibile();
  if (!exe.empty())
    for (const fs::path& c : {exe / "core" / nome, exe.parent_path() / "Resources" / "core" / nome})
      if (fs::is_directory(c, ec)) return c;
  const fs::path sorgente = fs::path(BRIVALTO_CORE_DIR) / nome;
  // A relative path is refused because it would depend on the directory the program was started
  // from.
  if (sorgente.is_absolute() && fs::is_directory(sorgente, ec)) return sorgente;
  // Nothing was found, yet a path is still returned. It may not exist, so callers must check the
  // file they want, as asset_locale does.
  return exe.empty() ? fs::path("core") / nome : exe / "core" / nome;
}

// The per-object reads and the batched one share the row readers below, so both give the same
// answers; each reader takes the columns of its read from the current row, starting at c.
constexpr const char* SQL_CARDMARKET =
    "SELECT id_esterno, url FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = 'cardmarket'";
// A single column, since cardtrader_da reads nothing past its start, whereas cardmarket_da also
// reads the url in the column after the id.
constexpr const char* SQL_CARDTRADER =
    "SELECT id_esterno FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ? AND fonte = 'cardtrader'";
// The picture columns of an object o of kind ?1.
constexpr const char* COLONNE_IMMAGINI =
    "o.img_url, o.img_url_alt, e.codice, e.regione,"
    " (SELECT x.id_esterno FROM id_esterni x WHERE x.oggetto_tipo = ?1 AND x.oggetto_id = o.id"
    "   AND x.fonte = 'cardmarket'),"
    " (SELECT m.codice_img FROM cm_expansions m WHERE m.espansione_id = o.espansione_id"
    "   AND m.codice_img IS NOT NULL AND m.codice_img <> '' ORDER BY m.id LIMIT 1)";

// The result is one of two literals, so the table name joined into the SQL does not carry text
// from the caller.
std::string tabella_di(bool carta) { return carta ? "carte" : "prodotti"; }

// The left join keeps an object that has no expansion, with NULL in the expansion's columns. ?1 is
// used inside COLONNE_IMMAGINI and ?2 here, matching the two binds of primo_di.
std::string sql_immagini(bool carta) {
  return std::string("SELECT ") + COLONNE_IMMAGINI + " FROM " + tabella_di(carta) +
         " o LEFT JOIN espansioni e ON e.id = o.espansione_id WHERE o.id = ?2";
}

// All three reads of one object ?1/?2 in one row: whether each source row exists, then its columns.
std::string sql_link(bool carta) {
  // The one-row table k makes the statement return a row even when no source knows the object. The
  // flags sit at columns 0, 3 and 5, with their data from 1, 4 and 6; link_oggetti relies on these
  // positions.
  return std::string(
             "SELECT cm.rowid IS NOT NULL, cm.id_esterno, cm.url, ct.rowid IS NOT NULL, ct.id_esterno,"
             " o.id IS NOT NULL, ") +
         COLONNE_IMMAGINI +
         " FROM (SELECT ?1 AS tipo, ?2 AS id) k"
         " LEFT JOIN id_esterni cm ON cm.oggetto_tipo = k.tipo AND cm.oggetto_id = k.id AND cm.fonte = 'cardmarket'"
         " LEFT JOIN id_esterni ct ON ct.oggetto_tipo = k.tipo AND ct.oggetto_id = k.id AND ct.fonte = 'cardtrader'"
         " LEFT JOIN " +
         tabella_di(carta) + " o ON o.id = k.id LEFT JOIN espansioni e ON e.id = o.espansione_id";
}

bool primo_di(SQLite::Statement& q, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset. link_oggetti
  // reuses its statements, so the reset has to come first, and columns must be read before the
  // next call here.
  q.reset();
  q.bind(1, oggetto_tipo);
  q.bind(2, oggetto_id);
  return q.executeStep();
}

std::optional<std::string> cardmarket_da(SQLite::Statement& q, int c) {
  const auto id = testo_o_nulla(q, c);
  // Empty text and "0" count as no identifier. A usable identifier wins over the stored url, which
  // is read only when there is none.
  if (id && !id->empty() && *id != "0")
    return indirizzi().cardmarket + "/it/Pokemon/Products?idProduct=" + codifica_query(*id);
  auto url = testo_o_nulla(q, c + 1);
  // The stored url is passed on as it stands, so it must be a web address; a NULL one gives no
  // link.
  if (url && !indirizzo_web(*url)) return std::nullopt;
  return url;
}

std::optional<std::string> cardtrader_da(SQLite::Statement& q, int c) {
  const auto id = testo_o_nulla(q, c);
  // Unlike cardmarket_da there is no stored url to fall back on, so without an identifier there is
  // no link.
  if (!id || id->empty() || *id == "0") return std::nullopt;
  return indirizzi().cardtrader + "/cards/" + codifica_segmento(*id);
}

std::vector<std::string> immagini_da(SQLite::Statement& q, int c, bool carta, bool low) {
  const auto img = testo_o_nulla(q, c);
  const auto alt = testo_o_nulla(q, c + 1);
  const auto codice = testo_o_nulla(q, c + 2);
  const auto cm_id = testo_o_nulla(q, c + 4);
  const auto codice_img = testo_o_nulla(q, c + 5);

  std::vector<std::string> out;
  if (img && indirizzo_web(*img)) {
    std::string u = *img;
    // The small version concerns the object's own picture alone: a name "high.webp" after the last
    // slash becomes "low.webp". An address without "/high." is kept as it is.
    if (low)
      if (const auto p = u.find("/high."); p != std::string::npos) u.replace(p, 6, "/low.");
    out.push_back(u);
  }
  std::optional<std::string> cm;
  // The image code from cm_expansions is preferred, and the expansion's own code serves when that
  // one is missing or empty.
  const auto code = codice_img && !codice_img->empty() ? codice_img : codice;
  // The address needs both the product id and a code. With code "ABC" and id "789" the path ends
  // in "/ABC/789/789.jpg", the id being both folder and file name.
  if (cm_id && !cm_id->empty() && *cm_id != "0" && code && !code->empty()) {
    const std::string pid = codifica_segmento(*cm_id);
    cm = indirizzi().cardmarket_img + "/51/" + codifica_segmento(*code) + "/" + pid + "/" + pid + ".jpg";
  }
  const std::optional<std::string> ct = alt && indirizzo_web(*alt) ? alt : std::nullopt;
  // The two fallbacks change places by kind: a card tries the address built from the id before the
  // stored alternative, a product the other way round.
  if (carta) {
    if (cm) out.push_back(*cm);
    if (ct) out.push_back(*ct);
  } else {
    if (ct) out.push_back(*ct);
    if (cm) out.push_back(*cm);
  }
  return out;
}

}  // namespace

// The reference is writable and there is one object for the whole process, so a changed host shows
// in the addresses built afterwards.
Indirizzi& indirizzi() {
  static Indirizzi i;
  return i;
}

// An override wins. Otherwise the folders are searched once, at the first call without an
// override, and the result is kept for the life of the process.
fs::path ASSET_DIR() {
  std::lock_guard<std::mutex> l(mutex_asset);
  if (asset_imposta) return *asset_imposta;
  static const fs::path trovata = cerca_cartella_core("assets");
  return trovata;
}

// Works as ASSET_DIR does, with its own override and its own remembered search, so setting one
// folder leaves the other alone.
fs::path DATA_DIR() {
  std::lock_guard<std::mutex> l(mutex_asset);
  if (dati_imposta) return *dati_imposta;
  static const fs::path trovata = cerca_cartella_core("data");
  return trovata;
}

// Passing no folder removes the override, and DATA_DIR goes back to the folder it finds by itself.
void imposta_data_dir(std::optional<fs::path> cartella) {
  std::lock_guard<std::mutex> l(mutex_asset);
  dati_imposta = std::move(cartella);
}

// Takes effect from the next ASSET_DIR call, and so for asset_locale and the shipped logos. Paths
// returned earlier are copies and do not change.
void imposta_asset_dir(std::optional<fs::path> cartella) {
  std::lock_guard<std::mutex> l(mutex_asset);
  asset_imposta = std::move(cartella);
}

bool indirizzo_web(std::string_view s) {
  // Blanks and control characters are refused anywhere in the text. The unsigned type matters:
  // where char is signed, UTF-8 bytes would be negative and fail the first comparison.
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  const auto p = s.find("://");
  if (p == std::string_view::npos) return false;
  const std::string schema = minuscolo_ascii(std::string(s.substr(0, p)));
  if (schema != "http" && schema != "https") return false;
  return !host_di(s).empty();
}

std::optional<std::string> asset_locale(std::string_view relativo) {
  // A backslash is a separator on Windows but an ordinary character elsewhere, so it is refused on
  // every system. A zero byte would end the path early when it reaches the system.
  if (relativo.empty() || relativo.find('\\') != std::string_view::npos ||
      relativo.find('\0') != std::string_view::npos)
    return std::nullopt;
  const fs::path rel(std::string{relativo});
  // Joining an absolute path to a folder with / discards the folder, so such paths must be stopped
  // before base / rel.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Whole path parts are compared, so a file called "a..b" is accepted while a ".." step is not.
  for (const auto& parte : rel)
    if (parte == "..") return std::nullopt;
  std::error_code ec;
  const fs::path base = ASSET_DIR();
  const fs::path p = base / rel;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  // A link inside the folder must not lead out of it either.
  const auto base_vera = fs::weakly_canonical(base, ec);
  const auto p_vera = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  // Comparing part by part instead of as text keeps a sibling such as "assets2" from passing as
  // inside "assets". The whole base must be matched.
  const auto [fine_base, _] = std::mismatch(base_vera.begin(), base_vera.end(), p_vera.begin(), p_vera.end());
  if (fine_base != base_vera.end()) return std::nullopt;
  return p.string();
}

// Maps source to identifier. If a source has several rows, the last one read replaces the others.
std::map<std::string, std::string> id_esterni(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  SQLite::Statement q(db, "SELECT fonte, id_esterno FROM id_esterni WHERE oggetto_tipo = ? AND oggetto_id = ?");
  q.bind(1, oggetto_tipo);
  q.bind(2, oggetto_id);
  std::map<std::string, std::string> out;
  while (q.executeStep()) out[testo_o_vuoto(q, 0)] = testo_o_vuoto(q, 1);
  return out;
}

// No result means either that there is no row for the object or that its row holds neither a
// usable identifier nor a usable url.
std::optional<std::string> url_cardmarket(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  SQLite::Statement q(db, SQL_CARDMARKET);
  if (!primo_di(q, oggetto_tipo, oggetto_id)) return std::nullopt;
  return cardmarket_da(q, 0);
}

std::optional<std::string> url_cardtrader(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id) {
  SQLite::Statement q(db, SQL_CARDTRADER);
  if (!primo_di(q, oggetto_tipo, oggetto_id)) return std::nullopt;
  return cardtrader_da(q, 0);
}

// Builds a search for sold items. The language is the caller's, else that of the most owned
// copies, else the product's own or one drawn from the card's region. The words then follow in a
// fixed order: name, card number, expansion, language, and finally grade or condition.
std::string url_ebay_venduti(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id,
                             const OpzioniEbay& opzioni) {
  std::optional<std::string> lingua = opzioni.lingua;
  if (lingua && lingua->empty()) lingua.reset();
  if (!lingua) {
    // Quantities are added up per language and the largest total wins. With 2 copies in "EN" and
    // rows of 1 and 2 in "IT", "IT" wins by 3 to 2; equal totals go to the first language in text
    // order. Deleted rows do not count.
    SQLite::Statement q(db,
                        "SELECT lingua FROM possessi WHERE oggetto_tipo = ? AND oggetto_id = ? AND deleted_at IS NULL "
                        "GROUP BY lingua ORDER BY SUM(quantita) DESC, lingua LIMIT 1");
    q.bind(1, oggetto_tipo);
    q.bind(2, oggetto_id);
    if (q.executeStep()) lingua = testo_o_nulla(q, 0);
    if (lingua && lingua->empty()) lingua.reset();
  }
  std::vector<std::string> parole = {"pokemon"};
  const auto aggiungi = [&](const std::optional<std::string>& s) {
    if (s && !s->empty()) parole.push_back(*s);
  };
  // A language missing from EBAY_LINGUA is searched by its upper-case code.
  const auto lingua_parola = [&](const std::string& codice) {
    const std::string c = testo::maiuscolo(codice);
    const auto it = EBAY_LINGUA.find(c);
    return it == EBAY_LINGUA.end() ? c : it->second;
  };
  if (oggetto_tipo == "prodotto") {
    SQLite::Statement q(db, "SELECT nome_en, nome_it, lingua FROM prodotti WHERE id = ?");
    q.bind(1, oggetto_id);
    std::optional<std::string> nome;
    if (q.executeStep()) {
      nome = testo_o_nulla(q, 0);
      if (!nome || nome->empty()) nome = testo_o_nulla(q, 1);
      if (!lingua) {
        lingua = testo_o_nulla(q, 2);
        if (lingua && lingua->empty()) lingua.reset();
      }
    }
    aggiungi(nome);
    aggiungi(lingua_parola(lingua.value_or("IT")));
  } else {
    // Every kind other than "prodotto" is looked up as a card. If the card is not found, the
    // search is left with "pokemon" and the language.
    const auto c = carta(db, oggetto_id);
    const auto e = c ? espansione(db, c->espansione_id) : std::nullopt;
    if (!lingua) {
      const std::string regione = e ? testo::maiuscolo(e->regione) : std::string();
      // Reached when neither the caller nor the owned copies gave a language: a Japanese region
      // gives "JP", all others and a missing expansion give "IT".
      lingua = regione == "JP" || regione == "JA" ? "JP" : "IT";
    }
    // Number "4" in an expansion of 102 cards is searched as "4/102"; with the total missing or
    // zero it stays "4".
    if (c) {
      aggiungi(!c->nome_en.empty() ? c->nome_en : c->nome);
      // A number that already carries its total ("006/165") is used as it is.
      if (e && e->tot_carte && *e->tot_carte != 0 && c->numero.find('/') == std::string::npos)
        aggiungi(c->numero + "/" + std::to_string(*e->tot_carte));
      else
        aggiungi(c->numero);
    }
    if (e) aggiungi(!e->nome_en.empty() ? e->nome_en : e->nome);
    aggiungi(lingua_parola(*lingua));
  }
  std::string cerca;
  for (size_t i = 0; i < parole.size(); ++i) cerca += (i ? " " : "") + parole[i];
  // A grade takes the place of the condition, so the two are not combined.
  if (opzioni.gradata && !opzioni.gradata->empty()) {
    cerca += " " + *opzioni.gradata;
  } else if (opzioni.condizione && !opzioni.condizione->empty()) {
    const std::string c = testo::maiuscolo(*opzioni.condizione);
    const auto it = EBAY_COND().find(c);
    // The minus signs exclude words, keeping graded copies out of a search by condition: "nm" adds
    // "near mint -psa -bgs -cgc". With neither option set, nothing is excluded.
    cerca += " " + (it == EBAY_COND().end() ? c : std::string(it->second)) + " -psa -bgs -cgc";
  }
  // The words are encoded before the filters are joined on, so an "&" in a name cannot start a new
  // parameter.
  return indirizzi().ebay + "/sch/i.html?_nkw=" + codifica_query(cerca) + "&LH_Sold=1&LH_Complete=1&_sop=13";
}

std::vector<std::string> immagini(Db& db, const std::string& oggetto_tipo, const std::string& oggetto_id, bool low) {
  const bool carta = oggetto_tipo == "carta";
  // The kind picks both the table and the order of the candidates, so an unknown one ends here
  // with an empty list.
  if (!carta && oggetto_tipo != "prodotto") return {};
  SQLite::Statement q(db, sql_immagini(carta));
  if (!primo_di(q, oggetto_tipo, oggetto_id)) return {};
  return immagini_da(q, 0, carta, low);
}

std::vector<LinkOggetto> link_oggetti(Db& db, const std::vector<OggettoCatalogo>& oggetti, bool low) {
  // Objects of other kinds have no pictures; the card statement still answers their links.
  std::optional<SQLite::Statement> di_carte, di_prodotti;
  std::vector<LinkOggetto> out;
  out.reserve(oggetti.size());
  for (const auto& o : oggetti) {
    const bool prodotto = o.tipo == "prodotto";
    auto& q = prodotto ? di_prodotti : di_carte;
    // A statement is prepared when the first object of its group turns up and reused for the rest,
    // so a long list costs at most two preparations.
    if (!q) q.emplace(db, sql_link(!prodotto));
    LinkOggetto l;
    // sql_link yields a row even for an unknown object, so the lack of one is a failed read and
    // not an empty answer.
    if (!primo_di(*q, o.tipo, o.id)) throw Errore("Lettura dei link non riuscita.");
    if (q->getColumn(0).getInt() != 0) l.cardmarket = cardmarket_da(*q, 1);
    if (q->getColumn(3).getInt() != 0) l.cardtrader = cardtrader_da(*q, 4);
    // The kind is tested again because objects of other kinds also run on the card statement,
    // where an equal id could bring in a card's pictures.
    if ((prodotto || o.tipo == "carta") && q->getColumn(5).getInt() != 0)
      l.immagini = immagini_da(*q, 6, !prodotto, low);
    // One entry per object, empty or not and in the order given, so callers can match results to
    // objects by position.
    out.push_back(std::move(l));
  }
  return out;
}

// Any kind other than "logo" takes the symbol's stored address, while the text of kind itself
// becomes the file name in the addresses built here.
std::vector<std::string> immagini_set(const Espansione& e, std::string_view kind) {
  const bool logo = kind == "logo";
  const std::string k(kind);
  std::vector<std::string> out;
  const auto ptcg = [&](const std::string& id, const std::string& tipo) -> std::optional<std::string> {
    const auto sid = ptcg_id(id);
    if (!sid) return std::nullopt;
    return indirizzi().ptcg_img + "/" + codifica_segmento(*sid) + "/" + tipo + ".png";
  };
  const auto tcgdex = [&](std::string_view serie, const std::string& set, const std::string& tipo) {
    return indirizzi().tcgdex_asset + "/en/" + codifica_segmento(serie) + "/" + codifica_segmento(set) + "/" + tipo +
           ".png";
  };

  if (logo)
    if (auto l = logo_locale(e.id)) out.push_back(*l);
  std::optional<std::string> proprio = logo ? e.logo_url : e.simbolo_url;
  // Clearing the address here also decides the subset step below, which builds an address when
  // there is none to adapt.
  if (proprio && (!indirizzo_web(*proprio) || bulbapedia(*proprio))) proprio.reset();
  if (proprio) out.push_back(*proprio);
  if (auto p = ptcg(e.id, k)) out.push_back(*p);

  if (const auto base = base_subset(e.id)) {
    if (logo)
      if (auto l = logo_locale(*base)) out.push_back(*l);
    if (proprio) {
      std::string u = *proprio;
      // The slashes limit the change to a whole path segment: for "swsh9tg", "/swsh9tg/" becomes
      // "/swsh9/". Moving on by the length of the new text keeps the loop from examining what it
      // has just inserted.
      const std::string da = "/" + e.id + "/", a = "/" + *base + "/";
      for (size_t pos = 0; (pos = u.find(da, pos)) != std::string::npos; pos += a.size()) u.replace(pos, da.size(), a);
      out.push_back(u);
    } else {
      // Without a stored address to adapt, one is built from the series and the base set's id.
      out.push_back(tcgdex(e.serie_id, *base, k));
    }
    if (auto p = ptcg(*base, k)) out.push_back(*p);
  }

  if (logo) {
    // Parent logos come last, so they serve when the set's own candidates and those of its base
    // set cannot be used.
    if (const auto it = FAMIGLIA().find(e.id); it != FAMIGLIA().end()) {
      const std::string padre(it->second.padre);
      if (auto l = logo_locale(padre)) out.push_back(*l);
      if (auto p = ptcg(padre, "logo")) out.push_back(*p);
      out.push_back(tcgdex(it->second.serie, padre, "logo"));
    }
  }
  return out;
}

}  // namespace core::catalogo
