#pragma once
// Helpers of the catalogue-package tests: the maker's site on 127.0.0.1 serving a folder, and
// fingerprints of a store read with the sqlite3 command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/distribuzione.h"
#include "tests/peers/server_locale.h"
#include "tests/support/supporto.h"

namespace prova {

// Serves the files of `cartella` under /catalogo/; a path can be overridden by a handler.
class Sito {
 public:
  using Gestore = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Sito(std::filesystem::path cartella) : cartella_(std::move(cartella)) {
    server_.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      Gestore g;
      {
        std::lock_guard<std::mutex> l(m_);
        richieste_.push_back(req.path);
        user_agent_ = req.get_header_value("User-Agent");
        if (auto it = gestori_.find(req.path); it != gestori_.end()) g = it->second;
      }
      if (g) return g(req, res);
      const std::string prefisso = "/catalogo/";
      const auto p = cartella_ / req.path.substr(prefisso.size());
      if (req.path.rfind(prefisso, 0) != 0 || !std::filesystem::is_regular_file(p)) {
        res.status = 404;
        return;
      }
      res.set_content(leggi_file(p), "application/octet-stream");
    });
    server_.avvia();
  }

  std::string base() const { return server_.indirizzo() + "/catalogo"; }
  std::string manifest() const { return base() + "/manifest.json"; }
  void gestisci(const std::string& path, Gestore g) {
    std::lock_guard<std::mutex> l(m_);
    gestori_[path] = std::move(g);
  }
  std::vector<std::string> richieste() {
    std::lock_guard<std::mutex> l(m_);
    return richieste_;
  }
  std::string user_agent() {
    std::lock_guard<std::mutex> l(m_);
    return user_agent_;
  }
  int porta() const { return server_.porta(); }

 private:
  std::filesystem::path cartella_;
  std::mutex m_;
  std::map<std::string, Gestore> gestori_;
  std::vector<std::string> richieste_;
  std::string user_agent_;
  ServerLocale server_;  // last: stopped before the members its handlers use go
};

inline std::string sql(const std::string& db, const std::string& query) {
  const auto u = esegui("sqlite3 " + virgolette(db) + " " + virgolette(query));
  EXPECT_EQ(u.codice, 0) << query;
  return u.testo;
}

// The whole store as the sqlite3 command dumps it: equal dumps, equal stores.
inline std::string dump(const std::string& db) { return sql(db, ".dump"); }

// The store's rows outside the catalogue tables and the catalogue's meta keys.
inline std::string dump_utente(const std::string& db) {
  std::string out;
  std::string esclusi = "'meta'";
  for (const char* t : core::distribuzione::TABELLE_CATALOGO) esclusi += std::string(",'") + t + "'";
  const auto tabelle =
      sql(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT IN (" + esclusi + ") ORDER BY name");
  std::size_t inizio = 0;
  while (inizio < tabelle.size()) {
    const auto fine = tabelle.find('\n', inizio);
    const auto t = tabelle.substr(inizio, fine - inizio);
    inizio = fine + 1;
    if (!t.empty()) out += sql(db, ".dump " + t);
  }
  out += sql(db,
             "SELECT chiave, valore FROM meta WHERE chiave NOT IN ('catalogo_versione', 'ultimo_sync_catalogo', "
             "'ultimo_job_prezzi', 'valore_cardtrader_ultimo') ORDER BY chiave");
  return out;
}

}  // namespace prova
