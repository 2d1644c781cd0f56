// The control-panel call of the nightly job: one signed POST, redirects followed by hand so that
// the same signed bytes reach the new address, and never beyond the panel's own host.
#include <algorithm>
#include <chrono>

#include "core/errore.h"
#include "core/firma.h"
#include "core/http.h"
#include "core/json_limite.h"
#include "core/log.h"
#include "core/numeri.h"
#include "job/pubblica_notturno.h"

namespace core::pubblica {

namespace http = core::http;

namespace {

constexpr double TIMEOUT_PANNELLO = 30;
// Requests of one call, the first one included; the last answer is taken whatever its status.
constexpr int MASSIMO_RICHIESTE = 4;
// The decisions list is the largest reply; far below this.
constexpr std::uint64_t MASSIMO_RISPOSTA = 32u << 20;
constexpr const char* MASCHERA = "***";

const log::Logger& registro() { return log::logger("pubblica"); }

long long secondi_unix() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The next address of a redirect, refused when it leaves the panel's host or drops TLS: whoever
// receives the signed body holds a valid request.
std::string prossimo(const std::string& url, const std::string& location) {
  const std::string dest = http::risolvi(url, location);
  const std::string nome = "POST " + http::url_per_messaggi(url);
  if (http::lascia_https(url, dest))
    throw Errore(nome + ": reindirizzamento da https a un indirizzo non cifrato rifiutato (" +
                 http::url_per_messaggi(dest) + ")");
  if (!http::stesso_host(url, dest))
    throw Errore(nome + ": reindirizzamento verso un altro host rifiutato (" + http::url_per_messaggi(dest) + ")");
  return dest;
}

Json leggi_risposta(const http::Risposta& risposta) {
  const std::string nome = "POST " + http::url_per_messaggi(risposta.url);
  if (risposta.status >= 400)
    throw Errore(nome + ": HTTP " + numeri::testo(static_cast<long long>(risposta.status)) +
                 (risposta.motivo.empty() ? "" : " " + risposta.motivo));
  if (json_limite::troppo_profondo(risposta.corpo)) throw Errore(nome + ": risposta JSON troppo annidata");
  Json r = Json::parse(risposta.corpo, nullptr, false);
  if (r.is_discarded()) throw Errore(nome + ": risposta non JSON");
  if (!r.is_object()) throw Errore(nome + ": la risposta non è un oggetto JSON");
  return r;
}

}  // namespace

std::string senza_segreti(std::string testo, const Ambiente& ambiente) {
  std::vector<std::string> segreti;
  for (const std::string* s : {&ambiente.ftp.password, &ambiente.pannello_segreto})
    if (!s->empty()) segreti.push_back(*s);
  if (ambiente.cardtrader_token && !ambiente.cardtrader_token->empty()) segreti.push_back(*ambiente.cardtrader_token);
  // The longest first: a secret inside another must not leave the rest of the longer one showing.
  std::sort(segreti.begin(), segreti.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& s : segreti)
    for (auto i = testo.find(s); i != std::string::npos; i = testo.find(s, i + std::string_view(MASCHERA).size()))
      testo.replace(i, s.size(), MASCHERA);
  return testo;
}

std::string endpoint_pannello(const std::string& pannello_url, const std::string& azione) {
  const std::string base = http::senza_barra_finale(pannello_url);
  const char* file = azione == "stato" ? "stato.php" : azione == "abbinamenti" ? "abbinamenti.php" : "rapporto.php";
  return base + "/" + file;
}

std::optional<Json> pannello(const Ambiente& ambiente, const std::string& azione, const Json& dati) {
  if (ambiente.pannello_url.empty() || ambiente.pannello_segreto.empty()) return std::nullopt;
  try {
    // Serialised once: these exact bytes are signed and sent on every request of the call.
    Json corpo = Json::object();
    corpo["azione"] = azione;
    corpo["ts"] = secondi_unix();
    if (!dati.is_null() && !dati.is_object()) throw Errore("dati del pannello non validi: serve un oggetto JSON");
    if (dati.is_object())
      for (const auto& [chiave, valore] : dati.items()) corpo[chiave] = valore;
    const std::string testo = sincronia::testo_compatto(corpo, sincronia::SEPARATORI_PYTHON);

    http::Client client({.user_agent = USER_AGENT_JOB, .headers = {}, .ca_file = ambiente.pannello_ca_file});
    http::Richiesta r;
    r.metodo = "POST";
    r.url = endpoint_pannello(ambiente.pannello_url, azione);
    r.headers = {{"X-Firma", firma::hmac_sha256_hex(ambiente.pannello_segreto, testo)}};
    r.json(testo);
    r.segui_redirect = false;
    r.timeout = TIMEOUT_PANNELLO;
    r.massimo_corpo = MASSIMO_RISPOSTA;

    http::Risposta risposta = client.esegui(r);
    for (int n = 1; n < MASSIMO_RICHIESTE && http::e_redirect(risposta.status); ++n) {
      const auto location = risposta.header("location");
      if (!location) break;
      r.url = prossimo(r.url, *location);
      risposta = client.esegui(r);
    }
    return leggi_risposta(risposta);
  } catch (const std::exception& e) {
    registro().warning("pannello non raggiungibile (" + senza_segreti(e.what(), ambiente) + "): continuo");
    return std::nullopt;
  }
}

}  // namespace core::pubblica
