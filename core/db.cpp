#include "core/db.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "core/errore.h"
#include "core/testo.h"

namespace core::db {

namespace {

// SQLite counts every allocation under one lock for the whole process, and nothing here reads the
// counts: the start's readings, each on a thread of its own, spent much of their time queued on
// that lock. Set before any connection, while the program has one thread.
const int senza_conti = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

}  // namespace

// Generated at build time from core/migrations/*.sql.
const std::vector<std::pair<std::string_view, std::string_view>>& migrazioni_incluse();

bool nome_migrazione(std::string_view nome) {
  if (nome.size() < 4 + 1 + 1 + 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(nome[static_cast<size_t>(i)]))) return false;
  return nome[4] == '_' && nome.substr(nome.size() - 4) == ".sql";
}

const std::vector<Migrazione>& migrazioni() {
  static const std::vector<Migrazione> lista = [] {
    std::vector<Migrazione> out;
    for (const auto& [nome, sql] : migrazioni_incluse()) {
      if (!nome_migrazione(nome)) continue;
      out.push_back({std::stoi(std::string(nome.substr(0, 4))), std::string(nome), std::string(sql)});
    }
    std::sort(out.begin(), out.end(), [](const Migrazione& a, const Migrazione& b) { return a.file < b.file; });
    return out;
  }();
  return lista;
}

int schema_programma(const std::vector<Migrazione>& lista) {
  int massimo = 0;
  for (const auto& m : lista) massimo = std::max(massimo, m.numero);
  return massimo;
}

std::string now_iso() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buf;
}

std::string new_id() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw Errore("impossibile generare un identificativo casuale");
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

namespace {

// contiene_min(text, word): 1 when the word (already lower-cased as Python does) lies inside the
// text lower-cased the same way; a null text is the empty one. ASCII names, nearly all of them,
// are compared in place without a lowered copy.
void contiene_min(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const std::string_view testo =
      t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(argv[0]))) : std::string_view();
  const std::string_view parola =
      p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[1]))) : std::string_view();
  const bool ascii =
      std::all_of(testo.begin(), testo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool trovata = false;
  if (parola.empty()) {
    trovata = true;
  } else if (ascii) {
    const auto basso = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    trovata = std::search(testo.begin(), testo.end(), parola.begin(), parola.end(),
                          [&](char a, char b) { return basso(a) == b; }) != testo.end();
  } else {
    trovata = testo::minuscolo(testo).find(parola) != std::string::npos;
  }
  sqlite3_result_int(ctx, trovata ? 1 : 0);
}

// Two programs opening a new store at once both turn it to WAL, each holding a read lock and
// wanting the other's: SQLite answers one at once with SQLITE_BUSY, past its busy wait (the two
// would wait on each other), and that one tries again once the other has done it.
void in_wal(Db& db) {
  const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
  for (;;) {
    try {
      db.exec("PRAGMA journal_mode = WAL");
      return;
    } catch (const SQLite::Exception& e) {
      if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= fine) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Db connect(const std::string& path, bool migrate) { return connect(path, migrate, migrazioni()); }

Db connect(const std::string& path, bool migrate, const std::vector<Migrazione>& lista) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  try {
    // One connection per thread: SQLite's own lock around every call would guard nothing, and a
    // listing of the collection takes it for every column that it reads.
    Db db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, BUSY_TIMEOUT_MS);
    db.exec("PRAGMA foreign_keys = ON");
    in_wal(db);
    db.exec("PRAGMA synchronous = NORMAL");
    // A real catalogue is ~100 MB: the searches scan the card table and the collection totals
    // read a price row per copy, which thrash SQLite's default 2 MB page cache.
    db.exec("PRAGMA cache_size = " + std::to_string(CACHE_CONNESSIONE));
    sqlite3_create_function(db.getHandle(), "contiene_min", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            contiene_min, nullptr, nullptr);
    if (migrate) apply_migrations(db, lista);
    return db;
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Errore("il file «" + path + "» non è un archivio di Brivalto (" + e.what() + ")");
    if (e.getErrorCode() == SQLITE_CANTOPEN)
      throw Errore("impossibile aprire il file «" + path + "» (" + e.what() + ")");
    throw;
  }
}

std::optional<std::string> testo_errore_sqlite(int codice) {
  switch (codice & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return MSG_ARCHIVIO_IN_USO;
    case SQLITE_FULL:
      return MSG_DISCO_PIENO;
    case SQLITE_READONLY:
      return MSG_SOLA_LETTURA;
    default:
      return std::nullopt;
  }
}

std::string testo_errore(const std::exception& e) {
  if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e))
    if (auto t = testo_errore_sqlite(s->getErrorCode())) return *t;
  return e.what();
}

std::vector<Db> gemelle(Db& db, std::size_t n) {
  sqlite3* h = db.getHandle();
  if (n == 0 || sqlite3_txn_state(h, "main") != SQLITE_TXN_NONE || sqlite3_get_autocommit(h)) return {};
  const char* file = sqlite3_db_filename(h, "main");
  if (!file || !*file) return {};
  try {
    std::vector<Db> altre;
    altre.reserve(n);
    // A twin reads its part once and is closed: its pages are copied through a small cache.
    // Mapped, each page would be mapped anew for that one read; in a large cache, each would be
    // copied into memory touched for the first time. Both cost more than the copies, the more so
    // with the other readings doing the same on the other threads.
    for (std::size_t i = 0; i < n; ++i) {
      altre.push_back(connect(file, false));
      altre.back().exec("PRAGMA cache_size = " + std::to_string(CACHE_DI_UNA_LETTURA));
    }
    Db guardia = connect(file, false);
    // Waiting for a long write would cost more than reading in turn.
    guardia.exec("PRAGMA busy_timeout = 100");
    guardia.exec("BEGIN IMMEDIATE");
    // A read starts each connection's view of the store; `db` is inside its caller's BEGIN.
    const char* inizia = "SELECT COUNT(*) FROM (SELECT 1 FROM sqlite_master LIMIT 1)";
    db.execAndGet(inizia);
    for (auto& a : altre) {
      a.exec("BEGIN");
      a.execAndGet(inizia);
    }
    guardia.exec("ROLLBACK");
    return altre;
  } catch (const SQLite::Exception&) {
    return {};
  }
}

InLettura::InLettura(Db& db) : db_(db.getHandle()), propria_(sqlite3_get_autocommit(db_) != 0) {
  if (propria_) db.exec("BEGIN");
}

InLettura::~InLettura() {
  // Only read: ending it, on success or failure alike, loses nothing.
  if (propria_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

bool esiste_tabella(Db& db, const std::string& nome) {
  SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?");
  q.bind(1, nome);
  return q.executeStep();
}

int versione_schema(Db& db) {
  if (!esiste_tabella(db, "meta")) return 0;
  auto v = get_meta(db, "schema_version");
  if (!v) return 0;
  try {
    return std::stoi(*v);
  } catch (...) {
    return 0;
  }
}

std::vector<std::pair<int, std::string>> pending_migrations(Db& db, const std::vector<Migrazione>& lista) {
  const int attuale = versione_schema(db);
  std::vector<const Migrazione*> ordinate;
  for (const auto& m : lista)
    if (nome_migrazione(m.file) && m.numero > attuale) ordinate.push_back(&m);
  std::sort(ordinate.begin(), ordinate.end(), [](auto* a, auto* b) { return a->file < b->file; });
  std::vector<std::pair<int, std::string>> out;
  for (auto* m : ordinate) out.emplace_back(m->numero, m->file);
  return out;
}

std::vector<int> apply_migrations(Db& db, const std::vector<Migrazione>& lista) {
  std::vector<int> applicate;
  sqlite3* h = db.getHandle();
  for (const auto& [numero, file] : pending_migrations(db, lista)) {
    const std::string& nome = file;  // clang 14 cannot capture a structured binding
    const auto it = std::find_if(lista.begin(), lista.end(), [&](const Migrazione& m) { return m.file == nome; });
    // The newline keeps a script that ends in a "--" comment from swallowing the upsert.
    const std::string script = it->sql + "\n;\nINSERT INTO meta(chiave, valore) VALUES('schema_version', '" +
                               std::to_string(numero) +
                               "') ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore;";
    try {
      db.exec("BEGIN IMMEDIATE");
      // Another program opening the store at the same time may have applied it while this one
      // waited for the lock: the version read before the lock no longer holds.
      if (versione_schema(db) >= numero) {
        db.exec("COMMIT");
        continue;
      }
      db.exec(script);
      db.exec("COMMIT");
    } catch (...) {
      if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    applicate.push_back(numero);
  }
  return applicate;
}

std::optional<std::string> get_meta(Db& db, const std::string& chiave, std::optional<std::string> predefinito) {
  SQLite::Statement q(db, "SELECT valore FROM meta WHERE chiave = ?");
  q.bind(1, chiave);
  if (q.executeStep()) {
    if (q.getColumn(0).isNull()) return std::nullopt;
    return q.getColumn(0).getString();
  }
  return predefinito;
}

void set_meta(Db& db, const std::string& chiave, const std::string& valore) {
  SQLite::Statement q(db,
                      "INSERT INTO meta(chiave, valore) VALUES(?, ?) "
                      "ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore");
  q.bind(1, chiave);
  q.bind(2, valore);
  q.exec();
}

Transazione::Transazione(Db& db) : db_(db) {
  if (sqlite3_get_autocommit(db.getHandle())) {
    db_.exec("BEGIN IMMEDIATE");
  } else {
    static std::atomic<unsigned long> contatore{0};
    savepoint_ = "sp_brivalto_" + std::to_string(++contatore);
    db_.exec("SAVEPOINT " + savepoint_);
  }
}

void Transazione::commit() {
  if (chiusa_) return;
  db_.exec(savepoint_.empty() ? std::string("COMMIT") : "RELEASE " + savepoint_);
  chiusa_ = true;
}

Transazione::~Transazione() {
  if (chiusa_) return;
  sqlite3* h = db_.getHandle();
  if (savepoint_.empty()) {
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    const std::string sql = "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_;
    sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
  }
}

}  // namespace core::db
