#pragma once
// vsftpd on 127.0.0.1 and a free port, with a configuration of its own: anonymous accounts only,
// whose password must be the one in its list (so a wrong one is refused), chrooted in a temporary
// root, TLS forced on login and data with session reuse on the data channel, a certificate signed
// by a test CA made with the openssl command, and a transfer log. `tls` false gives a server that
// speaks plain FTP only. vsftpd needs root; `disponibile()` says whether it can run here.
//
// The root itself is not writable (vsftpd refuses a writable chroot for anonymous users): the
// folders named in `cartelle` are made in it, writable by the server's `ftp` user.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/http.h"
#include "tests/support/supporto.h"

namespace prova {

struct OpzioniFtps {
  bool tls = true;
  std::vector<std::string> cartelle = {"brivalto"};
};

class ServerFtps {
 public:
  explicit ServerFtps(OpzioniFtps opzioni = {});
  ~ServerFtps();
  ServerFtps(const ServerFtps&) = delete;
  ServerFtps& operator=(const ServerFtps&) = delete;

  static bool disponibile();  // root, vsftpd and the ftp user are there

  int porta() const { return porta_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(porta_); }  // FTP_HOST form
  std::string utente() const { return "anonymous"; }
  std::string password() const { return "Pw-prova-7Qx"; }
  std::string ca_file() const { return cartella_.file("ca.pem"); }
  const std::filesystem::path& radice() const { return radice_; }  // the server's "/" on disk
  core::http::ContoFtps conto() const { return {"127.0.0.1", porta_, utente(), password(), 20}; }
  // The server's log (one "OK UPLOAD: ..." line per file received, in order).
  std::string registro() const;
  // The remote paths of the files received so far, in order.
  std::vector<std::string> caricati() const;
  // Runs the curl command against the server (TLS required, the test CA trusted) on `percorso`.
  Uscita curl(const std::string& percorso, const std::string& opzioni = "") const;

 private:
  CartellaTemp cartella_;
  std::filesystem::path radice_;
  bool tls_;
  int porta_ = -1;
  pid_t pid_ = -1;
};

}  // namespace prova
