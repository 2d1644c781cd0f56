/*
 * Talks to the sync drawer over HTTP: download, version query, upload and dissolving each build a
 * request and hand it to one helper, which checks the address, adds the drawer id and the write
 * token and sends it through a client made for that call. Where the answer matters, 403 becomes a
 * revoked link, 409 a conflict on upload and 404 an empty drawer on download. Versions read from a
 * header or a JSON body are range-checked before they are returned.
 */
#include "core/sincronia_cassetto.h"

#include <cmath>

#include "core/http.h"
#include "core/json_limite.h"
#include "core/numeri.h"
#include "core/sincronia_json.h"

namespace core::sincronia {

namespace {

// Plain http only to this machine, for the test drawer.
void controlla_indirizzo(const std::string& url) {
  if (url.rfind("https://", 0) == 0) return;
  if (url.rfind("http://", 0) == 0 && http::host_loopback(url)) return;
  throw Errore(MSG_INDIRIZZO);
}

http::Risposta chiedi(const std::string& url, const Derivate& d, http::Richiesta r) {
  controlla_indirizzo(url);
  http::Client client(http::Opzioni{.user_agent = USER_AGENT_CASSETTO});
  r.url = url;
  r.query.insert(r.query.begin(), {"id", d.id});
  r.headers.push_back({"X-Token", d.gettone});
  // A redirect would carry the token to an address controlla_indirizzo has not checked, so it is
  // left as a 3xx answer.
  r.segui_redirect = false;
  return client.esegui(r);
}

[[noreturn]] void fallisce(const char* cosa, long status) {
  throw Errore("Il servizio di sincronizzazione non ha accettato " + std::string(cosa) + " (HTTP " +
               std::to_string(status) + ").");
}

// An empty drawer is at version 0; a file has a positive version.
bool versione_sana(long long v, long long minima = 1) { return v >= minima && v <= MASSIMA_VERSIONE; }

std::optional<long long> versione_in(const std::string& corpo) {
  if (json_limite::troppo_profondo(corpo)) return std::nullopt;
  const Json j = Json::parse(corpo, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto it = j.find("versione");
  if (it == j.end()) return std::nullopt;
  std::optional<long long> v;
  if (it->is_number_unsigned()) {
    // Compared while still unsigned: a value above the signed range, such as 2^64-1, would turn
    // negative in the conversion.
    if (it->get<unsigned long long>() <= static_cast<unsigned long long>(MASSIMA_VERSIONE)) v = it->get<long long>();
  } else if (it->is_number_integer()) {
    v = it->get<long long>();
  } else if (it->is_number_float()) {
    const double x = it->get<double>();
    // A whole number written as a float counts: 7.0 gives 7, while 7.5 gives none.
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) <= static_cast<double>(MASSIMA_VERSIONE))
      v = static_cast<long long>(x);
  }
  if (v && !versione_sana(*v, 0)) return std::nullopt;
  return v;
}

}  // namespace

FileCassetto scarica(const std::string& url, const Derivate& d, double timeout) {
  http::Risposta r;
  try {
    r = chiedi(url, d, http::Richiesta{.metodo = "GET", .timeout = timeout, .massimo_corpo = MASSIMO_FILE_CASSETTO});
  } catch (const http::ErroreRete& e) {
    if (e.tipo() == http::ErroreRete::Tipo::troppo_grande) throw Errore(MSG_TROPPO_GRANDE);
    throw;
  }
  if (r.status == 404) return {};
  if (r.status == 403) throw CollegamentoRevocato(MSG_REVOCATO_SCARICA);
  if (!r.ok()) fallisce("lo scaricamento", r.status);
  FileCassetto f;
  if (auto v = r.header("X-Versione")) {
    const auto n = numeri::leggi_intero(*v);
    // A file needs version 1 or more here, while versione_in lets 0 through for an empty drawer.
    if (!n || !versione_sana(*n)) throw Errore(MSG_VERSIONE);
    f.versione = *n;
  }
  f.file = std::move(r.corpo);  // the one copy of the body
  return f;
}

// Other failure statuses do not throw here: a body without a usable `versione` just gives none.
std::optional<long long> versione_remota(const std::string& url, const Derivate& d, double timeout) {
  const auto r = chiedi(url, d, http::Richiesta{.metodo = "GET", .query = {{"solo", "versione"}}, .timeout = timeout});
  if (r.status == 403) throw CollegamentoRevocato(MSG_REVOCATO);
  return versione_in(r.corpo);
}

long long carica(const std::string& url, const Derivate& d, const std::string& file, long long versione_base,
                 double timeout) {
  http::Richiesta q{.metodo = "POST",
                    .headers = {{"X-Versione-Base", std::to_string(versione_base)}},
                    .corpo = file,
                    .content_type = "application/octet-stream",
                    .timeout = timeout};
  const auto r = chiedi(url, d, std::move(q));
  if (r.status == 409) throw Conflitto();
  if (r.status == 403) throw CollegamentoRevocato(MSG_REVOCATO);
  if (!r.ok()) fallisce("il caricamento", r.status);
  // The upload was accepted, so an answer that does not tell the version counts as one step: base
  // 7 gives 8.
  return versione_in(r.corpo).value_or(versione_base + 1);
}

void scollega(const std::string& url, const Derivate& d) {
  // Also swallows the Errore of a refused address, so callers need no handler of their own.
  try {
    chiedi(url, d, http::Richiesta{.metodo = "POST", .query = {{"azione", "scollega"}}, .timeout = 30});
  } catch (...) {
  }
}

}  // namespace core::sincronia
