#pragma once
// The one HTTP module of the core, on libcurl. Every network peer of the core (CardTrader, the
// catalogue and price-history downloads, the sync drawer, the news and update checks) goes through it.
//
// Rules it enforces for every caller:
// - TLS certificates and host names are always verified; there is no switch to turn that off.
// - Plain http:// is refused unless the host is a loopback address (the test peers) or the
//   request opts in with `consenti_http`.
// - Redirects are not followed unless the request asks (`segui_redirect`); a followed redirect never
//   goes from https to http, and secret headers (see `intestazione_segreta`) are dropped when it
//   leads to another host or port.
// - Secret headers never appear in an error text or a log line; error texts name the method, the
//   address without its query string and the failure. curl's verbose output is never enabled.
//
// A `Client` keeps one curl easy handle, and with it curl's connection cache: consecutive requests to
// the same host reuse the open connection (keep-alive). A client belongs to one thread at a time;
// make one per thread (a worker pool makes one per worker).
//
// Status codes of 400 and above are not errors here: the caller gets the `Risposta` and decides.
// Only a request that got no answer (name resolution, connection, TLS, time-out, a local file that
// cannot be written, a cancelled download) throws `ErroreRete`.
//
// FTPS (explicit TLS with CURLUSESSL_ALL, protected data channel, binary transfers, never plain FTP)
// lives here too, as the `ftps_` operations of `Client` (core/http_ftps.cpp), on the same handle and
// under the same rules: certificates verified, credentials through curl's own options and never in a
// text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errore.h"

namespace core::http {

using Coppie = std::vector<std::pair<std::string, std::string>>;

// A request that got no answer. The text is Italian and safe to show: "{METODO} {url senza query}: {causa}".
class ErroreRete : public core::Errore {
 public:
  enum class Tipo { connessione, tempo_scaduto, tls, annullato, file, altro, troppo_grande };
  ErroreRete(Tipo tipo, const std::string& messaggio) : core::Errore(messaggio), tipo_(tipo) {}
  Tipo tipo() const { return tipo_; }

 private:
  Tipo tipo_;
};

// An FTP command that the server answered with an error; `codice` is its reply code (550 ...).
class ErroreFtp : public ErroreRete {
 public:
  ErroreFtp(long codice, const std::string& messaggio) : ErroreRete(Tipo::altro, messaggio), codice_(codice) {}
  long codice() const { return codice_; }
  // A 5xx reply: trying again will not help (a missing file, a folder that is not there).
  bool permanente() const { return codice_ >= 500 && codice_ < 600; }

 private:
  long codice_;
};

// The bound of a body kept in memory when the request sets none: far above any answer the
// program's peers send, well below what would strain the machine.
inline constexpr std::uint64_t MASSIMO_CORPO_PREDEFINITO = 64u << 20;
// The bound of the header and trailer lines of one answer together, which curl's own cap of the
// headers does not count: a real answer's are a few KiB.
inline constexpr std::uint64_t MASSIMO_INTESTAZIONI = 1u << 20;

struct Richiesta {
  std::string metodo = "GET";  // GET, POST, PUT, DELETE, PATCH, HEAD
  std::string url;
  Coppie query;                      // appended to `url`, names and values percent-encoded (RFC 3986 unreserved kept)
  Coppie headers;                    // added to the client's fixed headers; a name given here replaces the fixed one
  std::optional<std::string> corpo;  // raw bytes of the body; none sends no body
  std::string content_type;          // sent with the body when not empty
  bool segui_redirect = false;
  int max_redirect = 5;
  bool solo_stesso_host = false;  // a redirect to another host or port fails instead of being followed
  double timeout = 30;            // seconds for the whole exchange; 0: no limit (use `inattivita` for streams)
  double connect_timeout = 10;    // seconds to open the connection (TLS handshake included)
  double inattivita = 0;          // seconds without a byte moving before giving up; 0: off
  bool consenti_http = false;     // allow plain http:// to a non-loopback host
  // Bytes a body kept in memory may reach, declared or received; past it the exchange stops at
  // once with ErroreRete::Tipo::troppo_grande and nothing of the body is kept. A download to
  // file bounds with it only the body of an answer that is not saved (an error page).
  std::uint64_t massimo_corpo = MASSIMO_CORPO_PREDEFINITO;

  // The body as JSON text with its content type.
  Richiesta& json(std::string testo);
};

struct Risposta {
  long status = 0;
  std::string motivo;          // reason phrase of the status line ("Not Found"); a standard one on HTTP/2
  Coppie headers;              // of the final response, names lower-cased, in arrival order
  std::string corpo;           // empty for a download to file
  std::string url;             // address finally answered (after redirects)
  long connessioni_nuove = 0;  // connections opened for this exchange (0 when one was reused)

  std::optional<std::string> header(std::string_view nome) const;  // case-insensitive, first one
  bool ok() const { return status >= 200 && status < 300; }
};

// Bytes received so far and expected (0 when the server did not say). Return false to cancel.
using Progresso = std::function<bool(std::uint64_t ricevuti, std::uint64_t totale)>;

// An FTPS account. The password goes to curl's own option and into no text.
struct ContoFtps {
  std::string host;  // a name or an address, without port
  int porta = 21;
  std::string utente;
  std::string password;
  double timeout = 60;  // seconds to connect, for each reply and for a transfer that stops moving
};

struct Opzioni {
  std::string user_agent;  // sent on every request when not empty
  Coppie headers;          // fixed headers of every request (e.g. Authorization)
  // A PEM file of certificate authorities trusted besides the system's (a local test server, a
  // private host). It only adds trust: peer and host-name checks stay on.
  std::string ca_file;
};

class Client {
 public:
  explicit Client(Opzioni opzioni = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // One exchange (with the redirects the request allows); the body is kept in memory.
  Risposta esegui(const Richiesta& richiesta);

  // Streams the body of a 2xx answer to `destinazione`, written under a temporary name beside it
  // and renamed into place only when complete. Any other status leaves no file and returns the
  // answer with its (error) body in `corpo`. Downloads usually set `timeout` 0 and `inattivita`.
  Risposta scarica(const Richiesta& richiesta, const std::filesystem::path& destinazione,
                   const Progresso& progresso = {});

  Risposta get(const std::string& url, const Coppie& query = {}, const Coppie& headers = {});

  const Opzioni& opzioni() const { return opzioni_; }

  // FTPS. Remote paths are the server's: "/a/b" from its root, "a/b" from the folder the login
  // opens in, "" that folder itself. A path holding CR, LF or NUL is refused before anything is
  // sent. Failures throw ErroreRete, or ErroreFtp when the server refused a command.

  // Connects, switches the control connection to TLS, logs in and protects the data channel; the
  // later operations reuse that connection.
  void ftps_apri(const ContoFtps& conto);
  // Ends the session politely (QUIT), or just drops the connection when that fails.
  void ftps_chiudi() noexcept;
  void ftps_entra(const std::string& cartella);  // fails unless the folder can be entered
  void ftps_crea_cartella(const std::string& cartella);
  std::vector<std::string> ftps_elenca(const std::string& cartella);  // the names NLST returns
  // The file's bytes; beyond `massimo` bytes it fails with Tipo::troppo_grande.
  std::string ftps_leggi(const std::string& file, std::uint64_t massimo);
  void ftps_invia(const std::string& file, std::string_view dati);
  void ftps_invia_file(const std::string& file, const std::filesystem::path& locale);  // in blocks of 64 KiB
  void ftps_elimina(const std::string& file);
  void ftps_rinomina(const std::string& da, const std::string& a);  // both in the same folder

 private:
  struct Stato;
  Risposta trasferisci(const Richiesta& richiesta, const std::filesystem::path* temporaneo, const Progresso* progresso);
  // The easy handle, reset to the rules every exchange shares (TLS verification, the extra CA,
  // no signals, verbose off).
  void* prepara_maniglia(const std::string& nome);
  // The open FTPS session: its account and the connection it keeps (core/http_ftps.cpp).
  struct SessioneFtps;
  // The label of one command on a path of the open session ("FTPS CWD host:port/path"), once the
  // path is known safe to send; fails without an open session.
  std::string ftps_nome(const char* comando, const std::string& percorso) const;
  static void chiudi_sessione(SessioneFtps* sessione);
  Opzioni opzioni_;
  std::unique_ptr<Stato> stato_;
  std::unique_ptr<SessioneFtps, void (*)(SessioneFtps*)> ftps_{nullptr, &Client::chiudi_sessione};
};

// A size as a message names it: "4 MiB" for whole mebibytes, else "1500 byte".
std::string testo_byte(std::uint64_t byte);

// Percent-encoding of one query component (unreserved characters of RFC 3986 stay).
std::string codifica(std::string_view testo);

// `url` with the query appended ("?" or "&" as needed).
std::string con_query(const std::string& url, const Coppie& query);

// The address as it may appear in a message: without user information, query and fragment.
std::string url_per_messaggi(std::string_view url);

// True for headers that carry credentials: Authorization, Proxy-Authorization, Cookie, X-Token,
// X-Api-Key and any name containing "token", "secret", "password" or "api-key".
bool intestazione_segreta(std::string_view nome);

// 301, 302, 303, 307 and 308: the statuses whose Location names where to go.
bool e_redirect(long status);

// `riferimento` (a Location header: absolute, "//host/...", "/path" or a relative path) resolved
// against the absolute address `base`, as RFC 3986 does it; ErroreRete when it cannot be.
std::string risolvi(std::string_view base, std::string_view riferimento);

// https, or plain http to this machine (the test peers): the addresses a job may be pointed at.
bool cifrato_o_locale(std::string_view url);

// `testo` without its trailing "/" characters.
std::string senza_barra_finale(std::string testo);

// True when going from `da` to `a` would leave https for an address that is not https.
bool lascia_https(std::string_view da, std::string_view a);

// True when two absolute addresses name the same host and port.
bool stesso_host(std::string_view a, std::string_view b);

// True when the address's host is a loopback one (127.0.0.0/8, ::1, localhost).
bool host_loopback(std::string_view url);

}  // namespace core::http
