/*
 * Gives the tests their contact with files, stores and outside commands. Fixtures are read whole
 * and run as SQL on a connection, while commands go through esegui, which passes input and output
 * through files in a CartellaTemp. python and FileBloccato build on esegui too, so paths that
 * enter a command line are first quoted by virgolette.
 */
#include "tests/support/supporto.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace prova {

std::filesystem::path cartella_sorgenti() { return BRIVALTO_SOURCE_DIR; }
std::filesystem::path cartella_fixtures() { return cartella_sorgenti() / "tests" / "fixtures"; }

CartellaTemp::CartellaTemp() {
  std::random_device rd;
  for (;;) {
    p_ = std::filesystem::temp_directory_path() /
         ("brivalto-prova-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so the loop then draws
    // another random number.
    if (std::filesystem::create_directory(p_)) break;
  }
}

CartellaTemp::~CartellaTemp() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(p_, ec);
}

FileBloccato::FileBloccato(std::filesystem::path p) : p_(std::move(p)) {
  attivo_ = esegui("chattr +i " + virgolette(p_.string()) + " 2>/dev/null").codice == 0;
}

FileBloccato::~FileBloccato() {
  if (attivo_) esegui("chattr -i " + virgolette(p_.string()) + " 2>/dev/null");
}

// A file that cannot be opened reads as an empty string, which carica_sql turns into an exception.
std::string leggi_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void scrivi_file(const std::filesystem::path& p, const std::string& contenuto) {
  std::ofstream f(p, std::ios::binary);
  f << contenuto;
}

std::string valore_sql(core::Db& db, const std::string& sql) {
  auto c = db.execAndGet(sql);
  return c.isNull() ? "NULL" : c.getString();
}

void carica_sql(core::Db& db, const std::string& nome_fixture) {
  const auto sql = leggi_file(FIXTURES / nome_fixture);
  if (sql.empty()) throw std::runtime_error("fixture vuota o mancante: " + nome_fixture);
  db.exec(sql);
}

core::Db store_fixture(const std::string& path) {
  auto db = core::db::connect(path);
  carica_sql(db, "base.sql");
  return db;
}

std::string virgolette(const std::string& s) {
  // A quote inside the text closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

Uscita esegui(const std::string& comando, const std::string& ingresso) {
  CartellaTemp tmp;
  const auto in = tmp.file("in");
  const auto out = tmp.file("out");
  scrivi_file(in, ingresso);
  // The parentheses make both redirections cover the whole command, even one like "a; b".
  const std::string cmd = "(" + comando + ") < " + virgolette(in) + " > " + virgolette(out);
  const int st = std::system(cmd.c_str());
  Uscita u;
  // WEXITSTATUS has a meaning only after a normal exit; other endings give -1.
  u.codice = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  u.testo = leggi_file(out);
  return u;
}

Uscita python(const std::string& script, const std::string& ingresso) {
  CartellaTemp tmp;
  const auto s = tmp.file("script.py");
  scrivi_file(s, script);
  return esegui(PYTHON3 + " " + virgolette(s), ingresso);
}

}  // namespace prova
