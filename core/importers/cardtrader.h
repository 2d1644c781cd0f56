#pragma once
// CardTrader's REST API (v2): the client every CardTrader job builds from the user's token, and the
// reading of CardTrader's money amounts. Reads are paced and retried; writes, which change the
// user's account, are sent exactly once.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errore.h"
#include "core/http.h"
#include "core/sito.h"

namespace core::importers::cardtrader {

using json = nlohmann::ordered_json;
using Parametri = core::http::Coppie;

inline constexpr const char* API_HOST = "https://api.cardtrader.com";
inline constexpr const char* BASE = "https://api.cardtrader.com/api/v2";
inline constexpr const char* SITO = core::sito::SITO;
inline constexpr const char* USER_AGENT = core::sito::USER_AGENT_CARDTRADER;
inline constexpr const char* LOGGER = "core.importers.cardtrader";

// CardTrader refused the token (HTTP 401): "token CardTrader non valido".
class ErroreToken : public core::Errore {
 public:
  ErroreToken() : core::Errore("token CardTrader non valido") {}
};

// A write that CardTrader answered with an error: "CardTrader {status}: {message}".
class ErroreScrittura : public core::Errore {
 public:
  ErroreScrittura(long status, const std::string& messaggio) : core::Errore(messaggio), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

struct OpzioniClient {
  double timeout = 30;         // seconds per request
  int retries = 4;             // further attempts of a failed read
  double min_interval = 0.06;  // seconds between the last response and the next read
  // Bytes of one answer. The largest real ones (an expansion's marketplace, an account's
  // listings) are some tens of MiB; a larger answer fails at once, without a retry.
  std::uint64_t massimo_risposta = 256u << 20;
  // The API root. Only `BASE` or a loopback address (the test peer) is accepted.
  std::string base = BASE;
  // Waits between the attempts of a read (seconds); tests record the delays instead of sleeping.
  std::function<void(double)> attesa_retry;
};

class CardTraderClient {
 public:
  explicit CardTraderClient(std::string token, OpzioniClient opzioni = {});

  // Generic requests. `get`: the parsed answer, none on 404. `send`: method POST, PUT or DELETE,
  // the payload as JSON body; the parsed answer, none when empty or not JSON.
  std::optional<json> get(std::string_view path, const Parametri& query = {});
  std::optional<json> send(std::string_view method, std::string_view path,
                           const std::optional<json>& payload = std::nullopt);

  // Listings of the account.
  json crea_prodotto(long long blueprint_id, double prezzo, long long quantita,
                     const std::string& condizione = "Near Mint", const std::string& lingua = "it",
                     const std::optional<std::string>& nota = std::nullopt, const json& extra = json::object());
  std::optional<json> aggiorna_prodotto(long long product_id, std::optional<double> prezzo = std::nullopt,
                                        std::optional<long long> quantita = std::nullopt);
  void elimina_prodotto(long long product_id);
  json miei_prodotti();

  // All orders of the account in the given role ("seller" or "buyer"), page by page.
  json ordini(const std::string& ruolo = "seller", const Parametri& altri = {});

  // Buying.
  json offerte(long long blueprint_id, const Parametri& filtri = {});
  json carrello();
  json carrello_aggiungi(long long product_id, long long quantita, bool zero, const json& indirizzo);
  json carrello_rimuovi(long long product_id, long long quantita = 1);
  json carrello_acquista();

  // The account behind the token; none on 404.
  std::optional<json> info();

  // Catalogue.
  static json as_list(const json& dati);
  long long pokemon_game_id();
  std::map<long long, std::string> categories(long long game_id);
  json expansions(long long game_id);
  json blueprints(long long expansion_id);
  json marketplace(long long expansion_id, const Parametri& altri = {});

  const OpzioniClient& opzioni() const { return opz_; }
  const std::string& base() const { return opz_.base; }

 private:
  std::string indirizzo(std::string_view path) const;
  std::string senza_token(std::string testo) const;
  void nota_risposta();

  std::string token_;
  OpzioniClient opz_;
  core::http::Client http_;
  double ultima_risposta_ = 0;  // monotonic seconds; 0 before the first response
};

// Euros of an amount in CardTrader's answers, under `chiave` of `oggetto`: an object value gives its
// `cents` / 100; else a field `{chiave}_cents` (or `chiave` itself when it ends with "_cents") gives
// that number / 100; else the value as plain euros. Missing or unreadable: 0.
double euro(const json& oggetto, std::string_view chiave);

// Euros of one amount value: an object's `cents` / 100, else the value as plain euros; missing or
// unreadable: 0.
double cents(const json& valore);

// An integer read from a JSON number or a text of digits, none otherwise.
std::optional<long long> intero(const json& valore);

// The value under `chiave` of an object; null for a missing key or a value that is no object.
const json& campo(const json& oggetto, const char* chiave);

// A JSON text or number as text (numbers as Python writes them); none for anything else.
std::optional<std::string> testo_json(const json& valore);

}  // namespace core::importers::cardtrader
