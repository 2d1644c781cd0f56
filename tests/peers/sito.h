#pragma once
// The maker's site on 127.0.0.1: serves the files of a folder under /catalogo/, as the catalogue
// folder of the real site; a path can be answered by a handler of the test instead. Every
// request's path and the last User-Agent are kept.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class Sito {
 public:
  using Gestore = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Sito(std::filesystem::path cartella);

  std::string base() const;      // "http://127.0.0.1:PORT/catalogo"
  std::string manifest() const;  // base() + "/manifest.json"
  void gestisci(const std::string& path, Gestore g);
  std::vector<std::string> richieste();
  std::string user_agent();
  int porta() const { return server_.porta(); }

 private:
  std::filesystem::path cartella_;
  std::mutex m_;
  std::map<std::string, Gestore> gestori_;
  std::vector<std::string> richieste_;
  std::string user_agent_;
  ServerLocale server_;  // last: stopped before the members its handlers use go
};

}  // namespace prova
