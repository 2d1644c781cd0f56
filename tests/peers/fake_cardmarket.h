#pragma once
// A fake of Cardmarket's download host on 127.0.0.1, serving the three daily files of the Pokémon
// game under /productCatalog:
//   /productList/products_singles_6.json     synthetic singles of the recorded TCGdex cards
//   /productList/products_nonsingles_6.json  the recorded tests/fixtures/cardmarket file as it stands
//   /priceGuide/price_guide_6.json           synthetic prices of those singles, with the recorded
//                                            price-guide entries of the non-singles
// The singles carry Cardmarket's real ids and names of the expansions and Cardmarket's naming
// ("Alakazam [Confuse Ray]"); each card's product id is `id_di(card id)`. A file can be replaced,
// answered with a status (404), cut in the middle (malformed JSON), sent empty, and the guide can lose its
// `createdAt`.
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/server_locale.h"

namespace prova {

class FakeCardmarket {
 public:
  using json = nlohmann::ordered_json;

  struct Richiesta {
    std::string path;  // below /productCatalog
    std::string user_agent;
  };

  // The Cardmarket expansion that holds a catalogue set's synthetic singles.
  struct Espansione {
    std::string set;   // catalogue set id
    long long id;      // Cardmarket idExpansion
    std::string nome;  // Cardmarket's name, as in the recorded expansions file
  };
  static const std::vector<Espansione>& espansioni();

  // The date and time of the synthetic price guide.
  static constexpr const char* CREATO = "2025-11-26T02:47:06+0100";

  // tests/fixtures/cardmarket, the recorded daily files.
  static std::filesystem::path registrati();
  static const json& singles();
  static const json& price_guide();
  // The synthetic product id of a catalogue card, none for a card without one.
  static std::optional<long long> id_di(const std::string& card_id);

  FakeCardmarket();
  ~FakeCardmarket();

  std::string host() const;  // "http://127.0.0.1:PORT"

  // Keys as the importer names the files: "singles", "nonsingles", "prices".
  void imposta(const std::string& chiave, json documento);  // served in place of the default
  void stato(const std::string& chiave, int status);        // answers that status with no file
  void tronca(const std::string& chiave);                   // 200 with the JSON cut in half
  void vuoto(const std::string& chiave);                    // 200 with an empty body
  void senza_data();                                        // the guide without createdAt
  void ripristina();                                        // every file as by default

  std::vector<Richiesta> richieste() const;

 private:
  std::string corpo(const std::string& chiave) const;

  ServerLocale server_;
  mutable std::mutex guardia_;
  std::map<std::string, std::string> sostituiti_;
  std::map<std::string, int> stati_;
  std::map<std::string, bool> tronchi_;
  bool senza_data_ = false;
  std::vector<Richiesta> richieste_;
};

}  // namespace prova
