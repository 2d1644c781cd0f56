#pragma once
// A fake control panel on 127.0.0.1: stato.php, abbinamenti.php and rapporto.php under a folder
// (any folder answers the same, so a redirect may lead to another path of this server). Every POST
// is recorded in arrival order with its raw body, and the answers can be scripted: the pause flag,
// the decisions and their `ts`, redirects answered first, a status or a non-JSON body per action.
// With a secret, a request whose X-Firma is not the HMAC-SHA256 of its body answers 403.
//
// Default answers: stato {"pausa": pausa}; abbinamenti {"decisioni": decisioni, "ts": ts};
// rapporto {"ok": true}.
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakePannello {
 public:
  using json = nlohmann::ordered_json;

  // `cartella` is the API folder's path, "/" at both ends.
  explicit FakePannello(std::string segreto = "segreto-pannello-3c9e", std::string cartella = "/api/");

  std::string url() const;        // the panel address for PANNELLO_URL: "http://127.0.0.1:PORT/api"
  std::string indirizzo() const;  // "http://127.0.0.1:PORT"
  int porta() const { return server_.porta(); }
  const std::string& segreto() const { return segreto_; }

  void imposta_pausa(bool pausa);
  void imposta_decisioni(json decisioni);  // a JSON list of decisions
  void imposta_ts(json ts);

  // Answered, one each, to the next requests whatever their path, before anything else.
  // `location` goes out as given (relative or absolute); an empty one sends no Location header.
  struct Redirect {
    int status = 302;
    std::string location;
    std::string corpo;  // the redirect answer's own body (JSON or not)
  };
  void reindirizza(std::vector<Redirect> redirect);

  // Every later call of `azione` ("stato", "abbinamenti", "rapporto") answers `status` with `corpo`
  // (which need not be JSON) instead of the default.
  void rispondi(const std::string& azione, int status, std::string corpo,
                std::string content_type = "application/json");

  struct Richiesta {
    std::string path;
    httplib::Headers headers;
    std::string corpo;  // the raw bytes as received
    std::string header(const std::string& nome) const;
  };
  std::vector<Richiesta> richieste() const;
  // The parsed bodies of the rapporto.php calls, in order.
  std::vector<json> rapporti() const;
  int conta(const std::string& azione) const;  // requests that reached that action's file

 private:
  struct Risposta {
    int status;
    std::string corpo, content_type;
  };
  void gestisci(const httplib::Request& req, httplib::Response& res);

  std::string segreto_, cartella_;
  mutable std::mutex m_;
  bool pausa_ = false;
  json decisioni_ = json::array();
  json ts_ = 1765843200;
  std::deque<Redirect> redirect_;
  std::map<std::string, Risposta> risposte_;
  std::vector<Richiesta> richieste_;
  ServerLocale server_;  // last: stopped before the state its handler uses goes away
};

}  // namespace prova
