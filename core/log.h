#pragma once
// Named loggers writing one line per message to standard error:
//   2025-03-01T10:00:00Z WARNING core.importers.cardtrader: retry ...
// Secrets (tokens, passwords, sync codes) never go into a message: callers pass texts without them.
// Tests capture the lines with `Cattura`.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core::log {

enum class Livello { debug, info, warning, error };

std::string_view nome_livello(Livello livello);  // "DEBUG", "INFO", "WARNING", "ERROR"

struct Riga {
  Livello livello;
  std::string logger;
  std::string testo;
};

class Logger {
 public:
  explicit Logger(std::string nome) : nome_(std::move(nome)) {}
  const std::string& nome() const { return nome_; }
  void scrivi(Livello livello, std::string_view testo) const;
  void debug(std::string_view testo) const { scrivi(Livello::debug, testo); }
  void info(std::string_view testo) const { scrivi(Livello::info, testo); }
  void warning(std::string_view testo) const { scrivi(Livello::warning, testo); }
  void error(std::string_view testo) const { scrivi(Livello::error, testo); }

 private:
  std::string nome_;
};

// The logger of a module, by name (the same object for the same name, for the program's life).
const Logger& logger(std::string_view nome);

// Lines below this level are dropped (default: info).
void imposta_livello(Livello minimo);

// While alive, every line (at any level, from any thread) is also kept here. Captures nest.
class Cattura {
 public:
  Cattura();
  ~Cattura();
  Cattura(const Cattura&) = delete;
  Cattura& operator=(const Cattura&) = delete;
  std::vector<Riga> righe() const;
  // The lines as they would be written, without the timestamp: "WARNING name: text".
  std::vector<std::string> testi() const;

 private:
  friend void consegna(const Riga&);
  mutable std::mutex m_;
  std::vector<Riga> righe_;
};

}  // namespace core::log
