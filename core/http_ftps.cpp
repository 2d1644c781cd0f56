// FTPS on the client's curl handle: explicit TLS (AUTH TLS, then CURLUSESSL_ALL, so PBSZ 0 and
// PROT P protect the data channel), binary transfers, passive mode. Every operation is one curl
// transfer on the session's connection, which the session's multi handle keeps between them; commands without a
// transfer (MKD, DELE, RNFR/RNTO) run as post-quote commands after curl has changed into the folder, so they never
// depend on where an earlier transfer left the server.
#include <curl/curl.h>

#include <algorithm>
#include <fstream>

#include "core/http.h"

namespace core::http {

namespace {

// Typed long because curl_easy_setopt is variadic and reads this option's argument as a long.
constexpr long BLOCCO_INVIO = 65536;

// CR or LF inside a name would end the FTP command line and start a second command. The explicit
// length 3 keeps the NUL in the search set; built from the bare literal, the view would stop
// before it.
bool nome_ammesso(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A remote path split into its folder and its last component.
struct Percorso {
  bool assoluto = false;
  // Empty components are dropped, so "a//b" and "a/b" split alike.
  std::vector<std::string> cartelle;
  // Stays empty when the split was asked for a folder only, or when the path has no component (""
  // or "/"); callers that need a name must test it.
  std::string nome;
};

// With con_nome, "/a//b/c/" gives assoluto, cartelle {a, b} and nome "c"; without it, all three
// components are folders and nome is empty.
Percorso dividi(const std::string& p, bool con_nome) {
  Percorso r;
  r.assoluto = !p.empty() && p[0] == '/';
  std::size_t i = 0;
  // i may equal p.size() for one last round, which finds an empty component and adds nothing; i
  // then becomes size + 1 and the loop ends. An empty path takes the same way out.
  while (i <= p.size()) {
    auto j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) r.cartelle.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  if (con_nome && !r.cartelle.empty()) {
    r.nome = r.cartelle.back();
    r.cartelle.pop_back();
  }
  return r;
}

// ftp://host:port/ then the folder: "%2F" in front makes it absolute (curl's CWD from the root),
// otherwise it is taken from the login folder.
std::string url_ftp(const ContoFtps& c, const Percorso& p, bool con_nome) {
  // The colons of an IPv6 literal would be confused with the port separator, so "::1" becomes
  // "[::1]".
  std::string host = c.host.find(':') != std::string::npos ? "[" + c.host + "]" : c.host;
  std::string u = "ftp://" + host + ":" + std::to_string(c.porta) + "/";
  if (p.assoluto) u += "%2F";
  for (const auto& parte : p.cartelle) u += codifica(parte) + "/";
  if (p.assoluto && p.cartelle.empty()) u += "/";
  if (con_nome) u += codifica(p.nome);
  return u;
}

std::string nascondi(std::string testo, const std::string& segreto) {
  // An empty search string matches at every position, so the loop below would insert asterisks
  // without end.
  if (segreto.empty()) return testo;
  // The search resumes after the three asterisks just written, so a password that is itself made
  // of asterisks does not match its own mask.
  for (auto at = testo.find(segreto); at != std::string::npos; at = testo.find(segreto, at + 3))
    testo.replace(at, segreto.size(), "***");
  return testo;
}

// What the curl callbacks share with the operation. A callback can only answer with a byte count,
// so the two flags keep the real reason of an abort for errore().
struct Trasferimento {
  // Null discards what is received.
  std::string* corpo = nullptr;
  // 0 sets no bound.
  std::uint64_t massimo = 0;
  bool troppo_grande = false;
  // A view, not a copy: the bytes must stay valid until the transfer ends.
  std::string_view dati;
  std::size_t letti = 0;
  // When set, leggi() takes the upload from here and ignores dati.
  std::ifstream* file = nullptr;
  bool errore_file = false;
};

size_t ricevi(char* dati, size_t size, size_t n, void* utente) {
  auto* t = static_cast<Trasferimento*>(utente);
  const size_t quanti = size * n;
  // Claiming the whole block as consumed lets curl carry on; any smaller count would abort the
  // transfer.
  if (!t->corpo) return quanti;
  // The block is refused before it is appended: with a bound of 100 and 90 bytes held, 10 more
  // pass and 20 more stop the transfer. Returning 0 for a block that has bytes makes curl fail
  // with a write error.
  if (t->massimo && t->corpo->size() + quanti > t->massimo) {
    t->troppo_grande = true;
    return 0;
  }
  t->corpo->append(dati, quanti);
  return quanti;
}

size_t leggi(char* buffer, size_t size, size_t n, void* utente) {
  auto* t = static_cast<Trasferimento*>(utente);
  const size_t spazio = size * n;
  if (t->file) {
    t->file->read(buffer, static_cast<std::streamsize>(spazio));
    // A short read at the end of the file sets eofbit and failbit, which is normal here; only
    // badbit means that reading itself failed.
    if (t->file->bad()) {
      t->errore_file = true;
      return CURL_READFUNC_ABORT;
    }
    // The last block may be shorter than asked, and the call after it yields 0, which curl takes
    // as the end of the upload.
    return static_cast<size_t>(t->file->gcount());
  }
  // Once letti reaches the size this is 0, the end mark for curl; empty data gives it on the first
  // call.
  const size_t quanti = std::min(spazio, t->dati.size() - t->letti);
  std::copy_n(t->dati.data() + t->letti, quanti, buffer);
  t->letti += quanti;
  return quanti;
}

// The server's reply lines come here; nothing of them goes to standard output.
size_t scarta(char*, size_t size, size_t n, void*) { return size * n; }

// One FTPS transfer, set up on the client's handle and run on the session's own multi handle,
// which keeps the connection between transfers.
struct Operazione {
  CURL* h;
  CURLM* multi;
  // A reference into the open session, which must outlive the operation.
  const ContoFtps& conto;
  std::string nome;  // "FTPS STOR host:port/path", for messages
  // Owned by the operation, since curl does not copy the list; null when there is nothing to run
  // beyond the transfer.
  curl_slist* comandi = nullptr;
  Trasferimento t;

  ~Operazione() { curl_slist_free_all(comandi); }

  void comando(const std::string& c) {
    // On failure curl_slist_append returns null and leaves the old list intact, so comandi changes
    // only after the check and the destructor can still free what was there.
    auto* nuova = curl_slist_append(comandi, c.c_str());
    if (!nuova) throw std::bad_alloc();
    comandi = nuova;
  }

  // Applies the account and the FTPS rules, runs the transfer and throws through errore() unless
  // it succeeded. Options particular to one operation (NOBODY, UPLOAD, DIRLISTONLY) must be set
  // between prepara_maniglia and this call.
  void esegui(const std::string& url) {
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    // TLS 1.2 exactly: with 1.3 this libcurl may see a data connection closed before reading the
    // bytes that arrived with the server's late session tickets (a small download comes back empty).
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    // A server that refuses TLS ends the exchange with CURLE_USE_SSL_FAILED before the login,
    // instead of falling back to clear text.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(h, CURLOPT_FTP_SSL_CCC, static_cast<long>(CURLFTPSSL_CCC_NONE));
    curl_easy_setopt(h, CURLOPT_USERNAME, conto.utente.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, conto.password.c_str());
    // Changes folder with one CWD carrying the whole path, rather than one for each component.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // A missing folder is an error; an upload to a mistyped path creates nothing.
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    const long ms = static_cast<long>(conto.timeout * 1000);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    // curl wants whole seconds here: 0.5 would truncate to 0, so the value is raised to at least
    // 1.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1.0, conto.timeout)));
    // Together with the next option: a transfer averaging under 1 byte per second for that long
    // ends as timed out, while a slow one that keeps moving has no overall limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1.0, conto.timeout)));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ricevi);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, scarta);
    // curl sends these in order after the folder change and stops at the first one the server
    // refuses.
    if (comandi) curl_easy_setopt(h, CURLOPT_POSTQUOTE, comandi);
    const CURLcode esito = esegui_nel_multi();
    // errbuf lives on this stack frame and the command list dies with the operation, while the
    // handle outlives both, so the two pointers are taken back before anything can throw.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
    if (esito != CURLE_OK) errore(esito, errbuf);
  }

  // curl_easy_perform's loop waits up to a second whenever curl, opening a passive data connection,
  // watches no socket; polling at least every 20 ms keeps each transfer from losing that second.
  CURLcode esegui_nel_multi() {
    if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_FAILED_INIT;
    // Remains the result if the loop leaves without a completion message, so an interrupted run is
    // never taken for a success.
    CURLcode esito = CURLE_FAILED_INIT;
    for (bool finito = false; !finito;) {
      int attivi = 0;
      if (curl_multi_perform(multi, &attivi) != CURLM_OK) break;
      int resto = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &resto)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == h) {
          esito = m->data.result;
          finito = true;
        }
      }
      if (finito || attivi == 0) break;
      long attesa = -1;
      curl_multi_timeout(multi, &attesa);
      // curl answers -1 when it has no timer. Thus -1 and 500 both become 20, while 5 stays 5;
      // poll still returns sooner when a socket is ready.
      if (attesa < 0 || attesa > 20) attesa = 20;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(attesa), nullptr);
    }
    // The handle must leave the multi before the next operation can add it again; the connection
    // stays in the multi's cache.
    curl_multi_remove_handle(multi, h);
    return esito;
  }

  [[noreturn]] void errore(CURLcode esito, const char* errbuf) const {
    using T = ErroreRete::Tipo;
    long codice = 0;
    // The last reply code received, or 0 when the server never answered.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &codice);
    const std::string dettaglio =
        nascondi(errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(esito)), conto.password);
    // The password is masked again over the complete text, because the label holds the host and
    // the path as the caller gave them.
    const auto testo = [&](const std::string& causa) { return nascondi(nome + ": " + causa, conto.password); };
    // The callbacks' own flags come before curl's code, which would only report a generic write
    // error or an aborted read.
    if (t.troppo_grande)
      throw ErroreRete(T::troppo_grande, testo("file oltre il limite di " + std::to_string(t.massimo) + " byte"));
    if (t.errore_file) throw ErroreRete(T::file, testo("impossibile leggere il file locale"));
    switch (esito) {
      case CURLE_USE_SSL_FAILED:
        throw ErroreRete(T::tls, testo("il server non accetta una connessione cifrata (" + dettaglio + ")"));
      case CURLE_OPERATION_TIMEDOUT:
        throw ErroreRete(T::tempo_scaduto, testo("tempo scaduto (" + dettaglio + ")"));
      case CURLE_COULDNT_RESOLVE_HOST:
        throw ErroreRete(T::connessione, testo("host sconosciuto (" + dettaglio + ")"));
      case CURLE_COULDNT_CONNECT:
        throw ErroreRete(T::connessione, testo("connessione non riuscita (" + dettaglio + ")"));
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        throw ErroreRete(T::tls, testo("connessione sicura non verificata (" + dettaglio + ")"));
      case CURLE_LOGIN_DENIED:
        // Carries the reply code, so a 530 makes permanente() true and tells the caller not to
        // retry.
        throw ErroreFtp(codice, testo("accesso rifiutato (" + dettaglio + ")"));
      default:
        break;
    }
    // Any other failure whose last reply was 400 or above counts as the server's refusal: 550 is
    // permanent, 450 is not. Without such a reply it falls through to the plain network error.
    if (codice >= 400) throw ErroreFtp(codice, testo("comando rifiutato dal server (" + dettaglio + ")"));
    throw ErroreRete(T::altro, testo("errore FTP (" + dettaglio + ")"));
  }
};

void controlla_percorso(const std::string& nome, const std::string& p) {
  if (!nome_ammesso(p)) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
}

}  // namespace

// The multi handle owns the connection cache, so the connection lives as long as this object and
// not as long as one transfer.
struct Client::SessioneFtps {
  ContoFtps conto;
  CURLM* multi = nullptr;
};

void Client::chiudi_sessione(SessioneFtps* s) {
  if (!s) return;
  if (s->multi) curl_multi_cleanup(s->multi);  // closes the connection, with a QUIT when it is alive
  delete s;
}

void Client::ftps_apri(const ContoFtps& conto) {
  ftps_chiudi();
  auto* sessione = new SessioneFtps{conto, curl_multi_init()};
  // The session is stored before it is used: the unique_ptr owns it from here on, and ftps_entra
  // below refuses to run without one.
  ftps_.reset(sessione);
  if (!sessione->multi) {
    ftps_chiudi();
    throw ErroreRete(ErroreRete::Tipo::altro, "FTPS: impossibile inizializzare libcurl");
  }
  try {
    // curl opens nothing until a transfer runs. Entering the login folder forces the connection,
    // the TLS handshake and the login now, so a wrong host or password fails here; the session is
    // then dropped and later operations report that none is open.
    ftps_entra("");
  } catch (...) {
    ftps_chiudi();
    throw;
  }
}

void Client::ftps_chiudi() noexcept { ftps_.reset(); }

namespace {
std::string etichetta(const ContoFtps& c, const char* comando, const std::string& percorso) {
  std::string host = c.host.find(':') != std::string::npos ? "[" + c.host + "]" : c.host;
  // For messages only: "a/b" and "/a/b" read the same here, though they may be different places on
  // the server.
  std::string p = percorso.empty() || percorso[0] != '/' ? "/" + percorso : percorso;
  return std::string("FTPS ") + comando + " " + host + ":" + std::to_string(c.porta) + p;
}
}  // namespace

std::string Client::ftps_nome(const char* comando, const std::string& percorso) const {
  // Every operation calls this first, which is what makes its later uses of ftps_ valid; the label
  // itself reads the session's account.
  if (!ftps_) throw ErroreRete(ErroreRete::Tipo::altro, "FTPS: nessuna connessione aperta");
  std::string nome = etichetta(ftps_->conto, comando, percorso);
  controlla_percorso(nome, percorso);
  return nome;
}

void Client::ftps_entra(const std::string& cartella) {
  const auto nome = ftps_nome("CWD", cartella);
  const ContoFtps& conto = ftps_->conto;
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  // No data transfer: curl logs in, changes folder and stops.
  curl_easy_setopt(op.h, CURLOPT_NOBODY, 1L);
  op.esegui(url_ftp(conto, dividi(cartella, false), false));
}

void Client::ftps_crea_cartella(const std::string& cartella) {
  const auto nome = ftps_nome("MKD", cartella);
  const ContoFtps& conto = ftps_->conto;
  const auto p = dividi(cartella, true);
  if (p.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  curl_easy_setopt(op.h, CURLOPT_NOBODY, 1L);
  // The bare name suffices because curl is already in the parent: "/a/b/c" becomes CWD "/a/b",
  // then MKD "c". The parent must exist.
  op.comando("MKD " + p.nome);
  op.esegui(url_ftp(conto, p, false));
}

std::vector<std::string> Client::ftps_elenca(const std::string& cartella) {
  const auto nome = ftps_nome("NLST", cartella);
  const ContoFtps& conto = ftps_->conto;
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  std::string corpo;
  op.t.corpo = &corpo;
  // Bounds the listing at 16 MiB; a longer one fails as troppo_grande instead of returning part of
  // the names.
  op.t.massimo = 16u << 20;
  // Asks for NLST, bare names, instead of the detailed LIST whose format varies between servers.
  curl_easy_setopt(op.h, CURLOPT_DIRLISTONLY, 1L);
  op.esegui(url_ftp(conto, dividi(cartella, false), false));
  std::vector<std::string> nomi;
  std::size_t i = 0;
  // Accepts CRLF or LF line ends, skips blank lines and keeps a last line with no terminator:
  // "a\r\n\r\nb" gives {a, b}.
  while (i < corpo.size()) {
    auto j = corpo.find('\n', i);
    if (j == std::string::npos) j = corpo.size();
    std::string riga = corpo.substr(i, j - i);
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    if (!riga.empty()) nomi.push_back(std::move(riga));
    i = j + 1;
  }
  return nomi;
}

std::string Client::ftps_leggi(const std::string& file, std::uint64_t massimo) {
  const auto nome = ftps_nome("RETR", file);
  const ContoFtps& conto = ftps_->conto;
  const auto p = dividi(file, true);
  if (p.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  std::string corpo;
  op.t.corpo = &corpo;
  op.t.massimo = massimo;
  // Throws on any failure, so a partly received file never reaches the caller.
  op.esegui(url_ftp(conto, p, true));
  return corpo;
}

void Client::ftps_invia(const std::string& file, std::string_view dati) {
  const auto nome = ftps_nome("STOR", file);
  const ContoFtps& conto = ftps_->conto;
  const auto p = dividi(file, true);
  if (p.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  op.t.dati = dati;
  curl_easy_setopt(op.h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(op.h, CURLOPT_READFUNCTION, leggi);
  curl_easy_setopt(op.h, CURLOPT_READDATA, &op.t);
  // curl compares the bytes sent with this size and fails the transfer when they differ; the cast
  // matters because the variadic call expects a curl_off_t.
  curl_easy_setopt(op.h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(dati.size()));
  op.esegui(url_ftp(conto, p, true));
}

void Client::ftps_invia_file(const std::string& file, const std::filesystem::path& locale) {
  const auto nome = ftps_nome("STOR", file);
  const ContoFtps& conto = ftps_->conto;
  const auto p = dividi(file, true);
  if (p.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  // Binary mode keeps Windows from translating line ends, which would also make the bytes read
  // disagree with file_size.
  std::ifstream in(locale, std::ios::binary);
  std::error_code ec;
  const auto dimensione = std::filesystem::file_size(locale, ec);
  // Checked before the handle is prepared, so an unreadable local file sends nothing to the
  // server.
  if (!in || ec) throw ErroreRete(ErroreRete::Tipo::file, nome + ": impossibile leggere il file locale");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  op.t.file = &in;
  curl_easy_setopt(op.h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(op.h, CURLOPT_UPLOAD_BUFFERSIZE, BLOCCO_INVIO);
  curl_easy_setopt(op.h, CURLOPT_READFUNCTION, leggi);
  curl_easy_setopt(op.h, CURLOPT_READDATA, &op.t);
  curl_easy_setopt(op.h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(dimensione));
  op.esegui(url_ftp(conto, p, true));
}

void Client::ftps_elimina(const std::string& file) {
  const auto nome = ftps_nome("DELE", file);
  const ContoFtps& conto = ftps_->conto;
  const auto p = dividi(file, true);
  if (p.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  curl_easy_setopt(op.h, CURLOPT_NOBODY, 1L);
  // Run from the file's own folder; a refusal, such as 550 for a missing file, surfaces as
  // ErroreFtp.
  op.comando("DELE " + p.nome);
  op.esegui(url_ftp(conto, p, false));
}

void Client::ftps_rinomina(const std::string& da, const std::string& a) {
  const auto nome = ftps_nome("RNFR", da);
  const ContoFtps& conto = ftps_->conto;
  // ftps_nome has checked only the old path; the new one goes into a command too and needs the
  // same test.
  controlla_percorso(nome, a);
  const auto p = dividi(da, true), q = dividi(a, true);
  if (p.nome.empty() || q.nome.empty()) throw ErroreRete(ErroreRete::Tipo::altro, nome + ": nome remoto non ammesso");
  // Both commands carry bare names and run in one folder, so a move elsewhere cannot be expressed.
  // "/a/x" and "a/y" are refused as well, since the login folder need not be the root; "a//x" and
  // "a/y" pass.
  if (p.assoluto != q.assoluto || p.cartelle != q.cartelle)
    throw ErroreRete(ErroreRete::Tipo::altro, nome + ": la rinomina resta nella stessa cartella");
  Operazione op{static_cast<CURL*>(prepara_maniglia(nome)), ftps_->multi, conto, nome};
  curl_easy_setopt(op.h, CURLOPT_NOBODY, 1L);
  // RNFR must come right before RNTO, which acts on the name it announced. If the source is
  // missing, curl stops at RNFR and RNTO is not sent.
  op.comando("RNFR " + p.nome);
  op.comando("RNTO " + q.nome);
  op.esegui(url_ftp(conto, p, false));
}

}  // namespace core::http
