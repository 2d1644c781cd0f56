/*
 * Fetches JSON from TCGdex over HTTP and turns the raw values in it into catalogue ids, numbers
 * and image addresses. Requests go through TCGdexClient::get, which builds the address, borrows an
 * HTTP client from a free list and repeats failed attempts; series, sets, set and card only choose
 * the path. That free list is the state which requests change, and a mutex guards it. The
 * functions after the client keep no state and work on text or JSON already received.
 */
#include "job/importers/tcgdex.h"

#include <chrono>
#include <thread>

#include "core/errore.h"
#include "core/http.h"
#include "core/log.h"
#include "core/numeri.h"
#include "core/sito.h"
#include "core/testo.h"

namespace core::importers::tcgdex {

namespace {

const core::log::Logger& log_tcgdex() { return core::log::logger("core.importers.tcgdex"); }

void dormi(double secondi) {
  if (secondi > 0) std::this_thread::sleep_for(std::chrono::duration<double>(secondi));
}

// Each segment keeps only letters, digits and "-._~"; the rest is percent-encoded.
std::string percorso(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Encoding goes segment by segment so that the slashes stay separators: "/sets/SV2a/" comes out
  // as "sets/SV2a".
  std::string out;
  size_t inizio = 0;
  while (true) {
    const size_t fine = path.find('/', inizio);
    out += core::http::codifica(
        path.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio));
    if (fine == std::string_view::npos) break;
    out += '/';
    inizio = fine + 1;
  }
  return out;
}

// A body that does not parse gives no value, which get treats as a failed attempt; the JSON text
// null does parse and counts as an answer.
std::optional<json> leggi_json(const std::string& corpo) {
  try {
    return json::parse(corpo);
  } catch (const json::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

struct TCGdexClient::Http {
  core::http::Client client;
};

TCGdexClient::TCGdexClient(OpzioniClient opzioni) : opz_(std::move(opzioni)) {
  // indirizzo puts its own slash after the base, so one at the end of the option has to go.
  opz_.base = core::http::senza_barra_finale(std::move(opz_.base));
  if (!core::http::cifrato_o_locale(opz_.base))
    throw core::Errore("indirizzo dell'API TCGdex non ammesso: " + core::http::url_per_messaggi(opz_.base));
  if (!opz_.attesa_retry) opz_.attesa_retry = dormi;
  if (opz_.http.user_agent.empty()) opz_.http.user_agent = core::sito::USER_AGENT_CARDTRADER;
}

// Defined here because destroying the free list needs Http complete, and the header only declares
// it.
TCGdexClient::~TCGdexClient() = default;

// Holds an HTTP client that no other thread uses meanwhile, and gives it back to the free ones.
class TCGdexClient::Prestito {
 public:
  explicit Prestito(TCGdexClient& c) : c_(c) {
    {
      // The lock covers only the list. A new client is built after it is released, so other
      // threads do not wait for that.
      std::lock_guard blocco(c_.guardia_);
      if (!c_.liberi_.empty()) {
        h_ = std::move(c_.liberi_.back());
        c_.liberi_.pop_back();
      }
    }
    // No free client means that those made so far are in use, so one more is made; the list can
    // grow to the highest number of requests that ran together.
    if (!h_) h_.reset(new Http{core::http::Client(c_.opz_.http)});
  }
  ~Prestito() {
    // This runs also when the request throws, so a failed call still gives its client back.
    std::lock_guard blocco(c_.guardia_);
    c_.liberi_.push_back(std::move(h_));
  }
  Prestito(const Prestito&) = delete;
  Prestito& operator=(const Prestito&) = delete;
  core::http::Client& client() { return h_->client; }

 private:
  TCGdexClient& c_;
  std::unique_ptr<Http> h_;
};

std::string TCGdexClient::indirizzo(std::string_view lang, std::string_view path) const {
  return opz_.base + "/" + std::string(lang) + "/" + percorso(path);
}

std::optional<json> TCGdexClient::get(std::string_view lang, std::string_view path) {
  core::http::Richiesta r;
  r.url = indirizzo(lang, path);
  r.timeout = opz_.timeout;
  r.connect_timeout = std::min(opz_.timeout, 10.0);
  // Held through all the attempts of this call, the waits between them included.
  Prestito prestito(*this);
  auto& client = prestito.client();
  double ritardo = 1;
  for (int tentativo = 1;; ++tentativo) {
    // With retries at 4 the fifth attempt is the last, after waits of 1, 2, 4 and 8 seconds.
    const bool ultimo = tentativo > opz_.retries;
    std::string guasto;
    try {
      const auto risposta = client.esegui(r);
      const long s = risposta.status;
      // A missing object is an answer and not a failure, so it is not asked for again.
      if (s == 404) return std::nullopt;
      if (s == 429 || s >= 500) {
        guasto = core::numeri::testo(static_cast<long long>(s)) + " " + r.url;
      } else if (s >= 400) {
        guasto = core::numeri::testo(static_cast<long long>(s)) + " " + risposta.motivo + " per " + r.url;
      } else if (auto dati = leggi_json(risposta.corpo)) {
        return dati;
      } else {
        guasto = "risposta non JSON da " + r.url;
      }
      if (ultimo) throw core::Errore(guasto);
    } catch (const core::http::ErroreRete& e) {
      // The bare throw keeps the network error's own type for the caller.
      if (ultimo) throw;
      guasto = e.what();
    }
    log_tcgdex().warning("retry " + r.url + " (" + guasto + ") in " + core::numeri::fisso(ritardo, 0) + "s");
    opz_.attesa_retry(ritardo);
    // The doubling stops at 20 seconds, reached at the sixth wait when retries allows that many.
    ritardo = std::min(ritardo * 2, 20.0);
  }
}

// A 404 becomes an empty list, so callers can loop over the result without a check.
json TCGdexClient::series(std::string_view lang) { return get(lang, "series").value_or(json::array()); }
json TCGdexClient::sets(std::string_view lang) { return get(lang, "sets").value_or(json::array()); }
std::optional<json> TCGdexClient::set(std::string_view lang, std::string_view set_id) {
  return get(lang, "sets/" + std::string(set_id));
}
std::optional<json> TCGdexClient::card(std::string_view lang, std::string_view card_id) {
  return get(lang, "cards/" + std::string(card_id));
}

std::string region_of(std::string_view lang) {
  for (const auto& [l, r] : LANG_REGION)
    if (l == lang) return std::string(r);
  return "INT";
}

std::string prefixed(std::string_view lang, std::string_view raw_id) {
  const std::string regione = region_of(lang);
  if (regione == "INT") return std::string(raw_id);
  // The prefix comes from the region, not from the language: "zh-tw" with "SV1" makes "tw-SV1".
  return core::testo::minuscolo(regione) + "-" + std::string(raw_id);
}

std::string lingua_di(std::string_view regione) {
  for (const auto& [l, r] : LANG_REGION)
    if (r == regione) return std::string(l);
  return "en";
}

std::optional<long long> numero_ord(std::string_view local_id) {
  std::string cifre;
  for (char c : local_id)
    if (c >= '0' && c <= '9') cifre += c;
  if (cifre.empty()) return std::nullopt;
  const auto i = cifre.find_first_not_of('0');
  // Leading zeros go before the length check so that they do not count towards it; "000" becomes
  // 0.
  cifre = i == std::string::npos ? "0" : cifre.substr(i);
  // More digits than a 64-bit number holds: no order rather than a wrong one.
  if (cifre.size() > 18) return std::nullopt;
  return std::stoll(cifre);
}

std::optional<std::string> rarita(const json& carta) {
  const auto it = carta.find("rarity");
  if (it == carta.end() || !it->is_string()) return std::nullopt;
  const auto& r = it->get_ref<const std::string&>();
  if (r.empty() || r == "None" || r == "null") return std::nullopt;
  return r;
}

std::optional<long long> dex_id(const json& carta) {
  const auto it = carta.find("dexId");
  if (it == carta.end()) return std::nullopt;
  // An empty list becomes a null value, which then fails the integer test.
  const json& v = it->is_array() ? (it->empty() ? json() : it->front()) : *it;
  if (v.is_number_integer()) return v.get<long long>();
  return std::nullopt;
}

std::optional<std::string> img_url(const json& base) {
  if (!base.is_string() || base.get_ref<const std::string&>().empty()) return std::nullopt;
  return base.get<std::string>() + "/" + std::string(IMG_QUALITY) + "." + std::string(IMG_EXT);
}

std::optional<std::string> png_url(const json& base) {
  if (!base.is_string() || base.get_ref<const std::string&>().empty()) return std::nullopt;
  return base.get<std::string>() + ".png";
}

std::string corretto(std::string_view nome) {
  std::string s(nome);
  for (const auto& [da, a] : _TYPO) s = core::testo::sostituisci(s, da, a);
  return s;
}

}  // namespace core::importers::tcgdex
