#pragma once
// A fake TCGdex REST API (v2) on 127.0.0.1. GET /v2/{lang}/{path} answers, in this order: a
// scripted failure for the path, an object the test set, the fake's own answer
// tests/peers/tcgdex/{lang}/{path}/index.json, the recorded answer
// tests/fixtures/tcgdex-v2/{lang}/{path}/index.json as it stands, else 404.
// Its own answers add what the recording predates: a small Japanese language (set SV2a with four
// cards) and the Pocket series "tcgp", second to last in the English series list, with its set
// A1 last in the English set list. With prices on, every card detail without `pricing` gains one.
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakeTcgdex {
 public:
  using json = nlohmann::ordered_json;

  struct Richiesta {
    std::string path;  // below /v2, e.g. "/en/sets/base1"
    std::string user_agent;
  };

  // A scripted answer for the next `volte` requests of a path below /v2 ("*" matches any).
  struct Guasto {
    std::string path = "*";
    int status = 500;
    std::string corpo = R"({"error":"server"})";
    double ritardo = 0;  // seconds slept before answering
    int volte = 1;
  };
  static Guasto stato(int status, std::string path = "*", int volte = 1);
  static Guasto non_json(std::string path = "*", int volte = 1);  // 200 with an HTML body
  static Guasto lento(double secondi, std::string path = "*", int volte = 1);

  FakeTcgdex();
  ~FakeTcgdex();

  std::string base() const;  // "http://127.0.0.1:PORT/v2"
  static std::filesystem::path registrati();

  // Answers `GET /v2/{path}` with this object (replaces any set before and the recording).
  void imposta(const std::string& path, json risposta);
  // The answer the fake would give now to `GET /v2/{path}` without failures, none for 404.
  std::optional<json> risposta(const std::string& path) const;
  // Card details gain TCGdex's `pricing` (Cardmarket in euros and TCGplayer in dollars), dated
  // `aggiornato`, its amounts made from the card id (`pricing_di`).
  void con_prezzi(std::string aggiornato = "2025-08-05T00:42:15.000Z");
  static json pricing_di(const std::string& card_id, const std::string& aggiornato);
  void guasto(Guasto g);
  std::vector<Richiesta> richieste() const;

 private:
  ServerLocale server_;
  mutable std::mutex guardia_;
  std::map<std::string, json> risposte_;
  std::vector<Guasto> guasti_;
  std::vector<Richiesta> richieste_;
  std::optional<std::string> prezzi_;

  std::optional<std::string> corpo(const std::string& path) const;
};

}  // namespace prova
