#pragma once
// Shared helpers of the test programs: temporary folders, fixture stores, outside commands.
#include <filesystem>
#include <string>

#include "core/db.h"

namespace prova {

// The checkout's folders are compiled into supporto.cpp alone: every other test compile stays the
// same in any clone, so the compiler cache serves it.
std::filesystem::path cartella_fixtures();
std::filesystem::path cartella_sorgenti();
inline const std::filesystem::path FIXTURES = cartella_fixtures();
inline const std::filesystem::path SORGENTI = cartella_sorgenti();
inline const std::string PYTHON3 = BRIVALTO_PYTHON3;

// A fresh folder under the system's temporary folder, removed at destruction.
class CartellaTemp {
 public:
  CartellaTemp();
  ~CartellaTemp();
  CartellaTemp(const CartellaTemp&) = delete;
  CartellaTemp& operator=(const CartellaTemp&) = delete;
  const std::filesystem::path& percorso() const { return p_; }
  std::string file(const std::string& nome) const { return (p_ / nome).string(); }

 private:
  std::filesystem::path p_;
};

// The first value of a query as text, "NULL" for null.
std::string valore_sql(core::Db& db, const std::string& sql);

// Runs an SQL file of tests/fixtures on the connection.
void carica_sql(core::Db& db, const std::string& nome_fixture);

// A migrated store holding the fixture `base.sql`.
core::Db store_fixture(const std::string& path);

struct Uscita {
  int codice = -1;
  std::string testo;  // standard output
};

// Runs a shell command; the optional input goes to its standard input.
Uscita esegui(const std::string& comando, const std::string& ingresso = "");

// Quotes a text for the shell.
std::string virgolette(const std::string& s);

// Runs a python3 script (Debian's interpreter) with the given standard input.
Uscita python(const std::string& script, const std::string& ingresso = "");

// Makes a file unchangeable (chattr +i) while it lives, so replacing it fails as it does for a
// file that a spreadsheet holds open. `attivo` is false where the system does not allow it.
class FileBloccato {
 public:
  explicit FileBloccato(std::filesystem::path p);
  ~FileBloccato();
  FileBloccato(const FileBloccato&) = delete;
  FileBloccato& operator=(const FileBloccato&) = delete;
  bool attivo() const { return attivo_; }

 private:
  std::filesystem::path p_;
  bool attivo_ = false;
};

std::string leggi_file(const std::filesystem::path& p);
void scrivi_file(const std::filesystem::path& p, const std::string& contenuto);

}  // namespace prova
