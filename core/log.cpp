/*
 * Each message is first handed to the live captures and then, if its level is high enough, written
 * to standard error. One global mutex covers the minimum level, the list of captures and the
 * write, so lines from several threads do not mix. Captures enter their own address in that list
 * when built and take it out when destroyed.
 */
#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace core::log {

namespace {

std::mutex& mutex_globale() {
  static std::mutex m;
  return m;
}

// Like the other function-local statics here, built on first use, so a logger called while other
// globals are being initialised finds it ready.
Livello& livello_minimo() {
  static Livello l = Livello::info;
  return l;
}

std::vector<Cattura*>& catture() {
  static std::vector<Cattura*> c;
  return c;
}

std::string ora_utc() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

void consegna(const Riga& riga) {
  // Called with the global mutex held.
  for (auto* c : catture()) {
    // Readers of a capture take only its own mutex, so the global one is not enough here. The
    // order is global first, then the capture's.
    std::lock_guard<std::mutex> l(c->m_);
    c->righe_.push_back(riga);
  }
}

std::string_view nome_livello(Livello livello) {
  switch (livello) {
    case Livello::debug:
      return "DEBUG";
    case Livello::info:
      return "INFO";
    case Livello::warning:
      return "WARNING";
    case Livello::error:
      return "ERROR";
  }
  return "";
}

void Logger::scrivi(Livello livello, std::string_view testo) const {
  std::lock_guard<std::mutex> l(mutex_globale());
  // Comes before the level check, so captures also receive the lines that are not written.
  consegna(Riga{livello, nome_, std::string(testo)});
  if (livello < livello_minimo()) return;
  std::string riga = ora_utc();
  riga += ' ';
  riga += nome_livello(livello);
  riga += ' ';
  riga += nome_;
  riga += ": ";
  riga += testo;
  riga += '\n';
  std::fwrite(riga.data(), 1, riga.size(), stderr);
}

const Logger& logger(std::string_view nome) {
  // A separate mutex guards the registry. Each Logger is held by pointer and never erased, so the
  // returned reference stays valid as the map grows.
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<Logger>, std::less<>> tutti;
  std::lock_guard<std::mutex> l(m);
  auto it = tutti.find(nome);
  if (it == tutti.end()) it = tutti.emplace(std::string(nome), std::make_unique<Logger>(std::string(nome))).first;
  return *it->second;
}

void imposta_livello(Livello minimo) {
  std::lock_guard<std::mutex> l(mutex_globale());
  livello_minimo() = minimo;
}

Cattura::Cattura() {
  std::lock_guard<std::mutex> l(mutex_globale());
  catture().push_back(this);
}

Cattura::~Cattura() {
  std::lock_guard<std::mutex> l(mutex_globale());
  auto& c = catture();
  c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

std::vector<Riga> Cattura::righe() const {
  std::lock_guard<std::mutex> l(m_);
  return righe_;
}

std::vector<std::string> Cattura::testi() const {
  std::vector<std::string> r;
  // Works on the copy that righe() makes, so the capture's mutex is not held while the texts are
  // built.
  for (const auto& riga : righe())
    r.push_back(std::string(nome_livello(riga.livello)) + " " + riga.logger + ": " + riga.testo);
  return r;
}

}  // namespace core::log
