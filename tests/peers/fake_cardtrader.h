#pragma once
// A fake CardTrader REST API (v2) on 127.0.0.1: the endpoints the program calls, answering
// CardTrader's JSON shapes from data the test loads, with scripted failures and a log of requests.
//
// Endpoints under /api/v2:
//   GET  /info                         the account (`account`)
//   GET  /games                        {"array": games}
//   GET  /categories?game_id=          the categories of that game
//   GET  /expansions                   all expansions
//   GET  /blueprints/export?expansion_id=   the expansion's blueprints
//   GET  /marketplace/products?expansion_id= | blueprint_id=   {"<blueprint id>": [offers]}
//   GET  /products/export              the account's listings
//   POST /products, PUT /products/{id}, DELETE /products/{id}
//   GET  /orders?role=&page=&limit=    one page of the orders of that role
//   GET  /cart, POST /cart/add, POST /cart/remove, POST /cart/purchase
// Every request must carry "Authorization: Bearer <token>" (else 401) and a User-Agent starting with
// `user_agent_atteso` (else 400).
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakeCardTrader {
 public:
  using json = nlohmann::ordered_json;

  struct Richiesta {
    std::string metodo;
    std::string path;  // below /api/v2, e.g. "/orders"
    std::map<std::string, std::string> query;
    std::string corpo;
    std::string authorization;
    std::string user_agent;
    double arrivo = 0;  // seconds on the steady clock
    int porta_client = -1;
  };

  // A scripted answer for the next `volte` requests matching method and path ("*" matches any).
  struct Guasto {
    std::string metodo = "*";
    std::string path = "*";
    int status = 500;
    std::string corpo = R"({"error_code":"internal_server_error","errors":[],"extra":{"message":"errore del server"}})";
    std::string content_type = "application/json";
    double ritardo = 0;        // seconds slept before answering (a client time-out)
    bool poi_normale = false;  // after the delay, answer as if no failure was scripted
    std::vector<std::pair<std::string, std::string>> headers;
    int volte = 1;
  };
  static Guasto stato(int status, std::string path = "*", int volte = 1);
  static Guasto non_json(std::string path = "*", int volte = 1);  // 200 with an HTML body
  static Guasto lento(double secondi, std::string path = "*", int volte = 1);

  explicit FakeCardTrader(std::string token = "tok-prova-7f3a9c");
  ~FakeCardTrader();

  std::string base() const;  // "http://127.0.0.1:PORT/api/v2"
  const std::string& token() const { return token_; }
  std::string user_agent_atteso = "Brivalto/0.1 (+";

  // Data (each setter replaces what was there).
  void imposta_account(json account);
  void imposta_giochi(json giochi);
  void imposta_categorie(json categorie);  // each with "game_id"
  void imposta_espansioni(json espansioni);
  void imposta_blueprints(long long expansion_id, json blueprints);
  void imposta_offerte(long long expansion_id, long long blueprint_id, json offerte);
  void imposta_ordini(const std::string& ruolo, json ordini);
  void aggiungi_ordine(const std::string& ruolo, json ordine);
  void imposta_prodotti(json prodotti);
  void imposta_carrello(json carrello);
  // While on, POST /products keeps the new listing but answers without its id (as CardTrader may).
  void imposta_creazione_senza_id(bool attiva);
  // A fixed answer for a method and path, before the built-in endpoints.
  void imposta_risposta(const std::string& metodo, const std::string& path, int status, json corpo);

  // State as the requests left it.
  json prodotti() const;
  json carrello() const;
  json ordini(const std::string& ruolo) const;

  void guasto(Guasto g);
  void togli_guasti();

  std::vector<Richiesta> richieste() const;
  std::vector<Richiesta> richieste(const std::string& metodo, const std::string& path) const;
  int connessioni() const;  // distinct client sockets seen (by remote port)
  void azzera_registro();

 private:
  struct Esito {
    int status = 200;
    json corpo;
  };
  void rispondi(const httplib::Request& req, httplib::Response& res);
  Esito tratta(const std::string& metodo, const std::string& path, const Richiesta& r, const json& corpo);
  Esito tratta_carrello(const std::string& metodo, const std::string& path, const json& corpo);
  json carrello_vuoto() const;
  void ricalcola_carrello();
  std::optional<std::pair<json, long long>> offerta(long long product_id) const;

  std::string token_;
  mutable std::mutex m_;
  json account_;
  json giochi_;
  json categorie_ = json::array();
  json espansioni_ = json::array();
  std::map<long long, json> blueprints_;                                  // expansion id -> list
  std::map<long long, std::vector<std::pair<long long, json>>> offerte_;  // expansion -> (blueprint, offers)
  std::map<std::string, json> ordini_;                                    // role -> list
  json prodotti_ = json::array();
  long long prossimo_prodotto_ = 900001;
  bool creazione_senza_id_ = false;
  long long prossimo_ordine_ = 700001;
  json carrello_;
  std::map<std::pair<std::string, std::string>, std::pair<int, json>> fisse_;
  std::vector<Guasto> guasti_;
  std::vector<Richiesta> registro_;
  ServerLocale server_;
};

}  // namespace prova
