#pragma once
// The user's store: opening, migrations, the meta table, ids and timestamps, transactions.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {
using Db = SQLite::Database;
}

namespace core::db {

// The source folder of the migration scripts; the program carries them built in.
inline constexpr const char* MIGRATIONS_DIR = "core/migrations";

inline constexpr int BUSY_TIMEOUT_MS = 5000;

struct Migrazione {
  int numero;
  std::string file;
  std::string sql;
};

// True when a file name is a migration: four digits, "_", at least one character, ".sql".
bool nome_migrazione(std::string_view nome);

// The migrations built into the program, valid names only, in file-name order.
const std::vector<Migrazione>& migrazioni();

// The highest migration number the program carries (the schema it was built for).
int schema_programma(const std::vector<Migrazione>& lista = migrazioni());

std::string now_iso();
std::string new_id();

// Opens (creating it and its folder when missing) the store, with foreign keys on, WAL and
// synchronous NORMAL, and migrates it unless migrate is false. The connection belongs to the
// thread that uses it: it is opened without SQLite's lock, so two threads must never share it.
Db connect(const std::string& path, bool migrate = true);
Db connect(const std::string& path, bool migrate, const std::vector<Migrazione>& lista);

int versione_schema(Db& db);
std::vector<std::pair<int, std::string>> pending_migrations(Db& db,
                                                            const std::vector<Migrazione>& lista = migrazioni());
std::vector<int> apply_migrations(Db& db, const std::vector<Migrazione>& lista = migrazioni());

std::optional<std::string> get_meta(Db& db, const std::string& chiave,
                                    std::optional<std::string> predefinito = std::nullopt);
void set_meta(Db& db, const std::string& chiave, const std::string& valore);

// A write transaction that holds together: BEGIN IMMEDIATE when the connection is in
// autocommit mode, otherwise a savepoint nested in the caller's transaction. Destroyed
// without commit() (an exception on the way) it rolls back everything it covered.
class Transazione {
 public:
  explicit Transazione(Db& db);
  ~Transazione();
  Transazione(const Transazione&) = delete;
  Transazione& operator=(const Transazione&) = delete;
  void commit();

 private:
  Db& db_;
  std::string savepoint_;  // empty for a top-level transaction
  bool chiusa_ = false;
};

// Runs fn inside a Transazione and commits when it returns.
template <class F>
decltype(auto) in_transazione(Db& db, F&& fn) {
  Transazione t(db);
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    t.commit();
  } else {
    decltype(auto) r = fn();
    t.commit();
    return r;
  }
}

// A fault of the store's file in the user's words, by SQLite's result code (extended codes too):
// a lock held by another program past the busy wait, a full disk, a file that cannot be written.
// None for any other code, whose own text stays.
inline constexpr const char* MSG_ARCHIVIO_IN_USO = "l'archivio è in uso da un altro programma: riprova tra poco";
inline constexpr const char* MSG_DISCO_PIENO = "disco pieno: libera spazio e riprova";
inline constexpr const char* MSG_SOLA_LETTURA = "l'archivio è in sola lettura";
std::optional<std::string> testo_errore_sqlite(int codice);

// The text of an error as a window or a report shows it: a store fault in the words above, any
// other error its own text.
std::string testo_errore(const std::exception& e);

// Up to n more connections to the store of `db` that read the state `db` reads from here on, so
// that reads of one state can run beside each other on several threads; each is inside a read
// transaction of its own, with a small page cache (CACHE_DI_UNA_LETTURA) and no map. A writer
// could commit between the connections' starts: a write lock of a moment, taken on yet another,
// keeps them on the same commit. None when `db` is outside a transaction or already reads a
// state of its own (its transaction has read), the store is not a file, or a writer holds the
// lock: the caller then reads in turn on `db`.
std::vector<Db> gemelle(Db& db, std::size_t n);

// A read transaction of its own for what is read while it lives (a plain BEGIN takes no write
// lock), unless the caller's is already open: the reads see one state of the store, and do not
// each take and drop the file's read lock.
class InLettura {
 public:
  explicit InLettura(Db& db);
  ~InLettura();
  InLettura(const InLettura&) = delete;
  InLettura& operator=(const InLettura&) = delete;

 private:
  sqlite3* db_;
  bool propria_;
};

// Page caches, as PRAGMA cache_size (KiB when negative): every connection's, and that of one that
// reads what it reads once (SQLite's own default).
constexpr long long CACHE_CONNESSIONE = -65536;
constexpr long long CACHE_DI_UNA_LETTURA = -2000;
// The map of a connection that reads a large store again and again (PRAGMA mmap_size, bytes).
constexpr long long MAPPA_LETTURA = 1LL << 30;

// Whether a table or view of that name exists in the main schema.
bool esiste_tabella(Db& db, const std::string& nome);

}  // namespace core::db
