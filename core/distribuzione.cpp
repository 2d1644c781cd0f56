/*
 * Publishes and installs the card catalogue. On the publishing side the catalogue tables of a
 * store are copied into a fresh database, compacted and compressed, then described by a JSON
 * manifest carrying version, sizes and digest. On the receiving side controlla turns that manifest
 * into an Aggiornamento or nothing, scarica turns the Aggiornamento into a database file whose
 * compressed form matched the digest, and applica swaps that file's rows into the user's store.
 * The version kept in the meta table links the two sides: it is committed together with the rows
 * and compared at the next check. applica needs a connection outside any transaction, because it
 * attaches the package and switches foreign keys off.
 */
#include "core/distribuzione.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "core/errore.h"
#include "core/firma.h"
#include "core/gzip.h"
#include "core/http.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/versione.h"

namespace core::distribuzione {

namespace fs = std::filesystem;

namespace {

// One MiB: sha256_file reads through a buffer of this size, so a large package is hashed without
// being held in memory.
constexpr std::size_t BLOCCO = 1048576;
// A package larger than this is not a catalogue, whatever the manifest says.
constexpr std::uint64_t TETTO_PACCHETTO = 1ull << 30;
constexpr double INATTIVITA_DOWNLOAD = 30;

// Quotes a name for use inside SQL text, where it cannot be a bound parameter; a"b becomes "a""b".
// Column names read from a package go through here before they join a statement.
std::string identificatore(const std::string& nome) {
  std::string out = "\"";
  for (char c : nome) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The prefix stays outside the quotes: data and fonte with "p." give p."data", p."fonte". An empty
// list gives empty text, which is no valid column list, so callers skip a table without common
// columns first.
std::string elenco(const std::vector<std::string>& colonne, const std::string& prefisso = "") {
  std::string out;
  for (const auto& c : colonne) {
    if (!out.empty()) out += ", ";
    out += prefisso + identificatore(c);
  }
  return out;
}

// Runs a statement outside any error path: used by clean-ups that must not throw.
void esegui_silenzioso(Db& db, const char* sql) { sqlite3_exec(db.getHandle(), sql, nullptr, nullptr, nullptr); }

bool chiavi_esterne(Db& db) { return db.execAndGet("PRAGMA foreign_keys").getInt() != 0; }

// Scheme, host and port of an address, lower-cased; empty when it does not parse.
std::string origine(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  auto parte = [&](CURLUPart p, unsigned flags) {
    // curl allocates the part it returns, so it is copied into out and released with curl_free,
    // which accepts the null left by a failed call.
    char* v = nullptr;
    std::string out;
    if (curl_url_get(u.get(), p, &v, flags) == CURLUE_OK && v) out = v;
    curl_free(v);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  const auto schema = parte(CURLUPART_SCHEME, 0);
  const auto host = parte(CURLUPART_HOST, 0);
  // The scheme's usual port is filled in when the address names none, so an https address with
  // :443 and one without it give the same origin.
  const auto porta = parte(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (schema.empty() || host.empty()) return "";
  return schema + "://" + host + ":" + porta;
}

std::string errore_http(const http::Risposta& r, const std::string& url) {
  std::string s = "Errore HTTP " + std::to_string(r.status);
  if (!r.motivo.empty()) s += " (" + r.motivo + ")";
  return s + " da " + http::url_per_messaggi(url);
}

// Python's truthiness of a JSON value.
bool vero(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return true;
}

// Numbers are taken as they come, fractions are cut towards zero (3.9 gives 3) and text is parsed.
// The range test comes before the cast because converting a double beyond 64 bits is undefined;
// NaN fails both comparisons and gives none, as do booleans and null.
std::optional<long long> intero(const nlohmann::json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d > -9e18 && d < 9e18) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (v.is_string()) return numeri::leggi_intero(v.get<std::string>());
  return std::nullopt;
}

// Zero means "not announced": a missing, unreadable, zero or negative size all end there, and
// scarica then falls back to its fixed ceilings.
std::int64_t dimensione_di(const nlohmann::json& m, const char* chiave) {
  if (!m.contains(chiave)) return 0;
  const auto n = intero(m[chiave]);
  return n && *n > 0 ? *n : 0;
}

std::string richiesto(const nlohmann::json& m, const char* chiave) {
  if (!m.contains(chiave)) throw Errore(std::string("Il manifest del catalogo è incompleto: manca «") + chiave + "».");
  if (!m[chiave].is_string())
    throw Errore(std::string("Il manifest del catalogo non è valido: «") + chiave + "» non è un testo.");
  return m[chiave].get<std::string>();
}

// Every object that the apply reads from the package must be an ordinary table: a view or a
// virtual table would run the package's own SQL inside the user's store.
void verifica_oggetti(Db& db, const std::string& schema) {
  std::vector<std::string> nomi(TABELLE_CATALOGO.begin(), TABELLE_CATALOGO.end());
  // meta is not in the catalogue list, but copia_meta reads it from the package, so it is held to
  // the same rule.
  nomi.push_back("meta");
  // The schema name is joined as text and must come from the code: the callers pass "main" or
  // "cat". NOCASE matches the way SQLite resolves names, so a view called META is found when meta
  // is looked up. A table that is absent returns no row and passes; the copy skips it later.
  SQLite::Statement q(db,
                      "SELECT type, coalesce(sql, '') FROM " + schema + ".sqlite_master WHERE name = ? COLLATE NOCASE");
  for (const auto& nome : nomi) {
    q.reset();
    q.bind(1, nome);
    while (q.executeStep()) {
      const std::string tipo = q.getColumn(0).getString();
      std::string sql = q.getColumn(1).getString();
      if (tipo == "index") continue;  // an index may share no name with a table, but let it be
      std::transform(sql.begin(), sql.end(), sql.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      // sqlite_master lists a virtual table with type "table" too, so only the start of its SQL
      // tells it from an ordinary one.
      if (tipo != "table" || sql.rfind("CREATE VIRTUAL", 0) == 0)
        throw Errore("Il catalogo scaricato non è valido: «" + nome + "» non è una tabella.");
    }
  }
}

// Bridges SQLite's C progress handler to the C++ callback, whose address travels as the void
// pointer. A non-zero return interrupts the running statement, which verifica_pacchetto then
// reports as an Errore; the callback's own exception is not passed on.
int chiama_battito(void* battito) {
  try {
    (*static_cast<const std::function<void()>*>(battito))();
    return 0;
  } catch (...) {
    return 1;  // nothing may be thrown through SQLite: the check stops instead
  }
}

}  // namespace

void verifica_pacchetto(const fs::path& catalogo, const std::function<void()>& battito_dato) {
  // Calling an empty std::function throws, and chiama_battito would take that as a request to
  // stop; a callback that does nothing stands in for a missing one.
  const std::function<void()> battito = battito_dato ? battito_dato : [] {};
  if (!fs::is_regular_file(catalogo)) throw Errore("Il catalogo scaricato non si trova: " + catalogo.string());
  try {
    Db pkg(catalogo.string(), SQLite::OPEN_READONLY);
    sqlite3* h = pkg.getHandle();
    // SQLite calls back about every 20000 virtual machine instructions, so the caller hears from a
    // long check. battito is declared before pkg and outlives it, which keeps the pointer valid
    // for as long as the connection may use it.
    sqlite3_progress_handler(h, 20000, chiama_battito, const_cast<std::function<void()>*>(&battito));
    // Defensive mode refuses SQL that could deliberately damage a database file, and an untrusted
    // schema cannot call functions with side effects from its views or triggers.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    pkg.exec("PRAGMA trusted_schema = OFF");
    SQLite::Statement q(pkg, "PRAGMA quick_check");
    std::string esito;
    // quick_check answers with a single "ok" row, or with rows describing the damage; the first is
    // enough for the message.
    if (q.executeStep()) esito = q.getColumn(0).getString();
    if (esito != "ok") throw Errore("Il catalogo scaricato è danneggiato (" + esito + "): riprova.");
    verifica_oggetti(pkg, "main");
  } catch (const SQLite::Exception& e) {
    // A file that is not a database can be opened without complaint and fails only at the first
    // statement that reads it; that error ends here, as does a check stopped by the callback.
    throw Errore(std::string("Il catalogo scaricato non è un archivio valido (") + e.what() + "): riprova.");
  }
}

namespace {

class CartellaTemporanea {
 public:
  // The random id in the name keeps two exports running at once out of each other's folder.
  CartellaTemporanea() : p_(fs::temp_directory_path() / ("brivalto-catalogo-" + db::new_id())) {
    fs::create_directories(p_);
  }
  ~CartellaTemporanea() {
    // The error code form is used because a destructor must not throw; a folder that cannot be
    // removed is left behind.
    std::error_code ec;
    fs::remove_all(p_, ec);
  }
  const fs::path& percorso() const { return p_; }

 private:
  fs::path p_;
};

// Writes beside the target and then renames over it, so a reader finds either the previous file or
// the whole new one. The temporary file shares the target's folder, since a rename does not work
// across file systems.
void scrivi_atomico(const fs::path& p, const std::string& dati) {
  auto tmp = p;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(dati.data(), static_cast<std::streamsize>(dati.size()));
    // Flushing before the test brings out errors still held in the stream's buffer, such as a full
    // disk; at the implicit close they would pass unseen and the rename would publish a short
    // file.
    f.flush();
    if (!f) throw Errore("impossibile scrivere il file «" + tmp.string() + "»");
  }
  fs::rename(tmp, p);
}

void rimuovi(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Copies in slices of rowid sized to take a few tens of milliseconds each, calling `battito`
// between them: the caller's window keeps painting even on the largest table.
// `costante` (a column and an SQL value) is written into every row copied.
void copia_tabella(Db& db, const std::string& tabella, const std::vector<std::string>& cols,
                   const std::function<void()>& battito, const std::string& dove_elimina = "",
                   const std::string& conflitto = "",
                   const std::optional<std::pair<std::string, std::string>>& costante = std::nullopt) {
  const auto t = identificatore(tabella);
  // Without a condition this empties the table. It runs inside the caller's transaction with
  // foreign keys off, so rows referring to the deleted ones neither block the deletion nor cascade
  // from it before the copies arrive.
  db.exec("DELETE FROM main." + t + dove_elimina);
  battito();
  // Columns are named on both sides, so their order may differ between store and package, and a
  // store column the package lacks takes its default. The constant is joined as SQL text, not
  // bound, and must come from the code.
  const std::string inserisci = "INSERT INTO main." + t + " (" + elenco(cols) +
                                (costante ? ", " + identificatore(costante->first) : "") + ") SELECT " + elenco(cols) +
                                (costante ? ", " + costante->second : "") + " FROM cat." + t;
  SQLite::Statement senza_rowid(db, "SELECT count(*) FROM pragma_table_list WHERE schema = 'cat' AND name = ? AND wr");
  senza_rowid.bind(1, tabella);
  if (senza_rowid.executeStep() && senza_rowid.getColumn(0).getInt() > 0) {
    // A table without rowid has nothing to slice by and goes in one statement. The "WHERE true" is
    // needed by the parser: after a bare SELECT ... FROM it would read the ON of ON CONFLICT as a
    // join condition.
    db.exec(inserisci + " WHERE true" + conflitto);
    return;
  }
  SQLite::Statement inizio(db, "SELECT min(rowid) FROM cat." + t);
  if (!inizio.executeStep() || inizio.getColumn(0).isNull()) return;
  std::int64_t da = inizio.getColumn(0).getInt64();
  // A slice ends at the rowid of its last existing row, so gaps cost nothing: with rowids 1, 2,
  // 50, 90 and a limit of 3 the slice is 1 to 50 and the next one starts at 51.
  SQLite::Statement fine(
      db, "SELECT max(rowid) FROM (SELECT rowid FROM cat." + t + " WHERE rowid >= ? ORDER BY rowid LIMIT ?)");
  SQLite::Statement copia(db, inserisci + " WHERE rowid >= ? AND rowid <= ? ORDER BY rowid" + conflitto);
  std::int64_t passo = 2000;
  for (;;) {
    fine.reset();
    fine.bind(1, da);
    fine.bind(2, passo);
    if (!fine.executeStep() || fine.getColumn(0).isNull()) return;
    const std::int64_t a = fine.getColumn(0).getInt64();
    const auto t0 = std::chrono::steady_clock::now();
    copia.reset();
    copia.bind(1, da);
    copia.bind(2, a);
    copia.exec();
    const auto durata = std::chrono::steady_clock::now() - t0;
    battito();
    // The largest rowid has no successor: a + 1 would overflow.
    if (a == std::numeric_limits<std::int64_t>::max()) return;
    da = a + 1;
    // The slice size follows the measured time: 2000 rows in 10 ms become 4000, in 100 ms become
    // 1000, and between 20 and 80 ms the size stays. The bounds of 100 and 1,000,000 rows keep it
    // from shrinking to nothing or growing without end.
    if (durata < std::chrono::milliseconds(20))
      passo = std::min<std::int64_t>(passo * 2, 1'000'000);
    else if (durata > std::chrono::milliseconds(80))
      passo = std::max<std::int64_t>(passo / 2, 100);
  }
}

// A key absent from the source inserts nothing, so the value already in main stays.
void copia_meta(Db& db, const std::string& schema, const std::string& chiave) {
  SQLite::Statement q(db, "INSERT INTO main.meta(chiave, valore) SELECT chiave, valore FROM " + schema +
                              ".meta WHERE chiave = ? "
                              "ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore");
  q.bind(1, chiave);
  q.exec();
}

}  // namespace

std::string user_agent() { return std::string("Brivalto/") + versione::VERSIONE + " (+" + SITO + ")"; }

std::string versione_da_iso(const std::string& iso) {
  std::string out;
  for (char c : iso)
    if (c != '-' && c != ':') out += c;
  // Eight digits, "T" and six digits make the 15 characters kept; the offset after them is
  // dropped. As now_iso writes UTC at fixed width, comparing two versions as text also orders them
  // in time, which leggi_manifest relies on.
  return out.substr(0, 15);
}

std::vector<std::string> colonne_comuni(Db& db, const std::string& tabella, const std::string& primo,
                                        const std::string& secondo) {
  auto colonne = [&](const std::string& schema) {
    std::vector<std::string> out;
    SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?, ?) ORDER BY cid");
    q.bind(1, tabella);
    q.bind(2, schema);
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  };
  const auto a = colonne(primo);
  const auto b = colonne(secondo);
  std::vector<std::string> out;
  for (const auto& c : a)
    if (std::find(b.begin(), b.end(), c) != b.end()) out.push_back(c);
  return out;
}

namespace {

// The columns a package carries of a catalogue table: the common ones but the apply's mark.
std::vector<std::string> colonne_del_pacchetto(Db& db, const std::string& tabella, const std::string& primo,
                                               const std::string& secondo) {
  auto cols = colonne_comuni(db, tabella, primo, secondo);
  // applica writes this column itself as a constant; left in the list, it would be named twice in
  // the same INSERT.
  if (tabella == "id_esterni") std::erase(cols, std::string(COLONNA_DAL_PACCHETTO));
  return cols;
}

bool ha_colonna(Db& db, const std::string& tabella, const std::string& colonna) {
  SQLite::Statement q(db, "SELECT count(*) FROM pragma_table_info(?, 'main') WHERE name = ?");
  q.bind(1, tabella);
  q.bind(2, colonna);
  return q.executeStep() && q.getColumn(0).getInt() > 0;
}

}  // namespace

std::string sha256_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw Errore("impossibile leggere il file «" + p.string() + "»");
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Errore("SHA-256 non disponibile");
  std::vector<char> buf(BLOCCO);
  while (f) {
    // The last read usually comes up short and sets end of file, yet its bytes still count: a file
    // of 2.5 MiB is hashed in steps of 1, 1 and 0.5 MiB. An empty file gives the digest of no
    // data.
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (f.bad()) throw Errore("lettura del file «" + p.string() + "» non riuscita");
    if (f.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(f.gcount()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &n);
  return firma::esadecimale(std::span(md, n));
}

nlohmann::ordered_json esporta(const std::string& sorgente, const fs::path& cartella_out,
                               const std::optional<std::string>& base_url) {
  fs::create_directories(cartella_out);
  const std::string versione = versione_da_iso(db::now_iso());
  CartellaTemporanea tmp;
  const fs::path nuovo = tmp.percorso() / "catalogo.db";
  int schema_db = 0;
  {
    // A new store receives all the built-in migrations, so the package has this program's schema
    // whatever the source's columns are.
    Db db = db::connect(nuovo.string());
    // Leaving WAL mode puts all the content in the one database file, the only one that is
    // compressed afterwards.
    db.exec("PRAGMA journal_mode = DELETE");
    // A scratch file: nothing is lost by a crash, so no syncs; a large cache keeps the copy in memory.
    db.exec("PRAGMA synchronous = OFF");
    db.exec("PRAGMA cache_size = -131072");
    {
      SQLite::Statement a(db, "ATTACH DATABASE ? AS src");
      a.bind(1, sorgente);
      a.exec();
    }
    db.exec("PRAGMA foreign_keys = OFF");
    try {
      // One transaction around all the tables also makes them come from a single state of the
      // source, even if another program is writing to it.
      db::Transazione t(db);
      for (const std::string tabella : TABELLE_CATALOGO) {
        const auto cols = colonne_del_pacchetto(db, tabella, "main", "src");
        const auto tb = identificatore(tabella);
        // A table missing from the job's store fails here with the store's own error.
        if (cols.empty()) db.exec("SELECT 1 FROM src." + tb + " LIMIT 0");
        // Clears rows that a migration may have inserted, which could collide with those copied
        // from the source.
        db.exec("DELETE FROM main." + tb);
        if (cols.empty()) continue;
        // The newest day is chosen per source: an object priced on days 1 to 3 by one source and
        // on days 1 and 2 by another keeps day 3 of the first and day 2 of the second.
        if (tabella == "prezzi_mercato") {
          // Only the newest day of each object and source; the history travels in the price files.
          db.exec("INSERT INTO main.prezzi_mercato (" + elenco(cols) + ") SELECT " + elenco(cols, "p.") +
                  " FROM src.prezzi_mercato p WHERE p.data = (SELECT MAX(q.data) FROM src.prezzi_mercato q"
                  " WHERE q.oggetto_tipo = p.oggetto_tipo AND q.oggetto_id = p.oggetto_id"
                  " AND q.fonte = p.fonte)");
        } else {
          db.exec("INSERT INTO main." + tb + " (" + elenco(cols) + ") SELECT " + elenco(cols) + " FROM src." + tb);
        }
      }
      for (const std::string chiave : META_CATALOGO) copia_meta(db, "src", chiave);
      // Stored inside the package as well as in the manifest: applica copies it from here, and
      // versione_locale later reads it back.
      db::set_meta(db, "catalogo_versione", versione);
      t.commit();
    } catch (...) {
      // The transaction belongs to the try block and has already been rolled back here; SQLite
      // refuses to detach a database while a transaction is open.
      esegui_silenzioso(db, "DETACH DATABASE src");
      throw;
    }
    db.exec("DETACH DATABASE src");
    db.exec("PRAGMA foreign_keys = ON");
    // Rewrites the file without free pages so that the package is smaller; it cannot run inside a
    // transaction.
    db.exec("VACUUM");
    schema_db = db::versione_schema(db);
  }

  const std::string nome = "catalogo-" + versione + ".db.gz";
  const fs::path gz = cartella_out / nome;
  // The block above has closed the connection, so the database file is complete before it is
  // compressed. The digest is taken over the compressed file, the same bytes that scarica hashes.
  const std::uint64_t dimensione_db = gzip::comprimi_file(nuovo, gz, 9);
  const std::string digest = sha256_file(gz);

  // Without a base address the manifest carries the bare file name, which leggi_manifest resolves
  // against the manifest's own folder.
  std::string url = nome;
  if (base_url && !base_url->empty()) {
    url = http::senza_barra_finale(*base_url) + "/" + nome;
  }
  nlohmann::ordered_json m;
  m["versione"] = versione;
  // The requirement is separate from the schema the package was built with: built at 12 with a
  // minimum of 7, it announces 7, and a program at 9 accepts it because only common columns are
  // copied.
  m["schema"] = std::min(schema_db, SCHEMA_MINIMO_CATALOGO);
  m["schema_db"] = schema_db;
  m["file"] = nome;
  m["url"] = url;
  m["dimensione"] = static_cast<std::int64_t>(fs::file_size(gz));
  m["dimensione_db"] = static_cast<std::int64_t>(dimensione_db);
  m["sha256"] = digest;
  m["creato"] = db::now_iso();
  // Written last, once the package is whole, so that the new manifest does not name a file still
  // being made.
  scrivi_atomico(cartella_out / "manifest.json", m.dump(2, ' ', true));
  log::logger("distribuzione").info("catalogo " + versione + " esportato in " + gz.string());
  return m;
}

// None means that no catalogue version is recorded; leggi_manifest then skips the version
// comparison and offers what the manifest describes.
std::optional<std::string> versione_locale(Db& db) {
  if (!db::esiste_tabella(db, "meta")) return std::nullopt;
  return db::get_meta(db, "catalogo_versione");
}

// Returns none when the store needs nothing and throws when the manifest cannot be used. It does
// no network access of its own: the caller passes the body, the address it came from and the local
// version.
std::optional<Aggiornamento> leggi_manifest(std::string_view corpo, const std::string& manifest_url,
                                            const std::optional<std::string>& locale) {
  nlohmann::json m;
  try {
    m = nlohmann::json::parse(corpo);
  } catch (const nlohmann::json::exception& e) {
    throw Errore(std::string("Il manifest del catalogo non è leggibile (") + e.what() + ").");
  }
  if (!m.is_object()) throw Errore("Il manifest del catalogo non è leggibile (non è un oggetto JSON).");

  const std::string versione = richiesto(m, "versione");
  if (!m.contains("schema")) throw Errore("Il manifest del catalogo è incompleto: manca «schema».");
  const auto schema = intero(m["schema"]);
  if (!schema) throw Errore("Il manifest del catalogo non è valido: «schema» non è un numero intero.");
  const std::string url_pacchetto = richiesto(m, "url");
  const std::string sha = richiesto(m, "sha256");

  std::string url = url_pacchetto;
  // Anything not starting with "http" is taken as relative: the manifest's address is cut after
  // its last slash and the package name appended.
  if (url.rfind("http", 0) != 0) {
    const auto barra = manifest_url.rfind('/');
    url = (barra == std::string::npos ? std::string() : manifest_url.substr(0, barra + 1)) + url_pacchetto;
  }
  // The package must come from where the manifest came from: a manifest alone must not be able to
  // send the program to download from anywhere.
  const auto o = origine(url);
  // The empty case is tested on its own because two addresses that both fail to parse would
  // otherwise compare as equal origins.
  if (o.empty() || o != origine(manifest_url))
    throw Errore("Il manifest del catalogo indica un pacchetto fuori dal suo sito: " + http::url_per_messaggi(url));

  // Compared with the migrations the program carries, not with the store's version, and before the
  // local version is looked at: a program too old for the package is told so even when it has
  // nothing to download.
  if (*schema > db::schema_programma()) throw AppTroppoVecchia();

  const bool forza = m.contains("forza") && vero(m["forza"]);
  // An equal version is skipped even with "forza"; an older one is taken only with it, which lets
  // the publisher withdraw a newer catalogue. A local version ending in T100000 thus accepts one
  // of the same day ending in T090000 only when forced.
  if (locale && (*locale == versione || (*locale > versione && !forza))) return std::nullopt;

  Aggiornamento agg;
  agg.versione = versione;
  agg.schema = static_cast<int>(std::clamp<long long>(*schema, -1000000000LL, 1000000000LL));
  agg.url = url;
  agg.dimensione = dimensione_di(m, "dimensione");
  agg.sha256 = sha;
  agg.dimensione_db = dimensione_di(m, "dimensione_db");
  return agg;
}

std::optional<Aggiornamento> controlla(Db& db, const OpzioniControllo& opzioni) {
  http::Client client({.user_agent = user_agent()});
  http::Richiesta r;
  r.url = opzioni.manifest_url;
  // Asks caches on the way to check with the server, or an old manifest could hide a new
  // catalogue.
  r.headers = {{"Cache-Control", "no-cache"}};
  r.timeout = opzioni.timeout;
  r.connect_timeout = opzioni.timeout;
  const auto risposta = client.esegui(r);
  if (!risposta.ok()) throw Errore(errore_http(risposta, opzioni.manifest_url));
  return leggi_manifest(risposta.corpo, opzioni.manifest_url, versione_locale(db));
}

fs::path scarica(const Aggiornamento& agg, const fs::path& cartella, const Progresso& progress) {
  fs::create_directories(cartella);
  const fs::path parziale = cartella / "catalogo.db.gz.part";
  const fs::path db_out = cartella / "catalogo.db";

  http::Client client({.user_agent = user_agent()});
  http::Richiesta r;
  r.url = agg.url;
  // The package is already gzip, and both its size and its digest refer to the published bytes, so
  // no further encoding is asked for.
  r.headers = {{"Accept-Encoding", "identity"}};
  r.timeout = 0;  // a slow link that keeps moving must not fail
  r.inattivita = INATTIVITA_DOWNLOAD;
  r.connect_timeout = INATTIVITA_DOWNLOAD;
  // The body may not grow past what the manifest announced.
  const std::uint64_t massimo = agg.dimensione > 0 ? static_cast<std::uint64_t>(agg.dimensione) : TETTO_PACCHETTO;
  // Tells a stop ordered by the callback below from a real network failure: both reach the handler
  // as ErroreRete, but only the first is reported as a damaged package.
  bool troppo = false;
  // No real count equals this value, so the first report goes out even at zero bytes; later calls
  // with an unchanged count are dropped.
  std::uint64_t ultimo = UINT64_MAX;
  auto risposta = [&] {
    try {
      return client.scarica(r, parziale, [&](std::uint64_t ricevuti, std::uint64_t totale) {
        if (ricevuti > massimo) {
          troppo = true;
          return false;
        }
        if (progress && ricevuti != ultimo) {
          ultimo = ricevuti;
          const auto tot = agg.dimensione > 0 ? static_cast<std::uint64_t>(agg.dimensione) : totale;
          progress("Scarico il catalogo", static_cast<std::int64_t>(ricevuti), static_cast<std::int64_t>(tot));
        }
        return true;
      });
    } catch (const http::ErroreRete&) {
      if (troppo) {
        rimuovi(parziale);
        throw Errore(MSG_DANNEGGIATO);
      }
      throw;
    }
  }();
  // Tested before the digest, so that a server's error page is reported by its HTTP status and not
  // as a damaged catalogue.
  if (!risposta.ok()) throw Errore(errore_http(risposta, agg.url));

  // The digest covers the compressed file and is compared before decompression, so the
  // decompressor only receives the bytes the manifest described.
  if (sha256_file(parziale) != agg.sha256) {
    rimuovi(parziale);
    throw Errore(MSG_DANNEGGIATO);
  }

  if (progress) progress("Preparo il catalogo", 0, 0);
  // A journal left beside an older catalogo.db would be played back into the new file.
  for (const char* coda : {"-journal", "-wal", "-shm"}) {
    auto p = db_out;
    p += coda;
    rimuovi(p);
  }
  // The announced size gets a margin, but it cannot raise the limit above TETTO_DB, which also
  // applies when no size was announced.
  const std::uint64_t limite =
      agg.dimensione_db > 0
          ? std::min<std::uint64_t>(static_cast<std::uint64_t>(agg.dimensione_db) + MARGINE_DB, TETTO_DB)
          : TETTO_DB;
  try {
    gzip::decomprimi_file(parziale, db_out, limite);
  } catch (...) {
    rimuovi(parziale);
    throw;
  }
  rimuovi(parziale);
  return db_out;
}

void applica(Db& db, const fs::path& catalogo, const Progresso& progress) {
  sqlite3* h = db.getHandle();
  if (!sqlite3_get_autocommit(h)) throw Errore("Il catalogo non si può aggiornare dentro un'altra transazione.");
  // The step in course is reported again whenever 100 ms have passed, so the caller's window
  // keeps painting through the long statements.
  std::int64_t passo_corrente = 0;
  auto ultimo = std::chrono::steady_clock::now();
  auto riporta = [&](std::int64_t passo) {
    passo_corrente = passo;
    ultimo = std::chrono::steady_clock::now();
    if (progress) progress("Aggiorno il catalogo", passo, 9);
  };
  const std::function<void()> battito = [&] {
    if (std::chrono::steady_clock::now() - ultimo >= std::chrono::milliseconds(100)) riporta(passo_corrente);
  };
  // Runs on a read-only connection of its own, so a damaged package is refused before the user's
  // store is attached to it or changed.
  verifica_pacchetto(catalogo, battito);

  {
    // While the package is attached its schema is not trusted: functions in its views or
    // triggers must not run with the user's store open.
    int fidato = 1;
    // The value -1 only reads the setting into fidato, which Ripristino puts back at the end.
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &fidato);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    const bool fk = chiavi_esterne(db);
    // Room for the whole swap in memory, so the transaction does not spill pages half-way.
    const int cache = db.execAndGet("PRAGMA cache_size").getInt();
    // A negative size is in KiB: 128 MiB for the length of the swap.
    db.exec("PRAGMA cache_size = -131072");
    // The checkpoint that would follow the commit at once is the longest single step: it runs
    // on its own, between two reports.
    const int autocheckpoint = db.execAndGet("PRAGMA wal_autocheckpoint").getInt();
    db.exec("PRAGMA wal_autocheckpoint = 0");
    bool allegato = false;
    // Puts the connection back as it was on every way out of this block. It is declared before the
    // transaction and so destroyed after it, when foreign keys can be switched and the package
    // detached. allegato is a reference because it becomes true later: if ATTACH fails, there is
    // nothing to detach and foreign keys were never touched.
    struct Ripristino {
      Db& db;
      sqlite3* h;
      int fidato;
      bool fk;
      int cache;
      int autocheckpoint;
      bool& allegato;
      ~Ripristino() {
        esegui_silenzioso(db, ("PRAGMA cache_size = " + std::to_string(cache)).c_str());
        esegui_silenzioso(db, ("PRAGMA wal_autocheckpoint = " + std::to_string(autocheckpoint)).c_str());
        if (allegato) {
          esegui_silenzioso(db, fk ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
          esegui_silenzioso(db, "DETACH DATABASE cat");
        }
        sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, fidato, nullptr);
      }
    } ripristino{db, h, fidato, fk, cache, autocheckpoint, allegato};

    {
      SQLite::Statement a(db, "ATTACH DATABASE ? AS cat");
      a.bind(1, catalogo.string());
      a.exec();
    }
    allegato = true;
    verifica_oggetti(db, "cat");
    // A package without a usable meta table still delivers its rows, but the store's recorded
    // version then stays as it was.
    const bool meta_pacchetto = !colonne_comuni(db, "meta", "main", "cat").empty();

    db.exec("PRAGMA foreign_keys = OFF");
    {
      // Other connections see the old catalogue until the commit, and an error in any table, or an
      // exception from the progress callback, rolls the whole swap back.
      db::Transazione t(db);
      for (std::size_t i = 0; i < TABELLE_CATALOGO.size(); ++i) {
        const std::string tabella = TABELLE_CATALOGO[i];
        riporta(static_cast<std::int64_t>(i));
        const auto cols = colonne_del_pacchetto(db, tabella, "main", "cat");
        // Skipped before anything is deleted: a table the package does not carry keeps the store's
        // rows.
        if (cols.empty()) continue;
        if (tabella == "id_esterni") {
          // The ids the user set by hand on this computer stay, and win over the package's row for
          // the same object; a hand row that an earlier package brought goes with it.
          const std::string mark = COLONNA_DAL_PACCHETTO;
          // IS NOT treats a null conferma as different from 'manuale', so those rows go too. A
          // manual row with the mark at 1 is deleted, while one with the mark null or 0 stays, and
          // DO NOTHING then drops the package's row for the same key.
          if (ha_colonna(db, tabella, mark))
            copia_tabella(db, tabella, cols, battito, " WHERE conferma IS NOT 'manuale' OR " + mark + " = 1",
                          " ON CONFLICT(oggetto_tipo, oggetto_id, fonte) DO NOTHING",
                          std::pair{mark, std::string("1")});
          else
            copia_tabella(db, tabella, cols, battito, " WHERE conferma IS NOT 'manuale'",
                          " ON CONFLICT(oggetto_tipo, oggetto_id, fonte) DO NOTHING");
        } else {
          copia_tabella(db, tabella, cols, battito);
        }
        battito();
      }
      if (meta_pacchetto) {
        for (const std::string chiave : META_CATALOGO) copia_meta(db, "cat", chiave);
        // Committed with the rows, so the recorded version changes only if the catalogue does.
        copia_meta(db, "cat", "catalogo_versione");
      }
      t.commit();
    }
    riporta(passo_corrente);
    // The checkpoint runs on a connection of its own, while this thread keeps reporting.
    const std::string file = db.getFilename();
    if (!file.empty()) {
      std::atomic<bool> finito{false};
      std::thread filo([&] {
        try {
          // db belongs to the calling thread, so the checkpoint needs another connection. PASSIVE
          // moves what it can into the main file without waiting for readers or writers.
          Db altra(file, SQLite::OPEN_READWRITE);
          altra.exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (...) {
          // A checkpoint left undone is made by a later commit.
        }
        // Set after a failure as well, or the waiting loop below would not end.
        finito = true;
      });
      try {
        while (!finito) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          battito();
        }
      } catch (...) {
        // The caller's callback may throw from battito, and destroying a thread not yet joined
        // ends the program. The new catalogue is already committed at this point and stays.
        filo.join();
        throw;
      }
      filo.join();
    }
  }
  log::logger("distribuzione").info("catalogo aggiornato alla versione " + versione_locale(db).value_or("?"));
  // The closing 9 of 9 goes out only after the checkpoint has ended and the package is detached.
  if (progress) progress("Aggiorno il catalogo", 9, 9);
}

}  // namespace core::distribuzione
