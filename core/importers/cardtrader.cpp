/*
 * Turns CardTrader operations into HTTP requests and reshapes the JSON answers into predictable
 * arrays, objects, numbers and texts. The public operations build a query or a body and hand it to
 * get, which spaces out and repeats its attempts, or to send, which makes one. Both record when a
 * response arrived, and get measures its pause from that shared time. A 401 becomes ErroreToken in
 * either, while a 404 is an empty result for a read and an error for a write. The free functions
 * read ids, texts and amounts from fields whose JSON type can vary.
 */
#include "core/importers/cardtrader.h"

#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/json_limite.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/testo.h"

namespace core::importers::cardtrader {

namespace {

namespace http = core::http;
using core::numeri::testo;

const core::log::Logger& log_ct() { return core::log::logger(LOGGER); }

// Steady clock, so a change of the system time cannot stretch or shorten the pause that get
// computes from two of these values.
double adesso() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void dormi(double secondi) {
  // get passes the interval minus the time already elapsed, which is negative once enough time has
  // gone by: 0.06 - 0.02 waits 0.04 s, 0.06 - 1 does not wait.
  if (secondi > 0) std::this_thread::sleep_for(std::chrono::duration<double>(secondi));
}

// Unicode lower case, code point by code point.
std::string minuscolo(const std::string& s) {
  std::string r;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t resto = static_cast<utf8proc_ssize_t>(s.size());
  while (resto > 0) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, resto, &cp);
    if (n <= 0) {  // invalid byte: kept as it is
      r += static_cast<char>(*p);
      ++p;
      --resto;
      continue;
    }
    // Four bytes are enough for any code point in UTF-8.
    utf8proc_uint8_t buf[4];
    auto m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    r.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    resto -= n;
  }
  return r;
}

// None means a blank body or one that does not parse; a body holding the literal null gives a
// present, null value instead. Excessive depth is tested before parsing and throws, and get does
// not catch that error, so such an answer is not asked for again.
std::optional<json> leggi_json(const std::string& corpo) {
  if (corpo.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  if (json_limite::troppo_profondo(corpo))
    throw core::Errore("Risposta di CardTrader rifiutata: dati annidati oltre " +
                       std::to_string(json_limite::PROFONDITA_MASSIMA) + " livelli.");
  try {
    return json::parse(corpo);
  } catch (const json::parse_error&) {
    return std::nullopt;
  }
}

// A JSON value as euros or cents: numbers, and texts that read as numbers. Anything else: none.
std::optional<double> numero(const json& v) {
  std::optional<double> x;
  if (v.is_number()) x = v.get<double>();
  if (v.is_string()) x = core::numeri::leggi_numero(v.get<std::string>());
  // NaN and infinity count as unreadable, so the callers' value_or turns them into 0 instead of
  // passing them into a price.
  if (x && !std::isfinite(*x)) return std::nullopt;
  return x;
}

std::string stringa_json(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

// The result is a reference: into the object, valid as long as that object lives unchanged, or to
// one static null shared by all failed lookups. Nothing is copied.
const json& campo(const json& o, const char* chiave) {
  static const json nulla;
  if (!o.is_object()) return nulla;
  auto it = o.find(chiave);
  return it == o.end() ? nulla : *it;
}

// Booleans are not numbers for the JSON library, so true and false give none, like null, arrays
// and objects.
std::optional<std::string> testo_json(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return core::numeri::testo(v.get<long long>());
  if (v.is_number_float()) return core::numeri::testo(v.get<double>());
  return std::nullopt;
}

std::optional<long long> intero(const json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Fractions are cut towards zero: 12.9 gives 12. The bound stays below the largest long long
    // (about 9.22e18), because converting a double outside the range is undefined behaviour.
    if (std::isfinite(d) && std::fabs(d) < 9e18) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (v.is_string()) return core::numeri::leggi_intero(v.get<std::string>());
  return std::nullopt;
}

double cents(const json& valore) {
  if (valore.is_object()) {
    auto it = valore.find("cents");
    return it == valore.end() ? 0.0 : numero(*it).value_or(0.0) / 100;
  }
  return numero(valore).value_or(0.0);
}

// The order of the tests decides the unit. For "price", {"price": {"cents": 250}} and
// {"price_cents": 250} both give 2.5, and so does {"price": 2.5}. If both a plain price and
// price_cents are there, the cents win.
double euro(const json& oggetto, std::string_view chiave) {
  if (!oggetto.is_object()) return 0.0;
  const std::string k(chiave);
  auto it = oggetto.find(k);
  if (it != oggetto.end() && it->is_object()) return cents(*it);
  const bool gia_cents = k.size() >= 6 && k.compare(k.size() - 6, 6, "_cents") == 0;
  auto ic = oggetto.find(gia_cents ? k : k + "_cents");
  // A null cents field does not count as an amount, so the plain value still gets its chance
  // below.
  if (ic != oggetto.end() && !ic->is_null()) return numero(*ic).value_or(0.0) / 100;
  if (it != oggetto.end()) return numero(*it).value_or(0.0);
  return 0.0;
}

// The authorization header is built from token_, not from the parameter, which has already been
// moved from. This relies on token_ being declared before http_ in the class, since members are
// initialised in declaration order.
CardTraderClient::CardTraderClient(std::string token, OpzioniClient opzioni)
    : token_(std::move(token)),
      opz_(std::move(opzioni)),
      http_(http::Opzioni{.user_agent = USER_AGENT, .headers = {{"Authorization", "Bearer " + token_}}}) {
  // Must come before the check, which compares the whole text with BASE, and before indirizzo,
  // which adds its own slash.
  opz_.base = http::senza_barra_finale(std::move(opz_.base));
  // The token travels only to CardTrader itself, or to a test peer on this machine.
  const bool ammesso =
      opz_.base == BASE ||
      ((opz_.base.rfind("http://", 0) == 0 || opz_.base.rfind("https://", 0) == 0) && http::host_loopback(opz_.base));
  if (!ammesso)
    throw core::Errore(senza_token("indirizzo dell'API CardTrader non ammesso: " + http::url_per_messaggi(opz_.base)));
  // get calls this function without testing it, and calling an empty std::function throws.
  if (!opz_.attesa_retry) opz_.attesa_retry = dormi;
}

std::string CardTraderClient::indirizzo(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are gone by now, so "/orders" and "orders" give the same address with a single
  // slash after the base.
  return opz_.base + "/" + std::string(path);
}

std::string CardTraderClient::senza_token(std::string s) const {
  // An empty token would be found at position 0 forever, and a very short one would blot out
  // unrelated text.
  if (token_.size() < 4) return s;
  // Each replacement shortens the text, since the token has at least four characters and the mask
  // three, so the loop ends.
  for (size_t i; (i = s.find(token_)) != std::string::npos;) s.replace(i, token_.size(), "***");
  return s;
}

void CardTraderClient::nota_risposta() { ultima_risposta_ = adesso(); }

// Makes up to retries + 1 attempts. With the default of 4 that is five, with waits of 1, 2, 4 and
// 8 seconds between them. A 404 returns none and a 401 or a redirect throws at once; other error
// statuses, answers that are not JSON and network failures are tried again until the last attempt,
// which throws.
std::optional<json> CardTraderClient::get(std::string_view path, const Parametri& query) {
  http::Richiesta r;
  r.url = indirizzo(path);
  r.query = query;
  r.timeout = opz_.timeout;
  r.connect_timeout = std::min(opz_.timeout, 10.0);
  r.massimo_corpo = opz_.massimo_risposta;
  const std::string url = http::con_query(r.url, r.query);

  double ritardo = 1;
  for (int tentativo = 1;; ++tentativo) {
    const bool ultimo = tentativo > opz_.retries;
    // Skipped before the first response. The pause applies to repeated attempts too, but the time
    // spent in attesa_retry already counts towards it.
    if (ultima_risposta_ > 0) dormi(opz_.min_interval - (adesso() - ultima_risposta_));
    std::string guasto;
    try {
      auto risposta = http_.esegui(r);
      // Comes before the status checks, so refused and failed answers also hold back the next
      // read.
      nota_risposta();
      const long s = risposta.status;
      if (s == 404) return std::nullopt;
      if (s == 401) throw ErroreToken();
      // A redirect is never followed: the token must not travel to another address.
      if (s >= 300 && s < 400)
        throw core::Errore("CardTrader ha risposto con un reindirizzamento (" + testo(static_cast<long long>(s)) +
                           ") per " + url);
      if (s == 429 || s >= 500) {
        guasto = testo(static_cast<long long>(s)) + " " + url;
      } else if (s >= 400) {
        guasto = testo(static_cast<long long>(s)) + " " + risposta.motivo + " per " + url;
      } else if (auto dati = leggi_json(risposta.corpo)) {
        return dati;
      } else {
        // An empty body with a success status ends here as well: a read is expected to bring data,
        // whereas send accepts an empty answer.
        guasto = "risposta non JSON da " + url;
      }
      guasto = senza_token(guasto);
      if (ultimo) throw core::Errore(guasto);
    } catch (const http::ErroreRete& e) {
      // Asking again would bring the same oversized answer.
      if (ultimo || e.tipo() == http::ErroreRete::Tipo::troppo_grande) throw;
      guasto = senza_token(e.what());
    }
    log_ct().warning("retry " + url + " (" + guasto + ") in " + core::numeri::fisso(ritardo, 0) + "s");
    opz_.attesa_retry(ritardo);
    // Doubles up to a ceiling: 1, 2, 4, 8, 16, then 30 seconds for every later wait.
    ritardo = std::min(ritardo * 2, 30.0);
  }
}

// Unlike get, it does not pause before sending and reports a 404 as ErroreScrittura. None after a
// success means only that there was no readable JSON, not that the write failed.
std::optional<json> CardTraderClient::send(std::string_view method, std::string_view path,
                                           const std::optional<json>& payload) {
  http::Richiesta r;
  r.metodo = std::string(method);
  r.url = indirizzo(path);
  r.timeout = opz_.timeout;
  r.connect_timeout = std::min(opz_.timeout, 10.0);
  r.massimo_corpo = opz_.massimo_risposta;
  if (payload) r.json(payload->dump());
  auto risposta = http_.esegui(r);  // network failures pass on: a write is never repeated
  nota_risposta();
  const long s = risposta.status;
  if (s == 401) throw ErroreToken();
  if (s >= 400) {
    auto dati = leggi_json(risposta.corpo);
    // A JSON error is quoted whole in compact form; anything else, such as an HTML page, is cut to
    // 300 characters to keep the message short.
    std::string messaggio = dati ? dati->dump() : core::testo::primi_caratteri(risposta.corpo, 300);
    throw ErroreScrittura(s, senza_token("CardTrader " + testo(static_cast<long long>(s)) + ": " + messaggio));
  }
  if (s >= 300)
    throw ErroreScrittura(s, "CardTrader " + testo(static_cast<long long>(s)) + ": reindirizzamento non seguito");
  return leggi_json(risposta.corpo);
}

// Gives null, not an error, when the write succeeds without a JSON answer.
json CardTraderClient::crea_prodotto(long long blueprint_id, double prezzo, long long quantita,
                                     const std::string& condizione, const std::string& lingua,
                                     const std::optional<std::string>& nota, const json& extra) {
  json proprieta = {{"condition", condizione}, {"pokemon_language", lingua}};
  if (extra.is_object())
    for (const auto& [k, v] : extra.items()) proprieta[k] = v;
  json corpo = json::object();
  corpo["blueprint_id"] = blueprint_id;
  corpo["price"] = core::numeri::round2(prezzo);
  corpo["quantity"] = quantita;
  corpo["user_data_field"] = nota.value_or("");
  corpo["properties"] = proprieta;
  return send("POST", "/products", corpo).value_or(json());
}

// Only the fields given are sent, so an absent one is not mentioned to the server. Presence is
// what counts, not the value: a quantity of 0 is sent.
std::optional<json> CardTraderClient::aggiorna_prodotto(long long product_id, std::optional<double> prezzo,
                                                        std::optional<long long> quantita) {
  json corpo = json::object();
  if (prezzo) corpo["price"] = core::numeri::round2(*prezzo);
  if (quantita) corpo["quantity"] = *quantita;
  return send("PUT", "/products/" + testo(product_id), corpo);
}

void CardTraderClient::elimina_prodotto(long long product_id) { send("DELETE", "/products/" + testo(product_id)); }

json CardTraderClient::miei_prodotti() { return as_list(get("/products/export").value_or(json())); }

json CardTraderClient::ordini(const std::string& ruolo, const Parametri& altri) {
  constexpr int per_pagina = 100;
  json tutti = json::array();
  // Stops at the first page with fewer than 100 orders: 230 orders take three requests, 200 take
  // three as well, the last one empty. The upper bound limits the loop to 49 requests, or 4900
  // orders at full pages.
  for (int pagina = 1; pagina <= 49; ++pagina) {
    Parametri q = {{"role", ruolo},
                   {"page", testo(static_cast<long long>(pagina))},
                   {"limit", testo(static_cast<long long>(per_pagina))}};
    q.insert(q.end(), altri.begin(), altri.end());
    json lista = as_list(get("/orders", q).value_or(json()));
    for (auto& o : lista) tutti.push_back(std::move(o));
    // Moving the elements out above leaves the size of lista unchanged, so it still tells how many
    // orders the page held.
    if (lista.size() < per_pagina) break;
  }
  return tutti;
}

// Flattens an answer grouped by key: {"7": [a, b], "9": [c]} becomes [a, b, c]. as_list would not
// do here, as it returns only the first array.
json CardTraderClient::offerte(long long blueprint_id, const Parametri& filtri) {
  Parametri q = {{"blueprint_id", testo(blueprint_id)}};
  q.insert(q.end(), filtri.begin(), filtri.end());
  auto dati = get("marketplace/products", q);
  json r = json::array();
  if (!dati) return r;
  if (dati->is_array()) return *dati;
  if (dati->is_object())
    for (const auto& [k, v] : dati->items())
      if (v.is_array())
        for (const auto& o : v) r.push_back(o);
  return r;
}

json CardTraderClient::carrello() {
  auto dati = get("/cart");
  return dati && dati->is_object() ? *dati : json::object();
}

// The one address serves for both billing and shipping.
json CardTraderClient::carrello_aggiungi(long long product_id, long long quantita, bool zero, const json& indirizzo) {
  json corpo = json::object();
  corpo["product_id"] = product_id;
  corpo["quantity"] = quantita;
  corpo["via_cardtrader_zero"] = zero;
  corpo["billing_address"] = indirizzo;
  corpo["shipping_address"] = indirizzo;
  auto dati = send("POST", "/cart/add", corpo);
  return dati && !dati->is_null() ? *dati : json::object();
}

json CardTraderClient::carrello_rimuovi(long long product_id, long long quantita) {
  json corpo = json::object();
  corpo["product_id"] = product_id;
  corpo["quantity"] = quantita;
  auto dati = send("POST", "/cart/remove", corpo);
  return dati && !dati->is_null() ? *dati : json::object();
}

// Always gives an array: the answer itself, else the first array inside the object, else the
// object wrapped as a single element. An empty array means that no usable JSON came back, since a
// refused purchase throws in send.
json CardTraderClient::carrello_acquista() {
  auto dati = send("POST", "/cart/purchase", json::object());
  if (!dati || dati->is_null()) return json::array();
  if (dati->is_array()) return *dati;
  if (dati->is_object()) {
    for (const auto& [k, v] : dati->items())
      if (v.is_array()) return v;
    return json::array({*dati});
  }
  return json::array();
}

std::optional<json> CardTraderClient::info() { return get("info"); }

// Accepts a bare array or one wrapped in an object, as in {"total": 2, "orders": [a, b]}. The JSON
// type keeps the order of the document, so the first array is the first one in the answer. It
// returns a copy, which lets callers pass a temporary and loop over the result.
json CardTraderClient::as_list(const json& dati) {
  if (dati.is_array()) return dati;
  if (dati.is_object())
    for (const auto& [k, v] : dati.items())
      if (v.is_array()) return v;
  return json::array();
}

long long CardTraderClient::pokemon_game_id() {
  for (const auto& g : as_list(get("games").value_or(json()))) {
    if (!g.is_object()) continue;
    // Lower-casing has to be Unicode-aware for "POKÉMON" to match the accented spelling below.
    const auto nome =
        minuscolo(stringa_json(g.value("name", json())) + " " + stringa_json(g.value("display_name", json())));
    if (nome.find("pokemon") != std::string::npos || nome.find("pokémon") != std::string::npos) {
      // A matching game without a readable id is passed over and the search goes on.
      if (auto id = intero(g.value("id", json()))) return *id;
    }
  }
  throw core::Errore("gioco Pokémon non trovato su CardTrader");
}

std::map<long long, std::string> CardTraderClient::categories(long long game_id) {
  std::map<long long, std::string> r;
  for (const auto& c : as_list(get("categories", {{"game_id", testo(game_id)}}).value_or(json()))) {
    if (!c.is_object()) continue;
    // Entries without a readable id are dropped, a repeated id keeps the last name, and a name
    // that is not text becomes empty.
    if (auto id = intero(c.value("id", json()))) r[*id] = stringa_json(c.value("name", json()));
  }
  return r;
}

json CardTraderClient::expansions(long long game_id) {
  json r = json::array();
  for (const auto& e : as_list(get("expansions").value_or(json())))
    if (e.is_object() && intero(e.value("game_id", json())).value_or(-1) == game_id) r.push_back(e);
  return r;
}

json CardTraderClient::blueprints(long long expansion_id) {
  return as_list(get("blueprints/export", {{"expansion_id", testo(expansion_id)}}).value_or(json()));
}

// Keeps the answer's grouping by key, which offerte flattens; anything but an object becomes an
// empty object.
json CardTraderClient::marketplace(long long expansion_id, const Parametri& altri) {
  Parametri q = {{"expansion_id", testo(expansion_id)}};
  q.insert(q.end(), altri.begin(), altri.end());
  auto dati = get("marketplace/products", q);
  return dati && dati->is_object() ? *dati : json::object();
}

}  // namespace core::importers::cardtrader
