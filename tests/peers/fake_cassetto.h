#pragma once
// A local sync drawer on 127.0.0.1: one file and a version per drawer id, the write token bound at
// the first upload, 409 on a stale base version, 403 for a wrong token or a dissolved link, and
// failures that a test scripts in advance.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakeCassetto {
 public:
  FakeCassetto();  // listening when constructed

  std::string url() const;  // the endpoint, ".../brivalto/api/sync.php"

  struct Contenuto {
    std::string file;
    long long versione = 0;
  };
  std::optional<Contenuto> contenuto(const std::string& id) const;
  long long versione(const std::string& id) const;  // 0 when none
  bool revocato(const std::string& id) const;

  // The next `volte` calls of that kind ("scarica", "versione", "carica", "scollega") answer `status`
  // with `corpo` instead of being handled.
  void fallisci(const std::string& chiamata, int status, int volte = 1, std::string corpo = "{}");
  // Runs once, before the next upload is handled, without the drawer's lock (so it may sync another
  // store through this same drawer: a device that uploads in the middle).
  void prima_del_prossimo_caricamento(std::function<void()> f);
  // Until the drawer has seen `n` calls of that kind (false when the time runs out first); a hook
  // of an upload may wait so for a call that comes meanwhile.
  bool attendi(const std::string& chiamata, int n, std::chrono::milliseconds per = std::chrono::seconds(30)) const;

  struct Visto {
    std::string chiamata, metodo;
    std::multimap<std::string, std::string> query;
    httplib::Headers headers;
    size_t byte = 0;
  };
  std::vector<Visto> viste() const;
  int conta(const std::string& chiamata) const;

 private:
  struct Cassetto {
    std::optional<Contenuto> c;
    std::string gettone;
    bool revocato = false;
  };
  struct Guasto {
    int status, volte;
    std::string corpo;
  };
  void gestisci(const httplib::Request& req, httplib::Response& res, bool post);

  ServerLocale server_;
  mutable std::mutex m_;
  mutable std::condition_variable vista_;
  std::map<std::string, Cassetto> cassetti_;
  std::map<std::string, Guasto> guasti_;
  std::function<void()> prima_;
  std::vector<Visto> viste_;
};

}  // namespace prova
