/*
 * Runs HTTP and HTTPS exchanges on one reused libcurl handle, with the address helpers that decide
 * where a request may go. trasferisci performs one exchange at a time through Stato::scambio and
 * follows redirects itself, so each hop passes the scheme, host and credential checks before
 * anything is sent. During an exchange curl's callbacks fill the Risposta or the file through a
 * shared Trasferimento, and stop it by setting a flag there that errore() later turns into a typed
 * ErroreRete. scarica adds a temporary file that takes the destination's name only after a
 * successful answer.
 */
#include "core/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

#include "core/numeri.h"

namespace core::http {

namespace {

using Orologio = std::chrono::steady_clock;

// curl_global_init is not thread-safe in every build of libcurl, so the first caller runs it and
// the others wait. Code that makes a curl handle here calls this first.
void inizializza_curl() {
  static std::once_flag una_volta;
  std::call_once(una_volta, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only A to Z change, whatever the locale; other bytes pass as they are.
std::string minuscolo(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool uguali_senza_maiuscole(std::string_view a, std::string_view b) { return minuscolo(a) == minuscolo(b); }

std::string taglia(std::string_view s) {
  auto inizio = s.find_first_not_of(" \t\r\n");
  if (inizio == std::string_view::npos) return {};
  auto fine = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(inizio, fine - inizio + 1));
}

// scheme, authority (without user information) of an absolute address.
struct Parti {
  std::string schema;
  std::string host;  // lower-cased, without brackets
  std::string porta;
};

// An address with user information, host "Host" and port 8443 gives host "host" and porta "8443".
// Without "://" all three fields stay empty, which the callers take as no match.
Parti parti(std::string_view url) {
  Parti p;
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return p;
  p.schema = minuscolo(url.substr(0, sep));
  auto resto = url.substr(sep + 3);
  auto fine = resto.find_first_of("/?#");
  auto autorita = resto.substr(0, fine);
  // User information ends at the last '@' of the authority; what follows is the host.
  if (auto at = autorita.rfind('@'); at != std::string_view::npos) autorita = autorita.substr(at + 1);
  if (!autorita.empty() && autorita[0] == '[') {
    auto chiusa = autorita.find(']');
    p.host = minuscolo(autorita.substr(1, chiusa == std::string_view::npos ? std::string_view::npos : chiusa - 1));
    if (chiusa != std::string_view::npos && chiusa + 1 < autorita.size() && autorita[chiusa + 1] == ':')
      p.porta = std::string(autorita.substr(chiusa + 2));
  } else {
    auto due_punti = autorita.find(':');
    p.host = minuscolo(autorita.substr(0, due_punti));
    if (due_punti != std::string_view::npos) p.porta = std::string(autorita.substr(due_punti + 1));
  }
  // The scheme's default port is filled in, so an https address without a port equals the same one
  // with 443.
  if (p.porta.empty()) p.porta = p.schema == "https" ? "443" : p.schema == "http" ? "80" : "";
  return p;
}

// The reason phrase used when the status line carries none, as in HTTP/2. A status not listed
// gives an empty text.
const char* motivo_standard(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// State of one exchange, reached by curl's callbacks.
struct Trasferimento {
  CURL* h = nullptr;
  Risposta* risposta = nullptr;
  // download to file
  const std::filesystem::path* temporaneo = nullptr;
  std::ofstream file;
  bool file_aperto = false;
  bool errore_file = false;
  const Progresso* progresso = nullptr;
  // inactivity
  double inattivita = 0;
  Orologio::time_point ultimo_movimento = Orologio::now();
  // No real count is -1, so the first progress call of an exchange counts as movement.
  curl_off_t ultimi_byte = -1;
  bool scaduto_inattivita = false;
  bool annullato = false;
  // bound of a body kept in memory
  std::uint64_t massimo_corpo = MASSIMO_CORPO_PREDEFINITO;
  bool troppo_grande = false;
  // header and trailer lines of the answer so far
  std::uint64_t byte_intestazioni = 0;
  bool intestazioni_troppo_grandi = false;
  bool senza_corpo = false;  // HEAD: a length names a body that never comes

  // Asks curl for the current status each time, since it changes from hop to hop. Only a 2xx body
  // goes to the file; the body of a redirect or an error stays in memory, under massimo_corpo.
  bool verso_file() {
    if (!temporaneo) return false;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }
};

size_t ricevi_corpo(char* dati, size_t size, size_t n, void* utente) {
  auto* t = static_cast<Trasferimento*>(utente);
  // Returning any count other than this one makes curl abort the exchange. The flag set before
  // each return 0 is what lets errore() tell the reasons apart.
  const size_t quanti = size * n;
  if (t->verso_file()) {
    if (!t->file_aperto) {
      // Opened at the first body bytes, so an empty body creates no file; scarica makes up for
      // that.
      t->file.open(*t->temporaneo, std::ios::binary | std::ios::trunc);
      t->file_aperto = true;
    }
    if (!t->file.write(dati, static_cast<std::streamsize>(quanti))) {
      t->errore_file = true;
      return 0;
    }
  } else {
    // Checked before appending, so the body in memory never passes the bound, even when no length
    // was announced.
    if (t->risposta->corpo.size() + quanti > t->massimo_corpo) {
      t->troppo_grande = true;
      return 0;
    }
    t->risposta->corpo.append(dati, quanti);
  }
  return quanti;
}

size_t ricevi_header(char* dati, size_t size, size_t n, void* utente) {
  auto* t = static_cast<Trasferimento*>(utente);
  const size_t quanti = size * n;
  // Trailers after a chunked body come here too, and curl's progress does not count them as moving.
  t->byte_intestazioni += quanti;
  if (t->byte_intestazioni > MASSIMO_INTESTAZIONI) {
    t->intestazioni_troppo_grandi = true;
    return 0;
  }
  // Header lines count as activity for the inactivity timeout too.
  t->ultimo_movimento = Orologio::now();
  std::string_view riga(dati, quanti);
  if (riga.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, or the first one): the headers start over.
    t->risposta->headers.clear();
    // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found".
    // With no second space it is empty, and scambio puts in the standard phrase.
    auto primo = riga.find(' ');
    auto secondo = primo == std::string_view::npos ? std::string_view::npos : riga.find(' ', primo + 1);
    t->risposta->motivo = secondo == std::string_view::npos ? std::string() : taglia(riga.substr(secondo + 1));
    return quanti;
  }
  auto due_punti = riga.find(':');
  // The blank line that closes the headers ends up here too, and is accepted without being stored.
  if (due_punti == std::string_view::npos) return quanti;
  auto& [nome, valore] = t->risposta->headers.emplace_back(minuscolo(taglia(riga.substr(0, due_punti))),
                                                           taglia(riga.substr(due_punti + 1)));
  // A body announced beyond the bound is refused before a byte of it is read.
  if (nome == "content-length" && !t->senza_corpo && !t->verso_file()) {
    // A number too large for 64 bits counts as beyond the bound. A value that does not start with
    // a digit is ignored here, and ricevi_corpo still counts the bytes as they come.
    std::uint64_t dichiarata = 0;
    const auto [fine, ec] = std::from_chars(valore.data(), valore.data() + valore.size(), dichiarata);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && dichiarata > t->massimo_corpo)) {
      t->troppo_grande = true;
      return 0;
    }
  }
  return quanti;
}

// curl calls this regularly even when nothing arrives, which is how a silent server is noticed. A
// nonzero return aborts the exchange.
int avanzamento(void* utente, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/, curl_off_t ulnow) {
  auto* t = static_cast<Trasferimento*>(utente);
  const auto adesso = Orologio::now();
  // Both directions are added up, so a long upload counts as movement as much as a download.
  if (dlnow + ulnow != t->ultimi_byte) {
    t->ultimi_byte = dlnow + ulnow;
    t->ultimo_movimento = adesso;
  } else if (t->inattivita > 0 && std::chrono::duration<double>(adesso - t->ultimo_movimento).count() > t->inattivita) {
    t->scaduto_inattivita = true;
    return 1;
  }
  // Progress is reported only for bytes that go to the file, not for a redirect's or an error's
  // body. A total of 0 means the server gave no length, and a false answer from the callback
  // cancels the download.
  if (t->progresso && *t->progresso && t->verso_file() && dlnow > 0) {
    if (!(*t->progresso)(static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal > 0 ? dltotal : 0))) {
      t->annullato = true;
      return 1;
    }
  }
  return 0;
}

struct ListaHeader {
  curl_slist* lista = nullptr;
  ~ListaHeader() { curl_slist_free_all(lista); }
  void aggiungi(const std::string& riga) {
    // On failure curl returns null and leaves the old list intact; keeping the old pointer until
    // then lets the destructor free it.
    auto* nuova = curl_slist_append(lista, riga.c_str());
    if (!nuova) throw std::bad_alloc();
    lista = nuova;
  }
};

// Adds the certificates of a PEM file to the context's store, beside the system's.
CURLcode aggiungi_ca(CURL*, void* ctx, void* file) {
  // The store still belongs to the context, so it is not freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx));
  return store && X509_STORE_load_file(store, static_cast<const std::string*>(file)->c_str()) == 1
             ? CURLE_OK
             : CURLE_SSL_CACERT_BADFILE;
}

// What every exchange shares, HTTP or FTPS: verified TLS (the extra CA only adds trust), no
// signals, keep-alive; verbose output stays at curl's default, off.
void regole_comuni(CURL* h, const Opzioni& opz, const std::string& nome) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // This sets the minimum: later TLS versions stay allowed.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Keeps curl from using signals for its timeouts, which would not go well with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  if (!opz.ca_file.empty()) {
    // curl keeps this pointer and hands it to aggiungi_ca at connection time, so the options must
    // outlive the exchange.
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &opz.ca_file);
    // The result is checked because curl refuses this option when its TLS library has no such
    // hook, and the extra certificates would then be silently missing.
    if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, aggiungi_ca) != CURLE_OK)
      throw ErroreRete(ErroreRete::Tipo::tls, nome + ": certificati aggiuntivi non supportati");
  }
}

}  // namespace

// Only the statuses that name a new address for the same request; 300 and 304 are returned to the
// caller as they are.
bool e_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Richiesta& Richiesta::json(std::string testo) {
  corpo = std::move(testo);
  content_type = "application/json";
  return *this;
}

std::optional<std::string> Risposta::header(std::string_view nome) const {
  // The first header with that name wins when the server repeats it.
  for (const auto& [n, v] : headers)
    if (uguali_senza_maiuscole(n, nome)) return v;
  return std::nullopt;
}

std::string testo_byte(std::uint64_t byte) {
  constexpr std::uint64_t MIB = 1u << 20;
  // 2097152 gives "2 MiB", while 1500000 is no whole number of MiB and gives "1500000 byte".
  if (byte >= MIB && byte % MIB == 0) return std::to_string(byte / MIB) + " MiB";
  return std::to_string(byte) + " byte";
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A space becomes "%20", not '+', and '/' is
// encoded too, so this is for single values, not whole paths.
std::string codifica(std::string_view testo) {
  static const char* cifre = "0123456789ABCDEF";
  std::string r;
  r.reserve(testo.size());
  for (unsigned char c : testo) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += cifre[c >> 4];
      r += cifre[c & 15];
    }
  }
  return r;
}

std::string con_query(const std::string& url, const Coppie& query) {
  if (query.empty()) return url;
  std::string r = url;
  // An address that already has a query is continued: "a?x=1" with y=2 gives "a?x=1&y=2".
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : query) {
    r += sep;
    r += codifica(k);
    r += '=';
    r += codifica(v);
    sep = '&';
  }
  return r;
}

// Drops what may carry credentials, namely the query, the fragment and the user information,
// before an address goes into an error message.
std::string url_per_messaggi(std::string_view url) {
  auto taglio = url.find_first_of("?#");
  std::string r(url.substr(0, taglio));
  auto sep = r.find("://");
  if (sep != std::string::npos) {
    auto inizio = sep + 3;
    auto fine = r.find('/', inizio);
    // The search for '@' starts at the end of the authority, so one in the path is left alone.
    auto at = r.rfind('@', fine == std::string::npos ? std::string::npos : fine);
    if (at != std::string::npos && at >= inizio) r.erase(inizio, at + 1 - inizio);
  }
  return r;
}

// Exact names first, then fragments: "X-Auth-User" matches through "auth". A harmless header that
// matches is only left out after a redirect elsewhere, so the list leans towards withholding.
bool intestazione_segreta(std::string_view nome) {
  const auto n = minuscolo(nome);
  static const char* esatti[] = {"authorization", "proxy-authorization", "cookie", "x-token", "x-api-key"};
  for (const char* e : esatti)
    if (n == e) return true;
  static const char* parti_segrete[] = {"token", "secret", "password", "api-key", "apikey", "auth"};
  for (const char* p : parti_segrete)
    if (n.find(p) != std::string::npos) return true;
  return false;
}

// True only for the step down from https; going from http to http is not a departure.
bool lascia_https(std::string_view da, std::string_view a) {
  return parti(da).schema == "https" && parti(a).schema != "https";
}

bool cifrato_o_locale(std::string_view url) {
  const auto schema = parti(url).schema;
  return schema == "https" || (schema == "http" && host_loopback(url));
}

std::string senza_barra_finale(std::string testo) {
  while (!testo.empty() && testo.back() == '/') testo.pop_back();
  return testo;
}

// Two addresses without a readable host never match, and ports are compared with the defaults
// filled in.
bool stesso_host(std::string_view a, std::string_view b) {
  const auto pa = parti(a), pb = parti(b);
  return !pa.host.empty() && pa.host == pb.host && pa.porta == pb.porta;
}

std::string risolvi(std::string_view base, std::string_view riferimento) {
  inizializza_curl();
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u) throw core::Errore("impossibile inizializzare libcurl");
  // The copies give curl the null-terminated texts it needs, since a string_view may not end in a
  // null.
  const std::string b(base), rif = taglia(riferimento);
  char* risolto = nullptr;
  // curl resolves a reference set on top of an absolute address (dot segments removed, as browsers do).
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, rif.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_URL, &risolto, 0) != CURLUE_OK)
    throw ErroreRete(ErroreRete::Tipo::altro,
                     "indirizzo di reindirizzamento non valido: «" + url_per_messaggi(rif) + "»");
  // Copied first, because curl allocated the buffer and curl_free must release it.
  std::string r(risolto);
  curl_free(risolto);
  return r;
}

bool host_loopback(std::string_view url) {
  const auto p = parti(url);
  if (p.host == "localhost" || p.host == "::1") return true;
  if (p.host.rfind("127.", 0) != 0) return false;
  return std::all_of(p.host.begin(), p.host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Owns the one easy handle of a client. Reusing it lets later requests find open connections, and
// it also means one client must not run two exchanges at once.
struct Client::Stato {
  CURL* h = nullptr;
  Stato() {
    inizializza_curl();
    h = curl_easy_init();
    if (!h) throw core::Errore("impossibile inizializzare libcurl");
  }
  ~Stato() { curl_easy_cleanup(h); }

  // One request without following redirects; fills `risposta`.
  void scambio(const Opzioni& opz, const Richiesta& r, const std::string& metodo, const std::string& url,
               const std::optional<std::string>& corpo, bool con_segreti, Trasferimento& t) {
    curl_easy_reset(h);  // keeps the connection cache
    const std::string nome = metodo + " " + url_per_messaggi(url);
    const auto p = parti(url);
    if (p.schema != "https" && p.schema != "http")
      throw ErroreRete(ErroreRete::Tipo::altro, nome + ": indirizzo non supportato");
    // Tested for each hop, so a redirect cannot bring in plain http where the request does not
    // allow it. Loopback hosts are exempt, as the traffic stays on the machine.
    if (p.schema == "http" && !r.consenti_http && !host_loopback(url))
      throw ErroreRete(ErroreRete::Tipo::altro, nome + ": indirizzo non cifrato (http) non ammesso");

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl must not follow redirects by itself, or the checks in trasferisci would be skipped.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    regole_comuni(h, opz, nome);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout * 1000));
    // For curl 0 means no overall limit; then only the connection and inactivity timeouts bound
    // the exchange. A timeout of 2.5 becomes 2500 ms.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout > 0 ? r.timeout * 1000 : 0));
    if (!opz.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, opz.user_agent.c_str());

    ListaHeader lista;
    auto includi = [&](const std::string& n, const std::string& v) {
      // con_segreti turns false once a redirect leaves the original host, port or scheme; from
      // then on secret headers of the client and of the request are both held back.
      if (!con_segreti && intestazione_segreta(n)) return;
      lista.aggiungi(n + ": " + v);
    };
    for (const auto& h : opz.headers) {
      // A header of the request replaces the client's default of the same name, in whatever case,
      // instead of being sent beside it.
      bool sostituito = std::any_of(r.headers.begin(), r.headers.end(),
                                    [&](const auto& h2) { return uguali_senza_maiuscole(h2.first, h.first); });
      if (!sostituito) includi(h.first, h.second);
    }
    for (const auto& [n, v] : r.headers) includi(n, v);
    if (corpo) {
      // No form type guessed by curl for raw bodies, and no 100-continue round trip.
      lista.aggiungi(r.content_type.empty() ? "Content-Type:" : "Content-Type: " + r.content_type);
      lista.aggiungi("Expect:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista.lista);

    if (metodo == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (metodo == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (metodo == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      // This changes only the method's name in the request line.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    }
    if (corpo) {
      // The explicit size lets a body contain null bytes. curl does not copy the body, so corpo
      // must live until the exchange ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo->data());
    } else if (metodo == "POST" || metodo == "PUT" || metodo == "PATCH") {
      // Without an explicit empty body curl would try to read one from its default input for these
      // methods.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    t.h = h;
    t.senza_corpo = metodo == "HEAD";
    // Restarted for each hop, so time spent on the one before does not count as silence.
    t.ultimo_movimento = Orologio::now();
    t.ultimi_byte = -1;
    t.byte_intestazioni = 0;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ricevi_corpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ricevi_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, avanzamento);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    // What a redirect answered is dropped, so only the last hop's body and headers reach the
    // caller.
    t.risposta->corpo.clear();
    t.risposta->headers.clear();
    const CURLcode esito = curl_easy_perform(h);
    // The list and errbuf end with this function but the handle lives on, so it must not keep
    // pointers to them.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (esito != CURLE_OK) throw errore(nome, esito, errbuf, r, t);

    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.risposta->status);
    long nuove = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &nuove);
    // Added up over the hops; 0 at the end means that open connections were reused throughout.
    t.risposta->connessioni_nuove += nuove;
    t.risposta->url = url;
    if (t.risposta->motivo.empty()) t.risposta->motivo = motivo_standard(t.risposta->status);
  }

  static ErroreRete errore(const std::string& nome, CURLcode esito, const char* errbuf, const Richiesta& r,
                           const Trasferimento& t) {
    using T = ErroreRete::Tipo;
    // curl may leave the buffer empty; its generic text for the code then stands in.
    std::string dettaglio = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(esito));
    // The flags come before curl's code: a stop from a callback reaches here only as a generic
    // abort or write error, and the flag is what tells a timeout from a cancellation or a body too
    // large.
    if (t.scaduto_inattivita)
      return {T::tempo_scaduto, nome + ": tempo scaduto (nessun dato per " + core::numeri::testo(r.inattivita) + " s)"};
    if (t.annullato) return {T::annullato, nome + ": scaricamento annullato"};
    if (t.troppo_grande)
      return {T::troppo_grande, nome + ": risposta oltre il limite di " + testo_byte(r.massimo_corpo)};
    if (t.intestazioni_troppo_grandi)
      return {T::troppo_grande, nome + ": risposta oltre il limite di " + testo_byte(MASSIMO_INTESTAZIONI)};
    if (t.errore_file) return {T::file, nome + ": impossibile scrivere il file"};
    switch (esito) {
      case CURLE_OPERATION_TIMEDOUT:
        return {T::tempo_scaduto, nome + ": tempo scaduto (" + dettaglio + ")"};
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return {T::connessione, nome + ": host sconosciuto (" + dettaglio + ")"};
      case CURLE_COULDNT_CONNECT:
        return {T::connessione, nome + ": connessione non riuscita (" + dettaglio + ")"};
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        return {T::tls, nome + ": connessione sicura non verificata (" + dettaglio + ")"};
      default:
        return {T::altro, nome + ": errore di rete (" + dettaglio + ")"};
    }
  }
};

Client::Client(Opzioni opzioni) : opzioni_(std::move(opzioni)), stato_(std::make_unique<Stato>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

// Repeats scambio until an answer is final. The method, body and address are local copies because
// redirects change them, while the caller's request stays as it was.
Risposta Client::trasferisci(const Richiesta& r, const std::filesystem::path* temporaneo, const Progresso* progresso) {
  Risposta risposta;
  Trasferimento t;
  t.risposta = &risposta;
  t.temporaneo = temporaneo;
  t.progresso = progresso;
  t.inattivita = r.inattivita;
  t.massimo_corpo = r.massimo_corpo;

  std::string metodo = r.metodo;
  std::optional<std::string> corpo = r.corpo;
  std::string url = con_query(r.url, r.query);
  const auto origine = parti(url);
  // Once false it stays false, even if a later redirect leads back to the first host.
  bool con_segreti = true;
  for (int salti = 0;; ++salti) {
    stato_->scambio(opzioni_, r, metodo, url, corpo, con_segreti, t);
    if (!r.segui_redirect || !e_redirect(risposta.status)) break;
    char* prossimo = nullptr;
    curl_easy_getinfo(stato_->h, CURLINFO_REDIRECT_URL, &prossimo);
    // A redirect status without a Location header is returned as the final answer.
    if (!prossimo) break;
    const std::string nome = metodo + " " + url_per_messaggi(url);
    // With max_redirect at 5, five redirects are followed and the sixth throws, since salti is
    // then 5.
    if (salti >= r.max_redirect) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": troppi reindirizzamenti");
    // The text belongs to the handle, so it is copied before the next exchange resets it.
    const std::string destinazione = prossimo;
    const auto p = parti(destinazione);
    if (lascia_https(url, destinazione))
      throw ErroreRete(ErroreRete::Tipo::altro,
                       nome + ": reindirizzamento da https a un indirizzo non cifrato rifiutato");
    // Compared with the hop before; as each hop must match, the whole chain stays on the first
    // host.
    if (r.solo_stesso_host && !stesso_host(destinazione, url))
      throw ErroreRete(ErroreRete::Tipo::altro, nome + ": reindirizzamento verso un altro host rifiutato");
    // Credentials go only to the host they were given for.
    if (p.host != origine.host || p.porta != origine.porta || p.schema != origine.schema) con_segreti = false;
    // 303 asks for a GET elsewhere, and 301 or 302 turn a POST into one, as browsers do. 307 and
    // 308 repeat the same method with the same body.
    if (risposta.status == 303 || ((risposta.status == 301 || risposta.status == 302) && metodo == "POST")) {
      if (metodo != "HEAD") metodo = "GET";
      corpo.reset();
    }
    url = destinazione;
  }
  if (t.file_aperto) {
    // Closed by hand because the last buffered bytes may fail only now, and the destructor would
    // hide that.
    t.file.close();
    if (t.file.fail())
      throw ErroreRete(ErroreRete::Tipo::file, metodo + " " + url_per_messaggi(url) + ": impossibile scrivere il file");
  }
  return risposta;
}

// Lends the handle with the common rules already set. The client still owns it, and the caller's
// own options last only until the next exchange resets them.
void* Client::prepara_maniglia(const std::string& nome) {
  CURL* h = stato_->h;
  curl_easy_reset(h);  // keeps the connection cache
  regole_comuni(h, opzioni_, nome);
  return h;
}

Risposta Client::esegui(const Richiesta& richiesta) { return trasferisci(richiesta, nullptr, nullptr); }

Risposta Client::get(const std::string& url, const Coppie& query, const Coppie& headers) {
  Richiesta r;
  r.url = url;
  r.query = query;
  r.headers = headers;
  return esegui(r);
}

Risposta Client::scarica(const Richiesta& richiesta, const std::filesystem::path& destinazione,
                         const Progresso& progresso) {
  // The temporary lies beside the destination, so the rename stays within one file system.
  auto temporaneo = destinazione;
  temporaneo += ".scaricamento";
  auto togli = [&] {
    std::error_code ec;
    std::filesystem::remove(temporaneo, ec);
  };
  // A file left by an interrupted run must go first: with an empty body nothing would overwrite
  // it, and it would be renamed as the result.
  togli();
  Risposta risposta;
  try {
    risposta = trasferisci(richiesta, &temporaneo, &progresso);
  } catch (...) {
    togli();
    throw;
  }
  // An unsuccessful answer is returned, not thrown, with its body in memory; the destination is
  // untouched.
  if (!risposta.ok()) {
    togli();
    return risposta;
  }
  const std::string nome = richiesta.metodo + " " + url_per_messaggi(risposta.url);
  if (!std::filesystem::exists(temporaneo)) std::ofstream(temporaneo, std::ios::binary);  // an empty body
  std::error_code ec;
  // The overload with an error code lets the failure be reported as ErroreRete, like the others.
  std::filesystem::rename(temporaneo, destinazione, ec);
  if (ec) {
    togli();
    throw ErroreRete(ErroreRete::Tipo::file, nome + ": impossibile scrivere il file");
  }
  return risposta;
}

}  // namespace core::http
