#pragma once
// A fake logo host on 127.0.0.1: each path answers the status, content type and body the test set
// (404 otherwise), and every request's path, User-Agent and Referer are kept.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakeLoghi {
 public:
  struct Risposta {
    int status = 200;
    std::string content_type;
    std::string corpo;
  };
  struct Richiesta {
    std::string path;
    std::string user_agent;
    std::string referer;
  };

  FakeLoghi();
  ~FakeLoghi();

  std::string indirizzo() const;  // "http://127.0.0.1:PORT"
  void imposta(const std::string& path, Risposta r);
  std::vector<Richiesta> richieste() const;

  // Bodies of `n` bytes that start with the signature of their kind.
  static std::string png(size_t n);
  static std::string jpeg(size_t n);
  static std::string webp(size_t n);
  static std::string gif(size_t n);

 private:
  mutable std::mutex m_;
  std::map<std::string, Risposta> risposte_;
  std::vector<Richiesta> richieste_;
  ServerLocale server_;
};

}  // namespace prova
